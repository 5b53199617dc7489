// Stradella column smoothing: every bass and chord repeats along the columns,
// so each is moved to the copy nearest the previous button, with a pull
// towards the middle of the keyboard.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/model/arranger/steps.h"
#include "core/base/text.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

// The buttons of one mode by role and root, in button order.
class SameSoundButtons {
 public:
  explicit SameSoundButtons(const HandLayout& hand) : hand_(hand) {}

  const std::vector<const Button*>& of(const std::string& modeId, const ButtonSound& sound) {
    auto& byKey = modes_[modeId];
    if (byKey.empty()) {
      if (const HandMode* mode = modeOf(hand_, modeId))
        for (const Button& b : hand_.buttons)
          if (const ButtonSound* s = mode->find(b.id); s && s->match == Match::PitchClass)
            byKey[key(*s)].push_back(&b);
    }
    return byKey[key(sound)];
  }

 private:
  static int key(const ButtonSound& s) { return static_cast<int>(s.role) * 12 + mod(s.root, 12); }

  const HandLayout& hand_;
  std::unordered_map<std::string, std::unordered_map<int, std::vector<const Button*>>> modes_;
};

}  // namespace

void smoothStradellaColumns(const HandLayout& hand, const std::vector<OnsetGroup*>& groups,
                            const arranging::ModeTrack& modes) {
  if (hand.buttons.empty()) return;
  auto [lo, hi] = std::minmax_element(hand.buttons.begin(), hand.buttons.end(),
                                      [](const Button& a, const Button& b) { return a.col < b.col; });
  const double middle = (lo->col + hi->col) / 2.0;
  double current = middle;
  SameSoundButtons alike(hand);
  for (const OnsetGroup* group : groups) {
    for (ProjectNote* n : *group) {
      if (!n->assignment) continue;
      const ButtonSound* sound = n->assignment->locked ? nullptr : soundOf(hand, modes.at(n->tick), n->assignment->button);
      if (sound && sound->match == Match::PitchClass) {
        const Button* best = nullptr;
        double bestCost = 0;
        for (const Button* b : alike.of(modes.at(n->tick), *sound)) {
          double cost = std::fabs(b->col - current) + 0.5 * std::fabs(b->col - middle);
          if (!best || cost < bestCost) best = b, bestCost = cost;
        }
        if (best) n->assignment->button = best->id;
      }
      if (const Button* b = hand.button(n->assignment->button)) current = b->col;
    }
  }
}

}  // namespace velmora
