// Raw deflate streams in the browser build: the fflate module that the page
// (or Node) puts at Module.fflate.
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/val.h>

#include "core/zip/zip.h"

namespace velmora {

// Inflates in small input steps so that a stream inflating past maxOutput is
// stopped early. Returns the output length, -1 for damaged data (fflate
// throws), -2 past the limit, -3 when fflate is missing. The output waits in
// Module.velmoraInflated for velmora_take_inflated.
EM_JS(double, velmora_inflate_raw, (const uint8_t* data, size_t size, double maxOutput), {
  var fflate = Module["fflate"];
  if (!fflate || !fflate.Inflate) return -3;
  var chunks = [];
  var total = 0;
  var over = false;
  try {
    var inflater = new fflate.Inflate(function(chunk) {
      total += chunk.length;
      if (total > maxOutput) over = true;
      else chunks.push(chunk);
    });
    var step = 16384;
    var at = 0;
    do {
      var end = Math.min(size, at + step);
      inflater.push(HEAPU8.slice(data + at, data + end), end >= size);
      at = end;
    } while (at < size && !over);
  } catch (e) {
    return over ? -2 : -1;
  }
  if (over) return -2;
  Module["velmoraInflated"] = chunks;
  return total;
});

EM_JS(void, velmora_take_inflated, (uint8_t* out), {
  var chunks = Module["velmoraInflated"] || [];
  var at = 0;
  for (var i = 0; i < chunks.length; i++) {
    HEAPU8.set(chunks[i], out + at);
    at += chunks[i].length;
  }
  Module["velmoraInflated"] = null;
});

Result<Bytes> inflateRaw(ByteView data, size_t /*expectedSize*/, size_t maxOutput) {
  double n = velmora_inflate_raw(data.data(), data.size(), static_cast<double>(maxOutput));
  if (n == -2) return Failure{"bad-zip", "inflated data passes the size limit"};
  if (n == -3) return Failure{"bad-zip", "no inflater is available"};
  if (n < 0) return Failure{"bad-zip", "the compressed data is damaged or truncated"};
  Bytes out(static_cast<size_t>(n));
  velmora_take_inflated(out.data());
  return out;
}

Bytes deflateRaw(ByteView data, int level) {
  using emscripten::val;
  val fflate = val::module_property("fflate");
  if (fflate.isUndefined() || fflate.isNull()) return storedDeflateBlocks(data);
  val options = val::object();
  options.set("level", level);
  // A copy in JavaScript memory: the view into the heap must not outlive a memory growth.
  val input = val(emscripten::typed_memory_view(data.size(), data.data())).call<val>("slice");
  val packed = fflate.call<val>("deflateSync", input, options);
  Bytes out(packed["length"].as<size_t>());
  val(emscripten::typed_memory_view(out.size(), out.data())).call<void>("set", packed);
  return out;
}

}  // namespace velmora
#endif
