// The search over many events: it must give exactly the cheapest path of the
// programme, whether it starts afresh, skips predecessors that cannot win, or
// reuses the tables of its previous search.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "core/model/fingering/costs.h"

namespace velmora::fingering_detail {
namespace {

constexpr Tick kEighth = 480;

// A hand of events drawn from a seed: melody notes (some held over the next
// onset), two- and three-note chords, Stradella buttons one row step apart,
// repeated buttons, alternative buttons, written and locked fingers.
std::vector<FingeringEvent> randomEvents(unsigned seed, size_t count) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<FingeringEvent> events;
  Tick tick = 0;
  for (size_t e = 0; e < count; ++e) {
    tick += pick(4) == 0 ? 4 * kEighth : kEighth;
    FingeringEvent event;
    event.tick = tick;
    event.crowded = pick(12) == 0;
    const int presses = pick(5) == 0 ? 2 + pick(2) : 1;
    for (int i = 0; i < presses; ++i) {
      FingeringPress p;
      const int place = pick(12);
      p.button = "b" + std::to_string(place);
      p.y = place * 0.5;
      p.x = place % 3;
      p.row = place / 4;  // places two apart share a row, one y step apart
      p.pitch = 60 + place;
      p.tick = tick;
      p.end = tick + (pick(3) == 0 ? 3 * kEighth : kEighth - (pick(2) ? 0 : 20));
      if (pick(4) == 0) p.fingerCosts = stradellaFingerCosts(pick(2) ? Role::Bass : Role::Major);
      if (!p.fingerCosts) p.home = 2 + place % 3;
      if (pick(10) == 0) p.written = 1 + pick(5);
      if (pick(15) == 0) p.locked = 1 + pick(5);
      if (!p.locked && pick(6) == 0) {
        for (int k = 0; k < 2; ++k) {
          PressAlternative a;
          a.button = k == 0 ? p.button : p.button + "'";
          static_cast<ButtonPlace&>(a) = p;
          a.y += k * 1.5;
          a.cost = k * 3;
          p.options.push_back(a);
        }
      }
      event.presses.push_back(p);
    }
    std::stable_sort(event.presses.begin(), event.presses.end(),
                     [](const FingeringPress& a, const FingeringPress& b) { return a.y < b.y; });
    for (size_t i = 1; i < event.presses.size(); ++i)
      if (event.presses[i].button == event.presses[i - 1].button) event.presses[i].button += "+";
    events.push_back(event);
  }
  // A button pressed again while an earlier press of it sounds lets go just before.
  std::map<ButtonId, FingeringPress*> latest;
  for (FingeringEvent& event : events)
    for (FingeringPress& p : event.presses) {
      FingeringPress*& before = latest[p.button];
      if (before && before->end > p.tick) before->release = std::max(before->tick + 1, p.tick - 30);
      before = &p;
    }
  return events;
}

const std::vector<int> kFingers{1, 2, 3, 4, 5};

CostParameters chromatic() {
  CostParameters p;
  p.thumbOnRareRow = 100;
  p.leapToLowerFinger = 40;
  p.melodicStretch = 4;
  p.span = 0.5;
  p.home = 3;
  return p;
}

CostParameters stradellaChange() {
  CostParameters p;
  p.thumb = 100;
  p.span = 0.5;
  p.repeatStradella = 10;
  return p;
}

// The programme as it reads, trying every predecessor of every state, for
// events of one or two presses without alternatives. A state is one choice of
// fingers for the event together with the fingers and buttons its path gave
// to the presses of earlier events still down at the next event; states are
// numbered by those (in order of the first predecessor that hands them on),
// then by choice.
std::vector<std::vector<int>> plainProgramme(const std::vector<FingeringEvent>& events, const CostParameters& params) {
  struct State {
    std::vector<PlacedPress> placed;
    PlacedEvent view;
    double own = 0;
  };
  // A held press: (event, press) -> finger and button.
  using Held = std::map<std::pair<size_t, size_t>, std::pair<int, ButtonId>>;
  struct Path {
    size_t choice = 0;
    Held held;  // presses of earlier events still down at the next event
    double accumulated = 0;
    size_t predecessor = 0;
  };
  std::map<ButtonId, int> buttons;
  auto statesOf = [&](const FingeringEvent& event) {
    std::vector<std::vector<int>> choices;
    for (int a = 1; a <= 5; ++a) {
      if (event.presses.size() == 1) choices.push_back({a});
      for (int b = 1; b <= 5 && event.presses.size() == 2; ++b)
        if (b != a) choices.push_back({a, b});
    }
    std::vector<State> states(choices.size());
    Tick latestEnd = event.presses[0].end;
    for (const FingeringPress& p : event.presses) latestEnd = std::max(latestEnd, p.end);
    for (size_t s = 0; s < choices.size(); ++s) {
      for (size_t i = 0; i < event.presses.size(); ++i) {
        PlacedPress pp;
        static_cast<ButtonPlace&>(pp) = event.presses[i];
        pp.press = &event.presses[i];
        pp.button = buttons.emplace(event.presses[i].button, static_cast<int>(buttons.size())).first->second;
        pp.finger = choices[s][i];
        states[s].placed.push_back(pp);
      }
      states[s].view = {event.tick, latestEnd, event.presses.size(), states[s].placed.data(), event.presses.size(), 0, 0,
                        event.crowded ? CROWDED_CLASH_COST : FORBIDDEN_COST};
      summarize(states[s].view, params);
      states[s].own = eventCost(states[s].placed.data(), event.presses.size(), params);
    }
    return std::make_pair(std::move(states), std::move(choices));  // the views point into the states
  };
  // Each finger of a state that a held press already has, and each button of
  // a state that a held press holds, costs a clash (less at a crowded event).
  auto clashes = [&](const Held& held, const FingeringEvent& event, const std::vector<int>& fingers) {
    std::set<int> heldFingers;
    int n = 0;
    for (const auto& [at, fb] : held) {
      heldFingers.insert(fb.first);
      for (const FingeringPress& q : event.presses) n += q.button == fb.second;
    }
    for (int f : fingers) n += static_cast<int>(heldFingers.count(f));
    return n;
  };

  std::vector<std::vector<std::vector<int>>> choices;
  std::vector<std::vector<Path>> paths(events.size());
  auto [previous, firstChoices] = statesOf(events[0]);
  choices.push_back(firstChoices);
  for (size_t s = 0; s < previous.size(); ++s) {
    double start = 0;
    for (const PlacedPress& p : previous[s].placed) start += std::abs(p.finger - 3);
    paths[0].push_back({s, {}, previous[s].own + START_PREFERENCE * start, 0});
  }
  for (size_t e = 1; e < events.size(); ++e) {
    auto [current, currentChoices] = statesOf(events[e]);
    const std::optional<Tick> next = e + 1 < events.size() ? std::optional<Tick>(events[e + 1].tick) : std::nullopt;
    // What each path hands on, grouped in order of first appearance.
    auto heldUntil = [&](const Held& held) {
      std::multiset<std::pair<Tick, int>> out;
      for (const auto& [at, fb] : held) out.insert({releaseOf(events[at.first].presses[at.second]), fb.first});
      return out;
    };
    std::vector<Held> groups;
    std::vector<std::multiset<std::pair<Tick, int>>> groupKeys;
    std::vector<size_t> groupOf;
    for (const Path& p : paths[e - 1]) {
      Held handed;
      if (next) {
        for (const auto& [at, fb] : p.held)
          if (releaseOf(events[at.first].presses[at.second]) > *next) handed[at] = fb;
        for (size_t i = 0; i < events[e - 1].presses.size(); ++i)
          if (releaseOf(events[e - 1].presses[i]) > *next)
            handed[{e - 1, i}] = {choices[e - 1][p.choice][i], events[e - 1].presses[i].button};
      }
      auto it = std::find(groupKeys.begin(), groupKeys.end(), heldUntil(handed));
      groupOf.push_back(static_cast<size_t>(it - groupKeys.begin()));
      if (it == groupKeys.end()) {
        groups.push_back(handed);
        groupKeys.push_back(heldUntil(handed));
      }
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      for (size_t s = 0; s < current.size(); ++s) {
        double best = 0;
        size_t bestIndex = 0;
        bool found = false;
        for (size_t p = 0; p < paths[e - 1].size(); ++p) {
          if (groupOf[p] != g) continue;
          const Path& path = paths[e - 1][p];
          const double a = path.accumulated + current[s].view.clash * clashes(path.held, events[e], currentChoices[s]);
          const double c = a + transitionCost(previous[path.choice].view, current[s].view, params);
          if (!found || c < best) {
            best = c;
            bestIndex = p;
            found = true;
          }
        }
        paths[e].push_back({s, groups[g], best + current[s].own, bestIndex});
      }
    }
    choices.push_back(currentChoices);
    previous = std::move(current);
  }
  const std::vector<Path>& last = paths.back();
  size_t state = 0;
  for (size_t s = 1; s < last.size(); ++s)
    if (last[s].accumulated < last[state].accumulated) state = s;
  std::vector<std::vector<int>> fingers(events.size());
  for (size_t e = events.size(); e-- > 0;) {
    fingers[e] = choices[e][paths[e][state].choice];
    state = paths[e][state].predecessor;
  }
  return fingers;
}

std::vector<std::vector<int>> fingersOf(const std::vector<std::vector<PressChoice>>& result) {
  std::vector<std::vector<int>> out;
  for (const auto& event : result) {
    out.emplace_back();
    for (const PressChoice& c : event) out.back().push_back(c.finger);
  }
  return out;
}

TEST(FindFingering, SkipsOnlyPredecessorsThatCannotWin) {
  struct Case {
    const char* name;
    CostParameters params;
  };
  const Case cases[] = {
      {"defaults", COST_DEFAULTS},
      {"chromatic", chromatic()},
      {"stradella alternating", stradellaChange()},
      {"no costs at all", [] {
         CostParameters p{0, {0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         return p;
       }()},
      {"a negative weight", [] {
         CostParameters p;
         p.repeat = -4;
         return p;
       }()},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 0; seed < 12; ++seed) {
      std::vector<FingeringEvent> events = randomEvents(seed, 60);
      for (FingeringEvent& e : events) {
        e.presses.resize(std::min<size_t>(e.presses.size(), 2));
        for (FingeringPress& p : e.presses) p.options.clear();
      }
      EXPECT_EQ(fingersOf(findFingering(events, kFingers, c.params)), plainProgramme(events, c.params))
          << c.name << " seed " << seed;
    }
  }
}

FingeringPress pressAt(const std::string& button, double y, Tick tick, Tick end) {
  FingeringPress p;
  p.button = button;
  p.y = y;
  p.pitch = 60 + static_cast<int>(y * 2);
  p.tick = tick;
  p.end = end;
  return p;
}

TEST(FindFingering, HeldPressesKeepTheirFingersBeyondTheStateLimit) {
  // Two presses held through everything; later a three-press chord whose
  // presses may each take another button: more states than the bound allows,
  // yet the chord's fingers stay off the held ones.
  FingeringEvent held{0, {pressAt("a", 0, 0, 4 * 960), pressAt("b", 1, 0, 4 * 960)}};
  FingeringEvent passing{480, {pressAt("c", 5, 480, 960)}};
  FingeringEvent chord{960, {}};
  for (int i = 0; i < 3; ++i) {
    FingeringPress p = pressAt("d" + std::to_string(i), 2 + i, 960, 1440);
    for (int k = 0; k < 2; ++k) {
      PressAlternative a;
      static_cast<ButtonPlace&>(a) = p;
      a.button = p.button + (k ? "'" : "");
      a.y += k * 0.5;
      p.options.push_back(a);
    }
    chord.presses.push_back(p);
  }
  FingeringEvent after{1440, {pressAt("e", 3, 1440, 1920)}};
  const std::vector<FingeringEvent> events{held, passing, chord, after};
  const std::vector<std::vector<int>> fingers = fingersOf(findFingering(events, kFingers, COST_DEFAULTS));
  ASSERT_EQ(fingers.size(), 4u);
  for (int f : fingers[2]) {
    EXPECT_NE(f, fingers[0][0]);
    EXPECT_NE(f, fingers[0][1]);
  }
  for (int f : {fingers[1][0], fingers[3][0]}) {
    EXPECT_NE(f, fingers[0][0]);
    EXPECT_NE(f, fingers[0][1]);
  }
}

// One edit of the events, the fingers or the parameters between two searches.
struct Edit {
  const char* name;
  std::function<void(std::vector<FingeringEvent>&, std::vector<int>&, CostParameters&)> apply;
};

const Edit kEdits[] = {
    {"nothing", [](auto&, auto&, auto&) {}},
    {"lock the first press", [](auto& e, auto&, auto&) { e.front().presses[0].locked = 4; }},
    {"lock the last press", [](auto& e, auto&, auto&) { e.back().presses[0].locked = 1; }},
    {"lock a press in the middle", [](auto& e, auto&, auto&) { e[e.size() / 2].presses[0].locked = 5; }},
    {"unlock it again", [](auto& e, auto&, auto&) { e[e.size() / 2].presses[0].locked.reset(); }},
    {"lengthen a note", [](auto& e, auto&, auto&) { e[e.size() / 3].presses[0].end += 960; }},
    {"move a press to another button",
     [](auto& e, auto&, auto&) {
       FingeringPress& p = e[e.size() / 4].presses[0];
       p.button = "moved";
       p.y += 2;
     }},
    {"an alternative button costs more", [](auto& e, auto&, auto&) {
       for (FingeringEvent& event : e)
         for (FingeringPress& p : event.presses)
           if (!p.options.empty()) {
             p.options.back().cost += 1;
             return;
           }
     }},
    {"drop the last event", [](auto& e, auto&, auto&) { e.pop_back(); }},
    {"drop an event in the middle", [](auto& e, auto&, auto&) { e.erase(e.begin() + static_cast<long>(e.size() / 2)); }},
    {"add an event at the end",
     [](auto& e, auto&, auto&) {
       FingeringEvent last = e.back();
       last.tick += 960;
       for (FingeringPress& p : last.presses) p.tick += 960, p.end += 960;
       e.push_back(last);
     }},
    {"add a press to the first event",
     [](auto& e, auto&, auto&) {
       FingeringPress p = e.front().presses.back();
       p.button = "extra";
       p.y += 3;
       p.options.clear();
       e.front().presses.push_back(p);
     }},
    {"an onset without presses",
     [](auto& e, auto&, auto&) {
       FingeringEvent empty;
       empty.tick = e[e.size() / 2].tick + 1;
       e.insert(e.begin() + static_cast<long>(e.size() / 2) + 1, empty);
     }},
    {"another parameter", [](auto&, auto&, auto& params) { params.repeat = 5; }},
    {"a hand without its thumb", [](auto&, auto& fingers, auto&) { fingers = {2, 3, 4, 5}; }},
    {"all fingers again", [](auto&, auto& fingers, auto&) { fingers = kFingers; }},
    {"no events", [](auto& e, auto&, auto&) { e.clear(); }},
    {"events again", [](auto& e, auto&, auto&) { e = randomEvents(99, 150); }},
};

TEST(FingeringSearch, RemembersAndGivesTheResultOfAFullSearch) {
  for (const CostParameters& start : {COST_DEFAULTS, chromatic(), stradellaChange()}) {
    std::vector<FingeringEvent> events = randomEvents(7, 150);
    std::vector<int> fingers = kFingers;
    CostParameters params = start;
    FingeringSearch search;
    EXPECT_EQ(search.find(events, fingers, params), findFingering(events, fingers, params));
    for (const Edit& edit : kEdits) {
      edit.apply(events, fingers, params);
      EXPECT_EQ(search.find(events, fingers, params), findFingering(events, fingers, params)) << edit.name;
    }
  }
}

TEST(FingeringSearch, SameResultWhicheverSearchCameBefore) {
  // Events that share a beginning with the previous search but end elsewhere.
  const std::vector<FingeringEvent> a = randomEvents(3, 120);
  std::vector<FingeringEvent> b = a;
  b.resize(80);
  const std::vector<FingeringEvent> tail = randomEvents(4, 40);
  for (FingeringEvent e : tail) {
    e.tick += b.back().tick;
    for (FingeringPress& p : e.presses) p.tick += b.back().tick, p.end += b.back().tick;
    b.push_back(e);
  }
  FingeringSearch search;
  const std::vector<FingeringEvent>& c = b;
  for (const std::vector<FingeringEvent>* events : {&a, &c, &a, &a, &c})
    EXPECT_EQ(search.find(*events, kFingers, COST_DEFAULTS), findFingering(*events, kFingers, COST_DEFAULTS));
}

}  // namespace
}  // namespace velmora::fingering_detail
