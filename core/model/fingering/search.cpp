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
  int button;
  ButtonPlace place;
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
// finger choice.
struct EventStates {
  size_t pressCount = 0;
  size_t choiceCount = 0;
  std::vector<int> combos;          // per combination, per press: option index or -1 (its own button)
  std::vector<PlacedPress> placed;  // per state, the fingered presses
  std::vector<PlacedEvent> views;   // per state
  std::vector<double> own;          // per state
};

EventStates statesOf(const FingeringEvent& event, const std::vector<std::vector<int>>& choices, size_t fingered,
                     const CostParameters& params, ButtonIndex& index) {
  EventStates s;
  s.choiceCount = choices.size();
  const size_t n = event.presses.size();
  s.pressCount = n;

  // Per press, its own button and its placements: the options, or its own button.
  std::vector<Placement> own(n);
  std::vector<std::vector<Placement>> places(n);
  std::vector<std::vector<double>> costs(n);
  size_t product = 1;
  for (size_t i = 0; i < n; ++i) {
    const FingeringPress& p = event.presses[i];
    own[i] = {index.of(p.button), p};
    if (p.options.empty()) {
      places[i].push_back(own[i]);
      costs[i].push_back(0);
    } else {
      for (const PressAlternative& a : p.options) {
        places[i].push_back({index.of(a.button), a});
        costs[i].push_back(a.cost);
      }
    }
    product = std::min(product * places[i].size(), STATE_LIMIT + 1);
  }
  const bool explore = product * std::max<size_t>(s.choiceCount, 1) <= STATE_LIMIT;

  std::vector<double> comboCosts;
  if (explore) {
    // Odometer over the presses' options, the first press varying slowest.
    std::vector<int> digit(n, 0);
    for (bool done = false; !done;) {
      double c = 0;
      for (size_t i = 0; i < n; ++i) {
        s.combos.push_back(event.presses[i].options.empty() ? -1 : digit[i]);
        c += costs[i][static_cast<size_t>(digit[i])];
      }
      comboCosts.push_back(c);
      size_t i = n;
      while (i > 0 && static_cast<size_t>(++digit[i - 1]) == places[i - 1].size()) digit[--i] = 0;
      done = i == 0;
    }
  } else {
    s.combos.assign(n, -1);
    comboCosts.push_back(0);
  }
  const size_t comboCount = comboCosts.size();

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
        const Placement& pl = combo[i] < 0 ? own[i] : places[i][static_cast<size_t>(combo[i])];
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
      summarize(view, params);
      s.own[state] = comboCosts[ci] + eventCost(placed, fingered, params);
    }
  }
  return s;
}

// The accumulated costs of the first event's states.
std::vector<double> startCosts(const EventStates& first) {
  std::vector<double> accumulated(first.own.size());
  for (size_t s = 0; s < first.own.size(); ++s) {
    const PlacedEvent& view = first.views[s];
    double start = 0;
    for (size_t i = 0; i < view.count; ++i) start += std::abs(view.placed[i].finger - 3);
    accumulated[s] = first.own[s] + START_PREFERENCE * start;
  }
  return accumulated;
}

// One step of the programme: for every state of `now`, the predecessor in
// `before` with the least accumulated cost plus transition (the first state
// on a tie), and the accumulated cost through it.
void step(const EventStates& before, const std::vector<double>& accumulatedBefore, const EventStates& now,
          const CostParameters& params, std::vector<double>& accumulated, std::vector<uint32_t>& predecessor) {
  const size_t previousCount = accumulatedBefore.size();
  std::vector<uint32_t> order(previousCount);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return accumulatedBefore[a] < accumulatedBefore[b]; });
  const double floor = transitionFloor(before.views.front(), now.views.front(), params);

  accumulated.resize(now.own.size());
  predecessor.resize(now.own.size());
  for (size_t s = 0; s < now.own.size(); ++s) {
    const PlacedEvent& view = now.views[s];
    double best = std::numeric_limits<double>::infinity();
    uint32_t bestIndex = order.front();
    for (uint32_t p : order) {
      const double a = accumulatedBefore[p];
      if (a + floor > best) break;  // so is every later one
      const double move = moveCost(before.views[p], view, params);
      if (a + (move + floor) > best) continue;
      const double c = a + transitionCost(before.views[p], view, params, move);
      if (c < best || (c == best && p < bestIndex)) {
        best = c;
        bestIndex = p;
      }
    }
    accumulated[s] = best + now.own[s];
    predecessor[s] = bestIndex;
  }
}

// The finger and button of every press of `event` in one state.
std::vector<PressChoice> choiceOf(const FingeringEvent& event, const std::vector<int>& combos, size_t choiceCount,
                                  const std::vector<std::vector<int>>& choices, size_t state) {
  const int* combo = combos.data() + (state / choiceCount) * event.presses.size();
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

std::vector<std::vector<PressChoice>> FingeringSearch::run(const std::vector<FingeringEvent>& events,
                                                           const std::vector<int>& handFingers,
                                                           const CostParameters& params, size_t from,
                                                           std::vector<EventTable>& tables) {
  if (events.empty()) return {};
  const FingerChoices choices(handFingers);
  ButtonIndex index;
  auto statesAt = [&](size_t e) {
    return statesOf(events[e], choices.of(events[e]), choices.fingered(events[e]), params, index);
  };
  auto keep = [&](size_t e, EventStates& states) {
    tables[e].combos = std::move(states.combos);
    tables[e].choiceCount = states.choiceCount;
  };

  tables.resize(events.size());
  from = std::min(from, events.size());
  if (from < events.size()) {
    // The tables before `from` stand; the step into `from` needs the states of the event before it.
    EventStates previous = statesAt(from == 0 ? 0 : from - 1);
    if (from == 0) {
      tables[0].accumulated = startCosts(previous);
      tables[0].predecessor.clear();
      keep(0, previous);
      from = 1;
    }
    for (size_t e = from; e < events.size(); ++e) {
      EventStates current = statesAt(e);
      step(previous, tables[e - 1].accumulated, current, params, tables[e].accumulated, tables[e].predecessor);
      previous = std::move(current);
      keep(e, previous);
    }
  }

  const std::vector<double>& last = tables.back().accumulated;
  size_t state = 0;
  for (size_t s = 1; s < last.size(); ++s)
    if (last[s] < last[state]) state = s;

  std::vector<std::vector<PressChoice>> result(events.size());
  for (size_t e = events.size(); e-- > 0;) {
    result[e] = choiceOf(events[e], tables[e].combos, tables[e].choiceCount, choices.of(events[e]), state);
    if (e > 0) state = tables[e].predecessor[state];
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
  std::vector<FingeringSearch::EventTable> tables;
  return FingeringSearch::run(events, fingers, params, 0, tables);
}

}  // namespace velmora
