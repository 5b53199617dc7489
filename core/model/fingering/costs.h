#pragma once
// The terms of the fingering cost model, on presses placed on one of their
// buttons with one finger. Used by the search; kept apart so that each term
// can be read (and tested) on its own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdlib>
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
  std::array<int8_t, 6> pressOfFinger{-1, -1, -1, -1, -1, -1};  // by finger 1..5, its placed press, or -1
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
double eventCost(const PlacedPress* placed, size_t count, const CostParameters& params);
double transitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params);

// How much a move of the hand weighs from one event to the next: less after a rest.
inline double moveWeight(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params) {
  return params.move * (now.tick - before.latestEnd >= REST_THRESHOLD ? REST_FACTOR : 1);
}
// The first term of `transitionCost`: the move of the hand between the two
// choices, given the `moveWeight` of the two events.
inline double moveCost(double positionBefore, double xBefore, const PlacedEvent& now, double weight) {
  const double position = now.meanHandPosition - positionBefore;
  const double sideways = now.meanX - xBefore;
  return ((position < 0 ? -position : position) + SIDEWAYS_WEIGHT * (sideways < 0 ? -sideways : sideways)) * weight;
}
inline double moveCost(const PlacedEvent& before, const PlacedEvent& now, double weight) {
  return moveCost(before.meanHandPosition, before.meanX, now, weight);
}
inline double moveCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params) {
  return moveCost(before, now, moveWeight(before, now, params));
}
// A value that `transitionCost` never falls below after its move term between
// any choices of the two events (they differ in buttons and fingers, not in
// presses): transitionCost >= move + floor, also as rounded sums. Minus
// infinity when some weight is negative.
double transitionFloor(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params);

// Fills in the means of `event` from its placed presses (and which press
// each finger plays, and the melody press).
inline void summarize(PlacedEvent& event, const CostParameters& params) {
  // One pass: the sums for the means, each finger's press, and the first of the highest pitches.
  double position = 0;
  double x = 0;
  event.pressOfFinger.fill(-1);
  event.top = 0;
  int topPitch = event.count ? event.placed[0].press->pitch.value_or(0) : 0;
  for (size_t i = 0; i < event.count; ++i) {
    const PlacedPress& p = event.placed[i];
    position += handPosition(p, params);
    x += p.x;
    if (p.finger >= 1 && p.finger <= 5) event.pressOfFinger[static_cast<size_t>(p.finger)] = static_cast<int8_t>(i);
    const int pitch = p.press->pitch.value_or(0);
    if (pitch > topPitch) {
      event.top = i;
      topPitch = pitch;
    }
  }
  const double n = event.count ? static_cast<double>(event.count) : 1;
  event.meanHandPosition = position / n;
  event.meanX = x / n;
}

// The terms the search evaluates for every state and pair of states: defined
// here, inline, so that its inner loops do not pay a call for each.

inline double weakOf(const CostParameters& params, int finger) {
  return finger >= 1 && finger <= 5 ? params.weak[static_cast<size_t>(finger - 1)] : 0;
}

inline bool isLockedTo(const PlacedPress& p, int finger) { return p.press->locked && *p.press->locked == finger; }

inline double pressCost(const PlacedPress& p, const CostParameters& params) {
  const FingeringPress& press = *p.press;
  const int f = p.finger;
  double cost = 0;
  if (press.locked && *press.locked != f) cost += FORBIDDEN_COST;
  if (press.written && *press.written != f) cost += params.written;
  if (f == 1 && !isLockedTo(p, 1)) cost += params.thumb;
  cost += weakOf(params, f);
  if (p.home && *p.home != f) cost += params.home;
  if (f == 1 && p.thumb == ThumbRow::Rare && !isLockedTo(p, 1)) cost += params.thumbOnRareRow;
  if (f == 1 && p.black) cost += params.thumbOnBlack;
  if (press.fingerCosts && f >= 1 && f <= 5) cost += (*press.fingerCosts)[static_cast<size_t>(f - 1)];
  return cost;
}

// `pairCost` of two presses `u` apart along the fingers' direction whose fingers differ by `d`.
inline double pairCostAt(double u, int d, const CostParameters& params) {
  double cost = 0;
  if (u != 0 && signOf(u) != signOf(d)) cost += params.crossing;
  const double over = std::abs(u - d * std::abs(params.span)) - STRETCH_TOLERANCE;
  if (over > 0) cost += over * params.stretch;
  return cost;
}

inline double pairCost(const PlacedPress& p, const PlacedPress& q, const CostParameters& params) {
  return pairCostAt((q.y - p.y) * spanDirection(params), q.finger - p.finger, params);
}

inline double melodicCost(const PlacedPress& p, const PlacedPress& q, const CostParameters& params) {
  const double g = (q.y - p.y) * spanDirection(params);
  const int a = p.finger;
  const int b = q.finger;
  const double interval =
      p.press->pitch && q.press->pitch ? *q.press->pitch - *p.press->pitch : static_cast<double>(signOf(g));
  const int change = b - a;
  const bool thumb = a == 1 || b == 1;
  double cost = 0;
  if (p.button == q.button && a == b) cost += q.press->fingerCosts ? params.repeatStradella : params.repeatNote;
  if (interval != 0 && change != 0 && signOf(interval) != signOf(change))
    cost += thumb ? params.thumbCrossing : params.crossingWithoutThumb;
  if (params.leapToLowerFinger != 0 && std::abs(interval) > 2 && change != 0 &&
      signOf(change) != signOf(interval) && a != 1)
    cost += params.leapToLowerFinger;
  if (params.melodicStretch != 0 && change != 0 && signOf(g) == signOf(change)) {
    const double s = std::abs(g) - std::abs(change) * std::abs(params.span) - (thumb ? 2 : 0.5);
    if (s > 0) cost += s * params.melodicStretch;
  }
  return cost;
}

// `transitionCost` given its first term, `move`: adds the other terms to it.
// The terms of `transitionCost` that apply between two single presses, added to `cost`.
inline void addSinglePressTerms(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params,
                                double& cost) {
  if (!(before.pressCount == 1 && now.pressCount == 1 && before.count == 1 && now.count == 1)) return;
  const PlacedPress& p = before.placed[0];
  const PlacedPress& q = now.placed[0];
  if (now.tick - before.latestEnd < REST_THRESHOLD) cost += melodicCost(p, q, params);
  if (p.press->fingerCosts && q.press->fingerCosts && p.row == q.row &&
      std::abs(std::abs(q.y - p.y) - 1) <= 0.01 && std::abs(q.finger - p.finger) == 1 && p.finger >= 3 &&
      q.finger >= 3)
    cost += STRADELLA_STEP_BONUS;
}

// One finger on press p (before, let go by now) and then on press q of
// another button, added to `cost`; `top`: both are their event's melody.
inline void addFingerMoved(const PlacedPress& p, const PlacedPress& q, const PlacedEvent& now, bool top,
                           const CostParameters& params, double& cost) {
  const bool quick = now.tick - p.press->tick <= QUICK_STEP && top;
  if (!p.press->fingerCosts && !q.press->fingerCosts) {
    cost += now.tick - p.press->end <= LEGATO_WINDOW ? params.repeatLegato : params.repeat;
    if (quick) cost += params.quickSameFinger;
  } else if (p.press->fingerCosts && q.press->fingerCosts && quick) {
    cost += params.quickSameFingerStradella;
  }
}

// `transitionCost` given its first term, `move`: adds the other terms to it.
inline double transitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params,
                             double move) {
  double cost = move;
  addSinglePressTerms(before, now, params, cost);
  // The melody: a single press, or an event's highest press.
  const size_t topBefore = before.top;
  const size_t topNow = now.top;
  for (size_t i = 0; i < before.count; ++i) {
    const PlacedPress& p = before.placed[i];
    const bool stillDown = p.press->end > now.tick;
    for (size_t j = 0; j < now.count; ++j) {
      const PlacedPress& q = now.placed[j];
      if (p.button == q.button) {
        if (stillDown && q.press->tick > p.press->tick) cost += FORBIDDEN_COST;
      } else if (p.finger == q.finger) {
        if (stillDown)
          cost += now.clash;
        else
          addFingerMoved(p, q, now, i == topBefore && j == topNow, params, cost);
      }
    }
  }
  return cost;
}

// `transitionCost` (given `move`) when every press of `before` is let go by
// `now` and the fingers of `now` are distinct (as the search places them):
// then only a finger that moves to another button adds, and each press
// before meets at most one press of its finger now.
inline double releasedTransitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params,
                                     double move) {
  double cost = move;
  addSinglePressTerms(before, now, params, cost);
  for (size_t i = 0; i < before.count; ++i) {
    const PlacedPress& p = before.placed[i];
    const int j = p.finger >= 1 && p.finger <= 5 ? now.pressOfFinger[p.finger] : -1;
    if (j < 0) continue;
    const PlacedPress& q = now.placed[j];
    if (p.button != q.button)
      addFingerMoved(p, q, now, i == before.top && static_cast<size_t>(j) == now.top, params, cost);
  }
  return cost;
}

}  // namespace velmora::fingering_detail
