#pragma once
// The terms of the fingering cost model, on presses placed on one of their
// buttons with one finger. Used by the search; kept apart so that each term
// can be read (and tested) on its own.
#include <vector>

#include "core/model/fingering/fingering.h"

namespace velmora::fingering_detail {

// A press with the button chosen for it (its own or an alternative) and its finger.
struct PlacedPress : ButtonPlace {
  const FingeringPress* press = nullptr;  // tick, end, pitch, fingerCosts, written, locked
  int button = 0;                         // interned button id: equal ids, equal numbers
  int finger = 0;
};

// One choice for a whole event: the placed presses that have fingers of their own.
struct PlacedEvent {
  Tick tick = 0;
  Tick latestEnd = 0;       // over all presses of the event
  size_t pressCount = 0;    // all presses of the event, fingered or not
  const PlacedPress* placed = nullptr;
  size_t count = 0;         // placed presses
  double meanHandPosition = 0;
  double meanX = 0;
  size_t top = 0;           // the placed press with the highest pitch (the first of equals)
  double clash = FORBIDDEN_COST;  // a finger of this event that still holds another button
};

// The tick at which a press lets go of its button.
Tick releaseOf(const FingeringPress& p);

// The fingers a hand can use: 1..5, each once, in the hand's order.
std::vector<int> usableFingers(const std::vector<int>& fingers);

inline int signOf(double v) { return (v > 0) - (v < 0); }
// The sign of `span`, or 1 when it is 0.
inline double spanDirection(const CostParameters& params) { return params.span == 0 ? 1 : signOf(params.span); }

inline double handPosition(const PlacedPress& p, const CostParameters& params) {
  return p.y - (p.finger - 3) * params.span;
}
// The own cost of a choice: each press's, then each pair's (press i with every
// later press), summed in that order.
double pressCost(const PlacedPress& p, const CostParameters& params);
double pairCost(const PlacedPress& p, const PlacedPress& q, const CostParameters& params);
double eventCost(const PlacedPress* placed, size_t count, const CostParameters& params);
double melodicCost(const PlacedPress& p, const PlacedPress& q, const CostParameters& params);
double transitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params);

// How much a move of the hand weighs from one event to the next: less after a rest.
inline double moveWeight(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params) {
  return params.move * (now.tick - before.latestEnd >= REST_THRESHOLD ? REST_FACTOR : 1);
}
// The first term of `transitionCost`: the move of the hand between the two
// choices, given the `moveWeight` of the two events.
inline double moveCost(const PlacedEvent& before, const PlacedEvent& now, double weight) {
  const double position = now.meanHandPosition - before.meanHandPosition;
  const double sideways = now.meanX - before.meanX;
  return ((position < 0 ? -position : position) + SIDEWAYS_WEIGHT * (sideways < 0 ? -sideways : sideways)) * weight;
}
inline double moveCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params) {
  return moveCost(before, now, moveWeight(before, now, params));
}
// `transitionCost` given its first term, `move`: adds the other terms to it.
double transitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params, double move);
// A value that `transitionCost` never falls below after its move term between
// any choices of the two events (they differ in buttons and fingers, not in
// presses): transitionCost >= move + floor, also as rounded sums. Minus
// infinity when some weight is negative.
double transitionFloor(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params);

// Fills in the means of `event` from its placed presses.
void summarize(PlacedEvent& event, const CostParameters& params);

}  // namespace velmora::fingering_detail
