/*
 * Pins down the arithmetic between ticks, bars, beats, seconds and curve values, and the reading
 * of tempo texts. Most cases use 960 ticks a quarter, so a 4/4 bar is 3840 ticks and a 3/4 bar
 * 2880. Two ways of numbering bars are kept apart: tickToBarBeat and barStartTick count from 1,
 * while printedBarBeat may call a short opening bar 0. Several cases give empty lists or unusable
 * values, where the functions must still return a defined answer.
 */
#include "core/model/document/timebase.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Ticks 3840 to 4799 all belong to bar 2, beat 1, and beat 2 begins at 4800. A new signature
// always opens a bar: the change at 4320 cuts the second 3/4 bar in half and starts bar 3.
TEST(BarBeat, CountsBarsAndBeatsThroughSignatureChanges) {
  const std::vector<TimeSignature> common{{0, 4, 4}};
  const std::vector<TimeSignature> threeThenFour{{0, 3, 4}, {4320, 4, 4}};
  struct Case {
    const std::vector<TimeSignature>* sigs;
    Tick tick;
    BarBeat expected;
  } cases[] = {
      {&common, 0, {1, 1}},        {&common, 3840, {2, 1}},        {&common, 4799, {2, 1}},
      {&common, 4800, {2, 2}},     {&threeThenFour, 4320, {3, 1}},  // one and a half bars of 3/4 count as two
      {&threeThenFour, 2880, {2, 1}}, {&threeThenFour, 4320 + 3840 + 960, {4, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(tickToBarBeat(c.tick, 960, *c.sigs), c.expected) << c.tick;
  EXPECT_EQ(tickToBarBeat(3840, 960, {}), (BarBeat{2, 1})) << "no signature means 4/4";
}

TEST(BarBeat, BarStartIsTheInverseOfBarNumbers) {
  // The 3/4 stretch holds bars 1 and 2, the second cut short, 4/4 holds bars 3 and 4, and 6/8
  // starts with bar 5. The loop up to bar 11 therefore crosses both changes.
  const std::vector<TimeSignature> sigs{{0, 3, 4}, {4320, 4, 4}, {4320 + 3840 * 2, 6, 8}};
  EXPECT_EQ(barStartTick(3, 960, sigs), 4320);
  EXPECT_EQ(barStartTick(2, 960, sigs), 2880);
  EXPECT_EQ(barStartTick(0, 960, sigs), 0) << "bars below 1 give the first signature's tick";
  for (int64_t bar = 1; bar < 12; ++bar) EXPECT_EQ(tickToBarBeat(barStartTick(bar, 960, sigs), 960, sigs).bar, bar);
}

// A pickup's beats are counted back from the end of a full bar of the next metre. An eighth before
// 4/4 starts 3.5 beats into that bar, which is beat 4. A complete 3/4 bar before 4/4 remains bar
// 1, but the same bar cut to two beats becomes bar 0.
TEST(BarBeat, PrintedNumbersMakeAPickupBarZero) {
  const std::vector<TimeSignature> threeWithBeatPickup{{0, 1, 4}, {960, 3, 4}};
  const std::vector<TimeSignature> fourWithEighthPickup{{0, 1, 8}, {480, 4, 4}};
  const std::vector<TimeSignature> wholeThreeThenFour{{0, 3, 4}, {2880, 4, 4}};
  const std::vector<TimeSignature> cutThreeThenFour{{0, 3, 4}, {1920, 4, 4}};  // two beats of 3/4: short, own metre
  const std::vector<TimeSignature> twoBarsThenFour{{0, 1, 4}, {1920, 4, 4}};   // two bars of 1/4: no single first bar
  struct Case {
    const char* what;
    const std::vector<TimeSignature>* sigs;
    Tick tick;
    BarBeat printed;
    int64_t ordinal;
  } cases[] = {
      {"3/4 one-beat pickup", &threeWithBeatPickup, 0, {0, 3}, 1},
      {"3/4 first full bar", &threeWithBeatPickup, 960, {1, 1}, 2},
      {"3/4 bar 2 beat 3", &threeWithBeatPickup, 960 + 2880 + 1920, {2, 3}, 3},
      {"4/4 eighth pickup", &fourWithEighthPickup, 0, {0, 4}, 1},
      {"4/4 first full bar", &fourWithEighthPickup, 480, {1, 1}, 2},
      {"4/4 bar 1 beat 2", &fourWithEighthPickup, 480 + 960, {1, 2}, 2},
      {"whole 3/4 bar first", &wholeThreeThenFour, 0, {1, 1}, 1},
      {"whole 3/4 then 4/4", &wholeThreeThenFour, 2880, {2, 1}, 2},
      {"cut 3/4 bar first", &cutThreeThenFour, 960, {0, 4}, 1},
      {"cut 3/4 then 4/4", &cutThreeThenFour, 1920, {1, 1}, 2},
      {"two short bars", &twoBarsThenFour, 960, {2, 1}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printedBarBeat(c.tick, 960, *c.sigs), c.printed) << c.what;
    // The printed number minus the ordinal, plus 1, is the number of the first bar: 0 with a
    // pickup and 1 without, whichever tick is asked about.
    EXPECT_EQ(firstPrintedBar(960, *c.sigs), c.printed.bar - c.ordinal + 1) << c.what;
    // The ticks stay: the bars the arrangement addresses are counted as before.
    EXPECT_EQ(tickToBarBeat(c.tick, 960, *c.sigs).bar, c.ordinal) << c.what;
  }
  EXPECT_EQ(barStartTick(2, 960, threeWithBeatPickup), 960);
  EXPECT_EQ(printedBarBeat(3840, 960, {}), (BarBeat{2, 1})) << "no signature: 4/4 from bar 1";
}

// With 0/0 the answer for tick 3840 is bar 2, the same as with no signature at all.
TEST(BarBeat, UnusableSignaturesDoNotDivideByZero) {
  const std::vector<TimeSignature> sigs{{0, 0, 0}};
  EXPECT_EQ(tickToBarBeat(3840, 960, sigs).bar, 2);
}

TEST(TempoMap, ConvertsBetweenTicksAndSeconds) {
  TempoMap map(960, {{0, 120}, {1920, 60}});
  EXPECT_DOUBLE_EQ(map.tickToSeconds(1920), 1.0);
  EXPECT_DOUBLE_EQ(map.tickToSeconds(2880), 2.0);
  EXPECT_DOUBLE_EQ(map.secondsToTick(1.5), 2400);
  EXPECT_DOUBLE_EQ(map.bpmAt(2000), 60);
  EXPECT_DOUBLE_EQ(TempoMap(960, {}).tickToSeconds(960), 0.5) << "no tempo is 120 bpm";
}

TEST(TempoMap, LaterPointAtOneTickGovernsAndEarlyTicksExtrapolate) {
  TempoMap map(960, {{960, 60}, {960, 120}});
  EXPECT_DOUBLE_EQ(map.bpmAt(960), 120);
  // Time 0 lies at the first tempo point, not at tick 0, so earlier ticks are negative. The 960
  // ticks before it run at the first point's 60 bpm; the 120 that governs from there on would give
  // -0.5.
  EXPECT_DOUBLE_EQ(map.tickToSeconds(0), -1.0);
}

// A point's shape describes the way into it, not out of it. The linear point at 100 makes tick 50
// the midpoint of 0.5 and 1.0, and the step at 200 holds 1.0 until that tick. Before the first
// point its value applies, and an empty curve gives the fallback.
TEST(Curve, StepAndLinearShapes) {
  std::vector<CurvePoint> pts{{0, 0.5, CurveShape::Step}, {100, 1.0, CurveShape::Linear}, {200, 0.2, CurveShape::Step}};
  EXPECT_DOUBLE_EQ(curveValueAt(pts, 50), 0.75);
  EXPECT_DOUBLE_EQ(curveValueAt(pts, 150), 1.0);
  EXPECT_DOUBLE_EQ(curveValueAt(pts, 250), 0.2);
  EXPECT_DOUBLE_EQ(curveValueAt(pts, -10), 0.5);
  EXPECT_DOUBLE_EQ(curveValueAt({}, 10, 0.67), 0.67);
}

// A tempo found in the text is taken out of the words along with its sign and brackets, and a
// comma serves as the decimal point. A bare number counts as a tempo, but the 5 in "Op. 5" does
// not. Values such as 500 and 0 are refused, and the text then stays whole as words.
TEST(TempoText, FindsTheNumberAndTheWords) {
  struct Case {
    std::string text, words;
    std::optional<double> bpm;
  } cases[] = {
      {"Moderato \xE2\x99\xA9=96", "Moderato", 96},
      {"Andante (\xE2\x99\xA9 = 72,5)", "Andante", 72.5},
      {"Op. 5", "Op. 5", std::nullopt},
      {"\xE2\x99\xA9=500", "\xE2\x99\xA9=500", std::nullopt},
      {"100,5", "", 100.5},
      {"  Allegro  ", "Allegro", std::nullopt},
      {"0", "0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTempoText(c.text), (TempoText{c.words, c.bpm})) << c.text;
}

}  // namespace
}  // namespace velmora
