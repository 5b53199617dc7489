// The written rhythm of swung notes: the project holds notes as played, and
// where swing is in force the second note of each pair comes late and the
// first lasts longer. The score writes them as the straight pair they are
// and marks the swing once.
#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/notation/staff_input.h"

namespace velmora {

namespace {

// The start of the bar that holds the tick, by the metres (a 4/4 bar from 0 without any).
Tick barStartAt(const std::vector<TimeSignature>& metres, int ppq, Tick tick) {
  auto it = std::upper_bound(metres.begin(), metres.end(), tick, [](Tick t, const TimeSignature& m) { return t < m.tick; });
  Tick from = 0, length = 4 * Tick(ppq);
  if (it != metres.begin()) {
    const TimeSignature& m = *std::prev(it);
    from = m.tick;
    length = std::max<Tick>(1, Tick(ppq) * 4 * m.num / std::max(1, m.den));
  }
  if (tick < from) return from;
  return from + (tick - from) / length * length;
}

}  // namespace

void straightenSwing(NotationInput& in) {
  const std::vector<SwingMark>& marks = in.swing;
  if (std::none_of(marks.begin(), marks.end(), [](const SwingMark& s) { return s.swung(); })) return;
  const int ppq = in.timeBase.ppq > 0 ? in.timeBase.ppq : 960;
  const std::vector<TimeSignature>& metres = in.timeBase.metres;
  auto markAt = [&](Tick tick) -> const SwingMark* {
    auto it = std::upper_bound(marks.begin(), marks.end(), tick, [](Tick t, const SwingMark& s) { return t < s.tick; });
    return it == marks.begin() ? nullptr : &*std::prev(it);
  };
  // A tick on the late second place of a pair goes back to the middle of the pair.
  auto straight = [&](Tick tick, const SwingMark& s, Tick inBarOf) {
    const Tick pair = 2 * Tick(s.unit);
    const Tick shift = roundHalfUp(double(pair) * (s.ratio - 50) / 100);
    const Tick within = (tick - barStartAt(metres, ppq, inBarOf)) % pair;
    return std::llabs(within - (s.unit + shift)) <= 1 ? tick - shift : tick;
  };
  for (NotationNote& n : in.notes) {
    const SwingMark* s = markAt(n.tick);
    if (!s || !s->swung()) continue;
    const Tick end = n.tick + n.dur;
    const Tick from = straight(n.tick, *s, n.tick);
    const Tick to = straight(end, *s, std::max(n.tick, end - 1));
    n.tick = from;
    n.dur = std::max<Tick>(1, to - from);
  }
  for (HintNote& h : in.hints)
    if (const SwingMark* s = markAt(h.tick); s && s->swung()) h.tick = straight(h.tick, *s, h.tick);
}

}  // namespace velmora
