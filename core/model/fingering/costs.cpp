// The cost model: parameters by hand and options, and the cost terms.
#include "core/model/fingering/costs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora {

// One cost per finger, lower being better. The free finger is the third for a bass, the fourth for
// a counterbass and the second for chords.
std::array<double, 5> stradellaFingerCosts(Role role) {
  switch (role) {
    case Role::Bass: return {6, 1.5, 0, 0.9, 1.8};
    case Role::Counterbass: return {6, 2, 0.8, 0, 2};
    default: return {6, 0, 0.6, 1.8, 6};  // the chords
  }
}

// Distance in y per finger step, measured between the first and last rows that have a finger. If
// those rows have fingers 2 and 4 and lie 2 apart in one column, the span is 2 / 2 = 1.
double handSpan(const HandLayout& hand) {
  constexpr double kDefault = 0.5;
  if (hand.kind == LayoutKind::Converter || !hand.rowFingers || hand.rowFingers->size() < 2) return kDefault;
  const auto [rowA, fingerA] = *hand.rowFingers->begin();
  const auto [rowB, fingerB] = *hand.rowFingers->rbegin();
  // Equal fingers would make the divisor below zero.
  if (fingerA == fingerB) return kDefault;
  for (const Button& a : hand.buttons) {
    if (a.row != rowA) continue;
    for (const Button& b : hand.buttons)
      if (b.row == rowB && b.col == a.col) return (b.y - a.y) / (fingerB - fingerA);
  }
  // Reached when no column has a button in both rows.
  return kDefault;
}

CostParameters costParametersFor(const HandLayout& hand, const FingeringOptions& options) {
  // The terms that depend on the kind of keyboard.
  struct KindCosts {
    double thumb, thumbOnRareRow, thumbOnBlack, crossingWithoutThumb, leapToLowerFinger, melodicStretch;
  };
  // Used as an index into the two tables below, so the enum's values must run from 0 to 2 in the
  // tables' order.
  const size_t thumbUse = static_cast<size_t>(options.thumb);
  const double chromaticThumb[] = {2.5, 1.2, 0.4};
  const double chromaticThumbOnRareRow[] = {100, 15, 3};
  KindCosts k{};
  // Fields not assigned below keep their defaults.
  CostParameters p = COST_DEFAULTS;
  switch (hand.kind) {
    case LayoutKind::Piano:
      k = {0.4, 0, 8, 40, 0, 2.5};
      p.span = 1;
      break;
    case LayoutKind::Chromatic:
      k = {chromaticThumb[thumbUse], chromaticThumbOnRareRow[thumbUse], 0, 0, 40, 4};
      p.span = handSpan(hand);
      break;
    case LayoutKind::Converter:
      k = {100, 0, 0, 0, 0, 0};
      p.span = handSpan(hand);
      break;
  }
  p.thumb = k.thumb;
  p.thumbOnRareRow = k.thumbOnRareRow;
  p.thumbOnBlack = k.thumbOnBlack;
  p.crossingWithoutThumb = k.crossingWithoutThumb;
  p.leapToLowerFinger = k.leapToLowerFinger;
  p.melodicStretch = k.melodicStretch;
  if (options.fifth == FifthUse::Avoid) p.weak = {0, 0, 0, 0.15, 1.5};
  p.repeatNote = options.repeatedNotes == RepeatedNotes::Change ? 10 : 0;
  p.repeatStradella = options.repeatedBasses == RepeatedBasses::Change ? 10 : 0;
  // The two quick-repeat costs exclude each other: a converter uses the Stradella one, the other
  // keyboards this one.
  p.quickSameFinger = hand.kind == LayoutKind::Converter ? 0 : 40;
  p.quickSameFingerStradella = hand.kind == LayoutKind::Converter ? 2.5 : 0;
  if (hand.rowFingers)
    p.home = options.rowFingers == RowFingerUse::Strict ? 3 : options.rowFingers == RowFingerUse::Prefer ? 1.2 : 0;
  else
    p.home = 0;
  return p;
}

namespace fingering_detail {

Tick releaseOf(const FingeringPress& p) { return p.release ? std::min(*p.release, p.end) : p.end; }

double eventCost(const PlacedPress* placed, size_t count, const CostParameters& params) {
  double cost = 0;
  // Each pair is counted once, so three presses give three press costs and three pair costs.
  for (size_t i = 0; i < count; ++i) {
    cost += pressCost(placed[i], params);
    for (size_t j = i + 1; j < count; ++j) cost += pairCost(placed[i], placed[j], params);
  }
  return cost;
}

// Works out the move cost itself; a caller that already has it can use the overload with four
// arguments.
double transitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params) {
  return transitionCost(before, now, params, moveCost(before, now, params));
}

// A lower bound for transitionCost that needs no move cost.
double transitionFloor(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params) {
  // Every term but the Stradella step bonus is a non-negative weight, or a
  // positive amount times one; the bonus applies only between single
  // Stradella presses (the choices of an event share its presses).
  const double weights[] = {params.move,          params.repeat,          params.repeatLegato,
                            params.repeatNote,    params.repeatStradella, params.thumbCrossing,
                            params.crossingWithoutThumb, params.leapToLowerFinger, params.melodicStretch,
                            params.quickSameFinger, params.quickSameFingerStradella};
  // Written as a negation so that NaN also fails. Minus infinity then means that no bound is
  // known.
  for (double w : weights)
    if (!(w >= 0)) return -std::numeric_limits<double>::infinity();
  // The counts are tested first, so placed[0] is read only when it exists.
  const bool stradellaSingles = before.pressCount == 1 && now.pressCount == 1 && before.count == 1 &&
                                now.count == 1 && before.placed[0].press->fingerCosts &&
                                now.placed[0].press->fingerCosts;
  // The minimum keeps the floor at zero should the bonus constant ever be positive.
  return stradellaSingles ? std::min(0.0, STRADELLA_STEP_BONUS) : 0.0;
}

}  // namespace fingering_detail
}  // namespace velmora
