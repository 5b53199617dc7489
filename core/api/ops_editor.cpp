// Operations the editor window needs beyond the model's edits: everything it
// derives from the present project in one call, the import settings of the
// staves-and-hands dialog, the chord-notes choice and localised names.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/api/engine.h"
#include "core/api/player_cache.h"
#include "core/model/checker/checker.h"
#include "core/model/document/timebase.h"
#include "core/model/files/player_file.h"
#include "core/model/instrument/catalogue.h"

namespace velmora::api {

namespace {

OpOutput holdingProject(Engine& engine, Project project) {
  return OpOutput{Json{{"project", engine.hold(std::make_shared<const Project>(std::move(project)))}}, {}};
}

InstrumentPtr instrumentArg(const Json& args) {
  const std::string& id = asString(member(args, "instrument"), "instrument");
  InstrumentPtr instrument = catalogueInstrument(id);
  if (!instrument) throw JsonShapeError("instrument: unknown instrument " + id);
  return instrument;
}

// A left system a new import may start with ("manual" only arises from edits by bar).
std::string importSystemArg(const Json& args) {
  const std::string& s = asString(member(args, "leftSystem"), "leftSystem");
  if (s != "auto" && s != "ready" && s != "free") throw JsonShapeError("leftSystem: expected \"auto\", \"ready\" or \"free\"");
  return s;
}

// A choice that null (or a missing key) removes.
std::optional<bool> optionalFlag(const Json& args, const char* key) {
  if (const Json* v = optionalMember(args, key)) return asBool(*v, key);
  return std::nullopt;
}

LocalizedText localizedTextArg(const Json& j) {
  LocalizedText out;
  for (const auto& [language, text] : asObject(j, "name").items()) out.emplace_back(language, asString(text, "name"));
  return out;
}

// The notes of `p` that `since` does not have as they are (new or changed),
// and the ids of the notes of `since` that `p` no longer has. Versions share
// the notes an edit did not touch, so after most edits both lists are short.
Json noteChanges(const Project& p, const Project& since, int sinceHandle) {
  // Most notes are the very same in the same place of both lists: those are
  // passed over; only the rest are matched by id.
  std::vector<const ProjectNote*> rest;  // notes of `p` not found in place, in order
  std::unordered_map<int, const ProjectNote*> before;
  const size_t common = std::min(p.notes.size(), since.notes.size());
  for (size_t i = 0; i < common; ++i) {
    if (p.notes[i] == since.notes[i]) continue;
    rest.push_back(p.notes[i].get());
    before.emplace(since.notes[i]->id, since.notes[i].get());
  }
  for (size_t i = common; i < p.notes.size(); ++i) rest.push_back(p.notes[i].get());
  for (size_t i = common; i < since.notes.size(); ++i) before.emplace(since.notes[i]->id, since.notes[i].get());
  Json changed = Json::array();
  for (const ProjectNote* n : rest) {
    auto it = before.find(n->id);
    bool same = it != before.end() && (it->second == n || *it->second == *n);
    if (it != before.end()) before.erase(it);
    if (!same) changed.push_back(noteToJson(*n));
  }
  std::vector<int> removed;
  for (const auto& [id, note] : before) removed.push_back(id);
  std::sort(removed.begin(), removed.end());
  return Json{{"since", sinceHandle}, {"changed", std::move(changed)}, {"removed", removed}};
}

// project.json as the window reads it: without the arrangements kept for the
// other instruments, and without the notes when they cross as changes.
Json viewDocument(const Project& p, bool withNotes) {
  Project shown = p;
  shown.arrangements.reset();
  if (!withNotes) shown.notes.clear();
  Json document = projectToJson(shown);
  if (!withNotes) document.erase("notes");
  return document;
}

// Everything the window shows of a project: its document, the instrument's
// id and left-hand modes, and the issue list over one build of the player
// document (whose own checker errors gate the export).
Json projectView(Engine& engine, const ProjectPtr& project, const ProjectPtr& since, int sinceHandle, bool withPlayer) {
  const Project& p = *project;
  std::shared_ptr<const PlayerBuild> shared = engine.playerCache().player(project);
  const PlayerBuild& build = *shared;
  Json issues = Json::array();
  size_t errors = 0;
  for (const auto& entry : collectIssues(p, build.document.score, build.issues)) {
    errors += entry.level == "error";
    issues.push_back(issueEntryToJson(entry));
  }
  Json out{{"document", viewDocument(p, !since)}};
  if (since) out["noteChanges"] = noteChanges(p, *since, sinceHandle);
  out["instrument"] = p.instrument ? Json(p.instrument->id) : Json(nullptr);
  out["leftModes"] = p.instrument ? p.instrument->leftHand.modes.size() : 0;
  out["firstBar"] = firstPrintedBar(p.timeBase);
  out["issues"] = std::move(issues);
  out["errors"] = errors;
  out["exportErrors"] = countErrors(build.issues);
  if (withPlayer)
    out["player"] = Json{{"manifest", playerManifestToJson(build.document.manifest)},
                         {"score", playerScoreToJson(build.document.score)}};
  return out;
}

}  // namespace

void registerEditorOps(OpTable& ops) {
  // {project, since?, player?} -> {document, noteChanges?, instrument, leftModes, firstBar, issues,
  // errors, exportErrors, player?}. firstBar is the printed number of the first bar (0 for a
  // pickup). The document is project.json without `arrangements`.
  // With `since` naming a project still held, it comes without its notes and
  // noteChanges {since, changed, removed} says how they differ from that
  // project's; with a released one, whole.
  ops["projectView"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    int sinceHandle = 0;
    if (const Json* v = optionalMember(args, "since")) sinceHandle = static_cast<int>(asInt(*v, "since"));
    const Json* player = optionalMember(args, "player");
    return OpOutput{projectView(engine, p, engine.project(sinceHandle), sinceHandle, player && asBool(*player, "player")), {}};
  };

  // {project, instrument, leftSystem, singleNoteChords?} -> {project}: a freshly
  // imported project set up as the staves-and-hands dialog chose, not arranged:
  // the instrument with the registers moved over, the left system, no left-mode changes.
  ops["applyImportSettings"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    InstrumentPtr instrument = instrumentArg(args);
    Project q = *p;
    if (p->instrument) q.registers = remapRegisters(p->registers, *p->instrument, *instrument);
    q.instrument = instrument;
    q.leftSystem = importSystemArg(args);
    q.leftMode.clear();
    q.singleNoteChords = optionalFlag(args, "singleNoteChords");
    return holdingProject(engine, std::move(q));
  };

  // {project, singleNoteChords: bool or null} -> {project}; null goes back to the arranger's detection.
  ops["setSingleNoteChords"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    Project q = *projectArg(engine, args);
    q.singleNoteChords = optionalFlag(args, "singleNoteChords");
    return holdingProject(engine, std::move(q));
  };

  // {project, chordNotes: "full", "single" or null} -> {project}; null: as written.
  ops["setChordNotes"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    Project q = *projectArg(engine, args);
    q.chordNotes.reset();
    if (const Json* v = optionalMember(args, "chordNotes")) {
      const std::string& choice = asString(*v, "chordNotes");
      if (choice != "full" && choice != "single") throw JsonShapeError("chordNotes: expected \"full\", \"single\" or null");
      q.chordNotes = choice;
    }
    return holdingProject(engine, std::move(q));
  };

  // {name: {language: text}, language} -> {text}
  ops["localizedName"] = [](Engine&, const Json& args, ByteView) -> Result<OpOutput> {
    std::string text = localizedName(localizedTextArg(member(args, "name")), asString(member(args, "language"), "language"));
    return OpOutput{Json{{"text", std::move(text)}}, {}};
  };
}

}  // namespace velmora::api
