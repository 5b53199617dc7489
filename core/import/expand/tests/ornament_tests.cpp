/*
 * Checks the functions that turn one written note into the notes played for it. diatonicNeighbour
 * supplies the neighbouring pitch, expandOrnament lays out trills, mordents, turns and tremolos,
 * and spreadGraces puts graces in front. expandWritten joins the two, graces first and then the
 * ornament on what is left of the note. The last number passed to the expanding functions is the
 * length of a quarter in ticks, 960 here.
 */
#include <gtest/gtest.h>

#include "core/import/expand/expand.h"

namespace velmora {
namespace {

// No alter is set, so the neighbours in these tests follow the scale of the key, not a spelling.
ImportedNote note(double tick, double dur, int pitch) {
  ImportedNote n;
  n.tick = tick;
  n.dur = dur;
  n.pitch = pitch;
  n.source.part = "P1";
  n.source.staff = 1;
  n.source.voice = 1;
  return n;
}

struct Played {
  double tick, dur;
  int pitch;
};

// The sizes are compared first because the loop would otherwise read past the end of a shorter
// result. A failure there leaves this helper only, and the caller goes on with its next case. The
// small tolerance is for divided lengths such as 960 / 9.
void expectPlayed(const std::vector<ImportedNote>& got, const std::vector<Played>& want, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].tick, want[i].tick, 1e-9) << name << " note " << i;
    EXPECT_NEAR(got[i].dur, want[i].dur, 1e-9) << name << " note " << i;
    EXPECT_EQ(got[i].pitch, want[i].pitch) << name << " note " << i;
  }
}

// The step goes to the nearest scale note in the given direction, however far that is. Below 60 in
// F major, 59 is not in the scale, so the answer is 58. Fifths count sharps as positive and flats
// as negative.
TEST(DiatonicNeighbour, StepsAlongTheMajorScaleOfTheKey) {
  struct Case {
    int pitch, dir, fifths, want;
  } cases[] = {
      {72, +1, 0, 74},   // C -> D in C major
      {72, -1, 0, 71},   // C -> B
      {64, +1, 0, 65},   // E -> F, a half step
      {66, +1, 0, 67},   // F# is outside the scale: G is a step up
      {60, -1, -1, 58},  // F major: below C lies B flat
      {67, -1, 1, 66},   // G major: below G lies F sharp
      {61, +1, -4, 63},  // A flat major: D flat -> E flat
  };
  for (const auto& c : cases)
    EXPECT_EQ(diatonicNeighbour(c.pitch, c.dir, c.fifths), c.want) << c.pitch << " " << c.dir << " " << c.fifths;
}

// The basic unit is 120 ticks. A trill on a quarter has eight notes of it, while a mordent uses it
// twice and leaves the rest to the main note, 720 of 960. On a note of 300 the units shrink to a
// quarter of the length, 75. A turn splits a quarter evenly into 240s, but on a half note its
// first three notes take 120 and the last holds 1560.
TEST(ExpandOrnament, LaysOutEachKindOfOrnament) {
  std::vector<Played> trillFromBelow;
  // Starting on the main note and ending on it takes an odd count, so the quarter is split into
  // nine equal parts instead of eight. Even places hold 72 and odd ones 74.
  for (int i = 0; i < 9; ++i) trillFromBelow.push_back({i * 960.0 / 9, 960.0 / 9, i % 2 ? 74 : 72});
  struct Case {
    std::string name;
    double dur;
    Ornament ornament;
    std::vector<Played> want;
  } cases[] = {
      {"trill from above",
       960,
       trillOrnament(true),
       {{0, 120, 74}, {120, 120, 72}, {240, 120, 74}, {360, 120, 72},
        {480, 120, 74}, {600, 120, 72}, {720, 120, 74}, {840, 120, 72}}},
      {"trill from the main note ends on it", 960, trillOrnament(false), trillFromBelow},
      {"short trill becomes an upper mordent", 300, trillOrnament(true), {{0, 75, 72}, {75, 75, 74}, {150, 150, 72}}},
      {"lower mordent", 960, mordentOrnament(false), {{0, 120, 72}, {120, 120, 71}, {240, 720, 72}}},
      {"upper mordent", 960, mordentOrnament(true), {{0, 120, 72}, {120, 120, 74}, {240, 720, 72}}},
      {"turn on a quarter", 960, turnOrnament(), {{0, 240, 74}, {240, 240, 72}, {480, 240, 71}, {720, 240, 72}}},
      {"turn on a half", 1920, turnOrnament(), {{0, 120, 74}, {120, 120, 72}, {240, 120, 71}, {360, 1560, 72}}},
      {"tremolo of two strokes", 960, tremoloOrnament(2), {{0, 240, 72}, {240, 240, 72}, {480, 240, 72}, {720, 240, 72}}},
      {"tremolo longer than its note", 200, tremoloOrnament(1), {{0, 200, 72}}},
  };
  for (const auto& c : cases) {
    ImportedNote n = note(0, c.dur, 72);
    expectPlayed(expandOrnament(n, c.ornament, 0, 960), c.want, c.name);
  }
}

// The finger was written for one key press, so it goes to the first note alone. The source goes to
// them all, so that each played note can be traced to its staff and voice.
TEST(ExpandOrnament, FirstNoteKeepsTheFingerEveryNoteTheSource) {
  ImportedNote n = note(480, 960, 72);
  n.fingering = 3;
  auto notes = expandOrnament(n, mordentOrnament(true), 0, 960);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].fingering, 3);
  EXPECT_FALSE(notes[1].fingering);
  EXPECT_FALSE(notes[2].fingering);
  for (const auto& p : notes) EXPECT_EQ(p.source, n.source);
  EXPECT_EQ(notes[0].tick, 480);
}

// Extreme speeds, stroke counts and lengths must neither run without end nor give notes too short
// to play. Speeds are set in small functions within the table because trillOrnament takes no
// speed.
TEST(ExpandOrnament, HugeOrTinyOrnamentsStayBoundedAndAtLeastATick) {
  struct Case {
    std::string name;
    double dur;
    Ornament ornament;
  } cases[] = {
      {"200 strokes", 960, tremoloOrnament(200)},
      {"negative strokes", 960, tremoloOrnament(-5)},
      {"tremolo on an endless note", 1e9, tremoloOrnament(8)},
      {"trill on an endless note", 1e9, trillOrnament(true)},
      {"trill at speed zero", 960, [] { auto o = trillOrnament(true); o.speed = 0; return o; }()},
      {"trill of a thousand notes a quarter", 960, [] { auto o = trillOrnament(true); o.speed = 1000; return o; }()},
      {"mordent on a note of two ticks", 2, mordentOrnament(true)},
      {"turn on a note of one tick", 1, turnOrnament()},
  };
  for (const auto& c : cases) {
    auto notes = expandOrnament(note(0, c.dur, 60), c.ornament, 0, 960);
    ASSERT_FALSE(notes.empty()) << c.name;
    EXPECT_LE(notes.size(), size_t(kMaxOrnamentNotes) + 1) << c.name;
    // The last note ends with the written one, or a tick after its own onset.
    const double end = notes.back().tick + notes.back().dur;
    // The slack is relative because rounding grows with the length: for 1e9 ticks it amounts to
    // one tick.
    EXPECT_GE(end, c.dur * (1 - 1e-9)) << c.name;
    // The extra tick is needed when the minimum length wins. A turn on a note of one tick can't
    // fit notes of a full tick inside it, so its last note may run over the written end.
    EXPECT_LE(end, c.dur + 1) << c.name;
    for (const auto& n : notes) EXPECT_GE(n.dur, 1.0) << c.name;
  }
}

// A grace without a slash takes half the main note, 960 of 1920. Slashed graces take 120 each, but
// together no more than half: three before a note of 480 would need 360, so they share 240 and
// last 80 each. An empty group returns the note unchanged.
TEST(SpreadGraces, GracesTakeTheirTimeFromTheMainNote) {
  struct Case {
    std::string name;
    double dur;
    GraceGroup graces;
    std::vector<Played> want;
  } cases[] = {
      {"appoggiatura before a half note", 1920, {{74}, false}, {{0, 960, 74}, {960, 960, 72}}},
      {"two slashed graces", 1920, {{74, 76}, true}, {{0, 120, 74}, {120, 120, 76}, {240, 1680, 72}}},
      {"one slashed grace", 1920, {{74}, true}, {{0, 120, 74}, {120, 1800, 72}}},
      {"three graces before an eighth use half of it",
       480,
       {{67, 69, 71}, true},
       {{0, 80, 67}, {80, 80, 69}, {160, 80, 71}, {240, 240, 72}}},
      {"no graces", 480, {{}, true}, {{0, 480, 72}}},
  };
  for (const auto& c : cases) expectPlayed(spreadGraces(note(0, c.dur, 72), c.graces, 960), c.want, c.name);
}

// The list runs parallel to the graces, and an empty entry leaves that grace without a finger.
TEST(SpreadGraces, FingeringsGoToTheGracesInOrder) {
  auto notes = spreadGraces(note(0, 960, 72), {{74, 76}, true}, 960, {2, std::nullopt});
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].fingering, 2);
  EXPECT_FALSE(notes[1].fingering);
}

TEST(ExpandWritten, GracesFirstThenTheOrnamentOnTheMainNote) {
  NoteOrigin origin;
  origin.graces = GraceGroup{{76}, true};
  origin.ornament = mordentOrnament(false);
  auto notes = expandWritten(note(0, 960, 72), origin, 960);
  // The grace takes 120; the mordent fills the remaining 840.
  expectPlayed(notes, {{0, 120, 76}, {120, 120, 72}, {240, 120, 71}, {360, 600, 72}}, "grace and mordent");

  // With neither graces nor an ornament in the origin the written note comes back alone, so
  // callers need no special case for it.
  expectPlayed(expandWritten(note(0, 960, 72), NoteOrigin{}, 960), {{0, 960, 72}}, "plain note");
}

}  // namespace
}  // namespace velmora
