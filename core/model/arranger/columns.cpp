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

constexpr double kOtherReadingCost = 0.3;  // a reading other than the fit's own

// One way to play a group: a button for each of its notes that the search
// moves, with its own cost and the hand's mean column.
struct Option {
  std::vector<std::pair<ProjectNote*, const Button*>> buttons;
  double own = 0;
  double anchor = 0;
};

struct GroupChoice {
  Tick tick = 0;
  std::vector<Option> options;
};

// The notes of one reading of a group by what they play: each slot's notes
// take one of the slot's copies.
struct Slot {
  std::vector<ProjectNote*> notes;
  const std::vector<const Button*>* copies = nullptr;
};

// Every combination of copies of the slots, with the fixed columns, as options.
void addOptions(const std::vector<Slot>& slots, const std::vector<int>& fixedColumns, double extra, double middle,
                GroupChoice& g) {
  std::vector<size_t> index(slots.size(), 0);
  size_t notes = 0;
  for (const Slot& slot : slots) notes += slot.notes.size();
  std::vector<int> columns;
  columns.reserve(fixedColumns.size() + slots.size());
  for (size_t made = 0; made < kStateLimit; ++made) {
    Option o;
    o.own = extra;
    o.buttons.reserve(notes);
    columns.assign(fixedColumns.begin(), fixedColumns.end());
    for (size_t s = 0; s < slots.size(); ++s) {
      const Button* b = (*slots[s].copies)[index[s]];
      for (ProjectNote* n : slots[s].notes) o.buttons.push_back({n, b});
      columns.push_back(b->col);
      o.own += kMiddlePull * std::fabs(b->col - middle);
      if (b->row == 1) o.own += kCounterbassCost;
    }
    auto [lo, hi] = std::minmax_element(columns.begin(), columns.end());
    o.own += kSpreadCost * std::max(0, *hi - *lo - 1);
    double sum = 0;
    for (int c : columns) sum += c;
    o.anchor = sum / static_cast<double>(columns.size());
    g.options.push_back(std::move(o));
    size_t s = 0;
    while (s < index.size() && ++index[s] == slots[s].copies->size()) index[s++] = 0;
    if (s == index.size()) return;
  }
}

}  // namespace

void chooseStradellaColumns(const HandLayout& hand, const std::vector<OnsetGroup*>& groups,
                            const arranging::ModeTrack& modes, const arranging::LeftHandChoices& choices,
                            const arranging::StradellaFitter* fitter) {
  if (hand.buttons.empty() || groups.empty()) return;
  auto [lo, hi] = std::minmax_element(hand.buttons.begin(), hand.buttons.end(),
                                      [](const Button& a, const Button& b) { return a.col < b.col; });
  const double middle = (lo->col + hi->col) / 2.0;
  SameSoundButtons alike(hand, choices.counterbass);

  std::vector<GroupChoice> search;
  search.reserve(groups.size());
  // Of the group being read, kept from one group to the next.
  std::vector<ProjectNote*> moved;
  std::vector<int> fixedColumns;
  std::vector<std::vector<std::optional<ButtonId>>> readings;
  std::vector<Slot> slots;
  for (const OnsetGroup* group : groups) {
    // The notes the search moves, each with the button of every reading of
    // the group (the fit's own first), and the columns of those it does not.
    moved.clear();
    fixedColumns.clear();
    for (ProjectNote* n : *group) {
      if (!n->assignment) continue;
      const std::string& mode = modes.at(n->tick);
      const ButtonSound* sound = n->assignment->locked ? nullptr : soundOf(hand, mode, n->assignment->button);
      if (sound && sound->match == Match::PitchClass && !alike.of(mode, *sound).empty())
        moved.push_back(n);
      else if (const Button* b = hand.button(n->assignment->button))
        fixedColumns.push_back(b->col);
    }
    if (moved.empty() && fixedColumns.empty()) continue;

    readings.resize(1);
    readings[0].clear();
    for (ProjectNote* n : moved) readings[0].push_back(n->assignment->button);
    const arranging::StradellaFitter::Reading* reading = nullptr;
    if (fitter)
      for (const ProjectNote* n : *group)
        if ((reading = fitter->readingOf(n))) break;
    if (reading) {
      // Another reading counts when it gives a button to the same notes as the fit.
      for (size_t r = 1; r < reading->buttons->size(); ++r) {
        const auto& buttons = (*reading->buttons)[r];
        std::vector<std::optional<ButtonId>> per;
        bool same = true;
        for (ProjectNote* n : moved) {
          auto at = std::find(reading->notes.begin(), reading->notes.end(), n);
          if (at == reading->notes.end()) { same = false; break; }
          per.push_back(buttons[static_cast<size_t>(at - reading->notes.begin())]);
          if (!per.back()) same = false;
        }
        for (ProjectNote* n : reading->notes)
          if (!n->assignment && buttons[static_cast<size_t>(std::find(reading->notes.begin(), reading->notes.end(), n) -
                                                            reading->notes.begin())])
            same = false;
        if (same) readings.push_back(std::move(per));
      }
    }

    GroupChoice g;
    g.tick = group->front()->tick;
    for (size_t r = 0; r < readings.size(); ++r) {
      slots.clear();
      for (size_t i = 0; i < moved.size(); ++i) {
        const std::string& mode = modes.at(moved[i]->tick);
        const ButtonSound* sound = soundOf(hand, mode, *readings[r][i]);
        const std::vector<const Button*>* copies = sound ? &alike.of(mode, *sound) : nullptr;
        if (!copies || copies->empty()) continue;
        auto slot = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.copies == copies; });
        if (slot == slots.end())
          slots.push_back({{moved[i]}, copies});
        else
          slot->notes.push_back(moved[i]);
      }
      addOptions(slots, fixedColumns, r == 0 ? 0 : kOtherReadingCost, middle, g);
    }
    search.push_back(std::move(g));
  }
  if (search.empty()) return;

  // Accumulated cost and best predecessor of every option of every group.
  std::vector<std::vector<double>> total(search.size());
  std::vector<std::vector<size_t>> from(search.size());
  for (size_t i = 0; i < search.size(); ++i) {
    total[i].reserve(search[i].options.size());
    from[i].reserve(search[i].options.size());
  }
  for (const Option& o : search[0].options) total[0].push_back(o.own + kRestFactor * std::fabs(o.anchor - middle));
  from[0].assign(search[0].options.size(), 0);
  const double jump = choices.largestJump;
  for (size_t i = 1; i < search.size(); ++i) {
    const GroupChoice& prev = search[i - 1];
    const GroupChoice& g = search[i];
    const bool quick = g.tick - prev.tick <= kQuickMove;
    for (const Option& o : g.options) {
      double best = std::numeric_limits<double>::infinity();
      size_t bestFrom = 0;
      for (size_t p = 0; p < prev.options.size(); ++p) {
        const double d = std::fabs(o.anchor - prev.options[p].anchor);
        double cost = total[i - 1][p] + d * (quick ? 1 : kRestFactor);
        if (quick && d > jump) cost += kJumpCost * (d - jump);
        if (cost < best) best = cost, bestFrom = p;
      }
      total[i].push_back(best + o.own);
      from[i].push_back(bestFrom);
    }
  }

  size_t option = static_cast<size_t>(std::min_element(total.back().begin(), total.back().end()) - total.back().begin());
  for (size_t i = search.size(); i-- > 0;) {
    for (const auto& [note, button] : search[i].options[option].buttons) note->assignment->button = button->id;
    option = from[i][option];
  }
}

}  // namespace velmora
