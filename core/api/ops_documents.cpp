// Edits, project and player files and the checker, as engine operations.
#include <functional>

#include "core/api/args.h"
#include "core/api/engine.h"
#include "core/model/checker/checker.h"
#include "core/model/document/project_rules.h"
#include "core/model/edits/edits.h"
#include "core/model/files/player_file.h"
#include "core/model/files/project_file.h"
#include "core/model/fingering/fingering.h"
#include "core/model/instrument/catalogue.h"

namespace velmora::api {

namespace {

// ------------------------------------------------------------ arguments

std::string stringOr(const Json& args, const char* key, const std::string& fallback = "") {
  // The fallback is empty text unless the caller names one, so a missing title reads as "" while
  // pieceInfo asks for "en" as its language.
  return optionalString(args, key).value_or(fallback);
}

// Pairs come out in the order the JSON object yields them. Keys are taken as they are; each value
// must be a string, and an error about one names the whole map, not the key.
std::vector<std::pair<std::string, std::string>> stringMap(const Json& j, const char* what) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : asObject(j, what).items()) out.emplace_back(k, asString(v, what));
  return out;
}

// A point without a shape is a step. Any other text than the two known names is refused rather
// than read as a step.
CurveShape shapeArg(const Json& j) {
  const Json* s = optionalMember(j, "shape");
  if (!s) return CurveShape::Step;
  const std::string& name = asString(*s, "shape");
  if (name == "step") return CurveShape::Step;
  if (name == "linear") return CurveShape::Linear;
  throw JsonShapeError("shape: expected \"step\" or \"linear\"");
}

// The whole list is read and checked before any mark reaches setDynamics, so one bad entry throws
// and leaves no half-applied list.
std::vector<DynamicMark> dynamicsArg(const Json& args) {
  std::vector<DynamicMark> out;
  for (const auto& d : asArray(member(args, "dynamics"), "dynamics")) {
    DynamicMark m{asInt(member(d, "tick"), "tick"), asString(member(d, "mark"), "mark"), std::nullopt};
    if (const Json* end = optionalMember(d, "end")) m.end = asInt(*end, "end");
    // A mark without an end is a single point and passes with any start from 0. With an end the
    // span must be positive: start 480 and end 480 is refused, end 481 passes.
    if (m.tick < 0 || (m.end && *m.end <= m.tick)) throw JsonShapeError("dynamics: a hairpin must end after it starts");
    // Both ends are held to the limit separately, because the start is checked even where there is
    // no end. A tick exactly at kTickLimit is still accepted.
    if (m.tick > kTickLimit || (m.end && *m.end > kTickLimit))
      throw JsonShapeError("dynamics: beyond the longest piece the editor keeps");
    out.push_back(std::move(m));
  }
  return out;
}

// Two forms are accepted: a `variant` name looked up in the table, or an `ornament` object spelled
// out. The name wins when both are given, and the object is then not read at all.
Ornament ornamentArg(const Json& args) {
  if (const Json* name = optionalMember(args, "variant")) {
    for (const auto& v : ORNAMENT_VARIANTS)
      if (v.name == asString(*name, "variant")) return v.ornament;
    throw JsonShapeError("variant: unknown ornament variant");
  }
  const Json& o = asObject(member(args, "ornament"), "ornament");
  // Only `kind` is required. The other fields are assigned just when their key is present, so a
  // field left out keeps the value Ornament starts with.
  Ornament x;
  x.kind = asString(member(o, "kind"), "kind");
  if (const Json* v = optionalMember(o, "startUpper")) x.startUpper = asBool(*v, "startUpper");
  if (const Json* v = optionalMember(o, "speed")) x.speed = asNumber(*v, "speed");
  if (const Json* v = optionalMember(o, "upper")) x.upper = asBool(*v, "upper");
  if (const Json* v = optionalMember(o, "strokes")) x.strokes = static_cast<int>(asInt(*v, "strokes"));
  return x;
}

// ------------------------------------------------------------ results

OpOutput holding(Engine& engine, Project project, Json extra = Json::object()) {
  // The extra members are written after the handle, so an extra called "project" would overwrite
  // it. The one caller that passes any, addNote, sends only "id".
  Json out = Json::object();
  out["project"] = engine.hold(std::make_shared<const Project>(std::move(project)));
  for (auto& [k, v] : extra.items()) out[k] = v;
  return OpOutput{std::move(out), {}};
}

using Edit = std::function<Project(const Project&, const Json& args)>;

// Wraps an edit that maps a project and its arguments to a new project. The edit runs before
// anything is held, so an argument error thrown inside it leaves no new handle. Edits that answer
// with a Failure or with more than a project don't fit this shape and are registered by hand
// further down.
void addEdit(OpTable& ops, const char* name, Edit edit) {
  // The edit is moved into the stored operation because it has to outlive this call; capturing it
  // by reference would leave the table with a dangling one.
  ops[name] = [edit = std::move(edit)](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    return holding(engine, edit(*p, args));
  };
}

Json issuesJson(const std::vector<Issue>& issues) {
  Json list = Json::array();
  for (const auto& i : issues) list.push_back(issueToJson(i));
  return list;
}

void registerEdits(OpTable& ops) {
  addEdit(ops, "setHand", [](const Project& p, const Json& a) { return setHand(p, notesArg(a), handArg(a)); });
  addEdit(ops, "setFinger", [](const Project& p, const Json& a) {
    // A missing finger is passed on as an empty optional, which keeps "no finger" apart from every
    // number, 0 included.
    const Json* f = optionalMember(a, "finger");
    return setFinger(p, notesArg(a), f ? std::optional<int>(static_cast<int>(asInt(*f, "finger"))) : std::nullopt);
  });
  addEdit(ops, "releaseNotes", [](const Project& p, const Json& a) { return releaseNotes(p, notesArg(a)); });
  addEdit(ops, "setLeftSystem", [](const Project& p, const Json& a) {
    const std::string& s = asString(member(a, "system"), "system");
    // "manual" is accepted here although an import may only ask for the other three.
    if (s != "auto" && s != "ready" && s != "free" && s != "manual") throw JsonShapeError("system: unknown left system");
    return setLeftSystem(p, s);
  });
  addEdit(ops, "toggleBarMode", [](const Project& p, const Json& a) { return toggleBarMode(p, asInt(member(a, "bar"), "bar")); });
  addEdit(ops, "setSkipped",
          [](const Project& p, const Json& a) { return setSkipped(p, notesArg(a), asBool(member(a, "skipped"), "skipped")); });
  addEdit(ops, "setGhost",
          [](const Project& p, const Json& a) { return setGhost(p, notesArg(a), asBool(member(a, "ghost"), "ghost")); });
  addEdit(ops, "setSourceHands", [](const Project& p, const Json& a) {
    auto choices = stringMap(member(a, "sourceHands"), "sourceHands");
    // All choices are checked before the edit runs, so {"a": "R", "b": "X"} is refused as a whole
    // and "a" is not applied either. The keys are not checked here.
    for (const auto& [k, v] : choices)
      if (v != "auto" && v != "R" && v != "L" && v != "skip") throw JsonShapeError("sourceHands: unknown choice " + v);
    return setSourceHands(p, choices);
  });
  addEdit(ops, "setRegister", [](const Project& p, const Json& a) {
    return setRegister(p, handArg(a), tickArg(a), optionalString(a, "register"));
  });
  addEdit(ops, "setExpression", [](const Project& p, const Json& a) {
    std::vector<CurvePoint> points;
    // Points keep the order in which they were sent; nothing is sorted here. Their ticks are read
    // as plain numbers and may be fractional, unlike the whole ticks of dynamics.
    for (const auto& pt : asArray(member(a, "points"), "points"))
      points.push_back({asNumber(member(pt, "tick"), "tick"), asNumber(member(pt, "value"), "value"), shapeArg(pt)});
    return setExpression(p, points);
  });
  addEdit(ops, "foldOrnament", [](const Project& p, const Json& a) {
    return foldOrnament(p, asString(member(a, "group"), "group"), asBool(member(a, "folded"), "folded"));
  });
  addEdit(ops, "setOrnament",
          [](const Project& p, const Json& a) { return setOrnament(p, asString(member(a, "group"), "group"), ornamentArg(a)); });
  // The fingering and left-hand choices a player can make: each key with its
  // values, the default first (the "fingering" of a project stores only the
  // keys that differ from it).
  ops["fingeringOptions"] = [](Engine&, const Json&, ByteView) -> Result<OpOutput> {
    Json list = Json::array();
    for (const FingeringOptionKey& k : fingeringOptionKeys())
      list.push_back(Json{{"key", k.key}, {"values", k.values}, {"default", k.values.front()}});
    // The result is the bare array, not an object with a named member as in the other operations
    // here.
    return OpOutput{std::move(list), {}};
  };
  addEdit(ops, "setFingeringOptions",
          [](const Project& p, const Json& a) { return setFingeringOptions(p, stringMap(member(a, "options"), "options")); });
  addEdit(ops, "moveNotes", [](const Project& p, const Json& a) {
    return moveNotes(p, notesArg(a), asInt(member(a, "tickDelta"), "tickDelta"),
                     static_cast<int>(asInt(member(a, "pitchDelta"), "pitchDelta")));
  });
  addEdit(ops, "resizeNotes",
          [](const Project& p, const Json& a) { return resizeNotes(p, notesArg(a), asInt(member(a, "lengthDelta"), "lengthDelta")); });
  addEdit(ops, "deleteNotes", [](const Project& p, const Json& a) { return deleteNotes(p, notesArg(a)); });
  addEdit(ops, "changeInstrument", [](const Project& p, const Json& a) {
    const std::string& id = asString(member(a, "instrument"), "instrument");
    InstrumentPtr instrument = catalogueInstrument(id);
    // The catalogue answers an unknown id with a null pointer. Testing it here means
    // changeInstrument is only called with a real instrument.
    if (!instrument) throw JsonShapeError("instrument: unknown instrument " + id);
    return changeInstrument(p, instrument);
  });
  addEdit(ops, "toggleVariant",
          [](const Project& p, const Json& a) { return toggleVariant(p, asString(member(a, "instrument"), "instrument")); });
  addEdit(ops, "toggleArticulation", [](const Project& p, const Json& a) {
    return toggleArticulation(p, notesArg(a), asString(member(a, "articulation"), "articulation"));
  });
  addEdit(ops, "toggleSlur", [](const Project& p, const Json& a) { return toggleSlur(p, notesArg(a)); });
  addEdit(ops, "setAlter", [](const Project& p, const Json& a) {
    // An empty optional and 0 are different requests: {"12": null, "15": 0} becomes 12 with no
    // value and 15 with the value 0.
    std::map<int, std::optional<int>> alters;
    for (const auto& [id, v] : asObject(member(a, "alters"), "alters").items()) {
      std::optional<int> alter;
      if (!v.is_null()) alter = static_cast<int>(asInt(v, "alter"));
      // The range test applies only to a number, as null has nothing to check. One value outside
      // it, such as 3, refuses the whole map.
      if (alter && (*alter < -2 || *alter > 2)) throw JsonShapeError("alters: an accidental lies in -2..2");
      // JSON object keys are strings, so the note id has to be turned back into a number.
      alters[static_cast<int>(std::strtol(id.c_str(), nullptr, 10))] = alter;
    }
    return setAlter(p, alters);
  });
  addEdit(ops, "setDynamics", [](const Project& p, const Json& a) { return setDynamics(p, dynamicsArg(a)); });
  addEdit(ops, "setLevelMark",
          [](const Project& p, const Json& a) { return setLevelMark(p, notesArg(a), asString(member(a, "mark"), "mark")); });
  addEdit(ops, "setHairpin",
          [](const Project& p, const Json& a) { return setHairpin(p, notesArg(a), asString(member(a, "mark"), "mark")); });
  addEdit(ops, "clearDynamics", [](const Project& p, const Json& a) { return clearDynamics(p, notesArg(a)); });
  addEdit(ops, "setBellows", [](const Project& p, const Json& a) {
    auto dir = optionalString(a, "dir");
    // A missing direction skips this test and goes on to setBellows as an empty optional.
    if (dir && *dir != "push" && *dir != "pull") throw JsonShapeError("dir: expected \"push\" or \"pull\"");
    return setBellows(p, tickArg(a), dir);
  });
  addEdit(ops, "setChordLabel", [](const Project& p, const Json& a) {
    return setChordLabel(p, tickArg(a), handArg(a), optionalString(a, "text"));
  });
  addEdit(ops, "setPieceInfo", [](const Project& p, const Json& a) {
    // All five fields are sent each time, and a missing key arrives as empty text, not as "leave
    // unchanged". A caller changing only the title must send the other four too. The values are
    // matched by position, so their order must follow the members of PieceInfo.
    return setPieceInfo(p, PieceInfo{stringOr(a, "title"), stringOr(a, "subtitle"), stringOr(a, "composer"),
                                     stringOr(a, "copyright"), stringOr(a, "tempo")});
  });

  // Registered by hand because assignButton can refuse. Its failure is returned as it is and no
  // new project is held.
  ops["assignButton"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    auto result = assignButton(*p, notesArg(args), handArg(args), asString(member(args, "button"), "button"));
    if (!result) return result.failure();
    return holding(engine, std::move(*result));
  };
  ops["addNote"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    const Json* length = optionalMember(args, "length");
    // Without a length the note lasts one quarter: with 480 ticks per quarter it is 480 ticks
    // long. The handle alone would not tell the caller which note is new, so its id goes back as
    // well.
    AddedNote added = addNote(*p, asNumber(member(args, "tick"), "tick"),
                              length ? asNumber(*length, "length") : static_cast<double>(p->timeBase.ppq),
                              static_cast<int>(asInt(member(args, "pitch"), "pitch")), optionalHandArg(args));
    return holding(engine, std::move(added.project), Json{{"id", added.id}});
  };
}

// Questions about a project or the ornament table. None of them holds a project, so no new handle
// comes back.
void registerQueries(OpTable& ops) {
  ops["ornamentGroupOf"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    return OpOutput{Json{{"ids", ornamentGroupOf(*p, static_cast<int>(asInt(member(args, "note"), "note")))}}, {}};
  };
  ops["pieceInfo"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    PieceInfo info = pieceInfo(*p, stringOr(args, "language", "en"));
    return OpOutput{Json{{"title", info.title}, {"subtitle", info.subtitle}, {"composer", info.composer},
                         {"copyright", info.copyright}, {"tempo", info.tempo}},
                    {}};
  };
  ops["ornamentVariants"] = [](Engine&, const Json& args, ByteView) -> Result<OpOutput> {
    Json names = Json::array();
    for (const auto& v : ORNAMENT_VARIANTS) names.push_back(v.name);
    Json out{{"variants", names}};
    // The current name is added only when `ornament` is present. A `variant` sent along with it
    // would still win, since ornamentArg looks for that first.
    if (optionalMember(args, "ornament")) out["current"] = ornamentVariantName(ornamentArg(args));
    return OpOutput{std::move(out), {}};
  };
}

// File contents travel as raw bytes beside the JSON, in the second part of OpOutput on the way out
// and in the ByteView on the way in.
void registerFiles(OpTable& ops) {
  ops["saveProjectFile"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    Bytes bytes = saveProjectFile(*p);
    // The size is read before the bytes are moved into the output; after the move it would no
    // longer be reliable.
    Json out{{"size", bytes.size()}};
    return OpOutput{std::move(out), std::move(bytes)};
  };
  // The arguments are ignored: the file's bytes are the whole input, and a file that can't be read
  // gives its failure without holding anything.
  ops["loadProjectFile"] = [](Engine& engine, const Json&, ByteView input) -> Result<OpOutput> {
    auto project = loadProjectFile(input);
    if (!project) return project.failure();
    return holding(engine, std::move(*project));
  };
  ops["buildPlayerDocument"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    PlayerBuild b = buildPlayerDocument(*p);
    Json out{{"manifest", playerManifestToJson(b.document.manifest)},
             {"score", playerScoreToJson(b.document.score)},
             {"issues", issuesJson(b.issues)}};
    return OpOutput{std::move(out), {}};
  };
  ops["writePlayerFile"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    auto exported = exportPlayerFile(*p);
    if (!exported) return exported.failure();
    // An export can return without a Failure and still set `failed`, so a caller has to look at
    // this field and the notice as well as at the call's own result.
    Json out{{"failed", exported->failed}, {"notice", exported->notice}};
    return OpOutput{std::move(out), std::move(exported->bytes)};
  };
  ops["collectIssues"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    PlayerBuild b = buildPlayerDocument(*p);
    Json list = Json::array();
    size_t errors = 0;
    // The checker works on the score of a fresh build together with the issues that build raised,
    // so the list reflects the project as it is now.
    for (const auto& e : collectIssues(*p, b.document.score, b.issues)) {
      // The comparison adds 1 for an error and 0 for any other level, so every entry is listed but
      // only errors are counted.
      errors += e.level == "error";
      list.push_back(issueEntryToJson(e));
    }
    // The two counts can differ: `errors` covers the combined list, `exportErrors` only the issues
    // of the player build.
    return OpOutput{Json{{"issues", std::move(list)}, {"errors", errors}, {"exportErrors", countErrors(b.issues)}}, {}};
  };
}

}  // namespace

// The three groups fill one table under names that don't overlap, so their order is free. A new
// operation needs a name of its own, as assigning to a used one replaces the earlier operation.
void registerDocumentOps(OpTable& ops) {
  registerEdits(ops);
  registerQueries(ops);
  registerFiles(ops);
}

}  // namespace velmora::api
