// The search: a dynamic programme over every finger permutation (and every
// combination of alternative buttons) of each onset.
//
// A press that outlasts the next onset still holds its button with its finger
// at the onsets after that, so a state of an event is one choice for the event
// together with the fingers (and buttons) that the path to it gave to the
// presses of earlier events still down at the next event. States of one event
// that hand on the same held presses form a group; an event whose earlier
// presses are all released by the next one has a single group, and the
// programme is then the plain one over the event's own choices. A finger
// still holding another button, or a button pressed again while it is held,
// costs as much as in the step from the previous event.
//
// The step from one event to the next looks, for each state, for the cheapest
// predecessor. Predecessors are visited in order of accumulated cost, and the
// visit stops as soon as no transition, however cheap, can beat the best so
// far: the transition costs are bounded below (`transitionFloor`), so the
// states left out could not have won, and the result is that of trying all.
#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <type_traits>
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

uint8_t fingerBit(int finger) { return finger >= 1 && finger <= 5 ? static_cast<uint8_t>(1u << finger) : 0; }

// The finger choices of a hand, by the number of presses of an event.
class FingerChoices {
 public:
  explicit FingerChoices(const std::vector<int>& handFingers) : fingers_(usableFingers(handFingers)) {
    byCount_.resize(fingers_.size() + 1);
    bits_.resize(fingers_.size() + 1);
    terms_.resize(fingers_.size() + 1);
    for (size_t c = 0; c <= fingers_.size(); ++c) {
      std::vector<int> current;
      std::vector<bool> used(fingers_.size(), false);
      selections(fingers_, c, current, used, byCount_[c]);
      for (const std::vector<int>& choice : byCount_[c]) {
        uint8_t set = 0;
        for (int f : choice) set |= fingerBit(f);
        bits_[c].push_back(set);
        // The places of the choice's cost terms in a cost table of `c` presses
        // (see `termTableSize`), in the order in which `eventCost` adds them up.
        for (size_t i = 0; i < c; ++i) {
          const size_t f = static_cast<size_t>(choice[i]);
          terms_[c].push_back(static_cast<uint16_t>(i * 6 + f));
          for (size_t j = i + 1; j < c; ++j)
            terms_[c].push_back(static_cast<uint16_t>(c * 6 + ((i * c + j) * 6 + f) * 6 + static_cast<size_t>(choice[j])));
        }
      }
    }
  }
  // The number of presses of `event` that get fingers of their own.
  size_t fingered(const FingeringEvent& event) const { return std::min(event.presses.size(), fingers_.size()); }
  // The usable fingers, 1..5 each at most once.
  const std::vector<int>& fingers() const { return fingers_; }
  const std::vector<std::vector<int>>& of(const FingeringEvent& event) const { return byCount_[fingered(event)]; }
  // Per choice of `event`, the set of its fingers (bit f for finger f).
  const std::vector<uint8_t>& fingerSets(const FingeringEvent& event) const { return bits_[fingered(event)]; }
  // Per choice of `event`, one after the other, the places of its cost terms
  // in the event's cost table: `termsPerChoice(event)` each.
  const std::vector<uint16_t>& terms(const FingeringEvent& event) const { return terms_[fingered(event)]; }
  static size_t termsPerChoice(size_t fingered) { return fingered + fingered * (fingered - 1) / 2; }
  // The cost table of `fingered` presses: per press and finger its own cost,
  // then per pair of presses and their fingers the pair's.
  static size_t termTableSize(size_t fingered) { return fingered * 6 + fingered * fingered * 36; }

 private:
  std::vector<int> fingers_;
  std::vector<std::vector<std::vector<int>>> byCount_;
  std::vector<std::vector<uint8_t>> bits_;
  std::vector<std::vector<uint16_t>> terms_;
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

// The number of fingers in a set of finger bits.
constexpr auto kFingerCount = [] {
  std::array<int, 64> n{};
  for (size_t i = 0; i < n.size(); ++i)
    for (size_t b = i; b; b >>= 1) n[i] += static_cast<int>(b & 1);
  return n;
}();

// The states of one event, laid out for the step to the next event. State
// `combination * choiceCount + choice` is one button combination with one
// finger choice. Refilled event after event, so that its storage is reused.
struct EventStates {
  size_t pressCount = 0;
  size_t choiceCount = 0;
  const std::vector<std::vector<int>>* choices = nullptr;
  std::vector<int> combos;          // per combination, per press: option index or -1 (its own button)
  std::vector<PlacedPress> placed;  // per state, the fingered presses
  std::vector<PlacedEvent> views;   // per state
  std::vector<double> own;          // per state
  std::vector<uint8_t> fingers;     // per state, the set of its fingers (bit f)
  // Per state, its place among all the event's choices (`combination *
  // choiceCount + choice`) when the event keeps only some of them; empty
  // when it keeps every one in its place.
  std::vector<uint32_t> codes;
  size_t size() const { return own.size(); }

  size_t placeOf(size_t state) const { return codes.empty() ? state : codes[state]; }
  // The finger of press `i` in state `state` (presses beyond the fingered ones take the last finger).
  int fingerOf(size_t state, size_t i) const {
    const std::vector<int>& f = (*choices)[placeOf(state) % choiceCount];
    return f.empty() ? 0 : i < f.size() ? f[i] : f.back();
  }
  // The option chosen for press `i` in state `state`, or -1 for its own button.
  int optionOf(size_t state, size_t i) const { return combos[(placeOf(state) / choiceCount) * pressCount + i]; }
};

// Lays out the states of events, keeping its working storage from one event to the next.
class StateBuilder {
 public:
  StateBuilder(const FingerChoices& choices, const CostParameters& params) : choices_(choices), params_(params) {}

  // `prune`: the event may drop the choices far dearer than its cheapest
  // (no press of an earlier event is down at it). `compact`: the choices it
  // drops may also leave its list of states (none of its presses is still
  // down when the event after the next begins, so that the step to the next
  // event sees one group of them, in their order); otherwise they stay in
  // their places with an infinite cost.
  void build(const FingeringEvent& event, EventStates& s, bool prune, bool compact) {
    const std::vector<std::vector<int>>& choices = choices_.of(event);
    const size_t fingered = choices_.fingered(event);
    const size_t n = event.presses.size();
    s.pressCount = n;
    s.choiceCount = choices.size();
    s.choices = &choices;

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
    const std::vector<uint8_t>& fingerSets = choices_.fingerSets(event);
    // Only ever grown: the storage of the event before is reused as it is,
    // and a state reads only what this build lays out for it.
    if (s.placed.size() < stateCount * fingered) s.placed.resize(stateCount * fingered);
    if (s.views.size() < stateCount) s.views.resize(stateCount);
    s.own.resize(stateCount);
    s.fingers.resize(stateCount);
    // First the own costs, then the layout of the choices that stay.
    for (size_t ci = 0; ci < comboCount; ++ci) {
      tabulateCosts(event, s.combos.data() + ci * n, fingered);
      const uint16_t* terms = choices_.terms(event).data();
      const size_t termCount = FingerChoices::termsPerChoice(fingered);
      std::copy(fingerSets.begin(), fingerSets.end(), s.fingers.begin() + static_cast<std::ptrdiff_t>(ci * s.choiceCount));
      double* own = s.own.data() + ci * s.choiceCount;
      switch (termCount) {
        case 1: sumTerms<1>(terms, s.choiceCount, comboCosts_[ci], own); break;
        case 3: sumTerms<3>(terms, s.choiceCount, comboCosts_[ci], own); break;
        case 6: sumTerms<6>(terms, s.choiceCount, comboCosts_[ci], own); break;
        case 10: sumTerms<10>(terms, s.choiceCount, comboCosts_[ci], own); break;
        default:
          for (size_t fi = 0; fi < s.choiceCount; ++fi, terms += termCount) {
            double cost = 0;
            for (size_t k = 0; k < termCount; ++k) cost += table_[terms[k]];
            own[fi] = comboCosts_[ci] + cost;
          }
      }
    }
    const bool pruned = prune && n >= PRUNED_FROM_PRESSES && stateCount > 1;
    const double limit = pruned ? *std::min_element(s.own.begin(), s.own.end()) + OWN_COST_MARGIN
                                : std::numeric_limits<double>::infinity();
    s.codes.clear();
    size_t states = stateCount;
    if (pruned && compact) {
      // The kept choices move up in their order (a state never moves down).
      states = 0;
      for (size_t state = 0; state < stateCount; ++state) {
        if (!(s.own[state] <= limit)) continue;
        s.own[states] = s.own[state];
        s.fingers[states] = s.fingers[state];
        s.codes.push_back(static_cast<uint32_t>(state));
        ++states;
      }
      s.own.resize(states);
      s.fingers.resize(states);
    }
    // The places of the states only grow: the combination and the choice of
    // each follow without a division. Laid out for one press apart, the most
    // common event, so that the loop over presses and the summary unfold.
    auto layOut = [&](auto onePress) {
      const size_t presses = decltype(onePress)::value ? 1 : fingered;
      size_t ci = 0;
      for (size_t state = 0; state < states; ++state) {
        const size_t place = s.placeOf(state);
        while (place >= (ci + 1) * s.choiceCount) ++ci;
        const size_t fi = place - ci * s.choiceCount;
        const bool kept = s.own[state] <= limit;
        if (!kept) s.own[state] = std::numeric_limits<double>::infinity();
        // The first choice is laid out always: the step reads its view. The
        // views of the others left out are never read (their costs are infinite).
        if (!kept && state > 0) continue;
        PlacedPress* placed = s.placed.data() + state * presses;
        PlacedEvent& view = s.views[state];
        view.tick = event.tick;
        view.latestEnd = latestEnd;
        view.pressCount = n;
        view.placed = placed;
        view.count = presses;
        view.clash = event.crowded ? CROWDED_CLASH_COST : FORBIDDEN_COST;
        const int* combo = s.combos.data() + ci * n;
        for (size_t i = 0; i < presses; ++i) {
          const Placement& pl = combo[i] < 0 ? own_[i] : places_[first_[i] + static_cast<size_t>(combo[i])];
          PlacedPress& pp = placed[i];
          pp.press = &event.presses[i];
          pp.button = pl.button;
          static_cast<ButtonPlace&>(pp) = pl.place;
          pp.finger = choices[fi][i];
        }
        summarize(view, params_);
      }
    };
    if (fingered == 1)
      layOut(std::true_type{});
    else
      layOut(std::false_type{});
  }

  // The own costs of the finger choices of one combination: each adds up its
  // `Terms` terms of the table in order (as the loop in `build` does, unrolled).
  template <size_t Terms>
  void sumTerms(const uint16_t* terms, size_t choices, double comboCost, double* own) const {
    const double* table = table_.data();
    for (size_t fi = 0; fi < choices; ++fi, terms += Terms) {
      double cost = 0;
      for (size_t k = 0; k < Terms; ++k) cost += table[terms[k]];
      own[fi] = comboCost + cost;
    }
  }

  // The cost terms of one button combination for every finger: of each press
  // alone, and of each pair of presses. A choice's own cost then adds up its
  // terms (FingerChoices::terms) in the order of `eventCost`.
  void tabulateCosts(const FingeringEvent& event, const int* combo, size_t fingered) {
    // Not cleared: a choice reads only the entries written here.
    table_.resize(FingerChoices::termTableSize(fingered));
    double* singles = table_.data();
    double* pairs = singles + fingered * 6;
    probe_.resize(fingered);
    for (size_t i = 0; i < fingered; ++i) {
      const Placement& pl = combo[i] < 0 ? own_[i] : places_[first_[i] + static_cast<size_t>(combo[i])];
      probe_[i].press = &event.presses[i];
      static_cast<ButtonPlace&>(probe_[i]) = pl.place;
    }
    for (size_t i = 0; i < fingered; ++i)
      for (int f : choices_.fingers()) {
        probe_[i].finger = f;
        singles[i * 6 + static_cast<size_t>(f)] = pressCost(probe_[i], params_);
        for (size_t j = i + 1; j < fingered; ++j) {
          const double u = (probe_[j].y - probe_[i].y) * spanDirection(params_);
          for (int g : choices_.fingers()) {
            if (g == f) continue;  // a choice gives each press a finger of its own
            pairs[((i * fingered + j) * 6 + static_cast<size_t>(f)) * 6 + static_cast<size_t>(g)] =
                pairCostAt(u, g - f, params_);
          }
        }
      }
  }
  // The interned id of the button a press has with an option (-1: its own button).
  int buttonOf(const FingeringPress& p, int option) { return buttonsOf(p)[static_cast<size_t>(option + 1)]; }
  // The interned ids of a press's own button and then of its options.
  const std::vector<int>& buttonsOf(const FingeringPress& p) {
    std::vector<int>& ids = pressButtons_[&p];
    if (ids.empty()) {
      ids.push_back(index_.of(p.button));
      for (const PressAlternative& a : p.options) ids.push_back(index_.of(a.button));
    }
    return ids;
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
  std::vector<double> table_;  // the cost terms of one combination (see FingerChoices::termTableSize)
  std::vector<PlacedPress> probe_;
  std::unordered_map<const FingeringPress*, std::vector<int>> pressButtons_;
};

// What a path chose for one held press: its finger and its option (-1: its
// own button), in one number.
uint16_t heldCode(int finger, int option) { return static_cast<uint16_t>((finger & 7) | ((option + 1) << 3)); }
int heldFinger(uint16_t code) { return code & 7; }
int heldOption(uint16_t code) { return (code >> 3) - 1; }

// A press of an earlier event.
struct PressRef {
  uint32_t event = 0;
  uint32_t press = 0;
};

// Per event, the presses of earlier events that are still down when the next
// event starts (none for the first and the last event): these are what the
// states of the event hand on. Each comes either from the previous event's
// list or from the previous event's own presses.
class HeldPresses {
 public:
  explicit HeldPresses(const std::vector<FingeringEvent>& events) : events_(events) {
    const size_t n = events.size();
    presses_.resize(n);
    source_.resize(n);
    sharing_.assign(n, false);
    for (size_t e = 1; e + 1 < n; ++e) {
      const Tick next = events[e + 1].tick;
      const std::vector<PressRef>& before = presses_[e - 1];
      for (size_t k = 0; k < before.size(); ++k)
        if (releaseOf(pressOf(before[k])) > next) add(e, before[k], static_cast<int32_t>(k));
      const std::vector<FingeringPress>& previous = events[e - 1].presses;
      for (size_t i = 0; i < previous.size(); ++i)
        if (releaseOf(previous[i]) > next)
          add(e, {static_cast<uint32_t>(e - 1), static_cast<uint32_t>(i)}, -static_cast<int32_t>(i) - 1);
    }
    for (size_t e = 1; e < n; ++e) sharing_[e] = mayShareButton(presses_[e - 1], events[e]);
  }

  // The presses handed on by the states of event `e`, and where each comes from:
  // k >= 0 the k-th of the previous event's list, -(i + 1) the previous event's press i.
  const std::vector<PressRef>& of(size_t e) const { return presses_[e]; }
  const std::vector<int32_t>& sourceOf(size_t e) const { return source_[e]; }
  // Whether some press still held at event `e` from before the previous event
  // could be on a button that a press of event `e` can take.
  bool sharing(size_t e) const { return sharing_[e]; }
  const FingeringPress& pressOf(PressRef r) const { return events_[r.event].presses[r.press]; }

 private:
  void add(size_t e, PressRef r, int32_t source) {
    presses_[e].push_back(r);
    source_[e].push_back(source);
  }

  static void buttonsOf(const FingeringPress& p, std::vector<const ButtonId*>& out) {
    out.push_back(&p.button);
    for (const PressAlternative& a : p.options) out.push_back(&a.button);
  }

  bool mayShareButton(const std::vector<PressRef>& held, const FingeringEvent& event) const {
    if (held.empty()) return false;
    std::vector<const ButtonId*> a, b;
    for (PressRef r : held) buttonsOf(pressOf(r), a);
    for (const FingeringPress& p : event.presses) buttonsOf(p, b);
    for (const ButtonId* x : a)
      for (const ButtonId* y : b)
        if (*x == *y) return true;
    return false;
  }

  const std::vector<FingeringEvent>& events_;
  std::vector<std::vector<PressRef>> presses_;
  std::vector<std::vector<int32_t>> source_;
  std::vector<bool> sharing_;
};

// The accumulated costs of the first event's states.
void startCosts(const EventStates& first, double* accumulated) {
  for (size_t s = 0; s < first.size(); ++s) {
    if (std::isinf(first.own[s])) {  // a choice left out
      accumulated[s] = first.own[s];
      continue;
    }
    const PlacedEvent& view = first.views[s];
    double start = 0;
    for (size_t i = 0; i < view.count; ++i) start += std::abs(view.placed[i].finger - 3);
    accumulated[s] = first.own[s] + START_PREFERENCE * start;
  }
}

// The states of one event as the step into the next reads them: the base
// states (EventStates), and per group the choices for the held presses.
struct EventTable {
  const EventStates* states = nullptr;
  const double* accumulated = nullptr;  // per state: group * states->size() + base state
  size_t groups = 1;
  const uint16_t* held = nullptr;       // per group, one code per held press
  size_t width = 0;                     // held presses
};

// One step of the programme: groups the states of the previous event by the
// held presses they hand on, and finds for every group and every base state of
// the new event the predecessor with the least accumulated cost plus
// transition (the first state on a tie), and the accumulated cost through it.
class Step {
 public:
  Step(const CostParameters& params, const HeldPresses& held, StateBuilder& builder)
      : params_(params), held_(held), builder_(builder) {}

  // `e` is the index of the new event; the results are appended.
  void run(size_t e, const EventTable& before, const EventStates& now, std::vector<double>& accumulated,
           std::vector<uint32_t>& predecessor, std::vector<uint16_t>& heldOut) {
    const EventStates& b = *before.states;
    const size_t baseBefore = b.size();
    const size_t count = before.groups * baseBefore;
    groupPredecessors(e, before, count);
    keepCheapestGroups(now.size());

    // The fingers (and, where they may meet, the buttons) held at this event
    // from before the previous event, per group of the previous event.
    heldFingers_.assign(before.groups, 0);
    for (size_t g = 0; g < before.groups; ++g)
      for (size_t k = 0; k < before.width; ++k) heldFingers_[g] |= fingerBit(heldFinger(before.held[g * before.width + k]));
    const bool sharing = held_.sharing(e);
    if (sharing) heldButtons(e, before);

    const double floor = transitionFloor(b.views.front(), now.views.front(), params_);
    // Every choice of an event ends when the event does: one move weight for the step.
    const double weight = moveWeight(b.views.front(), now.views.front(), params_);
    // The choices of an event place the same presses: whether they are all let go by now.
    bool released = true;
    for (size_t i = 0; i < b.views.front().count; ++i)
      released = released && b.views.front().placed[i].press->end <= now.views.front().tick;
    const size_t width = held_.of(e).size();
    // With several groups before, one choice of the previous event meets the
    // same choice of this one in several groups: its transition is kept.
    const bool reuse = before.groups > 1;
    if (reuse) transitions_.assign(baseBefore * now.size(), std::numeric_limits<double>::quiet_NaN());
    // The previous event's states in the order of the visit, with what the
    // visit reads of each before it works out a whole transition, side by side.
    visit_.resize(order_.size());
    for (size_t k = 0; k < order_.size(); ++k) {
      const uint32_t p = order_[k];
      Visit& v = visit_[k];
      v.accumulated = before.accumulated[p];
      v.group = before.groups == 1 ? 0 : static_cast<uint32_t>(p / baseBefore);
      v.base = before.groups == 1 ? p : static_cast<uint32_t>(p % baseBefore);
      if (std::isinf(v.accumulated)) continue;  // never read
      v.position = b.views[v.base].meanHandPosition;
      v.x = b.views[v.base].meanX;
    }
    // The visit of every kept group, made for the kinds of step: `plain`, no
    // presses held from before and one group before (nothing to add for a
    // clash, no transition met twice); `releasedTag`, every press before let go.
    // The weights as a value of the step's own, which nothing the visit writes can change.
    const CostParameters params = params_;
    auto visitGroups = [&](auto plain, auto releasedTag) {
      constexpr bool kPlain = decltype(plain)::value;
      constexpr bool kReleased = decltype(releasedTag)::value;
      for (uint32_t group : kept_) {
        const size_t first = groupStart_[group], last = groupStart_[group + 1];
        // The best predecessor of the last choice is tried first for the next:
        // neighbouring choices mostly share it, and a good bound early lets the
        // visit stop sooner. The result is the same in any order.
        size_t hintAt = first;  // the hint's place in the visit
        for (size_t s = 0; s < now.size(); ++s) {
          const PlacedEvent& view = now.views[s];
          double best = std::numeric_limits<double>::infinity();
          uint32_t bestIndex = order_[first];
          size_t bestAt = first;
          if (std::isinf(now.own[s])) {  // a choice left out
            accumulated.push_back(best);
            predecessor.push_back(bestIndex);
            continue;
          }
          auto consider = [&](size_t k) {
            const Visit& v = visit_[k];
            double a = v.accumulated;
            if constexpr (!kPlain) if (before.width) {
              const int clashes = kFingerCount[heldFingers_[v.group] & now.fingers[s]] +
                                  (sharing ? sameButtons(v.group, before.width, now, s) : 0);
              if (clashes) {
                a += view.clash * clashes;
                if (a + floor > best) return;
              }
            }
            double transition;
            if (!kPlain && reuse && !std::isnan(transitions_[v.base * now.size() + s])) {
              transition = transitions_[v.base * now.size() + s];
            } else {
              const double move = moveCost(v.position, v.x, view, weight);
              if (a + (move + floor) > best) return;
              if constexpr (kReleased)
                transition = releasedTransitionCost(b.views[v.base], view, params, move);
              else
                transition = transitionCost(b.views[v.base], view, params, move);
              if (!kPlain && reuse) transitions_[v.base * now.size() + s] = transition;
            }
            const double c = a + transition;
            const uint32_t p = order_[k];
            if (c < best || (c == best && p < bestIndex)) {
              best = c;
              bestIndex = p;
              bestAt = k;
            }
          };
          const bool hinted = !std::isinf(visit_[hintAt].accumulated);
          if (hinted) consider(hintAt);
          for (size_t k = first; k < last; ++k) {
            const double a = visit_[k].accumulated;
            if (a + floor > best || std::isinf(a)) break;  // so is every later one (a choice left out is infinite)
            // The hint again could only tie with itself, which keeps it.
            if (hinted && k == hintAt) continue;
            consider(k);
          }
          accumulated.push_back(best + now.own[s]);
          predecessor.push_back(bestIndex);
          hintAt = bestAt;
        }
        heldOut.insert(heldOut.end(), keys_.begin() + static_cast<std::ptrdiff_t>(group * width),
                       keys_.begin() + static_cast<std::ptrdiff_t>((group + 1) * width));
      }
    };
    const bool plain = !before.width && !reuse;
    if (plain && released)
      visitGroups(std::true_type{}, std::true_type{});
    else if (plain)
      visitGroups(std::true_type{}, std::false_type{});
    else if (released)
      visitGroups(std::false_type{}, std::true_type{});
    else
      visitGroups(std::false_type{}, std::false_type{});
  }

 private:
  // Numbers the groups in order of their first state, and orders the states of
  // the previous event by group, then accumulated cost, then index.
  //
  // Two states hand on the same thing when their held presses hold the same
  // fingers until the same ticks (and, for presses that could move, on the
  // same buttons): which press holds which finger no longer matters then. The
  // group keeps the choices of its first state.
  void groupPredecessors(size_t e, const EventTable& before, size_t count) {
    const std::vector<int32_t>& source = held_.sourceOf(e);
    const std::vector<PressRef>& presses = held_.of(e);
    const size_t width = source.size();
    groupOf_.assign(count, 0);
    keys_.clear();
    size_t groups = 1;
    if (width > 0) {
      // Per held press, the rank of its release among theirs, and whether it could move.
      rank_.resize(width);
      movable_.resize(width);
      for (size_t k = 0; k < width; ++k) {
        const Tick release = releaseOf(held_.pressOf(presses[k]));
        rank_[k] = 0;
        for (size_t j = 0; j < width; ++j) rank_[k] += releaseOf(held_.pressOf(presses[j])) < release;
        movable_[k] = !held_.pressOf(presses[k]).options.empty();
      }
      ids_.clear();
      codes_.resize(width);
      entries_.resize(width);
      // The interned buttons of each held press that could move (its own, then its options).
      heldIds_.resize(width);
      bool packs = width <= kPackedWidth;
      for (size_t k = 0; k < width; ++k) {
        heldIds_[k] = movable_[k] ? &builder_.buttonsOf(held_.pressOf(presses[k])) : nullptr;
        if (heldIds_[k])
          for (int id : *heldIds_[k]) packs = packs && id + 1 < kPackedButtons;
      }
      if (packs) {
        groups = packedGroups(before, count, source);
      } else {
      std::u16string key(3 * width, u'\0');
      groups = 0;
      for (size_t p = 0; p < count; ++p) {
        handedOn(before, source, p);
        for (size_t k = 0; k < width; ++k)
          entries_[k] = {static_cast<char16_t>(rank_[k]), static_cast<char16_t>(heldFinger(codes_[k])),
                         static_cast<char16_t>(heldButtons_[k])};
        std::sort(entries_.begin(), entries_.end());
        for (size_t k = 0; k < width; ++k)
          for (size_t j = 0; j < 3; ++j) key[3 * k + j] = entries_[k][j];
        auto [it, fresh] = ids_.try_emplace(key, static_cast<uint32_t>(groups));
        if (fresh) {
          ++groups;
          keys_.insert(keys_.end(), codes_.begin(), codes_.end());
        }
        groupOf_[p] = it->second;
      }
      }
    }
    order_.resize(count);
    std::iota(order_.begin(), order_.end(), 0u);
    const double* acc = before.accumulated;
    auto cheaper = [&](uint32_t x, uint32_t y) {
      if (groupOf_[x] != groupOf_[y]) return groupOf_[x] < groupOf_[y];
      return acc[x] < acc[y] || (acc[x] == acc[y] && x < y);
    };
    if (groups == 1) {
      // The choices left out (infinite) go last in any order: the visit stops at the first of them.
      // (A stable partition of its own: std::stable_partition takes a buffer from the heap at every event.)
      left_.clear();
      size_t finite = 0;
      for (uint32_t x : order_) {
        if (std::isinf(acc[x]))
          left_.push_back(x);
        else
          order_[finite++] = x;
      }
      std::copy(left_.begin(), left_.end(), order_.begin() + static_cast<std::ptrdiff_t>(finite));
      std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(finite),
                [&](uint32_t x, uint32_t y) { return acc[x] < acc[y] || (acc[x] == acc[y] && x < y); });
    } else {
      std::sort(order_.begin(), order_.end(), cheaper);
    }
    groupStart_.assign(groups + 1, 0);
    for (uint32_t p : order_) ++groupStart_[groupOf_[p] + 1];
    for (size_t g = 0; g < groups; ++g) groupStart_[g + 1] += groupStart_[g];
    groupBest_.resize(groups);
    for (size_t g = 0; g < groups; ++g) groupBest_[g] = acc[order_[groupStart_[g]]];
  }

  // What state `p` of the previous event hands on: per held press its code
  // (into `codes_`) and its button + 1, or 0 when it cannot move (into `heldButtons_`).
  void handedOn(const EventTable& before, const std::vector<int32_t>& source, size_t p) {
    const EventStates& b = *before.states;
    const size_t g = p / b.size(), s = p % b.size();
    heldButtons_.resize(source.size());
    for (size_t k = 0; k < source.size(); ++k) {
      const int32_t from = source[k];
      if (from >= 0) {
        codes_[k] = before.held[g * before.width + static_cast<size_t>(from)];
      } else {
        const size_t i = static_cast<size_t>(-from - 1);
        codes_[k] = heldCode(b.fingerOf(s, i), b.optionOf(s, i));
      }
      heldButtons_[k] = heldIds_[k] ? (*heldIds_[k])[static_cast<size_t>(heldOption(codes_[k]) + 1)] + 1 : 0;
    }
  }

  // Held presses of a step whose keys fit in one number: at most four, each
  // as its release rank, finger and button in 16 bits (see packedGroups).
  static constexpr size_t kPackedWidth = 4;
  static constexpr int kPackedButtons = 512;

  // `groupPredecessors`' numbering of the groups, with each key packed into
  // one number: the entries (rank, finger, button + 1) in ascending order,
  // 16 bits each, looked up in a table of open addressing.
  size_t packedGroups(const EventTable& before, size_t count, const std::vector<int32_t>& source) {
    const size_t width = source.size();
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    const uint64_t empty = ~uint64_t{0};
    slotKeys_.assign(slots, empty);
    slotGroups_.resize(slots);
    const int shift = 64 - std::countr_zero(slots);
    uint16_t entries[kPackedWidth];
    size_t groups = 0;
    for (size_t p = 0; p < count; ++p) {
      handedOn(before, source, p);
      for (size_t k = 0; k < width; ++k)
        entries[k] = static_cast<uint16_t>((rank_[k] << 12) | (heldFinger(codes_[k]) << 9) | heldButtons_[k]);
      for (size_t k = 1; k < width; ++k)
        for (size_t j = k; j > 0 && entries[j] < entries[j - 1]; --j) std::swap(entries[j], entries[j - 1]);
      uint64_t key = 0;
      for (size_t k = 0; k < width; ++k) key |= uint64_t{entries[k]} << (16 * k);
      size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
      while (slotKeys_[slot] != empty && slotKeys_[slot] != key) slot = (slot + 1) & (slots - 1);
      if (slotKeys_[slot] == empty) {
        slotKeys_[slot] = key;
        slotGroups_[slot] = static_cast<uint32_t>(groups++);
        keys_.insert(keys_.end(), codes_.begin(), codes_.end());
      }
      groupOf_[p] = slotGroups_[slot];
    }
    return groups;
  }

  // All groups while they stay within the limit, else the cheapest; in order.
  void keepCheapestGroups(size_t baseNow) {
    const size_t groups = groupBest_.size();
    kept_.resize(groups);
    std::iota(kept_.begin(), kept_.end(), 0u);
    const size_t room = std::max<size_t>(1, HELD_STATE_LIMIT / std::max<size_t>(baseNow, 1));
    if (groups <= room) return;
    std::stable_sort(kept_.begin(), kept_.end(), [&](uint32_t x, uint32_t y) { return groupBest_[x] < groupBest_[y]; });
    kept_.resize(room);
    std::sort(kept_.begin(), kept_.end());
  }

  // The buttons of the presses held at event `e` from before the previous event, per group.
  void heldButtons(size_t e, const EventTable& before) {
    const std::vector<PressRef>& presses = held_.of(e - 1);
    buttons_.resize(before.groups * before.width);
    for (size_t g = 0; g < before.groups; ++g)
      for (size_t k = 0; k < before.width; ++k)
        buttons_[g * before.width + k] =
            builder_.buttonOf(held_.pressOf(presses[k]), heldOption(before.held[g * before.width + k]));
  }

  int sameButtons(size_t group, size_t width, const EventStates& now, size_t state) const {
    const PlacedEvent& view = now.views[state];
    int n = 0;
    for (size_t k = 0; k < width; ++k)
      for (size_t i = 0; i < view.count; ++i) n += buttons_[group * width + k] == view.placed[i].button;
    return n;
  }

  const CostParameters& params_;
  const HeldPresses& held_;
  StateBuilder& builder_;
  std::vector<uint32_t> groupOf_;  // per state of the previous event
  std::vector<uint16_t> keys_;     // per group, the codes it hands on
  std::vector<uint16_t> codes_;
  std::vector<std::array<char16_t, 3>> entries_;
  std::vector<size_t> rank_;
  std::vector<bool> movable_;
  std::unordered_map<std::u16string, uint32_t> ids_;
  std::vector<const std::vector<int>*> heldIds_;  // per held press that could move, its interned buttons
  std::vector<int> heldButtons_;                   // see handedOn
  std::vector<uint64_t> slotKeys_;                 // the table of packed keys
  std::vector<uint32_t> slotGroups_;
  std::vector<uint32_t> order_;
  std::vector<uint32_t> left_;  // the choices left out, while `order_` is partitioned
  std::vector<size_t> groupStart_;
  std::vector<double> groupBest_;
  std::vector<uint32_t> kept_;
  std::vector<uint8_t> heldFingers_;
  std::vector<int> buttons_;
  std::vector<double> transitions_;  // per choice before and choice now, once computed
  // A state of the previous event as the visit reads it.
  struct Visit {
    double accumulated = 0;
    double position = 0;  // mean hand position
    double x = 0;         // mean x
    uint32_t group = 0;
    uint32_t base = 0;    // its base state
  };
  std::vector<Visit> visit_;  // in the order of `order_`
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
  heldStart.resize(events + 1);
  codeStart.resize(events + 1);
  choiceCount.resize(events);
  baseCount.resize(events);
  accumulated.resize(stateStart.back());
  predecessor.resize(stateStart.back());
  combos.resize(comboStart.back());
  held.resize(heldStart.back());
  codes.resize(codeStart.back());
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
  const HeldPresses held(events);
  Step step(params, held, builder);

  from = std::min(from, events.size());
  tables.keep(from);
  // Room for the states to come, as many as their choices (and buttons) make
  // up to the state limit: the tables then grow once, not event by event.
  size_t expected = tables.accumulated.size();
  for (size_t e = from; e < events.size(); ++e) {
    size_t product = std::max<size_t>(choices.of(events[e]).size(), 1);
    for (const FingeringPress& p : events[e].presses)
      product = std::min(product * std::max<size_t>(p.options.size(), 1), STATE_LIMIT);
    expected += product;
  }
  tables.accumulated.reserve(expected);
  tables.predecessor.reserve(expected);
  EventStates previous, current;
  std::vector<double> accumulated;
  std::vector<uint32_t> predecessor;
  std::vector<uint16_t> heldCodes;
  // The states of event `e` as stored in the tables, with `states` its base states.
  auto tableOf = [&](size_t e, const EventStates& states) {
    EventTable t;
    t.states = &states;
    t.accumulated = &tables.accumulated[tables.stateStart[e]];
    t.width = held.of(e).size();
    t.held = tables.held.data() + tables.heldStart[e];
    t.groups = (tables.stateStart[e + 1] - tables.stateStart[e]) / std::max<size_t>(tables.baseCount[e], 1);
    return t;
  };
  // Appends the states of event `e` to the tables; the step into it needs the states of the event before.
  // Whether a press of an earlier event is still down at event `e`.
  auto open = [&](size_t e) {
    if (e == 0) return false;
    if (!held.of(e - 1).empty()) return true;
    for (const FingeringPress& p : events[e - 1].presses)
      if (p.end > events[e].tick) return true;
    return false;
  };
  // Whether the step from event `e` to the next sees its states as one group.
  auto compact = [&](size_t e) { return e + 1 >= events.size() || held.of(e + 1).empty(); };
  auto add = [&](size_t e) {
    builder.build(events[e], current, !open(e), compact(e));
    if (e == 0) {
      const size_t start = tables.accumulated.size();
      tables.accumulated.resize(start + current.size());
      tables.predecessor.resize(start + current.size());
      startCosts(current, &tables.accumulated[start]);
    } else {
      // The step reads the previous event's tables while it makes the new
      // event's, so these are appended afterwards.
      accumulated.clear();
      predecessor.clear();
      heldCodes.clear();
      step.run(e, tableOf(e - 1, previous), current, accumulated, predecessor, heldCodes);
      tables.accumulated.insert(tables.accumulated.end(), accumulated.begin(), accumulated.end());
      tables.predecessor.insert(tables.predecessor.end(), predecessor.begin(), predecessor.end());
      tables.held.insert(tables.held.end(), heldCodes.begin(), heldCodes.end());
    }
    tables.stateStart.push_back(tables.accumulated.size());
    tables.heldStart.push_back(tables.held.size());
    tables.choiceCount.push_back(current.choiceCount);
    tables.baseCount.push_back(current.size());
    tables.combos.insert(tables.combos.end(), current.combos.begin(), current.combos.end());
    tables.comboStart.push_back(tables.combos.size());
    tables.codes.insert(tables.codes.end(), current.codes.begin(), current.codes.end());
    tables.codeStart.push_back(tables.codes.size());
    std::swap(previous, current);
  };
  if (from > 0 && from < events.size()) builder.build(events[from - 1], previous, !open(from - 1), compact(from - 1));
  for (size_t e = from; e < events.size(); ++e) add(e);

  const size_t lastEvent = events.size() - 1;
  size_t state = 0;
  const double* last = &tables.accumulated[tables.stateStart[lastEvent]];
  for (size_t s = 1; s < tables.stateStart[lastEvent + 1] - tables.stateStart[lastEvent]; ++s)
    if (last[s] < last[state]) state = s;

  std::vector<std::vector<PressChoice>> result(events.size());
  for (size_t e = events.size(); e-- > 0;) {
    const size_t base = state % tables.baseCount[e];
    const bool kept = tables.codeStart[e] != tables.codeStart[e + 1];
    result[e] = choiceOf(events[e], tables.combos.data() + tables.comboStart[e], tables.choiceCount[e],
                         choices.of(events[e]), kept ? tables.codes[tables.codeStart[e] + base] : base);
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
    // The states of an event also depend on the start of the next one.
    if (from > 0) --from;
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
  // The tables are filled from the first event on; only their room is kept
  // from one search to the next, so that they do not grow again each time.
  thread_local FingeringSearch::Tables tables;
  return FingeringSearch::run(events, fingers, params, 0, tables);
}

}  // namespace velmora
