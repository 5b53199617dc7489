// Fingering one hand of an arrangement: onsets become events of presses, the
// search chooses fingers and buttons, and the notes take them.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/model/fingering/costs.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

const char* const kTooManyNotesMessage = "Too many simultaneous notes for one hand";

// How long before a button is pressed again the earlier press of it lets go
// (the player document cuts the earlier press the same way).
constexpr Tick kRepressGap = 30;

// Button ids as small numbers: the hand's own buttons by their place in it,
// any other id after them, so that the work per press looks up no text.
class ButtonNumbers {
 public:
  explicit ButtonNumbers(const HandLayout& hand) : hand_(hand) {}
  size_t of(const ButtonId& id) {
    const int i = hand_.buttonIndex(id);
    if (i >= 0) return static_cast<size_t>(i);
    auto [it, fresh] = others_.try_emplace(id, hand_.buttons.size() + others_.size());
    return it->second;
  }
  size_t size() const { return hand_.buttons.size() + others_.size(); }

 private:
  const HandLayout& hand_;
  std::unordered_map<ButtonId, size_t> others_;
};

// The notes of the hand on each button, sorted by start, with the latest end
// so far: answers "is this button pressed at some time in this span?".
class ButtonUse {
 public:
  void add(size_t button, Tick start, Tick end) {
    if (button >= spans_.size()) spans_.resize(button + 1);
    spans_[button].push_back({start, end});
  }

  void finish() {
    for (auto& spans : spans_) {
      std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
      Tick latest = 0;
      for (size_t i = 0; i < spans.size(); ++i) {
        latest = i == 0 ? spans[i].end : std::max(latest, spans[i].end);
        spans[i].latestEnd = latest;
      }
    }
  }

  // Some note on `button` starts before `end` and ends after `start`.
  bool pressedDuring(size_t button, Tick start, Tick end) const {
    if (button >= spans_.size()) return false;
    const std::vector<Span>& spans = spans_[button];
    auto after = std::lower_bound(spans.begin(), spans.end(), end,
                                  [](const Span& s, Tick t) { return s.start < t; });
    return after != spans.begin() && std::prev(after)->latestEnd > start;
  }

 private:
  struct Span {
    Tick start = 0;
    Tick end = 0;
    Tick latestEnd = 0;
  };
  std::vector<std::vector<Span>> spans_;
};

// What the cost model reads of a button in a mode.
struct ButtonTraits : ButtonPlace {
  std::optional<std::array<double, 5>> fingerCosts;
};

class HandGeometry {
 public:
  explicit HandGeometry(const HandLayout& hand) : hand_(hand) {
    if (hand.kind == LayoutKind::Chromatic && hand.rowFingers && !hand.rowFingers->empty())
      thumbRow_ = hand.rowFingers->begin()->first;
  }

  // The traits of a button (numbered by `ButtonNumbers`) in a mode, worked out once.
  const ButtonTraits& traits(const ButtonId& id, size_t number, const HandMode* mode) {
    std::vector<std::optional<ButtonTraits>>& known = cache_[mode];
    if (number >= known.size()) known.resize(number + 1);
    if (!known[number]) known[number] = traits(id, mode);
    return *known[number];
  }

  ButtonTraits traits(const ButtonId& id, const HandMode* mode) const {
    ButtonTraits t;
    const Button* b = hand_.button(id);
    if (!b) return t;
    t.x = b->x;
    t.y = b->y;
    t.row = b->row;
    t.black = b->shape == Shape::Black;
    if (hand_.kind == LayoutKind::Chromatic) t.thumb = thumbRow_ == b->row ? ThumbRow::Free : ThumbRow::Rare;
    const ButtonSound* sound = mode ? mode->find(id) : nullptr;
    if (sound && sound->role == Role::Note) {
      if (hand_.rowFingers) {
        auto it = hand_.rowFingers->find(b->row);
        if (it != hand_.rowFingers->end()) t.home = it->second;
      }
    } else if (sound) {
      t.fingerCosts = stradellaFingerCosts(sound->role);
    }
    return t;
  }

 private:
  const HandLayout& hand_;
  std::optional<int> thumbRow_;
  std::unordered_map<const HandMode*, std::vector<std::optional<ButtonTraits>>> cache_;
};

// The notes (indices) of one press.
using PressNotes = std::vector<size_t>;

}  // namespace

void fingerHand(const NoteList& notes, const std::vector<NoteGroup>& groups, const HandLayout& hand,
                const ModeAt& modeAt, const FingeringOptions& options, std::vector<Issue>& issues,
                std::vector<FingeredNote>& fingered, FingeringSearch* search) {
  auto present = [&](size_t i) { return notes.at(i) != nullptr; };
  auto assigned = [&](size_t i) { return present(i) && notes.at(i)->assignment; };
  HandGeometry geometry(hand);
  ButtonNumbers numbers(hand);
  const double auxCost = options.auxRows == AuxRowUse::Avoid ? 3 : 1.2;
  const size_t fingerCount = fingering_detail::usableFingers(hand.fingers).size();

  ButtonUse use;
  for (const NoteGroup& g : groups)
    for (size_t i : g)
      if (assigned(i)) use.add(numbers.of(notes.at(i)->assignment->button), notes.at(i)->tick, notes.at(i)->end());
  use.finish();

  struct Draft {
    FingeringPress press;
    size_t number = 0;  // of its button
    PressNotes notes;
    bool movable = false;  // may move to another button of its pitch
  };
  struct PressAt {
    size_t event = 0;
    size_t press = 0;
  };
  // Per button, the latest press on it: a button pressed again is let go just
  // before, so only its latest press can still be sounding. `sounding` lists
  // the buttons whose latest press had not ended at the last onset.
  std::vector<std::optional<PressAt>> latest;
  std::vector<size_t> sounding;
  std::vector<std::vector<Draft>> drafted;  // per event, its presses by y
  std::vector<Tick> eventTicks;
  std::vector<bool> crowdedEvents;

  for (const NoteGroup& group : groups) {
    auto first = std::find_if(group.begin(), group.end(), present);
    if (first == group.end()) continue;
    const Tick tick = notes.at(*first)->tick;

    // Presses: the group's assigned notes by button, in order of first appearance.
    std::vector<Draft> drafts;
    for (size_t i : group) {
      if (!assigned(i)) continue;
      const ButtonId& b = notes.at(i)->assignment->button;
      auto it = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.press.button == b; });
      if (it == drafts.end()) {
        drafts.emplace_back();
        drafts.back().press.button = b;
        drafts.back().number = numbers.of(b);
        it = std::prev(drafts.end());
      }
      it->notes.push_back(i);
    }
    if (drafts.empty()) continue;

    // Distinct buttons still sounding from earlier onsets and not pressed again now.
    size_t held = 0;
    sounding.erase(std::remove_if(sounding.begin(), sounding.end(),
                                  [&](size_t b) {
                                    const PressAt& at = *latest[b];
                                    return drafted[at.event][at.press].press.end <= tick;
                                  }),
                   sounding.end());
    for (size_t button : sounding)
      if (std::none_of(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.number == button; })) ++held;
    const bool crowded = drafts.size() + held > fingerCount;
    if (crowded) {
      Issue issue{"error", "too-many-notes", {}, kTooManyNotesMessage, std::nullopt};
      for (size_t i : group)
        if (present(i)) issue.noteIds.push_back(notes.at(i)->id);
      issues.push_back(std::move(issue));
    }

    const HandMode* mode = modeOf(hand, modeAt(tick));
    for (Draft& d : drafts) {
      FingeringPress& press = d.press;
      const ProjectNote& lead = *notes.at(d.notes.front());
      const ButtonTraits& t = geometry.traits(press.button, d.number, mode);
      static_cast<ButtonPlace&>(press) = t;
      press.fingerCosts = t.fingerCosts;
      press.pitch = lead.pitch;
      press.tick = lead.tick;
      press.end = lead.end();
      bool locked = false;
      bool onePitch = true;
      for (size_t i : d.notes) {
        const ProjectNote& n = *notes.at(i);
        press.end = std::max(press.end, n.end());
        onePitch = onePitch && n.pitch == lead.pitch;
        if (n.assignment->locked) {
          locked = true;
          if (!press.locked) press.locked = n.assignment->finger;
        }
      }
      if (options.written == WrittenFingers::File) press.written = lead.fingering;
      d.movable = !locked && onePitch;
    }
    // By y, equal ones in their order: an insertion sort, as an onset has only
    // a few presses (std::stable_sort would take a buffer from the heap for each).
    for (size_t i = 1; i < drafts.size(); ++i)
      for (size_t j = i; j > 0 && drafts[j].press.y < drafts[j - 1].press.y; --j) std::swap(drafts[j], drafts[j - 1]);

    // A button pressed again while an earlier press of it sounds: the earlier
    // press lets go just before. Both keep their buttons, so that the release
    // holds whatever buttons the search chooses for other presses.
    const size_t event = drafted.size();
    for (size_t p = 0; p < drafts.size(); ++p) {
      Draft& d = drafts[p];
      if (d.number >= latest.size()) latest.resize(numbers.size());
      std::optional<PressAt>& last = latest[d.number];
      if (last) {
        Draft& earlier = drafted[last->event][last->press];
        if (earlier.press.end > d.press.tick) {
          earlier.press.release = std::max(earlier.press.tick + 1, d.press.tick - kRepressGap);
          earlier.movable = false;
          d.movable = false;
        }
      }
      if (std::find(sounding.begin(), sounding.end(), d.number) == sounding.end()) sounding.push_back(d.number);
      last = PressAt{event, p};
    }
    drafted.push_back(std::move(drafts));
    eventTicks.push_back(tick);
    crowdedEvents.push_back(crowded);
  }

  // Alternatives, once every press knows whether its button is pressed again.
  std::vector<FingeringEvent> events;
  std::vector<std::vector<PressNotes>> pressNotes;  // per event, per press
  for (size_t e = 0; e < drafted.size(); ++e) {
    std::vector<Draft>& drafts = drafted[e];
    const std::string modeId = modeAt(eventTicks[e]);
    const HandMode* mode = modeOf(hand, modeId);
    for (Draft& d : drafts) {
      if (!d.movable) continue;
      FingeringPress& press = d.press;
      for (const ButtonId& candidate : buttonsForPitch(hand, modeId, *press.pitch)) {
        const size_t number = numbers.of(candidate);
        if (number != d.number) {
          if (use.pressedDuring(number, press.tick, press.end)) continue;
          if (std::any_of(drafts.begin(), drafts.end(), [&](const Draft& o) { return o.number == number; })) continue;
        }
        PressAlternative alternative;
        static_cast<ButtonPlace&>(alternative) = geometry.traits(candidate, number, mode);
        alternative.button = candidate;
        alternative.cost = mode && mode->isAuxiliaryRow(alternative.row) ? auxCost : 0;
        press.options.push_back(std::move(alternative));
      }
      if (press.options.size() < 2) press.options.clear();
    }

    FingeringEvent fe;
    fe.tick = eventTicks[e];
    fe.crowded = crowdedEvents[e];
    std::vector<PressNotes> eventNotes;
    for (Draft& d : drafts) {
      fe.presses.push_back(std::move(d.press));
      eventNotes.push_back(std::move(d.notes));
    }
    events.push_back(std::move(fe));
    pressNotes.push_back(std::move(eventNotes));
  }

  const CostParameters params = costParametersFor(hand, options);
  const std::vector<std::vector<PressChoice>> chosen =
      search ? search->find(std::move(events), hand.fingers, params) : findFingering(events, hand.fingers, params);

  for (size_t e = 0; e < pressNotes.size(); ++e) {
    for (size_t p = 0; p < pressNotes[e].size(); ++p) {
      const PressChoice& choice = chosen[e][p];
      for (size_t i : pressNotes[e][p]) {
        Assignment a = *notes.at(i)->assignment;
        if (!a.locked) a.button = choice.button;
        if (!(a.locked && a.finger)) a.finger = choice.finger ? std::optional<int>(choice.finger) : std::nullopt;
        fingered.push_back({i, std::move(a)});
      }
    }
  }
}

void fingerHand(std::vector<NotePtr>& notes, const std::vector<NoteGroup>& groups, const HandLayout& hand,
                const ModeAt& modeAt, const FingeringOptions& options, std::vector<Issue>& issues,
                FingeringSearch* search) {
  std::vector<FingeredNote> fingered;
  fingerHand(NoteList(notes), groups, hand, modeAt, options, issues, fingered, search);
  for (const FingeredNote& f : fingered)
    notes[f.index] = withHandAndAssignment(notes[f.index], notes[f.index]->hand, f.assignment);
}

}  // namespace velmora
