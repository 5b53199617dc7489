// Where the plain rules lost or misplaced notes of real scores: neighbours of
// spelled notes, inverted turns, unisons of two voices, slurs that never
// close, ties over rests, and the budget of what a score may play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/import/expand/expand.h"

namespace velmora {
namespace {

// Each note gets the same part, staff and voice, so a test changes only what it is about. Leaving
// out `alter` makes the note unspelled, which selects another rule in scaleNeighbour.
ImportedNote written(double tick, double dur, int pitch, std::optional<int> alter = std::nullopt) {
  ImportedNote n;
  n.tick = tick;
  n.dur = dur;
  n.pitch = pitch;
  n.alter = alter;
  n.source.part = "P1";
  n.source.staff = 1;
  n.source.voice = 1;
  return n;
}

std::vector<int> pitchesOf(const std::vector<ImportedNote>& notes) {
  std::vector<int> out;
  for (const auto& n : notes) out.push_back(n.pitch);
  return out;
}

// The spelling decides the letter to step from. Pitch 63 written as E flat goes up to F, 65, in F
// major, while the same pitch without a spelling goes to the next scale note, 64. An explicit
// accidental overrides the key: a natural above A gives 71 although the key has B flat.
TEST(ScaleNeighbour, StepsFromTheWrittenLetterInTheKey) {
  struct Case {
    const char* what;
    int pitch;
    std::optional<int> alter;
    int dir, fifths;
    std::optional<int> accidental;
    int want;
  } cases[] = {
      {"E flat in F major: F above", 63, -1, +1, -1, {}, 65},
      {"E flat in F major: D below", 63, -1, -1, -1, {}, 62},
      {"B flat in F major: C above, across the octave", 70, -1, +1, -1, {}, 72},
      {"C in C major: B below, across the octave", 72, 0, -1, 0, {}, 71},
      {"F sharp in G major: G above", 66, 1, +1, 1, {}, 67},
      {"C sharp in C major: B below", 61, 1, -1, 0, {}, 59},
      {"E natural in B flat major: F above, D below", 64, 0, +1, -2, {}, 65},
      {"E natural in B flat major: D below", 64, 0, -1, -2, {}, 62},
      {"A in F major with a natural above: B natural", 69, 0, +1, -1, 0, 71},
      {"A in F major with a flat below: G flat", 69, 0, -1, -1, -1, 66},
      {"G in C sharp major: A sharp above", 68, 1, +1, 7, {}, 70},
      {"unspelled: the scale of the key as before", 63, {}, +1, -1, {}, 64},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scaleNeighbour(c.pitch, c.alter, c.dir, c.fifths, c.accidental), c.want) << c.what;
}

// Only pitches are compared. The trills begin on the upper neighbour, and 480 ticks give four
// notes.
TEST(ExpandOrnament, NeighboursFollowTheSpellingAndTurnsCanBeInverted) {
  Ornament upperNatural = trillOrnament(true);
  // Zero is a real value here, a natural sign, and differs from leaving the accidental unset.
  upperNatural.upperAlter = 0;
  struct Case {
    const char* what;
    ImportedNote note;
    Ornament ornament;
    int fifths;
    std::vector<int> want;
  } cases[] = {
      {"trill on E flat in F major trills with F", written(0, 480, 63, -1), trillOrnament(true), -1,
       {65, 63, 65, 63}},
      {"turn", written(0, 960, 72, 0), turnOrnament(), 0, {74, 72, 71, 72}},
      {"inverted turn starts from the lower note", written(0, 960, 72, 0), turnOrnament(true), 0, {71, 72, 74, 72}},
      {"inverted turn on E flat in F major", written(0, 960, 63, -1), turnOrnament(true), -1, {62, 63, 65, 63}},
      {"trill with a natural above in F major", written(0, 480, 69, 0), upperNatural, -1, {71, 69, 71, 69}},
  };
  for (const auto& c : cases) EXPECT_EQ(pitchesOf(expandOrnament(c.note, c.ornament, c.fifths, 960)), c.want) << c.what;
}

TEST(MergeUnisons, OneNoteOfAStaffPerTickAndPitchTheLongestStays) {
  auto at = [](double tick, double dur, int pitch, int staff, int voice) {
    ImportedNote n = written(tick, dur, pitch);
    n.source.staff = staff;
    n.source.voice = voice;
    return n;
  };
  ImportedNote ornamented = at(960, 120, 67, 1, 2);
  // An empty origin is enough, since mergeUnisons only asks whether there is one.
  ornamented.origin = std::make_shared<NoteOrigin>();
  ImportedNote ghost = at(1920, 960, 72, 1, 2);
  ghost.ghost = true;
  // Notes of the same tick and pitch are listed side by side because mergeUnisons compares
  // neighbours only.
  std::vector<ImportedNote> notes = {
      at(0, 960, 60, 1, 1),    at(0, 1920, 60, 1, 2),  // a unison of two voices: the half note stays
      at(0, 960, 64, 1, 1),    at(0, 960, 64, 2, 1),   // the same pitch on two staves: both stay
      at(960, 960, 67, 1, 1),  ornamented,             // part of an expanded ornament: both stay
      at(1920, 960, 72, 1, 1), ghost,                  // a ghost note is never played: both stay
      at(2880, 480, 74, 1, 1), at(2880, 480, 74, 1, 2), at(2880, 480, 74, 1, 3),  // three voices, one note
  };
  mergeUnisons(notes);
  // The voice is included because it shows which note of a unison survived: at tick 0 the longer
  // one of voice 2, at 2880 the first of three equals.
  struct Kept {
    double tick, dur;
    int pitch, voice;
    bool operator==(const Kept&) const = default;
  };
  std::vector<Kept> got;
  for (const auto& n : notes) got.push_back({n.tick, n.dur, n.pitch, *n.source.voice});
  EXPECT_EQ(got, (std::vector<Kept>{{0, 1920, 60, 2},
                                    {0, 960, 64, 1},
                                    {0, 960, 64, 1},
                                    {960, 960, 67, 1},
                                    {960, 120, 67, 2},
                                    {1920, 960, 72, 1},
                                    {1920, 960, 72, 2},
                                    {2880, 480, 74, 1}}));
}

// The key alone decides the voice for legato; the note's own source voice stays 1 even under the
// key "1:2".
PendingNote pending(double tick, double dur, int pitch, const std::string& key, bool legato) {
  PendingNote e;
  e.note = written(tick, dur, pitch);
  e.key = key;
  e.legato = legato;
  return e;
}

TEST(UnclosedSlurs, FillNoRestsButStillJoinAChord) {
  // Voice 1:1 under a slur that never closes: a quarter, a quarter rest, a
  // quarter; then a chord whose notes differ in length, then a last note.
  std::vector<PendingNote> notes = {
      pending(0, 960, 60, "1:1", true),     pending(1920, 960, 62, "1:1", true),
      pending(2880, 480, 64, "1:1", true),  pending(2880, 960, 67, "1:1", true),
      pending(3840, 960, 65, "1:1", false),
      // Another voice under a slur that closes: no rest is filled either.
      pending(0, 960, 48, "1:2", true),     pending(1920, 960, 50, "1:2", false),
  };
  markUnclosedSlurs(notes, {{"1:1", 0}});
  std::vector<double> lengths;
  for (const auto& n : finishNotes(notes)) lengths.push_back(n.dur);
  // The fourth-last situation to watch is the chord at 2880: its 480-tick note grows to 960
  // because the longer chord note reaches the next onset at 3840. The notes followed by rests keep
  // 960.
  EXPECT_EQ(lengths, (std::vector<double>{960, 960, 960, 960, 960, 960, 960}));
}

TEST(RollArpeggios, ShortNotesMoveByWholeTicksAndKeepATick) {
  std::vector<PendingNote> notes = {pending(0, 1, 48, "1:1", false), pending(0, 1, 52, "1:1", false),
                                    pending(0, 3, 55, "1:1", false), pending(0, 960, 60, "1:1", false)};
  for (auto& n : notes) n.arpeggio = true;
  std::vector<std::pair<double, double>> got;
  for (const auto& n : finishNotes(notes)) got.push_back({n.tick, n.dur});
  // Half of one tick rounds down to no delay, so the second note stays put. The third may move by
  // floor(3 / 2) = 1 tick, and the last has room for its full three steps.
  EXPECT_EQ(got, (std::vector<std::pair<double, double>>{{0, 1}, {0, 1}, {1, 2}, {3 * kArpeggioStep, 960 - 3 * kArpeggioStep}}));
}

// The open note ends at 960, so an onset one tick later is still within the tolerance and one at
// 1920 is not.
TEST(ContinuesTie, ATieReachesOnlyTheNoteRightAfterIt) {
  PendingNote open = pending(0, 960, 60, "1:1", false);
  EXPECT_TRUE(continuesTie(open, 960));
  EXPECT_TRUE(continuesTie(open, 961));      // durations that round apart
  EXPECT_TRUE(continuesTie(open, 480));      // an overlap still joins
  EXPECT_FALSE(continuesTie(open, 1920));    // a rest lies between
  EXPECT_FALSE(continuesTie(open, 96000));   // a tie left open long ago
}

// The factor of 64 counts only beyond the allowance: a single note may become 4096, but 2000
// written notes may become 128000 and not one more. The limit on the total holds even when nothing
// is expanded.
TEST(NoteBudget, RefusesTooManyNotesAndTooGreatAnExpansion) {
  struct Case {
    const char* what;
    size_t written, played;
    bool refused;
  } cases[] = {
      {"a score played as written", 200000, 200000, false},
      {"the largest project", kMaxImportedNotes, kMaxImportedNotes, false},
      {"one note more", kMaxImportedNotes + 1, kMaxImportedNotes + 1, true},
      {"one long trill", 1, 4096, false},
      {"any expansion up to the allowance", 10, kExpansionAllowance, false},
      {"beyond the allowance, 64 notes a written note", 2000, 128000, false},
      {"beyond the allowance, more than 64", 2000, 128001, true},
      {"forty trills on long notes", 40, 40 * 4096, true},
  };
  for (const auto& c : cases) {
    auto refusal = noteBudgetRefusal(c.written, c.played);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.what;
    if (refusal) EXPECT_EQ(refusal->code, "too-large") << c.what;
  }
  // 40 * 4096 = 163840 played notes, far above the 40 * 64 = 2560 that the factor would permit.
  EXPECT_EQ(noteBudgetRefusal(40, 163840)->message,
            "repeats and ornaments turn the score's 40 written notes into 163840 played notes; at most 64 for each "
            "written note can be imported");
  EXPECT_EQ(noteBudgetRefusal(250001, 250001)->message,
            "the score plays 250001 notes; at most 250000 can be imported");
}

TEST(FinishNotes, StopsAtTheBudgetBeforeExpandingMore) {
  // Forty notes trilled for 150 bars each: 4096 notes apiece.
  std::vector<PendingNote> notes;
  for (int i = 0; i < 40; ++i) {
    // Each note starts where the one before it ends, 150 bars of 3840 ticks being 576000.
    PendingNote e = pending(i * 576000.0, 576000, 72, "1:1", false);
    e.ornament = trillOrnament(true);
    notes.push_back(std::move(e));
  }
  NoteBudget budget(notes.size());
  auto r = finishNotes(notes, budget);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().code, "too-large");
  // An ornament is expanded before it is charged, so the count may pass the allowance by one full
  // ornament.
  EXPECT_LE(budget.played(), kExpansionAllowance + size_t(kMaxOrnamentNotes));
  // Without a budget the same notes expand as before.
  EXPECT_EQ(finishNotes(notes).size(), 40u * kMaxOrnamentNotes);
}

TEST(AttachGraces, AGroupOfThousandsKeepsItsLastGraces) {
  std::vector<PendingGrace> graces;
  // The pitches run in a cycle from 50 to 69, so the last grace, with index 19999, has pitch 69
  // and shows which end of the group was kept.
  for (int i = 0; i < 20000; ++i) graces.push_back({50 + i % 20, false, std::nullopt});
  PendingNote main = pending(0, 1920, 72, "1:1", false);
  std::vector<PendingNote> out;
  attachGraces(main, graces, out);
  ASSERT_EQ(out.size(), kMaxGraceGroup);
  // The assertion guards the next line, which reads through both the origin and its graces.
  ASSERT_TRUE(main.note.origin && main.note.origin->graces);
  EXPECT_EQ(main.note.origin->graces->pitches.size(), kMaxGraceGroup);
  EXPECT_EQ(out.back().note.pitch, 50 + 19999 % 20);  // the grace right before the note
}

TEST(ParseEndingNumbers, AVoltaListStaysShort) {
  std::string many;
  for (int i = 1; i <= 6000; ++i) many += std::to_string(i) + " ";
  std::vector<int> numbers = parseEndingNumbers(many);
  // Numbers past the limit are dropped from the end, so the list still runs from 1 up to the
  // limit.
  ASSERT_EQ(numbers.size(), kMaxVoltaNumbers);
  EXPECT_EQ(numbers.front(), 1);
  EXPECT_EQ(numbers.back(), int(kMaxVoltaNumbers));
  // Repeated numbers are listed once, at their first place.
  EXPECT_EQ(parseEndingNumbers("1, 2, 1 2"), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace velmora
