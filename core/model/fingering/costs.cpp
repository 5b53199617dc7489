// The cost model: parameters by hand and options, and the cost terms.
#include "core/model/fingering/costs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora {

std::array<double, 5> stradellaFingerCosts(Role role) {
  switch (role) {
    case Role::Bass: return {6, 1.5, 0, 0.9, 1.8};
    case Role::Counterbass: return {6, 2, 0.8, 0, 2};
    default: return {6, 0, 0.6, 1.8, 6};  // the chords
  }
}

double handSpan(const HandLayout& hand) {
  constexpr double kDefault = 0.5;
  if (hand.kind == LayoutKind::Converter || !hand.rowFingers || hand.rowFingers->size() < 2) return kDefault;
  const auto [rowA, fingerA] = *hand.rowFingers->begin();
  const auto [rowB, fingerB] = *hand.rowFingers->rbegin();
  if (fingerA == fingerB) return kDefault;
  for (const Button& a : hand.buttons) {
    if (a.row != rowA) continue;
    for (const Button& b : hand.buttons)
      if (b.row == rowB && b.col == a.col) return (b.y - a.y) / (fingerB - fingerA);
  }
  return kDefault;
}

CostParameters costParametersFor(const HandLayout& hand, const FingeringOptions& options) {
  // The terms that depend on the kind of keyboard.
  struct KindCosts {
    double thumb, thumbOnRareRow, thumbOnBlack, crossingWithoutThumb, leapToLowerFinger, melodicStretch;
  };
  const size_t thumbUse = static_cast<size_t>(options.thumb);
  const double chromaticThumb[] = {2.5, 1.2, 0.4};
  const double chromaticThumbOnRareRow[] = {100, 15, 3};
  KindCosts k{};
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
  p.quickSameFinger = hand.kind == LayoutKind::Converter ? 0 : 40;
  p.quickSameFingerStradella = hand.kind == LayoutKind::Converter ? 2.5 : 0;
  if (hand.rowFingers)
    p.home = options.rowFingers == RowFingerUse::Strict ? 3 : options.rowFingers == RowFingerUse::Prefer ? 1.2 : 0;
  else
    p.home = 0;
  return p;
}

namespace fingering_detail {

namespace {

double weakOf(const CostParameters& params, int finger) {
  return finger >= 1 && finger <= 5 ? params.weak[static_cast<size_t>(finger - 1)] : 0;
}

bool isLockedTo(const PlacedPress& p, int finger) { return p.press->locked && *p.press->locked == finger; }

}  // namespace

Tick releaseOf(const FingeringPress& p) { return p.release ? std::min(*p.release, p.end) : p.end; }


double pressCost(const PlacedPress& p, const CostParameters& params) {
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

double pairCost(const PlacedPress& p, const PlacedPress& q, const CostParameters& params) {
  const double u = (q.y - p.y) * spanDirection(params);
  const int d = q.finger - p.finger;
  double cost = 0;
  if (u != 0 && signOf(u) != signOf(d)) cost += params.crossing;
  const double over = std::abs(u - d * std::abs(params.span)) - STRETCH_TOLERANCE;
  if (over > 0) cost += over * params.stretch;
  return cost;
}

double eventCost(const PlacedPress* placed, size_t count, const CostParameters& params) {
  double cost = 0;
  for (size_t i = 0; i < count; ++i) {
    cost += pressCost(placed[i], params);
    for (size_t j = i + 1; j < count; ++j) cost += pairCost(placed[i], placed[j], params);
  }
  return cost;
}

double melodicCost(const PlacedPress& p, const PlacedPress& q, const CostParameters& params) {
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

double transitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params) {
  return transitionCost(before, now, params, moveCost(before, now, params));
}

double transitionCost(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params, double move) {
  const Tick gap = now.tick - before.latestEnd;
  double cost = move;
  if (before.pressCount == 1 && now.pressCount == 1 && before.count == 1 && now.count == 1) {
    const PlacedPress& p = before.placed[0];
    const PlacedPress& q = now.placed[0];
    if (gap < REST_THRESHOLD) cost += melodicCost(p, q, params);
    if (p.press->fingerCosts && q.press->fingerCosts && p.row == q.row &&
        std::abs(std::abs(q.y - p.y) - 1) <= 0.01 && std::abs(q.finger - p.finger) == 1 && p.finger >= 3 &&
        q.finger >= 3)
      cost += STRADELLA_STEP_BONUS;
  }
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
        const bool quick = now.tick - p.press->tick <= QUICK_STEP && i == topBefore && j == topNow;
        if (stillDown) {
          cost += now.clash;
        } else if (!p.press->fingerCosts && !q.press->fingerCosts) {
          cost += now.tick - p.press->end <= LEGATO_WINDOW ? params.repeatLegato : params.repeat;
          if (quick) cost += params.quickSameFinger;
        } else if (p.press->fingerCosts && q.press->fingerCosts && quick) {
          cost += params.quickSameFingerStradella;
        }
      }
    }
  }
  return cost;
}

double transitionFloor(const PlacedEvent& before, const PlacedEvent& now, const CostParameters& params) {
  // Every term but the Stradella step bonus is a non-negative weight, or a
  // positive amount times one; the bonus applies only between single
  // Stradella presses (the choices of an event share its presses).
  const double weights[] = {params.move,          params.repeat,          params.repeatLegato,
                            params.repeatNote,    params.repeatStradella, params.thumbCrossing,
                            params.crossingWithoutThumb, params.leapToLowerFinger, params.melodicStretch,
                            params.quickSameFinger, params.quickSameFingerStradella};
  for (double w : weights)
    if (!(w >= 0)) return -std::numeric_limits<double>::infinity();
  const bool stradellaSingles = before.pressCount == 1 && now.pressCount == 1 && before.count == 1 &&
                                now.count == 1 && before.placed[0].press->fingerCosts &&
                                now.placed[0].press->fingerCosts;
  return stradellaSingles ? std::min(0.0, STRADELLA_STEP_BONUS) : 0.0;
}

void summarize(PlacedEvent& event, const CostParameters& params) {
  double position = 0;
  double x = 0;
  for (size_t i = 0; i < event.count; ++i) {
    position += handPosition(event.placed[i], params);
    x += event.placed[i].x;
  }
  const double n = event.count ? static_cast<double>(event.count) : 1;
  event.meanHandPosition = position / n;
  event.meanX = x / n;
  event.top = 0;
  for (size_t i = 1; i < event.count; ++i)
    if (event.placed[i].press->pitch.value_or(0) > event.placed[event.top].press->pitch.value_or(0)) event.top = i;
}

}  // namespace fingering_detail
}  // namespace velmora
