// Swing: the second note of each pair of swung notes comes later, the first
// lasts longer, the written rhythm stays.
#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/import/expand/expand.h"

namespace velmora {

// Expects `bars` in order of start, as barOf searches them by bisection. Both ends of a note are
// moved, so one that ends on an off-beat lasts longer and one that starts there comes later.
void applySwing(std::vector<ImportedNote>& notes, std::vector<SwingSetting> settings, const std::vector<PlayedBar>& bars) {
  if (settings.empty() || bars.empty()) return;
  // Settings at the same tick keep their given order, and settingAt then takes the last of them.
  std::stable_sort(settings.begin(), settings.end(), [](const SwingSetting& a, const SwingSetting& b) { return a.tick < b.tick; });
  if (std::none_of(settings.begin(), settings.end(), [](const SwingSetting& s) { return s.unit > 0 && s.ratio != 50; }))
    return;
  auto settingAt = [&](double tick) -> const SwingSetting* {
    const SwingSetting* found = nullptr;
    for (const auto& s : settings) {
      if (s.tick > tick) break;
      found = &s;
    }
    return found;
  };
  // Where a tick lies in the beats of its bar, and the tick swung.
  auto swung = [&](double tick, const SwingSetting& s, size_t bar) {
    const PlayedBar& b = bars[bar];
    // A short first bar is counted from its end: 960 ticks of a nominal 3840 begin at beat
    // position 2880.
    const double pickup = bar == 0 && b.length < b.nominal ? b.nominal - b.length : 0;
    const double pair = 2.0 * s.unit;
    const double within = std::fmod(tick - b.start + pickup, pair);
    if (std::fabs(within - s.unit) > 0.5) return tick;
    // With a unit of 480 and a ratio of 60, the off-beat at 480 moves by 960 * 10 / 100 = 96 ticks
    // to 576.
    return tick + pair * (s.ratio - 50) / 100;
  };
  auto barOf = [&](double tick) {
    auto it = std::upper_bound(bars.begin(), bars.end(), tick, [](double t, const PlayedBar& b) { return t < b.start; });
    return it == bars.begin() ? size_t(0) : size_t(it - bars.begin() - 1);
  };
  for (auto& n : notes) {
    const SwingSetting* s = settingAt(n.tick);
    if (!s || s->unit <= 0 || s->ratio == 50 || n.dur < s->unit) continue;
    const double end = n.tick + n.dur;
    const double start = swung(n.tick, *s, barOf(n.tick));
    // Stepping back half a tick makes an end on a bar line count in the bar where the note
    // finishes, not in the one that begins there.
    const double stop = swung(end, *s, barOf(std::max(n.tick, end - 0.5)));
    n.tick = start;
    n.dur = std::max(1.0, stop - start);
  }
}

std::vector<SwingMark> swingMarks(std::vector<SwingSetting> settings) {
  std::stable_sort(settings.begin(), settings.end(), [](const SwingSetting& a, const SwingSetting& b) { return a.tick < b.tick; });
  std::vector<SwingMark> out;
  for (const SwingSetting& s : settings) {
    SwingMark m{roundHalfUp(s.tick), s.ratio == 50 ? 0 : std::max(0, s.unit), s.unit > 0 ? s.ratio : 50};
    // Of marks that round to the same tick the last wins. Popping first means the comparison below
    // is made with the mark before that tick.
    if (!out.empty() && out.back().tick == m.tick) out.pop_back();
    const bool inForce = !out.empty() && out.back().swung();
    if (m.swung() ? !out.empty() && out.back().unit == m.unit && out.back().ratio == m.ratio : !inForce) continue;
    out.push_back(m);
  }
  return out;
}

std::optional<SwingSetting> swingOfWords(std::string_view words, double tick) {
  std::string t = toLower(trim(words));
  auto endsWith = [&](std::string_view suffix) {
    return t.size() >= suffix.size() && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // The leading blank asks for a whole word: "medium swing" matches, "upswing" does not.
  if (t == "swing" || endsWith(" swing")) return SwingSetting{tick, 480, kDefaultSwingRatio};
  if (t == "straight" || t == "straight eighths" || t == "straight 8ths") return SwingSetting{tick, 0, 50};
  return std::nullopt;
}

}  // namespace velmora
