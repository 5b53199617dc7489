// The cost terms, each on a few presses placed by hand.
#include <gtest/gtest.h>

#include <limits>

#include "core/model/fingering/costs.h"

namespace velmora::fingering_detail {
namespace {

// Presses live in a fixture so that placed presses can point at them.
class Costs : public ::testing::Test {
 protected:
  // Adds a press to the fixture's list and returns it by mutable reference, so a test can fill in
  // the optional fields afterwards. The default times give a press from tick 0 to 960.
  FingeringPress& press(int pitch, double y, Tick tick = 0, Tick end = 960) {
    presses_.push_back(std::make_unique<FingeringPress>());
    FingeringPress& p = *presses_.back();
    p.pitch = pitch;
    p.y = y;
    p.tick = tick;
    p.end = end;
    return p;
  }
  // The ButtonPlace part is copied while the remaining fields are reached through the pointer, so
  // a press must have its final values before it is placed; a later change to its place would not
  // show here.
  static PlacedPress place(const FingeringPress& p, int finger, int button) {
    PlacedPress pp;
    static_cast<ButtonPlace&>(pp) = p;
    pp.press = &p;
    pp.button = button;
    pp.finger = finger;
    return pp;
  }
  // The event stores the address of `p`, so the placed press must be a named object that outlives
  // it. `summarize` comes last because it works from the fields filled in above it.
  static PlacedEvent single(const PlacedPress& p, Tick tick, const CostParameters& params) {
    PlacedEvent e;
    e.tick = tick;
    e.latestEnd = p.press->end;
    e.pressCount = 1;
    e.placed = &p;
    e.count = 1;
    summarize(e, params);
    return e;
  }

  // Each press has its own allocation: when the vector grows only the owning pointers move, so
  // references from `press` and the pointers in placed presses stay valid for the whole test.
  std::vector<std::unique_ptr<FingeringPress>> presses_;
  // Weights not set here keep their defaults, and the piano expectations rest on those too, such
  // as the 10 for repeating a note with the same finger.
  CostParameters piano_ = [] {
    CostParameters p;
    p.thumb = 0.4;
    p.thumbOnBlack = 8;
    p.crossingWithoutThumb = 40;
    p.melodicStretch = 2.5;
    return p;
  }();
};

// Terms add up: the thumb on a rare row away from home costs 2.5 + 3 + 100 = 105.5. Locking the
// thumb there drops the 2.5 and the 100 but keeps the 3 for home. That 3 doesn't grow with
// distance: finger 2 and finger 1 both pay it against home 4.
TEST_F(Costs, OwnCostOfOnePress) {
  struct Case {
    const char* name;
    int finger;
    // An empty optional means the press has no such finger, so the matching term adds nothing.
    std::optional<int> locked, written, home;
    bool black;
    ThumbRow thumb;
    std::optional<std::array<double, 5>> fingerCosts;
    double expected;
  };
  CostParameters chromatic;
  chromatic.home = 3;
  chromatic.thumbOnRareRow = 100;
  const Case cases[] = {
      {"middle finger, nothing else", 3, {}, {}, {}, false, ThumbRow::None, {}, 0},
      {"weak fifth", 5, {}, {}, {}, false, ThumbRow::None, {}, 0.4},
      {"locked elsewhere", 3, 2, {}, {}, false, ThumbRow::None, {}, 1000},
      {"written elsewhere", 3, {}, 4, {}, false, ThumbRow::None, {}, 6},
      {"written and followed", 4, {}, 4, {}, false, ThumbRow::None, {}, 0.15},
      {"away from home", 2, {}, {}, 4, false, ThumbRow::None, {}, 3},
      {"thumb on a rare row", 1, {}, {}, 4, false, ThumbRow::Rare, {}, 2.5 + 3 + 100},
      {"thumb locked on a rare row", 1, 1, {}, 4, false, ThumbRow::Rare, {}, 3},
      {"thumb on its free row", 1, {}, {}, 4, false, ThumbRow::Free, {}, 2.5 + 3},
      {"bass with the fourth", 4, {}, {}, {}, false, ThumbRow::None, std::array<double, 5>{6, 1.5, 0, 0.9, 1.8}, 0.15 + 0.9},
  };
  for (const Case& c : cases) {
    // A new press for each case keeps the optional fields of one row from leaking into the next.
    FingeringPress& p = press(60, 0);
    p.locked = c.locked;
    p.written = c.written;
    p.home = c.home;
    p.black = c.black;
    p.thumb = c.thumb;
    p.fingerCosts = c.fingerCosts;
    const PlacedPress pp = place(p, c.finger, 0);
    EXPECT_DOUBLE_EQ(eventCost(&pp, 1, chromatic), c.expected) << c.name;
  }
}

TEST_F(Costs, PianoThumbOnABlackKey) {
  FingeringPress& black = press(61, 4.5);
  black.black = true;
  const PlacedPress thumb = place(black, 1, 0);
  EXPECT_DOUBLE_EQ(eventCost(&thumb, 1, piano_), 0.4 + 8);
}

// Order is judged by `y`, not pitch: the last case has pitches 60 and 62 at the same place, and
// crossed fingers cost nothing. In the wide case, 4 - 0.5 - 1.5 leaves 2 of excess, which costs 4;
// the 0.5 is the span set here.
TEST_F(Costs, CrossingAndStretchWithinAnOnset) {
  CostParameters chromatic;
  chromatic.span = 0.5;
  struct Case {
    const char* name;
    double upperY;
    int lowerFinger, upperFinger;
    double expected;
  };
  const Case cases[] = {
      {"neighbours in order", 1, 2, 3, 0},
      {"neighbours crossed", 1, 3, 2, 5},
      {"wide apart, adjacent fingers", 4, 2, 3, (4 - 0.5 - 1.5) * 2},
      {"same place, any order", 0, 3, 2, 0},
  };
  for (const Case& c : cases) {
    const PlacedPress placed[] = {place(press(60, 0), c.lowerFinger, 0), place(press(62, c.upperY), c.upperFinger, 1)};
    EXPECT_DOUBLE_EQ(eventCost(placed, 2, chromatic), c.expected) << c.name;
  }
}

// Going up from finger 3 costs 40 to finger 2 but only 3 to the thumb. The fifth covers 4 places;
// less the span of 1 and a slack of 0.5, 2.5 remain, and at weight 2.5 that makes 6.25.
TEST_F(Costs, MelodicSteps) {
  // Piano keys: middle C (y 4), D (y 5), G (y 8).
  struct Case {
    const char* name;
    int fromPitch;
    double fromY;
    int fromFinger;
    int toPitch;
    double toY;
    int toFinger;
    bool sameButton;
    double expected;
  };
  const Case cases[] = {
      {"up a step with the next finger", 60, 4, 1, 62, 5, 2, false, 0},
      {"finger passed over without the thumb", 60, 4, 3, 62, 5, 2, false, 40},
      {"thumb passed under", 60, 4, 3, 62, 5, 1, false, 3},
      {"stretch of a fifth over one finger", 60, 4, 2, 67, 8, 3, false, (4 - 1 - 0.5) * 2.5},
      {"repeated note, same finger", 60, 4, 3, 60, 4, 3, true, 10},
      {"repeated note, new finger", 60, 4, 3, 60, 4, 2, true, 0},
  };
  for (const Case& c : cases) {
    const PlacedPress p = place(press(c.fromPitch, c.fromY), c.fromFinger, 0);
    // Equal button numbers are what make two presses the same button, so a repeated note gets 0
    // twice and other steps get 0 and 1.
    const PlacedPress q = place(press(c.toPitch, c.toY), c.toFinger, c.sameButton ? 0 : 1);
    EXPECT_DOUBLE_EQ(melodicCost(p, q, piano_), c.expected) << c.name;
  }
}

TEST_F(Costs, ChromaticLeapToALowerFinger) {
  CostParameters chromatic;
  chromatic.span = 0.5;
  chromatic.leapToLowerFinger = 40;
  // Up a major third (4 semitones) from finger 4 to finger 2: crossing and leap.
  const PlacedPress p = place(press(60, 0), 4, 0);
  const PlacedPress q = place(press(64, 1.5), 2, 1);
  // The first addend is the crossing, which costs nothing with these weights; the second is
  // `leapToLowerFinger`.
  EXPECT_DOUBLE_EQ(melodicCost(p, q, chromatic), 0 + 40);
  // From the thumb the leap costs nothing extra (only the thumb crossing).
  const PlacedPress t = place(press(60, 0), 1, 2);
  const PlacedPress r = place(press(57, -1.5), 2, 3);
  EXPECT_DOUBLE_EQ(melodicCost(t, r, chromatic), 3);
}

TEST_F(Costs, RepeatedStradellaButton) {
  CostParameters params;
  params.repeatStradella = 10;
  FingeringPress& bass = press(36, 10.5);
  bass.fingerCosts = std::array<double, 5>{6, 1.5, 0, 0.9, 1.8};
  const PlacedPress p = place(bass, 3, 0);
  EXPECT_DOUBLE_EQ(melodicCost(p, p, params), 10);
  // The plain repeat weight also defaults to 10, so the check above alone could not tell the two
  // apart. Setting this one to 0 shows that a bass button uses its own weight.
  params.repeatStradella = 0;
  EXPECT_DOUBLE_EQ(melodicCost(p, p, params), 0);
}

TEST_F(Costs, TransitionMoveIsAFifthAfterARest) {
  const CostParameters params;  // span 1, no melodic stretch
  // Hand position 0 -> 4 - (4 - 3) = 3.
  const PlacedPress p = place(press(60, 0, 0, 960), 3, 0);
  struct Case {
    Tick tick;
    double expected;
  };
  // The first press ends at 960, so the gap is 959 ticks at 1919 and 960 at 1920, where the move
  // of 3 drops to 3 / 5 = 0.6. The melodic step from finger 3 to 4 adds nothing, leaving the move
  // alone.
  const Case cases[] = {{960, 3}, {1919, 3}, {1920, 0.6}, {5000, 0.6}};
  for (const Case& c : cases) {
    const PlacedPress q = place(press(64, 4, c.tick, c.tick + 960), 4, 1);
    EXPECT_DOUBLE_EQ(transitionCost(single(p, 0, params), single(q, c.tick, params), params), c.expected) << c.tick;
  }
}

// The boundaries are exact. A gap of 30 ticks still counts as legato and 31 as detached, and a
// press counts as still down only if it ends after the new onset: 961 does, 960 does not.
TEST_F(Costs, TransitionSameFingerAndHeldButtons) {
  const CostParameters params;
  struct Case {
    const char* name;
    Tick previousEnd;
    bool sameButton;
    int finger;
    double expected;
  };
  // Both presses at y 0: no move. Present onset at tick 960.
  const Case cases[] = {
      {"same finger, other button, legato", 930, false, 3, 8},
      {"same finger, other button, detached", 929, false, 3, 3},
      {"same finger, other button still down", 961, false, 3, 1000},
      {"same button still down", 961, true, 2, 1000},
      {"same button released", 960, true, 2, 0},
  };
  for (const Case& c : cases) {
    const PlacedPress p = place(press(60, 0, 0, c.previousEnd), 3, 0);
    const PlacedPress q = place(press(60, 0, 960, 1920), c.finger, c.sameButton ? 0 : 1);
    PlacedEvent before = single(p, 0, params);
    PlacedEvent now = single(q, 960, params);
    // Keep the hand where it is: only the pair terms count.
    now.meanHandPosition = before.meanHandPosition;
    // A transition includes the melodic cost of the pair, so it is subtracted to leave the terms
    // under test.
    const double melodic = melodicCost(p, q, params);
    EXPECT_DOUBLE_EQ(transitionCost(before, now, params) - melodic, c.expected) << c.name;
  }
}

// The bonus of 1 goes to fingers 3 and 4 in either order, not to neighbouring fingers in general:
// 2 to 3 gets none.
TEST_F(Costs, StradellaStepBonus) {
  CostParameters params;
  params.span = 0.5;
  const std::array<double, 5> bassCosts{6, 1.5, 0, 0.9, 1.8};
  FingeringPress& c = press(36, 10.5, 0, 960);
  FingeringPress& f = press(41, 11.5, 960, 1920);
  c.fingerCosts = f.fingerCosts = bassCosts;
  c.row = f.row = 2;
  struct Case {
    int from, to;
    bool bonus;
  };
  const Case cases[] = {{3, 4, true}, {4, 3, true}, {2, 3, false}, {3, 5, false}};
  for (const Case& k : cases) {
    const PlacedPress p = place(c, k.from, 0);
    const PlacedPress q = place(f, k.to, 1);
    const PlacedEvent before = single(p, 0, params);
    const PlacedEvent now = single(q, 960, params);
    // From 3 to 4 the hand goes from 10.5 to 11.5 - 0.5 = 11, a move of 0.5. The second press
    // starts as the first ends, so no rest shortens it.
    const double move = std::abs(now.meanHandPosition - before.meanHandPosition);
    const double expected = move + melodicCost(p, q, params) + (k.bonus ? -1 : 0);
    EXPECT_DOUBLE_EQ(transitionCost(before, now, params), expected) << k.from << "->" << k.to;
  }
}

TEST_F(Costs, TransitionFloor) {
  // Below the move term only the Stradella step bonus between two single
  // Stradella presses lowers a transition; a negative weight lifts all bounds.
  const std::array<double, 5> bassCosts{6, 1.5, 0, 0.9, 1.8};
  FingeringPress& bass = press(36, 10.5, 0, 960);
  FingeringPress& nextBass = press(41, 11.5, 960, 1920);
  bass.fingerCosts = nextBass.fingerCosts = bassCosts;
  FingeringPress& note = press(60, 0, 960, 1920);
  FingeringPress& other = press(64, 2, 960, 1920);
  // With a floor of minus infinity the search's early stop can never trigger, so it tries every
  // predecessor in a group; a finite bound could discard the winner.
  CostParameters negative;
  negative.repeat = -1;
  const PlacedPress b = place(bass, 3, 0), b2 = place(nextBass, 4, 1), n = place(note, 3, 2), o = place(other, 4, 3);
  const PlacedPress chord[] = {n, o};
  // Starting from the single note gives the chord its tick and latest end, which fit because both
  // notes run from 960 to 1920. The array it is pointed at must outlive the cases.
  PlacedEvent both = single(n, 960, COST_DEFAULTS);
  both.placed = chord;
  both.pressCount = both.count = 2;
  struct Case {
    const char* name;
    PlacedEvent before, now;
    CostParameters params;
    double floor;
  };
  const Case cases[] = {
      {"two Stradella buttons", single(b, 0, COST_DEFAULTS), single(b2, 960, COST_DEFAULTS), COST_DEFAULTS, -1},
      {"Stradella button, then a note", single(b, 0, COST_DEFAULTS), single(n, 960, COST_DEFAULTS), COST_DEFAULTS, 0},
      {"Stradella button, then a chord", single(b, 0, COST_DEFAULTS), both, COST_DEFAULTS, 0},
      {"negative weight", single(b, 0, negative), single(n, 960, negative), negative,
       -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) EXPECT_EQ(transitionFloor(c.before, c.now, c.params), c.floor) << c.name;
}

}  // namespace
}  // namespace velmora::fingering_detail
