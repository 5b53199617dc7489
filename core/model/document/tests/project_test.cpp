/*
 * Covers the way from an imported score to a project and on to project.json and back. The first
 * tests feed createProject hand-made scores and check the scaling, the defaults and the marks it
 * derives. The pairSlurs tests call the slur matching directly on lists of imported notes. The
 * last group writes a project with projectToJson, parses the text again and compares the result,
 * then checks that misshapen documents end in JsonShapeError.
 */
#include <gtest/gtest.h>

#include "core/model/document/create_project.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

ImportedNote note(double tick, double dur, int pitch, int track = 0) {
  ImportedNote n;
  n.tick = tick;
  n.dur = dur;
  n.pitch = pitch;
  n.source.track = track;
  n.source.channel = 0;
  return n;
}

// The score has 480 ticks a quarter, so ticks and lengths double: 241 becomes 482. The second note
// starts earlier but keeps its place, as ids follow the order of the list and not the ticks.
TEST(CreateProject, ScalesTicksToNineSixtyAQuarter) {
  ImportedScore s;
  s.timeBase.ppq = 480;
  s.notes = {note(241, 1, 60), note(0, 0.4, 62)};
  Project p = createProject(s, nullptr, "Song");
  ASSERT_EQ(p.notes.size(), 2u);
  EXPECT_EQ(p.notes[0]->tick, 482);
  EXPECT_EQ(p.notes[0]->dur, 2);
  EXPECT_EQ(p.notes[1]->dur, 1) << "a length that rounds to 0 becomes 1";
  EXPECT_EQ(p.notes[0]->id, 1);
  EXPECT_EQ(p.notes[1]->id, 2);
}

// An empty score still yields a tempo, a metre and a volume point at tick 0, so later code finds a
// value in force from the start. Keys stay absent instead of becoming an empty list, and the two
// states differ in a project file.
TEST(CreateProject, SuppliesTheDefaultTimeBase) {
  Project p = createProject(ImportedScore{}, nullptr, "");
  EXPECT_EQ(p.timeBase.tempo, (std::vector<TempoPoint>{{0, 120}}));
  EXPECT_EQ(p.timeBase.metres, (std::vector<TimeSignature>{{0, 4, 4}}));
  EXPECT_EQ(p.expression, (std::vector<ExpressionPoint>{{0, 0.67, CurveShape::Step}}));
  EXPECT_FALSE(p.timeBase.keys.has_value());
  EXPECT_EQ(p.meta.title, (std::vector<std::pair<std::string, std::string>>{{"uk", ""}, {"en", ""}}));
}

// The ghost notes come without a hand, and their pitch decides it: 48 goes to the left and 64 to
// the right. The level mark "p" at tick 0 also sets the first volume point, 0.42 where a score
// without dynamics gets 0.67.
TEST(CreateProject, GhostNotesGetAHandByPitchAndMarksCarryOver) {
  ImportedScore s;
  s.title = "From file";
  auto g1 = note(0, 960, 48);
  g1.ghost = true;
  auto g2 = note(0, 960, 64);
  g2.ghost = true;
  s.notes = {g1, g2};
  s.dynamics = {{0, "p", std::nullopt}};
  s.bellows = {{960, "push"}};
  Project p = createProject(s, nullptr, "");
  EXPECT_EQ(p.notes[0]->hand, 'L');
  EXPECT_EQ(p.notes[1]->hand, 'R');
  EXPECT_TRUE(p.notes[0]->ghost);
  EXPECT_EQ(p.meta.titleFor("en"), "From file");
  EXPECT_EQ(p.expression.front().value, 0.42);
  EXPECT_EQ(p.bellows.size(), 1u);
}

// The two registrations differ only in the hand, yet give "deep" on the left and "bandoneon" on
// the right, so the choice is made separately for each hand of the instrument.
TEST(CreateProject, RegistrationsBecomeTheNearestRegister) {
  ImportedScore s;
  s.registrations = {{0, 'L', true, 1, false}, {0, 'R', true, 1, false}};
  Project p = createProject(s, catalogueInstrument("button-accordion-b"), "x");
  ASSERT_EQ(p.registers.left.size(), 1u);
  EXPECT_EQ(p.registers.left[0].registerId, "deep");
  ASSERT_EQ(p.registers.right.size(), 1u);
  EXPECT_EQ(p.registers.right[0].registerId, "bandoneon");
}

// Slurs refer to notes by their place in the list counted from 1, so a to e are 1 to 5. At tick
// 480 the open slur has to close before the next one opens, and d's end must not close the slur
// that c has just started, or {3, 4} would appear.
TEST(PairSlurs, OneSlurPerChordAndChainedSlurs) {
  auto a = note(0, 480, 60), b = note(0, 480, 64), c = note(480, 480, 62), d = note(480, 480, 65), e = note(960, 480, 67);
  a.slurStart = b.slurStart = true;   // two starts on one chord open one slur
  c.slurEnd = d.slurEnd = true;       // closed once
  c.slurStart = true;                 // and the next one opens
  e.slurEnd = true;
  auto slurs = pairSlurs({a, b, c, d, e});
  EXPECT_EQ(slurs, (std::vector<Slur>{{1, 3}, {3, 5}}));
}

// Neither half finds its partner: a's start is never ended, and b's end has no start on its own
// track. Nothing is left half open in the result.
TEST(PairSlurs, UnendedAndBackwardSlursAreDropped) {
  auto a = note(0, 480, 60);
  a.slurStart = true;
  auto b = note(480, 480, 62);
  b.slurEnd = true;
  b.source.track = 1;  // another voice: does not close a's slur
  EXPECT_TRUE(pairSlurs({a, b}).empty());
}

TEST(ProjectJson, RoundTripsEveryField) {
  ImportedScore s;
  s.timeBase.keys = {{0, -3}};
  auto n = note(0, 960, 60);
  n.articulations = kStaccato | kAccent;
  n.fingering = 3;
  n.alter = -1;
  auto origin = std::make_shared<NoteOrigin>();
  origin->group = "0:60:track:0";
  origin->written = {0, 960, 60};
  origin->ornament = Ornament{"trill", true, 8.0, false, 0};
  origin->graces = GraceGroup{{62, 64}, true};
  n.origin = origin;
  s.notes = {n};
  s.texts = {{0, "dolce"}, {1920, "rit."}};
  Project p = createProject(s, catalogueInstrument("piano-accordion"), "T");
  EXPECT_EQ(p.texts, s.texts);
  p.leftSystem = "free";
  p.fingering = std::vector<std::pair<std::string, std::string>>{{"thumb", "free"}};
  p.issues = {{"warning", "reduced", {1}, "text", std::nullopt}};
  ArrangementSnapshot snap;
  // The key is a note id; 1 is the id createProject gives the score's only note.
  snap.assignments[1] = {'R', Assignment{"R-k60", 2, true}};
  p.arrangements = std::map<std::string, ArrangementSnapshot>{{"button-accordion-b", snap}};
  p.variants = std::vector<std::string>{"button-accordion-c"};
  // Root and bass are counted in semitones up from C, so G is 7 and the bass B is 11. The plain C
  // chord below leaves the optional parts empty, which tests both forms.
  ChordSymbol slash{"G7(b9)/B", 7, "G", "dominant", {9}, {"b9"}, 11, "B"};
  p.chordSymbols = std::vector<TimedChordSymbol>{{0, {"C", 0, "C", "major", {}, {}, {}, {}}}, {1920, slash}};
  // Each pair is a first and a last bar, both included, so {9, 9} is a single bar.
  p.accompaniment = AccompanimentRecord{"waltz", {{1, 4}, {9, 9}}};
  Json j = projectToJson(p);
  EXPECT_FALSE(j.contains("instrument"));
  Project back = projectFromJson(Json::parse(j.dump()));
  // projectFromJson leaves the instrument null, so it is put back before the whole projects are
  // compared.
  back.instrument = p.instrument;
  EXPECT_EQ(back, p);
  EXPECT_EQ(j["notes"][0]["articulations"], Json::parse(R"(["staccato","accent"])"));
}

// Absent chord symbols and accompaniment, and an empty list of texts, leave no key in the file.
// Reading must turn the missing keys back into the same absent or empty state, or the final
// comparison fails.
TEST(ProjectJson, FilesWithoutChordSymbolsLoadAsBefore) {
  Project p = createProject(ImportedScore{}, nullptr, "T");
  Json j = projectToJson(p);
  EXPECT_FALSE(j.contains("chordSymbols"));
  EXPECT_FALSE(j.contains("accompaniment"));
  EXPECT_FALSE(j.contains("texts"));
  Project back = projectFromJson(Json::parse(j.dump()));
  EXPECT_FALSE(back.chordSymbols);
  EXPECT_FALSE(back.accompaniment);
  EXPECT_EQ(back, p);
}

// The strings are valid JSON, so parsing succeeds and the error has to come from projectFromJson,
// as JsonShapeError and not as the JSON library's own exception. Among the faults are a text where
// a number belongs, an object where a list belongs, a root of 12 (the range ends at 11) and a bar
// range that runs backwards.
TEST(ProjectJson, WrongShapesAreReportedNotCrashed) {
  const char* bad[] = {
      R"({"notes": [{"id": "one", "tick": 0, "dur": 1, "pitch": 60}]})",
      R"({"tempo": []})",
      R"({"notes": [{"id": 1, "tick": 0, "dur": 1, "pitch": 60, "hand": "X"}]})",
      R"({"notes": {}})",
      R"([1, 2])",
      R"({"chordSymbols": [{"tick": 0, "text": "C", "root": 12, "rootName": "C", "quality": "major"}]})",
      R"({"chordSymbols": [{"tick": 0, "text": "C", "root": 0, "quality": "major"}]})",
      R"({"accompaniment": {"style": "waltz", "bars": [[3, 2]]}})",
      R"({"accompaniment": {"style": "waltz", "bars": [[1]]}})",
      R"({"texts": [{"tick": 0}]})",
      R"({"texts": {"tick": 0, "text": "cresc."}})",
  };
  for (const char* text : bad) EXPECT_THROW(projectFromJson(Json::parse(text)), JsonShapeError) << text;
}

}  // namespace
}  // namespace velmora
