// Arranging operations of the engine.
#include "core/api/engine.h"
#include "core/model/arranger/arranger.h"
#include "core/model/chords/chords.h"

namespace velmora::api {

namespace {

// Holds the new project and answers with its handle and the pass's issues.
OpOutput holdArranged(Engine& engine, Project project) {
  Json issues = Json::array();
  for (const Issue& issue : project.issues) issues.push_back(issueToJson(issue));
  int handle = engine.hold(std::make_shared<const Project>(std::move(project)));
  return OpOutput{Json{{"project", handle}, {"issues", std::move(issues)}}, {}};
}

}  // namespace

void registerArrangeOps(OpTable& ops) {
  // {project} -> {project, issues}
  ops["arrangeProject"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    return holdArranged(engine, arrangeProject(*projectArg(engine, args)));
  };
  // {project} -> {project, issues}: chord labels and bracketed root basses after an import.
  ops["addChordLabelsAndHints"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    return holdArranged(engine, addChordLabelsAndHints(*projectArg(engine, args)));
  };
}

}  // namespace velmora::api
