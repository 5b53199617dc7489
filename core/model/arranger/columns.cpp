// Where on the Stradella keyboard the left hand plays. Every bass and chord
// repeats along the columns, and a bass can also be played on the
// counterbass row, where it lies a major third above the bass of its column:
// bass A after F is the counterbass beside F, not the bass four columns away.
// A search over the onsets picks, for each bass and chord, the copy that
// keeps the hand's moves short, weighed by the time there is for them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/base/text.h"
#include "core/model/arranger/steps.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

// Weights of the search, in columns.
constexpr double kMiddlePull = 0.1;         // per button, per column from the middle
constexpr double kCounterbassCost = 0.5;    // a bass row press is the plainer choice
constexpr double kSpreadCost = 1.5;         // per column a group spreads beyond one
constexpr double kRestFactor = 0.2;         // a move after more than a crotchet weighs this much
constexpr double kJumpCost = 10;            // per column beyond the largest jump within a crotchet
constexpr Tick kQuickMove = 960;            // a crotchet
constexpr size_t kStateLimit = 64;

bool isBassRole(Role r) { return r == Role::Bass || r == Role::Counterbass; }

// The buttons of one mode that play a sound, by what they play: a bass by its
// pitch class (bass and counterbass rows together), a chord by role and root.
class SameSoundButtons {
 public:
  SameSoundButtons(const HandLayout& hand, bool counterbass) : hand_(hand), counterbass_(counterbass) {}

  const std::vector<const Button*>& of(const std::string& modeId, const ButtonSound& sound) {
    auto& byKey = modes_[modeId];
    if (byKey.empty()) {
      if (const HandMode* mode = modeOf(hand_, modeId))
        for (const Button& b : hand_.buttons)
          if (const ButtonSound* s = mode->find(b.id); s && s->match == Match::PitchClass) {
            if (s->role == Role::Counterbass && !counterbass_) continue;
            byKey[key(*s)].push_back(&b);
          }
    }
    return byKey[key(sound)];
  }

  static int key(const ButtonSound& s) {
    return (isBassRole(s.role) ? 0 : static_cast<int>(s.role)) * 12 + mod(s.root, 12);
  }

 private:
  const HandLayout& hand_;
  bool counterbass_;
  std::unordered_map<std::string, std::unordered_map<int, std::vector<const Button*>>> modes_;
};

// One bass or chord of a group whose button the search chooses.
struct Slot {
  std::vector<ProjectNote*> notes;
  const std::vector<const Button*>* choices;
};

struct GroupChoice {
  std::vector<Slot> slots;
  std::vector<int> fixedColumns;  // locked buttons and buttons the search does not move
  Tick tick = 0;
  std::vector<std::vector<size_t>> states;  // one choice index per slot
  std::vector<double> anchor, own;         // per state
};

void enumerateStates(GroupChoice& g) {
  std::vector<size_t> index(g.slots.size(), 0);
  while (true) {
    g.states.push_back(index);
    if (g.states.size() >= kStateLimit) return;
    size_t s = 0;
    while (s < index.size() && ++index[s] == g.slots[s].choices->size()) index[s++] = 0;
    if (s == index.size()) return;
  }
}

void costStates(GroupChoice& g, double middle) {
  for (const std::vector<size_t>& state : g.states) {
    std::vector<int> columns = g.fixedColumns;
    double own = 0;
    for (size_t s = 0; s < g.slots.size(); ++s) {
      const Button* b = (*g.slots[s].choices)[state[s]];
      columns.push_back(b->col);
      own += kMiddlePull * std::fabs(b->col - middle);
      if (b->row == 1) own += kCounterbassCost;
    }
    auto [lo, hi] = std::minmax_element(columns.begin(), columns.end());
    own += kSpreadCost * std::max(0, *hi - *lo - 1);
    double sum = 0;
    for (int c : columns) sum += c;
    g.anchor.push_back(sum / columns.size());
    g.own.push_back(own);
  }
}

}  // namespace

void chooseStradellaColumns(const HandLayout& hand, const std::vector<OnsetGroup*>& groups,
                            const arranging::ModeTrack& modes, const arranging::LeftHandChoices& choices) {
  if (hand.buttons.empty()) return;
  auto [lo, hi] = std::minmax_element(hand.buttons.begin(), hand.buttons.end(),
                                      [](const Button& a, const Button& b) { return a.col < b.col; });
  const double middle = (lo->col + hi->col) / 2.0;
  SameSoundButtons alike(hand, choices.counterbass);

  std::vector<GroupChoice> search;
  for (const OnsetGroup* group : groups) {
    GroupChoice g;
    for (ProjectNote* n : *group) {
      if (!n->assignment) continue;
      const std::string& modeId = modes.at(n->tick);
      const ButtonSound* sound = n->assignment->locked ? nullptr : soundOf(hand, modeId, n->assignment->button);
      const std::vector<const Button*>* same =
          sound && sound->match == Match::PitchClass ? &alike.of(modeId, *sound) : nullptr;
      if (!same || same->empty()) {
        if (const Button* b = hand.button(n->assignment->button)) g.fixedColumns.push_back(b->col);
        continue;
      }
      auto slot = std::find_if(g.slots.begin(), g.slots.end(), [&](const Slot& s) { return s.choices == same; });
      if (slot == g.slots.end()) {
        g.slots.push_back({{n}, same});
      } else {
        slot->notes.push_back(n);
      }
    }
    if (g.slots.empty() && g.fixedColumns.empty()) continue;
    g.tick = group->front()->tick;
    enumerateStates(g);
    costStates(g, middle);
    search.push_back(std::move(g));
  }
  if (search.empty()) return;

  // Accumulated cost and best predecessor of every state of every group.
  std::vector<std::vector<double>> total(search.size());
  std::vector<std::vector<size_t>> from(search.size());
  for (size_t s = 0; s < search[0].states.size(); ++s)
    total[0].push_back(search[0].own[s] + kRestFactor * std::fabs(search[0].anchor[s] - middle));
  from[0].assign(search[0].states.size(), 0);
  const double jump = choices.largestJump;
  for (size_t i = 1; i < search.size(); ++i) {
    const GroupChoice& prev = search[i - 1];
    const GroupChoice& g = search[i];
    const bool quick = g.tick - prev.tick <= kQuickMove;
    for (size_t s = 0; s < g.states.size(); ++s) {
      double best = std::numeric_limits<double>::infinity();
      size_t bestFrom = 0;
      for (size_t p = 0; p < prev.states.size(); ++p) {
        const double d = std::fabs(g.anchor[s] - prev.anchor[p]);
        double cost = total[i - 1][p] + d * (quick ? 1 : kRestFactor);
        if (quick && d > jump) cost += kJumpCost * (d - jump);
        if (cost < best) best = cost, bestFrom = p;
      }
      total[i].push_back(best + g.own[s]);
      from[i].push_back(bestFrom);
    }
  }

  size_t state = static_cast<size_t>(std::min_element(total.back().begin(), total.back().end()) - total.back().begin());
  for (size_t i = search.size(); i-- > 0;) {
    const GroupChoice& g = search[i];
    for (size_t s = 0; s < g.slots.size(); ++s)
      for (ProjectNote* n : g.slots[s].notes) n->assignment->button = (*g.slots[s].choices)[g.states[state][s]]->id;
    state = from[i][state];
  }
}

}  // namespace velmora
