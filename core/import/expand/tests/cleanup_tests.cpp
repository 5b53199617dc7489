/*
 * Checks the score-wide helpers that readers use around note expansion: tempo under fermatas, key
 * and time signature lists, the playing order of repeats, and the reading of short texts such as
 * endings, chord labels and dynamics. Most tests walk a table of cases and print the case's name
 * or input when one fails. The repeat tests build their bars with the small MeasureFlags helpers
 * defined ahead of them and compare lists of bar indices. Ticks are counted at 960 to the quarter
 * note.
 */
#include <gtest/gtest.h>

#include "core/import/expand/expand.h"

namespace velmora {
namespace {

// A fermata is given as tick and duration. The tempo in force returns at its end: with a change to
// 80 at 480 under a hold until 960, the result is 40 at 480 and 80 again at 960. Without any tempo
// the base is 120.
TEST(StretchForFermatas, HalvesTheTempoUnderEachFermata) {
  struct Case {
    std::string name;
    std::vector<TempoPoint> tempo;
    std::vector<Fermata> fermatas;
    std::vector<TempoPoint> want;
  } cases[] = {
      {"quarter at 100 bpm", {{0, 100}}, {{0, 960}}, {{0, 50}, {960, 100}}},
      {"no tempo given", {}, {{960, 480}}, {{0, 120}, {960, 60}, {1440, 120}}},
      {"no fermatas", {{0, 90}}, {}, {{0, 90}}},
      {"the longest of one tick", {{0, 100}}, {{0, 480}, {0, 960}}, {{0, 50}, {960, 100}}},
      {"a change under the fermata is halved", {{0, 100}, {480, 80}}, {{0, 960}}, {{0, 50}, {480, 40}, {960, 80}}},
      {"a change at the end stays", {{0, 100}, {960, 70}}, {{0, 960}}, {{0, 50}, {960, 70}}},
      {"a fermata over nothing holds nothing", {{0, 100}}, {{480, 0}}, {{0, 100}}},
  };
  for (const auto& c : cases) EXPECT_EQ(stretchForFermatas(c.tempo, c.fermatas), c.want) << c.name;
}

// The first signature is moved from tick 100 to 0, and bars that repeat the signature before them
// are left out.
TEST(KeyChanges, KeepsChangesOnlyAndStartsAtZero) {
  std::vector<KeySignature> bars = {{100, 0}, {3940, 0}, {7780, 1}, {11620, 1}, {15460, 0}};
  EXPECT_EQ(keyChanges(bars), (std::vector<KeySignature>{{0, 0}, {7780, 1}, {15460, 0}}));
  EXPECT_TRUE(keyChanges({}).empty());
}

// A bar of 3600 ticks is 15 sixteenths of 240, hence 15/16. Lengths that yield no such signature,
// here 1000 and 0, keep the written one.
TEST(FitTimeSignature, NamesTheRealBarLength) {
  struct Case {
    int num, den;
    double length;
    int wantNum, wantDen;
  } cases[] = {
      {4, 4, 3840, 4, 4}, {4, 4, 960, 1, 4},   {3, 4, 1440, 3, 8}, {6, 8, 2880, 6, 8},
      {4, 4, 1000, 4, 4}, {4, 4, 3600, 15, 16}, {4, 4, 0, 4, 4},   {4, 0, 1920, 4, 8},
  };
  for (const auto& c : cases) {
    TimeSignature got = fitTimeSignature(c.num, c.den, c.length);
    EXPECT_EQ(got.num, c.wantNum) << c.num << "/" << c.den << " " << c.length;
    EXPECT_EQ(got.den, c.wantDen) << c.num << "/" << c.den << " " << c.length;
  }
}

TEST(FitTimeSignature, PickupBarIsListedAndTheFullBarAfterIt) {
  std::vector<TimeSignature> list;
  listTimeSignature(list, 0, 4, 4, 960);
  listTimeSignature(list, 960, 4, 4, 3840);
  // The third bar has the same signature as the second, so it adds no entry to the list.
  listTimeSignature(list, 4800, 4, 4, 3840);
  EXPECT_EQ(list, (std::vector<TimeSignature>{{0, 1, 4}, {960, 4, 4}}));
}

MeasureFlags plain() { return {}; }
MeasureFlags start() {
  MeasureFlags m;
  m.repeatStart = true;
  return m;
}
// `times` counts all passes, not the extra ones: end(3) plays its section three times in total.
MeasureFlags end(int times = 2, std::vector<int> endings = {}) {
  MeasureFlags m;
  m.repeatEnd = times;
  m.endings = std::move(endings);
  return m;
}
// An ending bracket without a repeat sign, as used for the last ending.
MeasureFlags volta(std::vector<int> endings) {
  MeasureFlags m;
  m.endings = std::move(endings);
  return m;
}
template <class F>
MeasureFlags with(F set) {
  MeasureFlags m;
  set(m);
  return m;
}

// In the da capo case the fine in bar 1 is passed on the first run and stops only the second one.
// In the dal segno case bar 3's repeat is played once after the jump, and the walk goes from bar 2
// straight to the coda in bar 5.
TEST(UnfoldRepeats, PlaysTheScoreOut) {
  auto segno = with([](MeasureFlags& m) { m.segno = true; });
  auto coda = with([](MeasureFlags& m) { m.coda = true; });
  auto toCoda = with([](MeasureFlags& m) { m.toCoda = true; });
  auto fine = with([](MeasureFlags& m) { m.fine = true; });
  auto dc = with([](MeasureFlags& m) { m.daCapo = true; });
  auto ds = with([](MeasureFlags& m) { m.dalSegno = true; });
  struct Case {
    std::string name;
    std::vector<MeasureFlags> measures;
    std::vector<int> want;
  } cases[] = {
      {"no repeats", {plain(), plain(), plain()}, {0, 1, 2}},
      {"empty score", {}, {}},
      {"repeat from the start", {plain(), end(), plain()}, {0, 1, 0, 1, 2}},
      {"repeat from a start mark", {plain(), start(), end(), plain()}, {0, 1, 2, 1, 2, 3}},
      {"played three times", {start(), end(3)}, {0, 1, 0, 1, 0, 1}},
      {"first and second endings",
       {plain(), plain(), plain(), end(2, {1}), volta({2})},
       {0, 1, 2, 3, 0, 1, 2, 4}},
      {"two sections in a row", {start(), end(), start(), end()}, {0, 1, 0, 1, 2, 3, 2, 3}},
      {"da capo al fine", {plain(), fine, plain(), dc}, {0, 1, 2, 3, 0, 1}},
      {"dal segno al coda, repeats not taken again",
       {start(), segno, toCoda, end(), ds, coda, plain()},
       {0, 1, 2, 3, 0, 1, 2, 3, 4, 1, 2, 5, 6}},
      {"after the jump voltas play their last ending",
       {plain(), end(2, {1}), volta({2}), dc},
       {0, 1, 0, 2, 3, 0, 2, 3}},
      {"dal segno without a segno is not taken", {plain(), ds, plain()}, {0, 1, 2}},
      {"to coda before any jump is passed by", {toCoda, plain(), coda}, {0, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(unfoldRepeats(c.measures).value(), c.want) << c.name;
}

TEST(UnfoldRepeats, AScoreIsPlayedWholeOrRefused) {
  // Long scores without repeats are played whole, however many bars.
  std::vector<MeasureFlags> longScore(3 * kRepeatUnfoldLimit + 5);
  // The limit applies to repeats, so a plain score longer than it still yields each bar once.
  EXPECT_EQ(unfoldRepeats(longScore)->size(), longScore.size());

  // A repeat of a few bars played thousands of times is refused, not cut.
  std::vector<MeasureFlags> endless = {start(), end(2000000000)};
  auto refused = unfoldRepeats(endless);
  // Has to be an assertion: the failure is read next, and there is none if the call succeeded.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().code, "too-large");
}

TEST(PlayingOrder, RefusesWhatItCannotPlayWhole) {
  std::vector<MeasureFlags> twice = {start(), end(2)};
  auto order = playingOrder(twice, {10, 10}, {4, 4});
  ASSERT_TRUE(order);
  EXPECT_EQ(order->measures, (std::vector<int>{0, 1, 0, 1}));
  // Written notes are counted once per bar, 4 + 4 = 8, although the repeat plays 16.
  EXPECT_EQ(order->writtenNotes, 8u);

  struct Case {
    const char* name;
    std::vector<MeasureFlags> flags;
    std::vector<size_t> elements, notes;
  };
  // Each case reaches a different limit. The second reads its first bar 500 times, about five
  // times the allowed elements, without any notes; the third plays 1000 notes 500 times, which
  // makes 500000.
  const std::vector<Case> refused = {
      {"a walk that would not end", {start(), end(2000000000)}, {1, 1}, {1, 1}},
      {"elements read too often", {start(), end(500)}, {kMaxPlayedElements / 100, 1}, {0, 0}},
      {"too many played notes", {start(), end(500)}, {10, 10}, {1000, 0}},
  };
  for (const auto& c : refused) {
    auto r = playingOrder(c.flags, c.elements, c.notes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.failure().code, "too-large") << c.name;
  }
}

// Zero and text that is no number are skipped without losing the numbers around them, and a
// trailing full stop is tolerated.
TEST(ParseEndingNumbers, SplitsAtCommasAndBlanks) {
  struct Case {
    std::string text;
    std::vector<int> want;
  } cases[] = {
      {"1", {1}}, {"1, 2", {1, 2}}, {"1 2,3", {1, 2, 3}}, {"0, 2", {2}}, {"a,1", {1}}, {"", {}}, {"1.", {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEndingNumbers(c.text), c.want) << c.text;
}

// Outer blanks are trimmed but inner ones are refused. Case matters for a bare letter: "d" is
// accepted and "c" is not. A quality may also stand without a root, as in "7" and "sus2".
TEST(RecogniseChordLabel, AcceptsRootsAndQualitiesOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  } cases[] = {
      {"C", "C"},         {" Am7 ", "Am7"}, {"Bb", "Bb"},     {"F#m", "F#m"},       {"G♭maj7", "G♭maj7"},
      {"Hm", "Hm"},       {"Csus4", "Csus4"}, {"sus2", "sus2"}, {"7", "7"},         {"Eзм", "Eзм"},
      {"C°", "C°"},       {"D+", "D+"},       {"d", "d"},       {"Adim7", "Adim7"}, {"Allegro", std::nullopt},
      {"", std::nullopt}, {"  ", std::nullopt}, {"Cm9", std::nullopt}, {"c", std::nullopt},
      {"I", std::nullopt}, {"C sus", std::nullopt}, {"Csus3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recogniseChordLabel(c.text), c.want) << c.text;
}

// The whole text has to match, so "pushed" is not taken for a push.
TEST(RecogniseBellowsMark, PushAndPullInAnyCase) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  } cases[] = {
      {"push", "push"}, {" Push ", "push"}, {"accdnPush", "push"}, {"PULL", "pull"},
      {"accdnPull", "pull"}, {"pushed", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recogniseBellowsMark(c.text), c.want) << c.text;
}

TEST(DynamicMarkEvent, LevelsSpikesAndFortePiano) {
  auto p = dynamicMarkEvent("p", 480);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, MarkEvent::Kind::Level);
  EXPECT_DOUBLE_EQ(p->value, 0.42);
  EXPECT_EQ(p->tick, 480);
  EXPECT_EQ(dynamicMarkEvent("sfz", 0)->kind, MarkEvent::Kind::Spike);
  EXPECT_EQ(dynamicMarkEvent("fp", 0)->kind, MarkEvent::Kind::Fp);
  EXPECT_FALSE(dynamicMarkEvent("cresc", 0));
}

// A whole note is 3840 ticks, so 1/7 is 548.57 and rounds to 549. Malformed text, a zero
// denominator and values far too large all give 0.
TEST(FractionTicks, WholeNoteFractions) {
  struct Case {
    std::string text;
    Tick want;
  } cases[] = {
      {"1/4", 960}, {"3/8", 1440}, {"-1/4", -960}, {"1/7", 549}, {" 2/2 ", 3840},
      {"1/0", 0},   {"x", 0},      {"1", 0},       {"1/x", 0},   {"1e300/1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fractionTicks(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace velmora
