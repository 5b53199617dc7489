// The search: a dynamic programme over every finger permutation (and every
// combination of alternative buttons) of each onset.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The states of one event, laid out for the step to the next event.
struct EventStates {
  size_t fingered = 0;                   // c
  size_t choiceCount = 0;                // finger choices per combination
  std::vector<std::vector<int>> combos;  // per combination, per press: option index or -1
  std::vector<PlacedPress> placed;       // per state, `fingered` presses
  std::vector<PlacedEvent> views;        // per state
  std::vector<double> own;               // per state
};

EventStates statesOf(const FingeringEvent& event, const std::vector<std::vector<int>>& choices, size_t fingered,
                     const CostParameters& params, ButtonIndex& index) {
  EventStates s;
  s.fingered = fingered;
  s.choiceCount = choices.size();
  const size_t n = event.presses.size();

  // Per press, its placements: the options, or its own button.
  std::vector<std::vector<Placement>> places(n);
  std::vector<std::vector<double>> costs(n);
  size_t product = 1;
  for (size_t i = 0; i < n; ++i) {
    const FingeringPress& p = event.presses[i];
    if (p.options.empty()) {
      places[i].push_back({0, p});  // its own button: see `ownButton`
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

  std::vector<int> ownButton(n);
  for (size_t i = 0; i < n; ++i) ownButton[i] = index.of(event.presses[i].button);

  std::vector<double> comboCosts;
  if (explore) {
    // Odometer over the presses' options, the first press varying slowest.
    std::vector<int> digit(n, 0);
    for (bool done = false; !done;) {
      std::vector<int> combo(digit);
      for (size_t i = 0; i < n; ++i)
        if (event.presses[i].options.empty()) combo[i] = -1;  // its own button
      s.combos.push_back(std::move(combo));
      double c = 0;
      for (size_t i = 0; i < n; ++i) c += costs[i][static_cast<size_t>(digit[i])];
      comboCosts.push_back(c);
      size_t i = n;
      while (i > 0 && static_cast<size_t>(++digit[i - 1]) == places[i - 1].size()) digit[--i] = 0;
      done = i == 0;
    }
  } else {
    s.combos.push_back(std::vector<int>(n, -1));
    comboCosts.push_back(0);
  }

  Tick latestEnd = event.presses.empty() ? event.tick : event.presses[0].end;
  for (const FingeringPress& p : event.presses) latestEnd = std::max(latestEnd, p.end);

  const size_t stateCount = s.combos.size() * s.choiceCount;
  s.placed.resize(stateCount * fingered);
  s.views.resize(stateCount);
  s.own.resize(stateCount);
  for (size_t ci = 0; ci < s.combos.size(); ++ci) {
    for (size_t fi = 0; fi < s.choiceCount; ++fi) {
      const size_t state = ci * s.choiceCount + fi;
      PlacedPress* placed = s.placed.data() + state * fingered;
      for (size_t i = 0; i < fingered; ++i) {
        const FingeringPress& press = event.presses[i];
        const int alt = s.combos[ci][i];
        PlacedPress& pp = placed[i];
        pp.press = &press;
        if (alt < 0) {
          pp.button = ownButton[i];
          static_cast<ButtonPlace&>(pp) = press;
        } else {
          const Placement& pl = places[i][static_cast<size_t>(alt)];
          pp.button = pl.button;
          static_cast<ButtonPlace&>(pp) = pl.place;
        }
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

// The finger and button of every press of `event` in one state.
std::vector<PressChoice> choiceOf(const FingeringEvent& event, const EventStates& s,
                                  const std::vector<std::vector<int>>& choices, size_t state) {
  const size_t ci = state / s.choiceCount;
  const std::vector<int>& fingers = choices[state % s.choiceCount];
  std::vector<PressChoice> out;
  for (size_t i = 0; i < event.presses.size(); ++i) {
    const FingeringPress& press = event.presses[i];
    const int alt = s.combos[ci][i];
    PressChoice c;
    c.finger = fingers.empty() ? 0 : i < fingers.size() ? fingers[i] : fingers.back();
    c.button = alt < 0 ? press.button : press.options[static_cast<size_t>(alt)].button;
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

std::vector<std::vector<PressChoice>> findFingering(const std::vector<FingeringEvent>& events,
                                                    const std::vector<int>& handFingers,
                                                    const CostParameters& params) {
  if (events.empty()) return {};
  const std::vector<int> fingers = usableFingers(handFingers);

  // Finger choices by the number of fingered presses.
  std::vector<std::vector<std::vector<int>>> choicesByCount(fingers.size() + 1);
  for (size_t c = 0; c <= fingers.size(); ++c) {
    std::vector<int> current;
    std::vector<bool> used(fingers.size(), false);
    selections(fingers, c, current, used, choicesByCount[c]);
  }
  auto choicesFor = [&](const FingeringEvent& e) -> const std::vector<std::vector<int>>& {
    return choicesByCount[std::min(e.presses.size(), fingers.size())];
  };

  ButtonIndex index;
  // Per event: the combinations and choice counts (kept to read the result back) and the predecessors.
  std::vector<std::vector<std::vector<int>>> combos(events.size());
  std::vector<size_t> choiceCounts(events.size());
  std::vector<std::vector<uint32_t>> predecessor(events.size());

  EventStates previous = statesOf(events[0], choicesFor(events[0]), std::min(events[0].presses.size(), fingers.size()),
                                  params, index);
  std::vector<double> accumulated(previous.own.size());
  for (size_t s = 0; s < previous.own.size(); ++s) {
    double start = 0;
    for (size_t i = 0; i < previous.fingered; ++i) start += std::abs(previous.placed[s * previous.fingered + i].finger - 3);
    accumulated[s] = previous.own[s] + START_PREFERENCE * start;
  }

  for (size_t e = 1; e < events.size(); ++e) {
    EventStates current =
        statesOf(events[e], choicesFor(events[e]), std::min(events[e].presses.size(), fingers.size()), params, index);
    std::vector<double> next(current.own.size());
    std::vector<uint32_t>& pred = predecessor[e];
    pred.resize(current.own.size());
    for (size_t s = 0; s < current.own.size(); ++s) {
      double best = 0;
      uint32_t bestIndex = 0;
      for (size_t p = 0; p < accumulated.size(); ++p) {
        const double c = accumulated[p] + transitionCost(previous.views[p], current.views[s], params);
        if (p == 0 || c < best) {
          best = c;
          bestIndex = static_cast<uint32_t>(p);
        }
      }
      next[s] = best + current.own[s];
      pred[s] = bestIndex;
    }
    combos[e - 1] = std::move(previous.combos);
    choiceCounts[e - 1] = previous.choiceCount;
    previous = std::move(current);
    accumulated = std::move(next);
  }
  combos.back() = std::move(previous.combos);
  choiceCounts.back() = previous.choiceCount;

  size_t state = 0;
  for (size_t s = 1; s < accumulated.size(); ++s)
    if (accumulated[s] < accumulated[state]) state = s;

  std::vector<std::vector<PressChoice>> result(events.size());
  for (size_t e = events.size(); e-- > 0;) {
    EventStates view;
    view.combos = std::move(combos[e]);
    view.choiceCount = choiceCounts[e];
    result[e] = choiceOf(events[e], view, choicesFor(events[e]), state);
    if (e > 0) state = predecessor[e][state];
  }
  return result;
}

}  // namespace velmora
