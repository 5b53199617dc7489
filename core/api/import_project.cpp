/*
 * Makes a project from a score file and sums a project up as JSON. importProject reads the bytes
 * into an ImportedScore, and projectFromScore checks it, picks instrument and title, and arranges
 * it if asked; the first step that fails returns its coded failure and ends the import.
 * projectSummary leaves the project unchanged, but builds its player document to count the issues.
 */
#include "core/api/import_project.h"

#include <algorithm>
#include <map>

#include "core/import/dispatch/import_score_file.h"
#include "core/import/expand/budget.h"
#include "core/model/arranger/accompaniment.h"
#include "core/model/arranger/arranger.h"
#include "core/model/checker/checker.h"
#include "core/model/files/player_file.h"
#include "core/model/chords/chords.h"
#include "core/model/document/create_project.h"
#include "core/model/document/project_rules.h"
#include "core/model/instrument/catalogue.h"

namespace velmora::api {

bool isLeftSystemChoice(const std::string& system) {
  return system == "auto" || system == "ready" || system == "free";
}

// The accompaniment step runs first and the arranger works on its result. Chord labels and hints
// are added only when that step left the project without an accompaniment.
Project arrangeImported(const Project& project, const std::string& accompaniment) {
  Project accompanied = accompanyImport(project, accompaniment);
  Project arranged = arrangeProject(accompanied);
  return accompanied.accompaniment ? arranged : addChordLabelsAndHints(arranged);
}

Result<Project> projectFromScore(const ImportedScore& score, const std::string& fileName, const ImportOptions& options) {
  // Whatever the score came from, a project holds no more notes than an import may make.
  if (score.notes.size() > kMaxImportedNotes) return tooManyNotes();
  // An empty option means the default instrument; a named one that cannot be found is refused, not
  // replaced by the default.
  InstrumentPtr instrument = options.instrument.empty() ? defaultInstrument() : catalogueInstrument(options.instrument);
  if (!instrument) return Failure{"unknown-instrument", "unknown instrument " + options.instrument};
  // A title given in the options wins even when it is empty; the score's own title counts only
  // when it has text, and the file name comes last.
  std::string title = options.title.value_or(score.title && !score.title->empty() ? *score.title : titleFromFileName(fileName));
  Project project = createProject(score, instrument, title);
  // What is imported can be saved and opened again, or is refused here.
  if (std::optional<std::string> problem = projectProblem(project))
    return Failure{"out-of-limits", "the score cannot be used: " + *problem};
  // Set before arranging, so that the arranger receives a project that already carries the choice.
  if (options.leftSystem) project.leftSystem = *options.leftSystem;
  if (options.arrange) project = arrangeImported(project, options.accompaniment);
  return project;
}

Result<Project> importProject(const std::string& fileName, ByteView bytes, const ImportOptions& options) {
  auto score = importScoreFile(fileName, bytes);
  if (!score) return score.failure();
  return projectFromScore(*score, fileName, options);
}

Json projectSummary(const Project& p) {
  Json j = Json::object();
  j["title"] = p.meta.titleFor("en");
  j["composer"] = p.meta.composer ? Json(*p.meta.composer) : Json(nullptr);
  j["instrument"] = p.instrument ? Json(p.instrument->id) : Json(nullptr);
  j["ppq"] = p.timeBase.ppq;
  // One count everywhere: the notes that are played; bracketed hints apart.
  const NoteCount count = countNotes(p);
  j["notes"] = count.played;
  j["hints"] = count.hints;
  j["tempoMark"] = p.meta.tempoMark ? Json(*p.meta.tempoMark) : Json(nullptr);
  Json tempo = Json::array();
  for (const auto& t : p.timeBase.tempo) tempo.push_back({{"tick", t.tick}, {"bpm", jsonNumber(t.bpm)}});
  j["tempo"] = std::move(tempo);
  Json ts = Json::array();
  for (const auto& t : p.timeBase.metres) ts.push_back({{"tick", t.tick}, {"num", t.num}, {"den", t.den}});
  j["timeSignatures"] = std::move(ts);
  Json ks = Json::array();
  // A project without key signatures gives an empty array, not null.
  if (p.timeBase.keys)
    for (const auto& k : *p.timeBase.keys) ks.push_back({{"tick", k.tick}, {"fifths", k.fifths}});
  j["keySignatures"] = std::move(ks);

  struct Stats {
    int notes = 0;
    // The bounds start crossed so that the first note sets both: a single note of pitch 60 gives
    // low 60 and high 60. A source without notes keeps 127 and 0, which is why its range is
    // written as null below.
    int low = 127, high = 0;
  };
  std::map<std::string, Stats> bySource;
  std::map<std::string, int> hands{{"R", 0}, {"L", 0}, {"none", 0}};
  Tick end = 0;
  // Notes of one source share its record: look each record's key up once.
  std::map<const NoteSource*, Stats*> statsOf;
  for (const auto& np : p.notes) {
    const ProjectNote& n = *np;
    // Ghost notes count towards none of the source figures, the hands or the length.
    if (n.ghost) continue;
    Stats*& slot = statsOf[n.source.get()];
    // The stored pointer stays valid while bySource grows, because a std::map does not move its
    // elements. Separate records with the same key share one Stats.
    if (!slot) slot = &bySource[sourceKey(*n.source)];
    Stats& s = *slot;
    ++s.notes;
    s.low = std::min(s.low, n.pitch);
    s.high = std::max(s.high, n.pitch);
    ++hands[n.hand == 'R' ? "R" : n.hand == 'L' ? "L" : "none"];
    // The last note in the list need not end last: ends of 1920 and then 960 give a length of
    // 1920.
    end = std::max(end, n.end());
  }
  Json sources = Json::array();
  for (const auto& s : p.sources) {
    // Sources are listed in the project's order, not the map's. For a source with no counted
    // notes, the lookup creates an empty Stats, so it is still listed, with 0 notes.
    const Stats& st = bySource[s.key];
    Json e{{"key", s.key}, {"name", s.name}, {"notes", st.notes}};
    e["lowest"] = st.notes ? Json(st.low) : Json(nullptr);
    e["highest"] = st.notes ? Json(st.high) : Json(nullptr);
    sources.push_back(std::move(e));
  }
  j["sources"] = std::move(sources);
  j["lengthTicks"] = end;
  j["hands"] = hands;

  // The editor's issue list: the arranger's and the player document checker's.
  int errors = 0, warnings = 0;
  std::map<std::string, int> byCode;
  // Without an instrument no player document is built, and the issue counts stay at 0.
  if (p.instrument) {
    PlayerBuild build = buildPlayerDocument(p);
    for (const auto& i : collectIssues(p, build.document.score, build.issues)) {
      (i.level == "error" ? errors : warnings)++;
      ++byCode[i.code];
    }
  }
  j["issues"] = Json{{"errors", errors}, {"warnings", warnings}, {"byCode", byCode}};
  Json lm = Json::array();
  for (const auto& c : p.leftMode) lm.push_back({{"tick", c.tick}, {"mode", c.mode}});
  j["leftMode"] = std::move(lm);
  return j;
}

}  // namespace velmora::api
