// The room the staves need above, between and below them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/notation/drawing/draw_staff.h"

namespace velmora {

namespace {

// Binary search for the first item at or after `from`, so each list passed in must be sorted by
// tick. Callers walk on from there while the tick is below `to`, which keeps the range half-open.
template <class List>
auto fromTick(const List& list, Tick from) {
  return std::lower_bound(list.begin(), list.end(), from, [](const auto& item, Tick t) { return item.tick < t; });
}

}  // namespace

StaffMargins staffMargins(const Notation& n, Tick from, Tick to, const MinimumMargins& minimum) {
  int high[2] = {TREBLE_TOP_STEP, BASS_TOP_STEP};
  int low[2] = {TREBLE_BOTTOM_STEP, BASS_BOTTOM_STEP};
  // What reaches into the gap between the staves, bar by bar: the lowest
  // step of the treble staff, the highest of the bass staff, whether chord
  // labels stand over the bass staff and whether dynamics are written there.
  // The staves need only as much room as the fullest bar, not the lowest
  // treble note of one bar and the highest bass note of another added up.
  struct GapBar {
    int trebleLow = TREBLE_BOTTOM_STEP, bassHigh = BASS_TOP_STEP;
    bool labels = false, dynamics = false;
  };
  const size_t firstBar = barIndexAt(n, from);
  std::vector<GapBar> bars;
  auto gapBar = [&](Tick tick) -> GapBar& {
    size_t b = barIndexAt(n, tick);
    b = b < firstBar ? 0 : b - firstBar;
    if (b >= bars.size()) bars.resize(b + 1);
    return bars[b];
  };
  auto widenAt = [&](Tick tick, int staff, int hi, int lo) {
    high[staff] = std::max(high[staff], hi);
    low[staff] = std::min(low[staff], lo);
    GapBar& g = gapBar(tick);
    if (staff == 0) g.trebleLow = std::min(g.trebleLow, lo);
    else g.bassHigh = std::max(g.bassHigh, hi);
  };
  for (int staff = 0; staff < 2; ++staff) {
    for (const std::vector<Segment>* list : voicesOf(n, staff))
      for (auto it = fromTick(*list, from); it != list->end() && it->tick < to; ++it) {
        if (it->heads.empty()) continue;
        int shift = clefShift(n, staff, it->tick);
        int hi = it->heads.back().step + 1 + shift, lo = it->heads.front().step - 1 + shift;
        if (it->value < 4) {
          if (it->stemUp) hi += 7;
          else lo -= 7;
        }
        // Finger numbers stand over the right hand and under the left, outside the staff.
        if (size_t fingers = !minimum.fingers ? 0 : fingeredHeads(n, it == list->begin() ? nullptr : &*(it - 1), *it).size()) {
          int room = 3 * static_cast<int>(fingers);
          if (staff == 0) hi = std::max(hi, TREBLE_TOP_STEP + 1) + room;
          else lo = std::min(lo, BASS_BOTTOM_STEP - 1) - room - 1;
        }
        // The line under a counterbass (a page's systems; the strip keeps its staff space).
        if (minimum.fingers && staff == 1 && holdsCounterbass(n, *it)) lo -= 2;
        widenAt(it->tick, staff, hi, lo);
      }
    const auto& graces = n.graces[staff];
    for (auto it = fromTick(graces, from); it != graces.end() && it->tick < to; ++it)
      if (!it->heads.empty()) {
        int shift = clefShift(n, staff, it->tick);
        widenAt(it->tick, staff, it->heads.back().step + 6 + shift, it->heads.front().step - 1 + shift);
      }
  }
  for (auto it = fromTick(n.hints, from); it != n.hints.end() && it->tick < to; ++it)
    widenAt(it->tick, staffOf(it->hand), it->step + 2 + clefShift(n, staffOf(it->hand), it->tick),
          it->step - 2 + clefShift(n, staffOf(it->hand), it->tick));
  bool labels[2] = {false, false};
  for (auto it = fromTick(n.labels, from); it != n.labels.end() && it->tick < to; ++it) {
    labels[staffOf(it->hand)] = true;
    if (it->hand == 'L') gapBar(it->tick).labels = true;
  }
  bool registers[2] = {false, false};
  for (auto it = fromTick(n.registers, from); it != n.registers.end() && it->tick < to; ++it) registers[staffOf(it->hand)] = true;
  bool bellows = fromTick(n.bellows, from) != n.bellows.end() && fromTick(n.bellows, from)->tick < to;
  bool dynamics = false;
  for (const DynamicMark& d : n.dynamics) {
    const Tick end = d.end ? *d.end : d.tick;
    if ((d.tick >= from && d.tick < to) || (d.end && *d.end >= from && *d.end < to)) dynamics = true;
    // The bars a mark or a hairpin runs through.
    if (end >= from && d.tick < to)
      for (Tick t = std::max(d.tick, from); t <= std::min(end, to - 1);) {
        gapBar(t).dynamics = true;
        const size_t b = barIndexAt(n, t);
        if (b + 1 >= n.bars.size()) break;
        t = n.bars[b + 1].tick;
      }
  }

  auto below = [](int step) { return std::max(0.0, (TREBLE_BOTTOM_STEP - step) / 2.0); };
  // A page's labels over the left staff keep clear of the dynamics over them too.
  const double leftLabelRoom = minimum.fingers ? 3.2 : 2.4;
  auto over = [&](int step, bool labelled) { return std::max(0.0, (step - BASS_TOP_STEP) / 2.0) + (labelled ? leftLabelRoom : 0); };
  // The fullest bar, and the room the dynamics' one row needs over all bars that have them.
  double fullest = 0, dynD = 0, dynF = 0;
  for (const GapBar& g : bars) {
    fullest = std::max(fullest, below(g.trebleLow) + over(g.bassHigh, g.labels) + (g.dynamics ? 2.6 : 0));
    if (g.dynamics) {
      dynD = std::max(dynD, below(g.trebleLow));
      dynF = std::max(dynF, over(g.bassHigh, g.labels));
    }
  }
  StaffMargins out;
  // On a page the accordion's signs stand beyond the notes and finger numbers.
  const double reachUp = (high[0] - TREBLE_TOP_STEP) / 2.0, reachDown = (BASS_BOTTOM_STEP - low[1]) / 2.0;
  const double beyond = minimum.fingers ? 1 : 0;
  // A page's chord symbols stand over the finger numbers, their extensions raised.
  const double labelRoom = minimum.fingers ? 3.8 : 2.4;
  out.above = std::max({minimum.above, reachUp + 1 + (labels[0] ? labelRoom : 0), bellows ? std::max(3.4, beyond * (reachUp + 2)) : 0.0,
                        registers[0] ? std::max(4.6, beyond * (reachUp + 3.2)) : 0.0});
  if (fromTick(n.texts, from) != n.texts.end() && fromTick(n.texts, from)->tick < to) out.above += TEXT_ROW;
  out.below = std::max({minimum.below, reachDown + 1, registers[1] ? std::max(4.6, beyond * (reachDown + 3.2)) : 0.0});
  out.gap = std::max({minimum.gap, fullest + 1.2, dynamics ? dynD + dynF + 3.8 : 0.0});
  out.dynamics = std::min(std::max(dynD + 2, out.gap / 2 + 0.6), out.gap - dynF - 0.4);
  return out;
}

StaffMargins pieceMargins(const Notation& n) {
  return staffMargins(n, std::numeric_limits<Tick>::min(), std::numeric_limits<Tick>::max());
}

// With margins 4, 4 and 3 the divisor is 19, so a height of 190 gives 10, and from 228 up the cap
// of 12 holds.
double staffSpace(double height, const StaffMargins& m) {
  return std::min(height / (m.above + 8 + m.gap + m.below), 12.0);
}

double staffSpace(double height, const Notation& n) { return staffSpace(height, pieceMargins(n)); }

double headerWidth(const Notation& n, double a) {
  int widest = 0;
  for (const KeySignature& k : n.keys) widest = std::max(widest, std::abs(k.fifths));
  return a * (3.4 + 1.05 * widest + 2.6);
}

double staffGutter(const Notation& n, double a) { return headerWidth(n, a) + 2.2 * a; }

double StaffPlacement::stepY(int staff, int step) const {
  return staff == 0 ? yR - (step - TREBLE_BOTTOM_STEP) * space / 2 : yL - (step - BASS_BOTTOM_STEP) * space / 2;
}

// A page starts at the rectangle's top, while the strip is centred, spilling equally over both
// edges if too tall.
StaffPlacement placeStaves(const Rect& r, double a, const StaffMargins& m, bool page) {
  double block = (m.above + 4 + m.gap + 4 + m.below) * a;
  double top = page ? r.y : r.y + (r.h - block) / 2;
  StaffPlacement p;
  p.space = a;
  p.y0 = top + m.above * a;
  p.yR = p.y0 + 4 * a;
  p.yL = p.y0 + (8 + m.gap) * a;
  return p;
}

// Inverse of `stepY`, rounding to the nearest step. `floor` matters below the bottom line: at
// space 10, 12 pixels below gives floor(-1.9) = -2, where a plain cast would give -1.
StaffStep stepAt(const StaffPlacement& p, double y) {
  double bassTop = p.yL - 4 * p.space;
  bool treble = y < (p.yR + bassTop) / 2;
  double bottom = treble ? p.yR : p.yL;
  int bottomStep = treble ? TREBLE_BOTTOM_STEP : BASS_BOTTOM_STEP;
  return StaffStep{treble ? 'R' : 'L', bottomStep + static_cast<int>(std::floor((bottom - y) / (p.space / 2) + 0.5))};
}

}  // namespace velmora
