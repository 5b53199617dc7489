// Fingering one hand of an arrangement: onsets become events of presses, the
// search chooses fingers and buttons, and the notes take them.
#include <algorithm>
#include <cstdint>
#include <iterator>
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
    // The presses of a hand mostly stay in one mode: its list is kept at hand.
    if (!known_ || mode != knownMode_) {
      known_ = &cache_[mode];
      knownMode_ = mode;
    }
    std::vector<std::optional<ButtonTraits>>& known = *known_;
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
  const HandMode* knownMode_ = nullptr;
  std::vector<std::optional<ButtonTraits>>* known_ = nullptr;  // the cache's list for `knownMode_`
};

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

  size_t noteCount = 0;
  for (const NoteGroup& g : groups) noteCount += g.size();
  // Per note of the groups, in group order, the number of its button.
  std::vector<size_t> numberOfNote;
  numberOfNote.reserve(noteCount);
  ButtonUse use;
  for (const NoteGroup& g : groups)
    for (size_t i : g) {
      numberOfNote.push_back(assigned(i) ? numbers.of(notes.at(i)->assignment->button) : 0);
      if (assigned(i)) use.add(numberOfNote.back(), notes.at(i)->tick, notes.at(i)->end());
    }
  use.finish();

  // The presses of all onsets, one after the other (those of an onset by y).
  struct Draft {
    FingeringPress press;
    size_t number = 0;  // of its button
    size_t event = 0;
    size_t lead = 0;       // its first note
    bool movable = false;  // may move to another button of its pitch
  };
  std::vector<Draft> drafts;
  drafts.reserve(noteCount);
  std::vector<size_t> eventStart{0};  // per event, its first press; then the end
  eventStart.reserve(groups.size() + 1);
  // Per note of the groups, in group order, its press (kNoPress: none).
  constexpr uint32_t kNoPress = UINT32_MAX;
  std::vector<uint32_t> pressOfNote;
  pressOfNote.reserve(noteCount);
  // Per button, the latest press on it: a button pressed again is let go just
  // before, so only its latest press can still be sounding. `sounding` lists
  // the buttons whose latest press had not ended at the last onset.
  std::vector<std::optional<size_t>> latest;
  std::vector<size_t> sounding;
  std::vector<Tick> eventTicks;
  std::vector<const HandMode*> eventModes;  // in force at each event's tick
  std::vector<bool> crowdedEvents;
  eventTicks.reserve(groups.size());
  eventModes.reserve(groups.size());
  crowdedEvents.reserve(groups.size());
  std::vector<size_t> order;  // an onset's presses by y

  for (const NoteGroup& group : groups) {
    const size_t firstNote = pressOfNote.size();
    pressOfNote.resize(firstNote + group.size(), kNoPress);
    auto first = std::find_if(group.begin(), group.end(), present);
    if (first == group.end()) continue;
    const Tick tick = notes.at(*first)->tick;

    // Presses: the group's assigned notes by button, in order of first appearance.
    const size_t begin = drafts.size();
    for (size_t k = 0; k < group.size(); ++k) {
      const size_t i = group[k];
      if (!assigned(i)) continue;
      const ButtonId& b = notes.at(i)->assignment->button;
      size_t d = begin;
      while (d < drafts.size() && drafts[d].press.button != b) ++d;
      if (d == drafts.size()) {
        Draft& fresh = drafts.emplace_back();
        fresh.press.button = b;
        fresh.number = numberOfNote[firstNote + k];
        fresh.event = eventTicks.size();
        fresh.lead = i;
      }
      pressOfNote[firstNote + k] = static_cast<uint32_t>(d);
    }
    const size_t count = drafts.size() - begin;
    if (count == 0) continue;
    auto pressedNow = [&](size_t button) {
      for (size_t d = begin; d < drafts.size(); ++d)
        if (drafts[d].number == button) return true;
      return false;
    };

    // Distinct buttons still sounding from earlier onsets and not pressed again now.
    size_t held = 0;
    sounding.erase(std::remove_if(sounding.begin(), sounding.end(),
                                  [&](size_t b) { return drafts[*latest[b]].press.end <= tick; }),
                   sounding.end());
    for (size_t button : sounding)
      if (!pressedNow(button)) ++held;
    const bool crowded = count + held > fingerCount;
    if (crowded) {
      Issue issue{"error", "too-many-notes", {}, kTooManyNotesMessage, std::nullopt};
      for (size_t i : group)
        if (present(i)) issue.noteIds.push_back(notes.at(i)->id);
      issues.push_back(std::move(issue));
    }

    const HandMode* mode = modeOf(hand, modeAt(tick));
    for (size_t d = begin; d < drafts.size(); ++d) {
      FingeringPress& press = drafts[d].press;
      const ProjectNote& lead = *notes.at(drafts[d].lead);
      const ButtonTraits& t = geometry.traits(press.button, drafts[d].number, mode);
      static_cast<ButtonPlace&>(press) = t;
      press.fingerCosts = t.fingerCosts;
      press.pitch = lead.pitch;
      press.tick = lead.tick;
      press.end = lead.end();
      if (options.written == WrittenFingers::File) press.written = lead.fingering;
      drafts[d].movable = true;
    }
    // Each press's notes, in group order: its end, its locked finger, whether it has one pitch.
    for (size_t k = 0; k < group.size(); ++k) {
      const uint32_t d = pressOfNote[firstNote + k];
      if (d == kNoPress) continue;
      Draft& draft = drafts[d];
      const ProjectNote& n = *notes.at(group[k]);
      draft.press.end = std::max(draft.press.end, n.end());
      if (n.pitch != *draft.press.pitch) draft.movable = false;
      if (n.assignment->locked) {
        draft.movable = false;
        if (!draft.press.locked) draft.press.locked = n.assignment->finger;
      }
    }
    // By y, equal ones in their order: an insertion sort, as an onset has only
    // a few presses (std::stable_sort would take a buffer from the heap for each).
    order.resize(count);
    for (size_t p = 0; p < count; ++p) order[p] = begin + p;
    for (size_t p = 1; p < count; ++p)
      for (size_t q = p; q > 0 && drafts[order[q]].press.y < drafts[order[q - 1]].press.y; --q)
        std::swap(order[q], order[q - 1]);
    bool sorted = true;
    for (size_t p = 0; p < count; ++p) sorted = sorted && order[p] == begin + p;
    if (!sorted) {
      std::vector<Draft> byY;
      byY.reserve(count);
      for (size_t d : order) byY.push_back(std::move(drafts[d]));
      std::move(byY.begin(), byY.end(), drafts.begin() + static_cast<std::ptrdiff_t>(begin));
      std::vector<uint32_t> placeOf(count);
      for (size_t p = 0; p < count; ++p) placeOf[order[p] - begin] = static_cast<uint32_t>(begin + p);
      for (size_t k = firstNote; k < pressOfNote.size(); ++k)
        if (pressOfNote[k] != kNoPress) pressOfNote[k] = placeOf[pressOfNote[k] - begin];
    }

    // A button pressed again while an earlier press of it sounds: the earlier
    // press lets go just before. Both keep their buttons, so that the release
    // holds whatever buttons the search chooses for other presses.
    for (size_t p = begin; p < drafts.size(); ++p) {
      Draft& d = drafts[p];
      if (d.number >= latest.size()) latest.resize(numbers.size());
      std::optional<size_t>& last = latest[d.number];
      if (last) {
        Draft& earlier = drafts[*last];
        if (earlier.press.end > d.press.tick) {
          earlier.press.release = std::max(earlier.press.tick + 1, d.press.tick - kRepressGap);
          earlier.movable = false;
          d.movable = false;
        }
      }
      if (std::find(sounding.begin(), sounding.end(), d.number) == sounding.end()) sounding.push_back(d.number);
      last = p;
    }
    eventStart.push_back(drafts.size());
    eventTicks.push_back(tick);
    eventModes.push_back(mode);
    crowdedEvents.push_back(crowded);
  }

  // Alternatives, once every press knows whether its button is pressed again.
  // The numbers of the buttons that sound a pitch in a mode, worked out once.
  std::map<std::pair<const HandMode*, int>, std::vector<size_t>> soundingNumbers;
  auto numbersOf = [&](const HandMode* mode, int pitch, const std::vector<ButtonId>& buttons) -> const std::vector<size_t>& {
    auto [it, fresh] = soundingNumbers.try_emplace({mode, pitch});
    if (fresh)
      for (const ButtonId& b : buttons) it->second.push_back(numbers.of(b));
    return it->second;
  };
  std::vector<FingeringEvent> events(eventTicks.size());
  std::vector<PressAlternative> candidates;
  for (size_t e = 0; e < events.size(); ++e) {
    const HandMode* mode = eventModes[e];
    const size_t begin = eventStart[e], end = eventStart[e + 1];
    for (size_t p = begin; p < end; ++p) {
      Draft& d = drafts[p];
      if (!d.movable) continue;
      FingeringPress& press = d.press;
      candidates.clear();
      static const std::vector<ButtonId> kNoButtons;
      const std::vector<ButtonId>& alike = mode ? mode->exactButtons(*press.pitch) : kNoButtons;
      const std::vector<size_t>& soundingNumbers = numbersOf(mode, *press.pitch, alike);
      for (size_t c = 0; c < alike.size(); ++c) {
        const ButtonId& candidate = alike[c];
        const size_t number = soundingNumbers[c];
        if (number != d.number) {
          if (use.pressedDuring(number, press.tick, press.end)) continue;
          if (std::any_of(drafts.begin() + static_cast<std::ptrdiff_t>(begin),
                          drafts.begin() + static_cast<std::ptrdiff_t>(end),
                          [&](const Draft& o) { return o.number == number; }))
            continue;
        }
        PressAlternative& alternative = candidates.emplace_back();
        static_cast<ButtonPlace&>(alternative) = geometry.traits(candidate, number, mode);
        alternative.button = candidate;
        alternative.cost = mode && mode->isAuxiliaryRow(alternative.row) ? auxCost : 0;
      }
      if (candidates.size() >= 2)
        press.options.assign(std::make_move_iterator(candidates.begin()), std::make_move_iterator(candidates.end()));
    }

    FingeringEvent& fe = events[e];
    fe.tick = eventTicks[e];
    fe.crowded = crowdedEvents[e];
    fe.presses.reserve(end - begin);
    for (size_t p = begin; p < end; ++p) fe.presses.push_back(std::move(drafts[p].press));
  }

  const CostParameters params = costParametersFor(hand, options);
  const std::vector<std::vector<PressChoice>> chosen =
      search ? search->find(std::move(events), hand.fingers, params) : findFingering(events, hand.fingers, params);

  size_t k = 0;
  for (const NoteGroup& group : groups)
    for (size_t i : group) {
      const uint32_t d = pressOfNote[k++];
      if (d == kNoPress) continue;
      const PressChoice& choice = chosen[drafts[d].event][d - eventStart[drafts[d].event]];
      const Assignment& was = *notes.at(i)->assignment;
      fingered.push_back({i, Assignment{was.locked ? was.button : choice.button,
                                        was.locked && was.finger ? was.finger
                                        : choice.finger           ? std::optional<int>(choice.finger)
                                                                  : std::nullopt,
                                        was.locked}});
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
