// The search: a dynamic programme over every finger permutation (and every
// combination of alternative buttons) of each onset.
//
// The step from one event to the next looks, for each state, for the cheapest
// predecessor. Predecessors are visited in order of accumulated cost, and the
// visit stops as soon as no transition, however cheap, can beat the best so
// far: the transition costs are bounded below (`transitionFloor`), so the
// states left out could not have won, and the result is that of trying all.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "core/model/fingering/costs.h"

namespace velmora {

using namespace fingering_detail;

namespace {

// All ordered selections of `count` distinct fingers, in lexicographic order of the list.
void selections(const std::vector<int>& fingers, size_t count, std::vector<int>& current, std::vector<bool>& used,
                std::vector<std::vector<int>>& out) {
  if (current.size() == count) {
    out.push_back(current);
    return;
  }
  for (size_t i = 0; i < fingers.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    current.push_back(fingers[i]);
    selections(fingers, count, current, used, out);
    current.pop_back();
    used[i] = false;
  }
}

// The finger choices of a hand, by the number of presses of an event.
class FingerChoices {
 public:
  explicit FingerChoices(const std::vector<int>& handFingers) : fingers_(usableFingers(handFingers)) {
    byCount_.resize(fingers_.size() + 1);
    for (size_t c = 0; c <= fingers_.size(); ++c) {
      std::vector<int> current;
      std::vector<bool> used(fingers_.size(), false);
      selections(fingers_, c, current, used, byCount_[c]);
    }
  }
  // The number of presses of `event` that get fingers of their own.
  size_t fingered(const FingeringEvent& event) const { return std::min(event.presses.size(), fingers_.size()); }
  const std::vector<std::vector<int>>& of(const FingeringEvent& event) const { return byCount_[fingered(event)]; }

 private:
  std::vector<int> fingers_;
  std::vector<std::vector<std::vector<int>>> byCount_;
};

// The button of a press in one combination, interned, with its place.
struct Placement {
  int button = 0;
  ButtonPlace place;
  double cost = 0;  // of choosing it
};

class ButtonIndex {
 public:
  int of(const ButtonId& id) {
    auto it = ids_.find(id);
    if (it != ids_.end()) return it->second;
    return ids_.emplace(id, static_cast<int>(ids_.size())).first->second;
  }

 private:
  std::unordered_map<ButtonId, int> ids_;
};

// The states of one event, laid out for the step to the next event. State
// `combination * choiceCount + choice` is one button combination with one
// finger choice. Refilled event after event, so that its storage is reused.
struct EventStates {
  size_t pressCount = 0;
  size_t choiceCount = 0;
  std::vector<int> combos;          // per combination, per press: option index or -1 (its own button)
  std::vector<PlacedPress> placed;  // per state, the fingered presses
  std::vector<PlacedEvent> views;   // per state
  std::vector<double> own;          // per state
  size_t size() const { return own.size(); }
};

// Lays out the states of events, keeping its working storage from one event to the next.
class StateBuilder {
 public:
  StateBuilder(const FingerChoices& choices, const CostParameters& params) : choices_(choices), params_(params) {}

  void build(const FingeringEvent& event, EventStates& s) {
    const std::vector<std::vector<int>>& choices = choices_.of(event);
    const size_t fingered = choices_.fingered(event);
    const size_t n = event.presses.size();
    s.pressCount = n;
    s.choiceCount = choices.size();

    // Per press, its own button, and its placements: the options, or its own button.
    own_.resize(n);
    first_.assign(1, 0);
    places_.clear();
    size_t product = 1;
    for (size_t i = 0; i < n; ++i) {
      const FingeringPress& p = event.presses[i];
      own_[i] = {index_.of(p.button), p, 0};
      if (p.options.empty()) places_.push_back(own_[i]);
      for (const PressAlternative& a : p.options) places_.push_back({index_.of(a.button), a, a.cost});
      first_.push_back(places_.size());
      product = std::min(product * (first_[i + 1] - first_[i]), STATE_LIMIT + 1);
    }
    const bool explore = product * std::max<size_t>(s.choiceCount, 1) <= STATE_LIMIT;

    s.combos.clear();
    comboCosts_.clear();
    if (explore) {
      // Odometer over the presses' options, the first press varying slowest.
      digit_.assign(n, 0);
      for (bool done = false; !done;) {
        double c = 0;
        for (size_t i = 0; i < n; ++i) {
          s.combos.push_back(event.presses[i].options.empty() ? -1 : static_cast<int>(digit_[i]));
          c += places_[first_[i] + digit_[i]].cost;
        }
        comboCosts_.push_back(c);
        size_t i = n;
        while (i > 0 && ++digit_[i - 1] == first_[i] - first_[i - 1]) digit_[--i] = 0;
        done = i == 0;
      }
    } else {
      s.combos.assign(n, -1);
      comboCosts_.push_back(0);
    }
    const size_t comboCount = comboCosts_.size();

    Tick latestEnd = event.presses.empty() ? event.tick : event.presses[0].end;
    for (const FingeringPress& p : event.presses) latestEnd = std::max(latestEnd, p.end);

    const size_t stateCount = comboCount * s.choiceCount;
    s.placed.resize(stateCount * fingered);
    s.views.resize(stateCount);
    s.own.resize(stateCount);
    for (size_t ci = 0; ci < comboCount; ++ci) {
      const int* combo = s.combos.data() + ci * n;
      for (size_t fi = 0; fi < s.choiceCount; ++fi) {
        const size_t state = ci * s.choiceCount + fi;
        PlacedPress* placed = s.placed.data() + state * fingered;
        for (size_t i = 0; i < fingered; ++i) {
          const Placement& pl = combo[i] < 0 ? own_[i] : places_[first_[i] + static_cast<size_t>(combo[i])];
          PlacedPress& pp = placed[i];
          pp.press = &event.presses[i];
          pp.button = pl.button;
          static_cast<ButtonPlace&>(pp) = pl.place;
          pp.finger = choices[fi][i];
        }
        PlacedEvent& view = s.views[state];
        view.tick = event.tick;
        view.latestEnd = latestEnd;
        view.pressCount = n;
        view.placed = placed;
        view.count = fingered;
        summarize(view, params_);
        s.own[state] = comboCosts_[ci] + eventCost(placed, fingered, params_);
      }
    }
  }

 private:
  const FingerChoices& choices_;
  const CostParameters& params_;
  ButtonIndex index_;
  std::vector<Placement> own_;
  std::vector<Placement> places_;  // of press i: from first_[i] to first_[i + 1]
  std::vector<size_t> first_;
  std::vector<size_t> digit_;
  std::vector<double> comboCosts_;
};

// The accumulated costs of the first event's states.
void startCosts(const EventStates& first, double* accumulated) {
  for (size_t s = 0; s < first.size(); ++s) {
    const PlacedEvent& view = first.views[s];
    double start = 0;
    for (size_t i = 0; i < view.count; ++i) start += std::abs(view.placed[i].finger - 3);
    accumulated[s] = first.own[s] + START_PREFERENCE * start;
  }
}

// One step of the programme: for every state of `now`, the predecessor in
// `before` with the least accumulated cost plus transition (the first state
// on a tie), and the accumulated cost through it.
class Step {
 public:
  explicit Step(const CostParameters& params) : params_(params) {}

  void run(const EventStates& before, const double* accumulatedBefore, const EventStates& now, double* accumulated,
           uint32_t* predecessor) {
    order_.resize(before.size());
    std::iota(order_.begin(), order_.end(), 0u);
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      return accumulatedBefore[a] < accumulatedBefore[b] || (accumulatedBefore[a] == accumulatedBefore[b] && a < b);
    });
    const double floor = transitionFloor(before.views.front(), now.views.front(), params_);

    for (size_t s = 0; s < now.size(); ++s) {
      const PlacedEvent& view = now.views[s];
      double best = std::numeric_limits<double>::infinity();
      uint32_t bestIndex = order_.front();
      for (uint32_t p : order_) {
        const double a = accumulatedBefore[p];
        if (a + floor > best) break;  // so is every later one
        const double move = moveCost(before.views[p], view, params_);
        if (a + (move + floor) > best) continue;
        const double c = a + transitionCost(before.views[p], view, params_, move);
        if (c < best || (c == best && p < bestIndex)) {
          best = c;
          bestIndex = p;
        }
      }
      accumulated[s] = best + now.own[s];
      predecessor[s] = bestIndex;
    }
  }

 private:
  const CostParameters& params_;
  std::vector<uint32_t> order_;
};

// The finger and button of every press of `event` in one state.
std::vector<PressChoice> choiceOf(const FingeringEvent& event, const int* combos, size_t choiceCount,
                                  const std::vector<std::vector<int>>& choices, size_t state) {
  const int* combo = combos + (state / choiceCount) * event.presses.size();
  const std::vector<int>& fingers = choices[state % choiceCount];
  std::vector<PressChoice> out;
  for (size_t i = 0; i < event.presses.size(); ++i) {
    const FingeringPress& press = event.presses[i];
    PressChoice c;
    c.finger = fingers.empty() ? 0 : i < fingers.size() ? fingers[i] : fingers.back();
    c.button = combo[i] < 0 ? press.button : press.options[static_cast<size_t>(combo[i])].button;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

namespace fingering_detail {

std::vector<int> usableFingers(const std::vector<int>& fingers) {
  std::vector<int> out;
  for (int f : fingers)
    if (f >= 1 && f <= 5 && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  return out;
}

}  // namespace fingering_detail

void FingeringSearch::Tables::keep(size_t events) {
  stateStart.resize(events + 1);
  comboStart.resize(events + 1);
  choiceCount.resize(events);
  accumulated.resize(stateStart.back());
  predecessor.resize(stateStart.back());
  combos.resize(comboStart.back());
}

std::vector<std::vector<PressChoice>> FingeringSearch::run(const std::vector<FingeringEvent>& events,
                                                           const std::vector<int>& handFingers,
                                                           const CostParameters& params, size_t from,
                                                           Tables& tables) {
  if (events.empty()) {
    tables.keep(0);
    return {};
  }
  const FingerChoices choices(handFingers);
  StateBuilder builder(choices, params);
  Step step(params);

  from = std::min(from, events.size());
  tables.keep(from);
  EventStates previous, current;
  // Appends the states of event `e` to the tables; the step into it needs the states of the event before.
  auto add = [&](size_t e) {
    builder.build(events[e], current);
    const size_t start = tables.accumulated.size();
    tables.accumulated.resize(start + current.size());
    tables.predecessor.resize(start + current.size());
    if (e == 0)
      startCosts(current, &tables.accumulated[start]);
    else
      step.run(previous, &tables.accumulated[tables.stateStart[e - 1]], current, &tables.accumulated[start],
               &tables.predecessor[start]);
    tables.stateStart.push_back(tables.accumulated.size());
    tables.choiceCount.push_back(current.choiceCount);
    tables.combos.insert(tables.combos.end(), current.combos.begin(), current.combos.end());
    tables.comboStart.push_back(tables.combos.size());
    std::swap(previous, current);
  };
  if (from > 0 && from < events.size()) builder.build(events[from - 1], previous);
  for (size_t e = from; e < events.size(); ++e) add(e);

  size_t state = 0;
  const double* last = &tables.accumulated[tables.stateStart[events.size() - 1]];
  for (size_t s = 1; s < tables.stateStart[events.size()] - tables.stateStart[events.size() - 1]; ++s)
    if (last[s] < last[state]) state = s;

  std::vector<std::vector<PressChoice>> result(events.size());
  for (size_t e = events.size(); e-- > 0;) {
    result[e] = choiceOf(events[e], tables.combos.data() + tables.comboStart[e], tables.choiceCount[e],
                         choices.of(events[e]), state);
    if (e > 0) state = tables.predecessor[tables.stateStart[e] + state];
  }
  return result;
}

std::vector<std::vector<PressChoice>> FingeringSearch::find(std::vector<FingeringEvent> events,
                                                            const std::vector<int>& fingers,
                                                            const CostParameters& params) {
  size_t from = 0;
  if (fingers == fingers_ && params_ && *params_ == params) {
    const size_t common = std::min(events.size(), events_.size());
    while (from < common && events[from] == events_[from]) ++from;
  }
  std::vector<std::vector<PressChoice>> result = run(events, fingers, params, from, tables_);
  events_ = std::move(events);
  fingers_ = fingers;
  params_ = params;
  return result;
}

void FingeringSearch::clear() { *this = FingeringSearch(); }

std::vector<std::vector<PressChoice>> findFingering(const std::vector<FingeringEvent>& events,
                                                    const std::vector<int>& fingers, const CostParameters& params) {
  FingeringSearch::Tables tables;
  return FingeringSearch::run(events, fingers, params, 0, tables);
}

}  // namespace velmora
