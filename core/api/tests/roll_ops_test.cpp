// What the piano roll and the selection panels ask of the engine: the bar
// grid and note marks, the register in force at a bar, the names of modes and
// registers, and respelling.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/api/engine.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/catalogue.h"
#include "core/testing/midi_builder.h"

namespace velmora::api {
namespace {

using velmora::testing::MidiTrackBuilder;
using velmora::testing::midiFile;

NotePtr note(int id, Tick tick, Tick dur, int pitch, char hand, std::optional<int> alter = std::nullopt) {
  ProjectNote n;
  n.id = id;
  n.tick = tick;
  n.dur = dur;
  n.pitch = pitch;
  n.source = emptySource();
  n.hand = hand;
  n.alter = alter;
  return makeNote(std::move(n));
}

Project projectOf(std::vector<NotePtr> notes) {
  Project p;
  p.instrument = catalogueInstrument("button-accordion-b");
  p.timeBase.tempo = {{0, 120}};
  p.timeBase.metres = {{0, 4, 4}};
  p.expression = defaultExpression();
  p.notes = std::move(notes);
  return p;
}

struct Layout {
  Json json;
  std::vector<std::pair<double, double>> bars;
  std::map<int, int> flags;
};

class RollOps : public ::testing::Test {
 protected:
  Engine engine;

  int hold(Project p) { return engine.hold(std::make_shared<const Project>(std::move(p))); }
  Json ok(const std::string& op, const Json& args) {
    auto r = engine.run(op, args);
    EXPECT_TRUE(r.ok()) << op << ": " << (r.ok() ? "" : r.failure().code + " " + r.failure().message);
    return r.ok() ? r->json : Json();
  }
  Layout layout(int handle) {
    auto r = engine.run("rollLayout", {{"project", handle}});
    EXPECT_TRUE(r.ok());
    Layout out{r->json, {}, {}};
    std::vector<double> values(r->bytes.size() / sizeof(double));
    std::memcpy(values.data(), r->bytes.data(), r->bytes.size());
    size_t bars = r->json["bars"].get<size_t>(), flags = r->json["flags"].get<size_t>();
    EXPECT_EQ(values.size(), 2 * (bars + flags));
    for (size_t i = 0; i < bars; ++i) out.bars.emplace_back(values[2 * i], values[2 * i + 1]);
    for (size_t i = 0; i < flags; ++i) out.flags[static_cast<int>(values[2 * (bars + i)])] = static_cast<int>(values[2 * (bars + i) + 1]);
    return out;
  }
  std::map<int, std::optional<int>> alters(int handle) {
    std::map<int, std::optional<int>> out;
    for (const auto& n : engine.project(handle)->notes) out[n->id] = n->alter;
    return out;
  }
};

// ------------------------------------------------------------ layout

TEST_F(RollOps, AnEmptyProjectHasTwoBarsOfGridAndNoPitchRange) {
  Layout l = layout(hold(projectOf({})));
  EXPECT_TRUE(l.json["lowest"].is_null());
  EXPECT_TRUE(l.json["highest"].is_null());
  EXPECT_EQ(l.json["end"], 0);
  // The roll is two 4/4 bars wide (7680 ticks): bars listed through the first one starting after it.
  std::vector<std::pair<double, double>> expected{{0, 960}, {3840, 960}, {7680, 960}, {11520, 960}};
  EXPECT_EQ(l.bars, expected);
  EXPECT_TRUE(l.flags.empty());
}

TEST_F(RollOps, BarsFollowTheTimeSignaturesWithPartialBarsCountedWhole) {
  Project p = projectOf({note(1, 0, 960, 60, 'R'), note(2, 9000, 960, 64, 'R')});
  // One and a half bars of 3/4, then 6/8.
  p.timeBase.metres = {{0, 3, 4}, {4320, 6, 8}};
  Layout l = layout(hold(std::move(p)));
  EXPECT_EQ(l.json["lowest"], 60);
  EXPECT_EQ(l.json["highest"], 64);
  EXPECT_EQ(l.json["end"], 9960);
  std::vector<std::pair<double, double>> expected{{0, 960},    {2880, 960}, {4320, 480},  {7200, 480},
                                                  {10080, 480}, {12960, 480}, {15840, 480}};
  EXPECT_EQ(l.bars, expected);  // through the first bar after 9960 + 3840
}

TEST_F(RollOps, NotesSharingARowWithTheOtherHandAreMarkedForHalfHeight) {
  Project p = projectOf({
      note(1, 0, 960, 60, 'R'),     // overlaps 2
      note(2, 480, 960, 60, 'L'),   // starts inside 1
      note(3, 2000, 100, 60, 'L'),  // alone
      note(4, 3000, 2000, 62, 'L'), // holds over 5
      note(5, 3500, 100, 62, 'R'),
      note(6, 5000, 100, 62, 'R'),  // starts as 4 ends: no overlap
      note(7, 0, 960, 64, 'R'),     // same hand overlapping: full height
      note(8, 0, 960, 64, 'R'),
      note(9, 0, 960, 65, 0),       // no hand
      note(10, 0, 960, 65, 'L'),
  });
  Layout l = layout(hold(std::move(p)));
  std::map<int, int> expected{{1, 1}, {2, 2}, {4, 2}, {5, 1}};
  EXPECT_EQ(l.flags, expected);
}

TEST_F(RollOps, ALeftFingerEqualToItsButtonsCustomaryFingerIsHidden) {
  MidiTrackBuilder bass;
  for (int pitch : {48, 43, 48, 43}) bass.noteOn(0, 0, pitch).noteOff(480, 0, pitch);
  Bytes midi = midiFile(480, {bass.endOfTrack()});
  auto imported = engine.run("importScore", {{"name", "bass.mid"}, {"arrange", true}}, midi);
  ASSERT_TRUE(imported.ok());
  int h = imported->json["project"].get<int>();
  ProjectPtr p = engine.project(h);
  const ProjectNote* bassNote = nullptr;
  for (const auto& n : p->notes)
    if (n->hand == 'L' && n->assignment) bassNote = n.get();
  ASSERT_NE(bassNote, nullptr);
  const HandLayout& left = p->instrument->leftHand;
  const ButtonSound* sound = soundOf(left, left.modes.front().id, bassNote->assignment->button);
  ASSERT_NE(sound, nullptr);
  int customary = CUSTOMARY_LEFT_FINGER.at(roleName(sound->role));
  for (int finger : {customary, customary == 2 ? 3 : 2}) {
    int set = ok("setFinger", {{"project", h}, {"notes", {bassNote->id}}, {"finger", finger}})["project"].get<int>();
    Layout l = layout(set);
    EXPECT_EQ(l.flags.count(bassNote->id) && (l.flags[bassNote->id] & 4), finger == customary) << "finger " << finger;
  }
}

// ------------------------------------------------------------ registers and names

TEST_F(RollOps, TheRegisterPanelReadsTheChangeAtABarAndTheOneBefore) {
  Project p = projectOf({note(1, 0, 960 * 12, 72, 'R')});
  const auto& right = registersOf(*p.instrument, 'R');
  ASSERT_GE(right.size(), 3u);
  p.registers.right = {{3840, right[1].id}, {11520, right[2].id}};
  int h = hold(std::move(p));
  struct Case {
    int bar;
    Tick tick;
    std::string before;
    Json at;
  } cases[] = {
      {1, 0, right[0].id, nullptr},  // nothing earlier: the hand's first register
      {2, 3840, right[0].id, right[1].id},
      {3, 7680, right[1].id, nullptr},
      {4, 11520, right[1].id, right[2].id},
      {0, 0, right[0].id, nullptr},  // bar numbers below 1 mean the first bar
  };
  for (const auto& c : cases) {
    Json r = ok("registerAtBar", {{"project", h}, {"hand", "R"}, {"bar", c.bar}});
    EXPECT_EQ(r["tick"], c.tick) << "bar " << c.bar;
    EXPECT_EQ(r["before"], c.before) << "bar " << c.bar;
    EXPECT_EQ(r["at"], c.at) << "bar " << c.bar;
  }
  EXPECT_FALSE(engine.run("registerAtBar", {{"project", h}, {"hand", "X"}, {"bar", 1}}).ok());
}

TEST_F(RollOps, NamesOfModesAndRegistersComeInTheLanguage) {
  int h = hold(projectOf({}));
  Json en = ok("rollNames", {{"project", h}, {"language", "en"}});
  Json uk = ok("rollNames", {{"project", h}, {"language", "uk"}});
  const Instrument& inst = *catalogueInstrument("button-accordion-b");
  ASSERT_EQ(en["modes"].size(), inst.leftHand.modes.size());
  EXPECT_EQ(en["modes"][0]["id"], inst.leftHand.modes[0].id);
  EXPECT_EQ(en["registers"]["right"].size(), registersOf(inst, 'R').size());
  EXPECT_EQ(en["registers"]["left"].size(), registersOf(inst, 'L').size());
  for (const auto& list : {en["modes"], en["registers"]["right"], uk["registers"]["left"]})
    for (const auto& item : list) EXPECT_FALSE(item["name"].get<std::string>().empty()) << item;
  EXPECT_NE(en["registers"]["right"][0]["name"], uk["registers"]["right"][0]["name"]);
}

// ------------------------------------------------------------ respelling

TEST_F(RollOps, RespellingCyclesThroughTheNamesOfEachPitch) {
  // C major by key signature: E, C sharp and C, each respelled three times.
  Project p = projectOf({note(1, 0, 960, 64, 'R'), note(2, 960, 960, 61, 'R'), note(3, 1920, 960, 60, 'R')});
  p.timeBase.keys = std::vector<KeySignature>{{0, 0}};
  int h = hold(std::move(p));
  std::vector<std::map<int, std::optional<int>>> expected{
      {{1, 2}, {2, 2}, {3, 1}},     // D double sharp, B double sharp, B sharp
      {{1, -1}, {2, -1}, {3, -2}},  // F flat, D flat, D double flat
      {{1, 0}, {2, 1}, {3, 0}},     // E, C sharp, C again
  };
  for (const auto& step : expected) {
    h = ok("respellNotes", {{"project", h}, {"notes", {1, 2, 3}}})["project"].get<int>();
    EXPECT_EQ(alters(h), step);
  }
}

TEST_F(RollOps, RespellingStartsFromTheSpellingOfTheKey) {
  struct Case {
    const char* what;
    std::optional<std::vector<KeySignature>> keys;
    std::vector<int> scale;
    int pitch;
    int next;
  } cases[] = {
      // B flat is spelled as such in F major; its next name is A sharp.
      {"key signature with a flat", std::vector<KeySignature>{{0, -1}}, {}, 70, 1},
      // With seven sharps F is written E sharp; its next name is G double flat (in C major it would be E sharp).
      {"key signature with sharps", std::vector<KeySignature>{{0, 7}}, {}, 65, -2},
      // Without key signatures the key is estimated from the notes: B flat major, then F sharp major.
      {"estimated flat key", std::nullopt, {70, 72, 74, 75, 77, 79, 81, 82}, 70, 1},
      {"estimated sharp key", std::nullopt, {66, 68, 70, 71, 73, 75, 77, 78}, 65, -2},
  };
  for (const auto& c : cases) {
    std::vector<NotePtr> notes{note(1, 0, 960, c.pitch, 'R')};
    for (int pitch : c.scale) {
      int id = static_cast<int>(notes.size()) + 1;
      notes.push_back(note(id, 960 * id, 960, pitch, 'R'));
    }
    Project p = projectOf(std::move(notes));
    p.timeBase.keys = c.keys;
    int h = ok("respellNotes", {{"project", hold(std::move(p))}, {"notes", {1}}})["project"].get<int>();
    EXPECT_EQ(alters(h)[1], c.next) << c.what;
    EXPECT_EQ(alters(h)[2], std::nullopt) << c.what << ": notes not selected keep their spelling";
  }
}

TEST_F(RollOps, AWrittenAlterationThatNamesNoLetterIsIgnored) {
  // C sharp written without alteration names no letter: the key spells it C sharp, whose next name is B double sharp.
  Project p = projectOf({note(1, 0, 960, 61, 'R', 0)});
  p.timeBase.keys = std::vector<KeySignature>{{0, 0}};
  int h = ok("respellNotes", {{"project", hold(std::move(p))}, {"notes", {1}}})["project"].get<int>();
  EXPECT_EQ(alters(h)[1], 2);
}

}  // namespace
}  // namespace velmora::api
