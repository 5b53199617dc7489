/*
 * Checks the timebase functions against values small enough to rework by hand. The bar and tempo
 * tests use 960 ticks to the quarter note. Tables of cases stream their input into the failure
 * message, and one test runs barStartTick and tickToBarBeat against each other.
 */
#include "core/model/document/timebase.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A 4/4 bar is 3840 ticks and a 3/4 bar 2880, so the change at 4320 falls in the middle of bar 2
// and opens bar 3.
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
  // Bars 1 and 2 are 3/4, bars 3 and 4 are 4/4, and 6/8 begins at bar 5, so the loop below crosses
  // both changes.
  const std::vector<TimeSignature> sigs{{0, 3, 4}, {4320, 4, 4}, {4320 + 3840 * 2, 6, 8}};
  EXPECT_EQ(barStartTick(3, 960, sigs), 4320);
  EXPECT_EQ(barStartTick(2, 960, sigs), 2880);
  EXPECT_EQ(barStartTick(0, 960, sigs), 0) << "bars below 1 give the first signature's tick";
  for (int64_t bar = 1; bar < 12; ++bar) EXPECT_EQ(tickToBarBeat(barStartTick(bar, 960, sigs), 960, sigs).bar, bar);
}

TEST(BarBeat, UnusableSignaturesDoNotDivideByZero) {
  const std::vector<TimeSignature> sigs{{0, 0, 0}};
  EXPECT_EQ(tickToBarBeat(3840, 960, sigs).bar, 2);
}

TEST(TempoMap, ConvertsBetweenTicksAndSeconds) {
  // 120 bpm runs 1920 ticks per second and 60 bpm runs 960, so 1.5 s is 1920 + 0.5 * 960 = 2400.
  TempoMap map(960, {{0, 120}, {1920, 60}});
  EXPECT_DOUBLE_EQ(map.tickToSeconds(1920), 1.0);
  EXPECT_DOUBLE_EQ(map.tickToSeconds(2880), 2.0);
  EXPECT_DOUBLE_EQ(map.secondsToTick(1.5), 2400);
  EXPECT_DOUBLE_EQ(map.bpmAt(2000), 60);
  EXPECT_DOUBLE_EQ(TempoMap(960, {}).tickToSeconds(960), 0.5) << "no tempo is 120 bpm";
}

TEST(TempoMap, LaterPointAtOneTickGovernsAndEarlyTicksExtrapolate) {
  // Second 0 sits at the first point, tick 960. Tick 0 lies 960 ticks earlier, at the first
  // point's 60 bpm, hence -1.0.
  TempoMap map(960, {{960, 60}, {960, 120}});
  EXPECT_DOUBLE_EQ(map.bpmAt(960), 120);
  EXPECT_DOUBLE_EQ(map.tickToSeconds(0), -1.0);
}

TEST(Curve, StepAndLinearShapes) {
  // A point's shape governs the approach to it: the value ramps towards 100 but holds until 200.
  std::vector<CurvePoint> pts{{0, 0.5, CurveShape::Step}, {100, 1.0, CurveShape::Linear}, {200, 0.2, CurveShape::Step}};
  EXPECT_DOUBLE_EQ(curveValueAt(pts, 50), 0.75);
  EXPECT_DOUBLE_EQ(curveValueAt(pts, 150), 1.0);
  EXPECT_DOUBLE_EQ(curveValueAt(pts, 250), 0.2);
  EXPECT_DOUBLE_EQ(curveValueAt(pts, -10), 0.5);
  EXPECT_DOUBLE_EQ(curveValueAt({}, 10, 0.67), 0.67);
}

TEST(TempoText, FindsTheNumberAndTheWords) {
  // The numbers 5, 500 and 0 fall outside 10 to 400, so those texts stay whole and give no tempo.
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
