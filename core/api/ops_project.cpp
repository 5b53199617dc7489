// Import, project handles and read-outs, as engine operations.
#include "core/api/engine.h"
#include "core/api/import_project.h"
#include "core/import/lilypond/lilypond_events.h"
#include "core/model/instrument/catalogue.h"
#include "core/model/instrument/instrument_entry.h"

namespace velmora::api {

namespace {

// Reads the settings that both import operations accept. A key the caller leaves out keeps the
// value ImportOptions starts with, and a leftSystem outside the accepted choices throws instead of
// falling back to a default.
ImportOptions importOptions(const Json& args) {
  ImportOptions o;
  if (const Json* v = optionalMember(args, "instrument")) o.instrument = asString(*v, "instrument");
  if (const Json* v = optionalMember(args, "leftSystem")) {
    o.leftSystem = asString(*v, "leftSystem");
    if (!isLeftSystemChoice(*o.leftSystem)) throw JsonShapeError("leftSystem: expected \"auto\", \"ready\" or \"free\"");
  }
  if (const Json* v = optionalMember(args, "title")) o.title = asString(*v, "title");
  if (const Json* v = optionalMember(args, "arrange")) o.arrange = asBool(*v, "arrange");
  return o;
}

// Last step of both imports. A failed import returns before engine.hold, so it leaves no handle
// behind; a successful one answers with the new handle and a summary, which saves the caller a
// second request.
Result<OpOutput> holdProject(Engine& engine, Result<Project> project) {
  if (!project) return project.failure();
  // The result is moved from here, so everything below reads the project through ptr.
  auto ptr = std::make_shared<const Project>(std::move(*project));
  Json out{{"project", engine.hold(ptr)}, {"summary", projectSummary(*ptr)}};
  return OpOutput{std::move(out), {}};
}

}  // namespace

void registerProjectOps(OpTable& ops) {
  // {name, instrument?, leftSystem?, title?, arrange? (default true)} + the file's bytes
  ops["importScore"] = [](Engine& engine, const Json& args, ByteView input) -> Result<OpOutput> {
    std::string name = asString(member(args, "name"), "name");
    return holdProject(engine, importProject(name, input, importOptions(args)));
  };
  // A LilyPond events table (what the include file made LilyPond write):
  // {table, name, instrument?, leftSystem?, title?, arrange?}
  ops["importEventsTable"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    std::string name = asString(member(args, "name"), "name");
    // Read before the table is parsed, so a bad setting is reported even when the table itself is
    // unusable.
    ImportOptions options = importOptions(args);
    auto score = readLilyPondEvents(asString(member(args, "table"), "table"));
    if (!score) return score.failure();
    return holdProject(engine, projectFromScore(*score, name, options));
  };
  ops["releaseProject"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    // A handle that is not held answers released = false rather than failing, so releasing twice
    // does no harm.
    bool released = engine.release(static_cast<int>(asInt(member(args, "project"), "project")));
    return OpOutput{Json{{"released", released}}, {}};
  };
  ops["projectJson"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    auto p = projectArg(engine, args);
    // Here "instrument" is a yes/no flag, unlike the import operations, where the same key holds
    // an instrument id.
    bool withInstrument = false;
    if (const Json* v = optionalMember(args, "instrument")) withInstrument = asBool(*v, "instrument");
    return OpOutput{projectToJson(*p, withInstrument), {}};
  };
  ops["summary"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    return OpOutput{projectSummary(*projectArg(engine, args)), {}};
  };
  ops["catalogue"] = [](Engine&, const Json&, ByteView) -> Result<OpOutput> {
    Json list = Json::array();
    // The ids come from the catalogue itself, so each lookup is dereferenced without a null check.
    for (const auto& id : catalogueIds()) list.push_back(instrumentToJson(*catalogueInstrument(id)));
    return OpOutput{std::move(list), {}};
  };
  // The catalogue as the instrument choice lists it, without the layouts.
  ops["catalogueEntries"] = [](Engine&, const Json&, ByteView) -> Result<OpOutput> {
    Json list = Json::array();
    // Walks the ids in the same order as "catalogue", so position i means the same instrument in
    // both lists.
    for (const auto& id : catalogueIds()) list.push_back(instrumentEntryJson(*catalogueInstrument(id)));
    return OpOutput{std::move(list), {}};
  };
}

}  // namespace velmora::api
