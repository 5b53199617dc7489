#include "core/api/engine.h"

#include <exception>

namespace velmora::api {

Engine::Engine() {
  registerProjectOps(ops_);
  registerArrangeOps(ops_);
  registerDocumentOps(ops_);
  registerEditorOps(ops_);
  registerPlaybackOps(ops_);
  registerNotationOps(ops_);
  registerKeyboardOps(ops_);
  registerRollOps(ops_);
  registerScorePdfOps(ops_);
}

Result<OpOutput> Engine::run(const std::string& op, const Json& args, ByteView input) {
  auto it = ops_.find(op);
  if (it == ops_.end()) return Failure{"bad-op", "unknown operation " + op};
  try {
    return it->second(*this, args, input);
  } catch (const JsonShapeError& e) {
    return badArgs(e.what());
  } catch (const nlohmann::json::exception& e) {
    return badArgs(e.what());
  } catch (const std::bad_alloc&) {
    return Failure{"internal", "out of memory"};
  } catch (const std::exception& e) {
    return Failure{"internal", e.what()};
  }
}

Reply Engine::call(const std::string& op, const std::string& argsJson, ByteView input) {
  Json args = Json::object();
  if (!argsJson.empty()) {
    args = Json::parse(argsJson, nullptr, false);
    if (args.is_discarded()) return Reply{false, Json{{"code", "bad-args"}, {"message", "arguments are not JSON"}}.dump(), {}};
  }
  auto result = run(op, args, input);
  if (!result) {
    Json f{{"code", result.failure().code}, {"message", result.failure().message}};
    return Reply{false, f.dump(), {}};
  }
  return Reply{true, result->json.dump(), std::move(result->bytes)};
}

int Engine::hold(ProjectPtr project) {
  int h = nextHandle_++;
  projects_.emplace(h, std::move(project));
  return h;
}

ProjectPtr Engine::project(int handle) const {
  auto it = projects_.find(handle);
  return it == projects_.end() ? nullptr : it->second;
}

bool Engine::release(int handle) { return projects_.erase(handle) > 0; }

std::vector<std::string> Engine::operations() const {
  std::vector<std::string> names;
  for (const auto& [name, _] : ops_) names.push_back(name);
  return names;
}

Failure badArgs(const std::string& message) { return Failure{"bad-args", message}; }

ProjectPtr projectArg(Engine& engine, const Json& args, const char* key) {
  int64_t h = asInt(member(args, key), key);
  auto p = engine.project(static_cast<int>(h));
  if (!p) throw JsonShapeError(std::string(key) + ": no project with handle " + std::to_string(h));
  return p;
}

}  // namespace velmora::api
