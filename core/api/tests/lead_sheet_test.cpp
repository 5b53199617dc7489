// Lead sheets (melodies with chord symbols, made with MuseScore 3 and by
// hand) get a left hand from their symbols that a player can play.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "core/api/engine.h"
#include "core/api/import_project.h"
#include "core/model/arranger/accompaniment.h"
#include "core/model/arranger/arranger.h"
#include "core/model/checker/checker.h"
#include "core/model/files/player_file.h"
#include "core/model/files/project_file.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Collects the sheets by their extension, compared in lower case as written; files of other types
// in the folder are ignored.
std::vector<fs::path> leadSheets() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(VELMORA_TEST_DIR) / "leadsheets")) {
    std::string ext = e.path().extension().string();
    if (ext == ".musicxml" || ext == ".mscx" || ext == ".mxl") out.push_back(e.path());
  }
  // A directory is listed in no fixed order; sorting keeps the order of runs and messages the same
  // everywhere.
  std::sort(out.begin(), out.end());
  return out;
}

// Reads in binary mode, because .mxl files are compressed and must arrive byte for byte. A failed
// import throws, which the test framework reports as a failure with the path and reason; an ASSERT
// cannot be used in a function that returns a value.
Project imported(const fs::path& path, const std::string& instrument = "button-accordion-b") {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  api::ImportOptions options;
  options.instrument = instrument;
  auto p = api::importProject(path.filename().string(), bytes, options);
  if (!p) throw std::runtime_error(path.string() + ": " + p.failure().message);
  return *p;
}

// Adds the errors stored with the project to those found while building the player document, so
// zero means that both are free of them.
size_t errorsOf(const Project& p) {
  return countErrors(p.issues) + countErrors(buildPlayerDocument(p).issues);
}

// The last change at or before the tick wins, which relies on the changes being in tick order.
// With changes at 0 and 1920, tick 1920 already has the second. Before the first change the hand's
// first mode holds. The reference points into the project, which must outlive it.
const std::string& modeAt(const Project& p, Tick tick) {
  const std::string* mode = &p.instrument->leftHand.modes.front().id;
  for (const LeftModeChange& c : p.leftMode)
    if (c.tick <= tick) mode = &c.mode;
  return *mode;
}

// Every button the left hand presses belongs to the symbol in force: a chord
// button is the one the reduction table gives, a bass one of its basses.
void expectButtonsFollowTheSymbols(const Project& p, bool walking) {
  const auto symbols = projectChordSymbols(p);
  size_t chords = 0;
  for (const NotePtr& n : p.notes) {
    // Notes without a button have nothing to compare and are passed over.
    if (n->hand != 'L' || !n->assignment) continue;
    const HandMode* mode = nullptr;
    for (const HandMode& m : p.instrument->leftHand.modes)
      if (m.id == modeAt(p, n->tick)) mode = &m;
    ASSERT_TRUE(mode);
    const ButtonSound* sound = mode->find(n->assignment->button);
    ASSERT_TRUE(sound) << n->assignment->button;
    // A negative index means that no symbol is in force yet, and it must be ruled out before it is
    // used to index the list.
    int index = symbolIndexAt(symbols, n->tick);
    ASSERT_GE(index, 0) << "a left-hand note before the first symbol";
    const ChordSymbol& symbol = symbols[index].symbol;
    const StradellaReduction red = stradellaReduction(symbol);
    SCOPED_TRACE(symbol.text + " at " + std::to_string(n->tick));
    if (sound->role == Role::Bass || sound->role == Role::Counterbass) {
      // A walking bass may step through notes outside the chord, so only its chord buttons are
      // checked.
      if (!walking) EXPECT_TRUE(sound->root == red.bass || sound->root == red.fifth || sound->root == red.third);
    } else {
      ++chords;
      EXPECT_EQ((ButtonChord{sound->role, sound->root}), red.chord);
      PitchClassSet played = buttonChordPitchClasses({sound->role, sound->root});
      // The sets are bit masks: what remains after removing the symbol's own notes is what the
      // button adds, and the reduction must name exactly that. A C major button under Am7 would
      // leave nothing, since C, E and G all belong to it.
      EXPECT_EQ(played & ~chordPitchClasses(symbol), red.foreign);
    }
  }
  // Without this, a left hand of basses alone, or an empty one, would pass.
  EXPECT_GT(chords, 0u);
}

TEST(LeadSheets, EveryOneGetsAPlayableLeftHandFromItsSymbols) {
  auto files = leadSheets();
  // Guards against an empty or misplaced folder, with which the loop would check nothing and pass.
  ASSERT_GE(files.size(), 10u);
  std::set<std::string> kinds;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    for (const char* instrument : {"button-accordion-b", "piano-accordion"}) {
      Project p = imported(path, instrument);
      // The optional is read just below, so a sheet without symbols has to stop the test here.
      ASSERT_TRUE(p.chordSymbols);
      ASSERT_TRUE(p.accompaniment);
      for (const auto& s : *p.chordSymbols) kinds.insert(chordKindText(s.symbol));
      size_t left = 0, rightBelowSplit = 0;
      for (const NotePtr& n : p.notes) {
        left += n->hand == 'L';
        rightBelowSplit += n->hand == 'R' && n->pitch < 60;
      }
      EXPECT_GT(left, 0u);
      for (const NotePtr& n : p.notes) EXPECT_FALSE(n->ghost);
      EXPECT_EQ(errorsOf(p), 0u) << instrument;
      // The default style does not walk, so its basses must be the symbol's bass, third or fifth.
      expectButtonsFollowTheSymbols(p, false);
      (void)rightBelowSplit;
    }
  }
  // Counted over all the sheets together, so removing a sheet with rare chords can make this fail.
  EXPECT_GE(kinds.size(), 30u) << "distinct chord kinds across the lead sheets";
}

TEST(LeadSheets, TheMelodyStaysWithTheRightHand) {
  // Amazing Grace dips to D4, below the hands' split: it is the melody all the same.
  Project p = imported(fs::path(VELMORA_TEST_DIR) / "leadsheets" / "amazing_grace.musicxml");
  // A non-empty source part marks a note that came from the sheet; notes without one are skipped,
  // as the left hand may play them.
  for (const NotePtr& n : p.notes)
    if (!n->source->part.value_or("").empty()) EXPECT_EQ(n->hand, 'R') << n->pitch;
}

TEST(LeadSheets, EveryStyleIsPlayable) {
  for (const fs::path& path : leadSheets()) {
    Project p = imported(path);
    for (const std::string& style : ACCOMPANIMENT_STYLES) {
      SCOPED_TRACE(path.filename().string() + " " + style);
      // The new style is arranged again before the checks, since they read the buttons assigned to
      // the notes.
      Project q = arrangeProject(restyleAccompaniment(p, style));
      EXPECT_EQ(q.accompaniment->style, style);
      EXPECT_EQ(errorsOf(q), 0u);
      // Swing is the one style allowed a walking bass.
      expectButtonsFollowTheSymbols(q, style == "swing");
    }
  }
}

TEST(LeadSheets, SymbolsAndAccompaniedBarsSurviveTheProjectFile) {
  Project p = imported(fs::path(VELMORA_TEST_DIR) / "leadsheets" / "home_on_the_range.mscx");
  auto back = loadProjectFile(saveProjectFile(p));
  ASSERT_TRUE(back);
  // Symbols and accompaniment are compared in full, the notes by number only.
  EXPECT_EQ(back->chordSymbols, p.chordSymbols);
  EXPECT_EQ(back->accompaniment, p.accompaniment);
  EXPECT_EQ(back->notes.size(), p.notes.size());
  // The slash chords of the MuseScore file keep their bass.
  bool slash = false;
  // Pitch classes count from C as 0, so the bass F# is 6.
  for (const auto& s : *p.chordSymbols) slash = slash || (s.symbol.text == "D7/F#" && s.symbol.bass == 6);
  EXPECT_TRUE(slash);
}

TEST(LeadSheets, NoneLeavesTheLeftHandEmpty) {
  auto path = fs::path(VELMORA_TEST_DIR) / "leadsheets" / "twinkle.musicxml";
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  api::ImportOptions options;
  options.accompaniment = "none";
  auto p = api::importProject("twinkle.musicxml", bytes, options);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->accompaniment);
  // Left-hand notes from 48 up are allowed; what must not appear is a bass below them.
  for (const NotePtr& n : p->notes) EXPECT_FALSE(n->hand == 'L' && n->pitch < 48);
}

}  // namespace
}  // namespace velmora

namespace velmora::api {
namespace {

// Follows one sheet through the engine: imported unarranged, then accompanied as a whole, then
// only in the bars of a selection. The unarranged handle stays in use as the starting point for
// the later calls.
TEST(AccompanimentOps, BarsOfASelectionStylesAndSymbolsThroughTheEngine) {
  Engine engine;
  auto path = std::filesystem::path(VELMORA_TEST_DIR) / "leadsheets" / "twinkle.musicxml";
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto imported = engine.run("importScore", {{"name", "twinkle.musicxml"}, {"arrange", false}}, bytes);
  ASSERT_TRUE(imported.ok());
  int raw = imported->json["project"].get<int>();
  auto lead = engine.run("arrangeImported", {{"project", raw}});
  ASSERT_TRUE(lead.ok());
  int accompanied = lead->json["project"].get<int>();
  EXPECT_TRUE(engine.project(accompanied)->accompaniment);
  for (const NotePtr& n : engine.project(accompanied)->notes)
    EXPECT_FALSE(n->ghost) << "an accompanied lead sheet gets no bracketed root basses";

  // The bars of two selected notes (bars 2 and 3) in ballad style.
  std::vector<int> ids;
  // A 4/4 bar has 3840 ticks at 960 to a quarter, so bars 2 and 3, counted from 1, start at 3840
  // and 7680.
  for (const NotePtr& n : engine.project(raw)->notes)
    if (n->tick == 3840 || n->tick == 2 * 3840) ids.push_back(n->id);
  auto some = engine.run("accompany", {{"project", raw}, {"notes", ids}, {"style", "ballad"}});
  ASSERT_TRUE(some.ok());
  const Project& p = *engine.project(some->json["project"].get<int>());
  // Neighbouring bars are joined into one range with both ends included.
  EXPECT_EQ(p.accompaniment->bars, (std::vector<std::pair<int64_t, int64_t>>{{2, 3}}));
  EXPECT_EQ(countErrors(p.issues), 0u);

  // Each request has one flaw, such as a range that ends before it starts or a note id that does
  // not exist. "Allegro" starts with a note letter, so its refusal shows that the whole text has
  // to be a chord symbol.
  struct Refused {
    const char* op;
    Json args;
  } refused[] = {
      {"accompany", {{"project", raw}, {"style", "tango"}}},
      {"accompany", {{"project", raw}, {"fromBar", 3}, {"toBar", 2}}},
      {"accompany", {{"project", raw}, {"notes", {999999}}}},
      {"setAccompanimentStyle", {{"project", raw}}},
      {"setChordSymbol", {{"project", raw}, {"tick", 0}, {"text", "Allegro"}}},
      {"arrangeImported", {{"project", raw}, {"style", "rumba"}}},
  };
  for (const Refused& r : refused) {
    auto answer = engine.run(r.op, r.args);
    // The failure is read on the next line, so an accepted request must stop the test first.
    ASSERT_FALSE(answer.ok()) << r.op << " " << r.args.dump();
    EXPECT_EQ(answer.failure().code, "bad-args");
  }
  auto changed = engine.run("setChordSymbol", {{"project", accompanied}, {"tick", 0}, {"text", "Am7"}});
  ASSERT_TRUE(changed.ok());
  auto styles = engine.run("accompanimentStyles", Json::object());
  ASSERT_TRUE(styles.ok());
  EXPECT_EQ(styles->json["styles"].size(), ACCOMPANIMENT_STYLES.size());
}

}  // namespace
}  // namespace velmora::api
