#pragma once
// The engine: one facade over the core for the command line, the WebAssembly
// module and the tests. Projects are immutable values held by integer handles;
// arguments and results cross as JSON (plus raw bytes for files); failures are
// coded values, never exceptions.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/model/document/project.h"

namespace velmora::api {

struct Reply {
  bool ok = true;
  // The result, or {"code", "message"} on failure (empty only when not even
  // that could be written: the code is then "out-of-memory").
  std::string json;
  Bytes bytes;  // file contents, for operations that produce a file
};

struct OpOutput {
  Json json;
  Bytes bytes;
  std::string text = {};  // the result already written as JSON text; replaces `json` when set
};

class Engine;
class PlayerCache;
using OpHandler = std::function<Result<OpOutput>(Engine&, const Json& args, ByteView input)>;
using OpTable = std::map<std::string, OpHandler>;

class Engine {
 public:
  Engine();

  // Runs one operation. Unknown operations, arguments of the wrong shape,
  // running out of memory and any exception inside, the writing of the answer
  // included, become failures ("bad-op", "bad-args", "out-of-memory",
  // "internal"); nothing is thrown.
  Reply call(const std::string& op, const std::string& argsJson, ByteView input = {}) noexcept;
  Result<OpOutput> run(const std::string& op, const Json& args, ByteView input = {});

  int hold(ProjectPtr project);
  ProjectPtr project(int handle) const;  // null when unknown
  bool release(int handle);
  size_t handleCount() const { return projects_.size(); }

  std::vector<std::string> operations() const;

  // The player documents and timelines of the latest projects, shared by the
  // operations that derive from them.
  PlayerCache& playerCache() { return *playerCache_; }

 private:
  OpTable ops_;
  std::shared_ptr<PlayerCache> playerCache_;
  std::unordered_map<int, ProjectPtr> projects_;
  int nextHandle_ = 1;
};

// Each area registers its operations in its own file.
void registerProjectOps(OpTable& ops);   // import, handles, summaries
void registerArrangeOps(OpTable& ops);   // arranging and its read-outs
void registerAccompanimentOps(OpTable& ops);  // a left hand from the chord symbols
void registerDocumentOps(OpTable& ops);  // edits, project and player files, checker
void registerEditorOps(OpTable& ops);    // what the editor window derives and sets besides the edits
void registerPlaybackOps(OpTable& ops);  // the playback timeline
void registerNotationOps(OpTable& ops);  // staff notation, its drawing and the score exports
void registerKeyboardOps(OpTable& ops);  // what the instrument view shows and what a click assigns
void registerRollOps(OpTable& ops);      // what the piano roll and the panels ask of a project
void registerScorePdfOps(OpTable& ops);  // the score engraved on pages and the PDF file

// Helpers for handlers.
ProjectPtr projectArg(Engine& engine, const Json& args, const char* key = "project");
Failure badArgs(const std::string& message);
// "out-of-memory": the operation needed more memory than there was.
Failure outOfMemory();

}  // namespace velmora::api
