/*
 * Routes named operations to their handlers and keeps the projects they work on. The constructor
 * lets each area fill the operation table; call parses the argument text, passes it to run, and
 * writes the outcome as JSON. Projects live on between calls under the handles that hold gives
 * out, until release drops them, and handlers reach them through projectArg.
 */
#include "core/api/engine.h"

#include <exception>

#include "core/api/player_cache.h"
#include "core/notation/notation.h"

namespace velmora::api {

Engine::Engine() : playerCache_(std::make_shared<PlayerCache>()) {
  registerProjectOps(ops_);
  registerArrangeOps(ops_);
  registerAccompanimentOps(ops_);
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
  // The first matching catch wins, so the specific types must stand before std::exception; placed
  // after it, bad arguments and exhausted memory would be answered as "internal".
  try {
    return it->second(*this, args, input);
  } catch (const JsonShapeError& e) {
    return badArgs(e.what());
  } catch (const NotationTooLarge& e) {
    return Failure{"too-large", e.what()};
  } catch (const nlohmann::json::exception& e) {
    return badArgs(e.what());
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  } catch (const std::exception& e) {
    return Failure{"internal", e.what()};
  } catch (...) {
    return Failure{"internal", "operation " + op + " failed"};
  }
}

namespace {

constexpr const char* kOutOfMemory = "not enough memory for this operation";

// A failure as the reply's text. If even this short text cannot be made, the
// reply carries none: the page reads that as out of memory.
Reply failureReply(const char* code, std::string_view message) noexcept {
  // Building the JSON allocates and may itself throw, which in a noexcept function would end the
  // process. The empty strings of the fallback need no allocation.
  try {
    Json f{{"code", code}, {"message", std::string(message)}};
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; by
    // default dump would throw on them.
    return Reply{false, f.dump(-1, ' ', false, Json::error_handler_t::replace), {}};
  } catch (...) {
    return Reply{false, {}, {}};
  }
}

}  // namespace

Failure outOfMemory() { return Failure{"out-of-memory", kOutOfMemory}; }

// Everything an operation does, its arguments read and its answer written
// included, happens inside the guard: no exception leaves the engine, and
// running out of memory anywhere is a coded failure like any other.
Reply Engine::call(const std::string& op, const std::string& argsJson, ByteView input) noexcept {
  try {
    Json args = Json::object();
    if (!argsJson.empty()) {
      // The false turns parse exceptions off, so malformed text gives a discarded value to test
      // for. Empty text skips parsing and counts as an empty object.
      args = Json::parse(argsJson, nullptr, false);
      if (args.is_discarded()) return failureReply("bad-args", "arguments are not JSON");
    }
    auto result = run(op, args, input);
    if (!result) return failureReply(result.failure().code.c_str(), result.failure().message);
    std::string json = result->text.empty() ? result->json.dump(-1, ' ', false, Json::error_handler_t::replace) : std::move(result->text);
    return Reply{true, std::move(json), std::move(result->bytes)};
  } catch (const std::bad_alloc&) {
    return failureReply("out-of-memory", kOutOfMemory);
  } catch (const std::exception& e) {
    return failureReply("internal", e.what());
  } catch (...) {
    return failureReply("internal", "operation failed");
  }
}

int Engine::hold(ProjectPtr project) {
  // Handles count up from 1 and a released number is not handed out again, so a stale handle finds
  // nothing instead of someone else's project.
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

// Throws on an unknown handle, so a handler can use the returned pointer without a null check; run
// turns the throw into "bad-args".
ProjectPtr projectArg(Engine& engine, const Json& args, const char* key) {
  int64_t h = asInt(member(args, key), key);
  auto p = engine.project(static_cast<int>(h));
  if (!p) throw JsonShapeError(std::string(key) + ": no project with handle " + std::to_string(h));
  return p;
}

}  // namespace velmora::api
