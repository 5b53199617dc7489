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
  double clash = FORBIDDEN_COST;  // a finger of this event that still holds another button
};

// The tick at which a press lets go of its button.
Tick releaseOf(const FingeringPress& p);

// The fingers a hand can use: 1..5, each once, in the hand's order.
std::vector<int> usableFingers(const std::vector<int>& fingers);

int signOf(double v);
// The sign of `span`, or 1 when it is 0.
double spanDirection(const CostParameters& params);

double handPosition(const PlacedPress& p, const CostParameters& params);
double eventCost(const PlacedPress* placed, size_t count, const CostParameters& params);
double melodicCost(const PlacedPress& p, const PlacedPress& q, const CostParameters& params);
double transitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params);

// The first term of `transitionCost`: the move of the hand between the two choices.
double moveCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params);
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
