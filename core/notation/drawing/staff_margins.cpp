// The room the staves need above, between and below them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/notation/drawing/draw_staff.h"

namespace velmora {

namespace {

template <class List>
auto fromTick(const List& list, Tick from) {
  return std::lower_bound(list.begin(), list.end(), from, [](const auto& item, Tick t) { return item.tick < t; });
}

}  // namespace

StaffMargins staffMargins(const Notation& n, Tick from, Tick to, const MinimumMargins& minimum) {
  int high[2] = {TREBLE_TOP_STEP, BASS_TOP_STEP};
  int low[2] = {TREBLE_BOTTOM_STEP, BASS_BOTTOM_STEP};
  auto widen = [&](int staff, int hi, int lo) {
    high[staff] = std::max(high[staff], hi);
    low[staff] = std::min(low[staff], lo);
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
        widen(staff, hi, lo);
      }
    const auto& graces = n.graces[staff];
    for (auto it = fromTick(graces, from); it != graces.end() && it->tick < to; ++it)
      if (!it->heads.empty()) {
        int shift = clefShift(n, staff, it->tick);
        widen(staff, it->heads.back().step + 6 + shift, it->heads.front().step - 1 + shift);
      }
  }
  for (auto it = fromTick(n.hints, from); it != n.hints.end() && it->tick < to; ++it)
    widen(staffOf(it->hand), it->step + 2 + clefShift(n, staffOf(it->hand), it->tick),
          it->step - 2 + clefShift(n, staffOf(it->hand), it->tick));
  bool labels[2] = {false, false};
  for (auto it = fromTick(n.labels, from); it != n.labels.end() && it->tick < to; ++it) labels[staffOf(it->hand)] = true;
  bool registers[2] = {false, false};
  for (auto it = fromTick(n.registers, from); it != n.registers.end() && it->tick < to; ++it) registers[staffOf(it->hand)] = true;
  bool bellows = fromTick(n.bellows, from) != n.bellows.end() && fromTick(n.bellows, from)->tick < to;
  bool dynamics = false;
  for (const DynamicMark& d : n.dynamics)
    if ((d.tick >= from && d.tick < to) || (d.end && *d.end >= from && *d.end < to)) {
      dynamics = true;
      break;
    }

  double d = std::max(0.0, (TREBLE_BOTTOM_STEP - low[0]) / 2.0);
  // A page's labels over the left staff keep clear of the dynamics over them too.
  double f = std::max(0.0, (high[1] - BASS_TOP_STEP) / 2.0) + (labels[1] ? (minimum.fingers ? 3.2 : 2.4) : 0);
  double m = dynamics ? 2.6 : 0;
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
  out.gap = std::max(minimum.gap, d + m + f + 1.2);
  out.dynamics = std::min(std::max(d + 2, out.gap / 2 + 0.6), out.gap - f - 0.4);
  return out;
}

StaffMargins pieceMargins(const Notation& n) {
  return staffMargins(n, std::numeric_limits<Tick>::min(), std::numeric_limits<Tick>::max());
}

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

StaffStep stepAt(const StaffPlacement& p, double y) {
  double bassTop = p.yL - 4 * p.space;
  bool treble = y < (p.yR + bassTop) / 2;
  double bottom = treble ? p.yR : p.yL;
  int bottomStep = treble ? TREBLE_BOTTOM_STEP : BASS_BOTTOM_STEP;
  return StaffStep{treble ? 'R' : 'L', bottomStep + static_cast<int>(std::floor((bottom - y) / (p.space / 2) + 0.5))};
}

}  // namespace velmora
