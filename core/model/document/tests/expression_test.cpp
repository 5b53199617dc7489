/*
 * Checks the volume curve and the dynamics made from score marks, then the handling of repeated
 * ticks and the text keys of note sources. Events made with level and wedge go into
 * buildExpressionCurve or marksToDynamics, and expressionFromDynamics leads from dynamics to a
 * curve. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "core/model/document/imported_score.h"
#include "core/model/document/timebase.h"

namespace velmora {
namespace {

using K = MarkEvent::Kind;
constexpr auto S = CurveShape::Step;
// A point's shape tells how the curve arrives there: Linear ramps from the point before, Step
// jumps.
constexpr auto L = CurveShape::Linear;

MarkEvent level(double tick, double v) { return {tick, K::Level, v, 0}; }
MarkEvent wedge(double tick, int dir) { return {tick, K::Wedge, 0, dir}; }

void expectCurve(const std::vector<ExpressionPoint>& got, const std::vector<ExpressionPoint>& want) {
  // A wrong length ends the helper here, so the loop cannot index past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].tick, want[i].tick) << i;
    EXPECT_NEAR(got[i].value, want[i].value, 1e-9) << i;
    EXPECT_EQ(got[i].shape, want[i].shape) << i;
  }
}

// A wedge opens with 1 or -1 and closes with 0. Without a level near enough, the ramp moves by
// 0.12: 0.67 to 0.79, or 0.3 to 0.18.
TEST(ExpressionCurve, HairpinsRampToTheNextLevelOrByOneStep) {
  // Crescendo 0..1000, "f" 2000 ticks after its end.
  expectCurve(buildExpressionCurve({wedge(0, 1), wedge(1000, 0), level(3000, 0.8)}),
              {{0, 0.67, S}, {1000, 0.8, L}, {3000, 0.8, S}});
  // No level within 3840 ticks of the end.
  expectCurve(buildExpressionCurve({wedge(0, 1), wedge(1000, 0), level(1000 + 3841, 0.8)}),
              {{0, 0.67, S}, {1000, 0.79, L}, {4841, 0.8, S}});
  // Diminuendo from pp.
  expectCurve(buildExpressionCurve({level(0, 0.3), wedge(0, -1), wedge(960, 0)}), {{0, 0.3, S}, {960, 0.18, L}});
}

TEST(ExpressionCurve, SpikesAndFortePianoDecay) {
  expectCurve(buildExpressionCurve({{0, K::Spike, 0, 0}}), {{0, 0.82, S}, {120, 0.67, L}});
  // Nothing is marked at tick 0, so the default 0.67 opens the curve there.
  expectCurve(buildExpressionCurve({{960, K::Fp, 0, 0}}), {{0, 0.67, S}, {960, 0.8, S}, {1080, 0.42, L}});
}

TEST(ExpressionCurve, LevelsAtOneTickTakeTheHighestAndValuesAreClamped) {
  expectCurve(buildExpressionCurve({level(0, 0.3), level(0, 0.9)}), {{0, 0.9, S}});
  // Two crescendos from fff: the running level passes 1 but written points are clamped.
  auto c = buildExpressionCurve({level(0, 1.0), wedge(0, 1), wedge(100, 0), wedge(200, 1), wedge(300, 0)});
  for (const auto& p : c) EXPECT_LE(p.value, 1.0);
  EXPECT_TRUE(buildExpressionCurve({}).empty());
}

TEST(Dynamics, MarksBecomeLevelsAndHairpins) {
  // The crescendo has no closing wedge and takes its end from the level at 960. The wedge that
  // opens and closes at 1920 has no length and yields nothing, like the spike.
  auto d = marksToDynamics({level(0, 0.2), wedge(0, 1), level(960, 1.0), wedge(1920, -1), wedge(1920, 0), {3000, K::Spike, 0, 0}});
  std::vector<DynamicMark> want{{0, "pp", std::nullopt}, {0, "cresc", 960}, {960, "ff", std::nullopt}};
  EXPECT_EQ(d, want);
}

TEST(Dynamics, ExpressionFromDynamicsUsesTheLevelTable) {
  expectCurve(expressionFromDynamics({{0, "p", std::nullopt}, {960, "cresc", 1920}, {1920, "f", std::nullopt}}),
              {{0, 0.42, S}, {960, 0.42, S}, {1920, 0.8, L}});
  // No dynamics still give one point, whereas buildExpressionCurve returns an empty curve for no
  // events.
  expectCurve(expressionFromDynamics({}), {{0, 0.67, S}});
}

TEST(Dedupe, KeepsTheLastEntryOfATickAtThePlaceOfTheFirst) {
  auto d = dedupeByTick(std::vector<TempoPoint>{{960, 90}, {0, 100}, {0, 110}, {960, 95}});
  // The later entry of a tick wins, and the result ascends by tick although 960 came first.
  EXPECT_EQ(d, (std::vector<TempoPoint>{{0, 110}, {960, 95}}));
}

TEST(Keys, SourceAndGroupKeys) {
  NoteSource midi;
  midi.track = 3;
  EXPECT_EQ(sourceKey(midi), "track:3");
  NoteSource staff;
  staff.part = "P1";
  staff.staff = 2;
  EXPECT_EQ(sourceKey(staff), "part:P1|staff:2");
  // A source without a track falls back to the part form, with an empty part and staff 1.
  EXPECT_EQ(sourceKey(NoteSource{}), "part:|staff:1");
  NoteSource p1;
  p1.part = "P1";
  EXPECT_EQ(groupId(1920, 67, p1), "1920:67:part:P1|staff:1");
}

}  // namespace
}  // namespace velmora
