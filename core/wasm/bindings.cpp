// The engine as the page sees it: new Module.Engine(), then
// engine.call(op, argsJson, bytes) -> {ok, json, bytes}.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "core/api/engine.h"

using emscripten::val;

namespace {

velmora::Bytes bytesFrom(const val& array) {
  velmora::Bytes out;
  if (array.isUndefined() || array.isNull()) return out;
  size_t n = array["length"].as<size_t>();
  out.resize(n);
  if (n) val(emscripten::typed_memory_view(n, out.data())).call<void>("set", array);
  return out;
}

val toUint8Array(const velmora::Bytes& bytes) {
  val copy = val::global("Uint8Array").new_(bytes.size());
  if (!bytes.empty()) copy.call<void>("set", val(emscripten::typed_memory_view(bytes.size(), bytes.data())));
  return copy;
}

class WasmEngine {
 public:
  val call(const std::string& op, const std::string& args, const val& input) {
    // The input's copy needs memory too: without it the call fails like any
    // operation that runs out (no exception may leave the module).
    velmora::api::Reply r;
    try {
      velmora::Bytes in = bytesFrom(input);
      r = engine_.call(op, args, in);
    } catch (...) {
      r = velmora::api::Reply{false, R"({"code":"out-of-memory","message":"not enough memory for this operation"})", {}};
    }
    val out = val::object();
    out.set("ok", r.ok);
    out.set("json", r.json);
    out.set("bytes", toUint8Array(r.bytes));
    return out;
  }
  int handleCount() const { return static_cast<int>(engine_.handleCount()); }

 private:
  velmora::api::Engine engine_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(velmora) {
  emscripten::class_<WasmEngine>("Engine")
      .constructor<>()
      .function("call", &WasmEngine::call)
      .function("handleCount", &WasmEngine::handleCount);
}
