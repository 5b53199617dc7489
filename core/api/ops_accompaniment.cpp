// A left hand written from the chord symbols: for a stretch of bars, in
// another style, and after a symbol changed.
#include <limits>

#include "core/api/args.h"
#include "core/api/engine.h"
#include "core/api/import_project.h"
#include "core/model/arranger/accompaniment.h"
#include "core/model/arranger/arranger.h"
#include "core/model/document/timebase.h"

namespace velmora::api {

namespace {

OpOutput holdArranged(Engine& engine, const Project& project) {
  Project arranged = arrangeProject(project);
  Json issues = Json::array();
  for (const Issue& issue : arranged.issues) issues.push_back(issueToJson(issue));
  int handle = engine.hold(std::make_shared<const Project>(std::move(arranged)));
  return OpOutput{Json{{"project", handle}, {"issues", std::move(issues)}}, {}};
}

Failure badStyle(const std::string& style) {
  std::string choices;
  for (const auto& s : ACCOMPANIMENT_STYLES) choices += (choices.empty() ? "" : ", ") + s;
  return Failure{"bad-args", "unknown accompaniment style \"" + style + "\"; choose one of: " + choices};
}

}  // namespace

void registerAccompanimentOps(OpTable& ops) {
  // {project, style?, fromBar?, toBar? | notes?} -> {project, issues}: the bars (those
  // of the notes, or all of the piece when none are given) get a left hand from the
  // chord symbols, replacing theirs.
  ops["accompany"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    std::string style = optionalString(args, "style").value_or(p->accompaniment ? p->accompaniment->style : "auto");
    if (!isAccompanimentStyle(style)) return badStyle(style);
    int64_t last = lastBarOf(*p);
    int64_t from = optionalMember(args, "fromBar") ? asInt(args["fromBar"], "fromBar") : 1;
    int64_t to = optionalMember(args, "toBar") ? asInt(args["toBar"], "toBar") : last;
    if (optionalMember(args, "notes")) {  // the bars of the selected notes
      Selection ids = notesArg(args);
      from = std::numeric_limits<int64_t>::max();
      to = 0;
      for (const NotePtr& n : p->notes)
        if (ids.count(n->id)) {
          int64_t bar = tickToBarBeat(n->tick, p->timeBase).bar;
          from = std::min(from, bar);
          to = std::max(to, bar);
        }
      if (to == 0) return Failure{"bad-args", "none of the notes is in the project"};
    }
    if (from < 1 || to < from || to > last + 1000)
      return Failure{"bad-args", "fromBar and toBar must name bars 1.." + std::to_string(last)};
    return holdArranged(engine, accompanyBars(*p, from, to, style));
  };
  // {project, style} -> {project, issues}: the accompanied bars written again in the style.
  ops["setAccompanimentStyle"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    std::string style = asString(member(args, "style"), "style");
    if (!isAccompanimentStyle(style)) return badStyle(style);
    return holdArranged(engine, restyleAccompaniment(*p, style));
  };
  // {project, tick, text|null} -> {project, issues}: the chord symbol at the tick set or removed.
  ops["setChordSymbol"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    Tick tick = tickArg(args);
    std::optional<std::string> text = optionalString(args, "text");
    auto changed = setChordSymbol(*p, tick, text);
    if (!changed) return Failure{"bad-args", "\"" + text.value_or("") + "\" is no chord symbol"};
    return holdArranged(engine, *changed);
  };
  // {project, style?} -> {project}: a freshly imported project arranged; a lead sheet
  // (or a score whose left hand would stay empty) first gets a left hand from its symbols.
  ops["arrangeImported"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    std::string style = optionalString(args, "style").value_or("auto");
    if (style != "none" && !isAccompanimentStyle(style)) return badStyle(style);
    int handle = engine.hold(std::make_shared<const Project>(arrangeImported(*p, style)));
    return OpOutput{Json{{"project", handle}}, {}};
  };
  // {} -> {styles}
  ops["accompanimentStyles"] = [](Engine&, const Json&, ByteView) -> Result<OpOutput> {
    return OpOutput{Json{{"styles", ACCOMPANIMENT_STYLES}}, {}};
  };
}

}  // namespace velmora::api
