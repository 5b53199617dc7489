/*
 * Checks a player score against an instrument and turns the resulting issues, together with the
 * arranger's, into one list ordered by tick. validatePlayerDocument looks at the score's timing,
 * mode and register data first, then passes the events one by one, in score order, to an
 * EventChecker that remembers what each hand still holds. Its issues name events, not notes, so
 * collectIssues goes from event to press (hand, button, tick) and from there to the project's
 * notes. The remaining functions give texts for issue codes, count errors and write list entries
 * as JSON.
 */
#include "core/model/checker/checker.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// An event id is given only by the per-event checks; issues about the whole score leave it empty,
// and collectIssues then lists them at tick 0 without notes.
Issue checkerIssue(const char* level, const char* code, std::string message, std::optional<int> eventId = {}) {
  return Issue{level, code, {}, std::move(message), eventId};
}

// Takes copies because it sorts them. Order is ignored but repeats count: 60 64 67 equals 67 60
// 64, while 60 60 differs from 60.
bool sameMultiset(std::vector<int> a, std::vector<int> b) {
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

bool hasRegister(const std::vector<Register>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const Register& r) { return r.id == id; });
}

// The per-event checks, with what they remember between events.
class EventChecker {
 public:
  // Holds references to all three arguments, so they must outlive the checker. The held presses
  // are pointers into the caller's events as well, which must not move between calls to check.
  EventChecker(const Instrument& instrument, const PlayerScore& score, std::vector<Issue>& out)
      : instrument_(instrument), score_(score), out_(out) {}

  // Expects events in score order. A bad hand or an unknown button ends the check early, and such
  // an event is not remembered as held; after any other error the event still counts for the
  // overlap and finger checks that follow.
  void check(const PlayerEvent& e) {
    auto add = [&](const char* level, const char* code, std::string message) {
      out_.push_back(checkerIssue(level, code, std::move(message), e.id));
    };
    if (static_cast<double>(e.tick) < lastTick_) add("error", "unsorted", "events must be sorted by tick");
    // Set even when the event came too early, so each event is compared with its direct neighbour:
    // ticks 0, 960, 480, 600 give one error, at 480.
    lastTick_ = static_cast<double>(e.tick);
    if (e.dur <= 0) add("error", "bad-duration", "duration must be positive");

    if (e.hand != "R" && e.hand != "L") {
      add("error", "bad-hand", "unknown hand " + quoted(e.hand));
      return;
    }
    const char h = e.hand[0];
    const HandLayout& hand = instrument_.hand(h);
    if (!hand.button(e.button)) {
      add("error", "unknown-button", "button " + quoted(e.button) + " does not exist");
      return;
    }

    static const std::string noMode;
    // The left hand's mode depends on the event's tick; the right hand keeps its first listed mode
    // throughout, or an empty name when it has none.
    const std::string& mode = h == 'L' ? leftModeAt(score_.leftMode, hand, e.tick)
                                       : (hand.modes.empty() ? noMode : hand.modes.front().id);
    const ButtonSound* sound = soundOf(hand, mode, e.button);
    if (!sound) {
      add("error", "silent-button", "button " + quoted(e.button) + " is silent in mode " + quoted(mode));
    } else if (!sameMultiset(e.pitches, sound->pitches)) {
      add("error", "pitch-mismatch", "pitches do not match button " + quoted(e.button));
    }

    if (!e.finger) {
      add("warning", "missing-finger", "finger is not set");
    } else if (std::find(hand.fingers.begin(), hand.fingers.end(), *e.finger) == hand.fingers.end()) {
      add("error", "bad-finger", "finger " + std::to_string(*e.finger) + " is not available");
    }

    // The first press of a button only records its end. The key includes the hand, so equal button
    // names on the two sides stay apart.
    auto [it, fresh] = latestEnd_.try_emplace(e.hand + "|" + e.button, e.end());
    if (!fresh) {
      // Ending exactly when the next press starts is no overlap: after a press from 0 to 3840, one
      // at 1920 is an error and one at 3840 is not.
      if (it->second > e.tick) add("error", "button-overlap", "button " + quoted(e.button) + " is pressed twice");
      // The later end is kept, since a short second press may finish inside the first: with ends
      // 3840 and 2880, a third press at 3000 still overlaps.
      it->second = std::max(it->second, e.end());
    }

    auto& held = sounding_[h];
    std::vector<const PlayerEvent*> still;
    for (const PlayerEvent* p : held)
      if (p->end() > e.tick) still.push_back(p);
    // The new press is not yet in the list, hence the 1. With five fingers, four presses still
    // sounding pass (5 > 5 is false) and five do not.
    if (still.size() + 1 > hand.fingers.size()) add("error", "too-many-buttons", "more buttons than fingers");
    if (e.finger) {
      for (const PlayerEvent* p : still) {
        // The same finger on the same button is no conflict here; that case is left to the overlap
        // check above. One conflict per event is reported, however many presses the finger holds.
        if (p->finger == e.finger && p->button != e.button) {
          add("error", "finger-conflict", "finger " + std::to_string(*e.finger) + " already holds another button");
          break;
        }
      }
    }
    still.push_back(&e);
    held = std::move(still);
  }

 private:
  const Instrument& instrument_;
  const PlayerScore& score_;
  std::vector<Issue>& out_;
  // Minus infinity keeps the first event from being reported as unsorted, whatever its tick.
  double lastTick_ = -std::numeric_limits<double>::infinity();
  std::unordered_map<std::string, Tick> latestEnd_;  // hand|button -> latest end so far
  std::map<char, std::vector<const PlayerEvent*>> sounding_;
};

}  // namespace

std::vector<Issue> validatePlayerDocument(const Instrument& instrument, const PlayerScore& score) {
  std::vector<Issue> out;
  if (score.timeBase.ppq <= 0) out.push_back(checkerIssue("error", "bad-ppq", "ppq must be positive"));

  // The caller passes 0 for an empty list because front() on an empty vector is undefined; the
  // empty flag alone then raises the error.
  auto checkStart = [&](const char* key, bool empty, Tick firstTick) {
    if (empty || firstTick != 0) out.push_back(checkerIssue("error", "missing-start", std::string(key) + " must start at tick 0"));
  };
  checkStart("tempo", score.timeBase.tempo.empty(), score.timeBase.tempo.empty() ? 0 : score.timeBase.tempo.front().tick);
  checkStart("timeSignatures", score.timeBase.metres.empty(),
             score.timeBase.metres.empty() ? 0 : score.timeBase.metres.front().tick);
  checkStart("expression", score.expression.empty(), score.expression.empty() ? 0 : score.expression.front().tick);

  for (const auto& change : score.leftMode) {
    if (!modeOf(instrument.leftHand, change.mode))
      out.push_back(checkerIssue("error", "unknown-mode", "unknown left-hand mode " + quoted(change.mode)));
  }
  auto checkRegisters = [&](char hand, const char* key, const std::vector<RegisterChange>& changes) {
    const auto& list = registersOf(instrument, hand);
    for (const auto& change : changes) {
      // A warning, unlike an unknown mode, so countErrors does not include it.
      if (!hasRegister(list, change.registerId))
        out.push_back(checkerIssue("warning", "unknown-register",
                                   std::string("unknown ") + key + "-hand register " + quoted(change.registerId)));
    }
  };
  checkRegisters('R', "right", score.registers.right);
  checkRegisters('L', "left", score.registers.left);

  EventChecker events(instrument, score, out);
  for (const auto& e : score.events) events.check(e);
  return out;
}

// Entries come out by tick. An issue without a note or event, or whose note or event is not found,
// stays at tick 0.
std::vector<IssueEntry> collectIssues(const Project& project, const PlayerScore& score,
                                      const std::vector<Issue>& checkerIssues) {
  // Only what the issues name is looked up: a version has few issues and
  // thousands of notes, so no index of every note or press is made.
  std::unordered_map<int, const ProjectNote*> firstNotes;  // the first note of each arranger issue
  for (const Issue& issue : project.issues)
    if (!issue.noteIds.empty()) firstNotes.emplace(issue.noteIds.front(), nullptr);
  std::unordered_map<int, const PlayerEvent*> events;  // the events the checker's issues name
  for (const Issue& issue : checkerIssues)
    if (issue.eventId) events.emplace(*issue.eventId, nullptr);
  // Null marks an id not yet found, so if several events share an id the first one is taken.
  if (!events.empty())
    for (const auto& e : score.events)
      if (auto it = events.find(e.id); it != events.end() && !it->second) it->second = &e;

  // The notes pressed by those events (a hand is one letter in the documents
  // this editor builds; an event of another hand presses no note).
  auto pressOf = [](const PlayerEvent& e) -> std::optional<NotePress> {
    if (e.hand.size() != 1) return std::nullopt;
    return NotePress{e.hand[0], e.button, e.tick};
  };
  // One press can stand for several notes: a chord button sounding 60, 64 and 67 collects all
  // three ids, in project order. Only presses of named events get a key, so other notes are passed
  // over.
  std::unordered_map<NotePress, std::vector<int>, NotePressHash> byPress;
  for (const auto& [id, e] : events)
    if (e)
      if (auto press = pressOf(*e)) byPress.emplace(*press, std::vector<int>{});
  if (!firstNotes.empty() || !byPress.empty()) {
    for (const auto& n : project.notes) {
      if (auto it = firstNotes.find(n->id); it != firstNotes.end() && !it->second) it->second = n.get();
      if (n->hand && n->assignment)
        if (auto at = byPress.find(NotePress{n->hand, n->assignment->button, n->tick}); at != byPress.end())
          at->second.push_back(n->id);
    }
  }

  std::vector<IssueEntry> list;
  list.reserve(project.issues.size() + checkerIssues.size());
  for (size_t i = 0; i < project.issues.size(); ++i) {
    const Issue& issue = project.issues[i];
    Tick tick = 0;
    if (!issue.noteIds.empty()) {
      auto it = firstNotes.find(issue.noteIds.front());
      if (it != firstNotes.end() && it->second) tick = it->second->tick;
    }
    // The number in the key is the position in the source list before sorting, and the prefix
    // keeps arranger and checker keys distinct.
    list.push_back({"arranger-" + std::to_string(i), issue.level, issue.code, issue.noteIds, tick});
  }
  for (size_t i = 0; i < checkerIssues.size(); ++i) {
    const Issue& issue = checkerIssues[i];
    IssueEntry entry{"checker-" + std::to_string(i), issue.level, issue.code, {}, 0};
    if (issue.eventId) {
      auto it = events.find(*issue.eventId);
      if (it != events.end() && it->second) {
        const PlayerEvent& e = *it->second;
        entry.tick = e.tick;
        if (auto press = pressOf(e))
          if (auto notes = byPress.find(*press); notes != byPress.end()) entry.noteIds = notes->second;
      }
    }
    list.push_back(std::move(entry));
  }
  // Stable, so at equal ticks arranger issues stay ahead of checker issues, each in their own
  // order.
  std::stable_sort(list.begin(), list.end(), [](const IssueEntry& a, const IssueEntry& b) { return a.tick < b.tick; });
  return list;
}

// A code without an entry, such as unsorted or bad-hand, is returned as it is.
std::string issueText(const std::string& code) {
  static const std::map<std::string, std::string> texts{
      {"reduced", "Note left out: Stradella basses and chords cannot play it"},
      {"no-free-finger", "Note left out: no finger is free for it"},
      {"line-on-basses", "Melodic line on Stradella basses: it sounds in their fixed octaves and loses its shape"},
      {"out-of-range", "Note out of the hand's range"},
      {"octave-shift", "Note moved by an octave to fit the keyboard"},
      {"no-chord", "Notes do not form Stradella basses and chords"},
      {"no-chord-name", "No M, m, 7 or d over a chord written as one note"},
      {"too-many-notes", "Too many simultaneous notes for one hand"},
      {"silent-button", "Button is silent in this mode"},
      {"pitch-mismatch", "Button does not sound this note"},
      {"missing-finger", "Finger not set"},
      {"bad-finger", "Invalid finger"},
      {"button-overlap", "Button pressed again while held"},
      {"too-many-buttons", "More buttons than fingers"},
      {"finger-conflict", "One finger holds two buttons"},
      {"no-hand", "Note without a hand"},
  };
  auto it = texts.find(code);
  return it == texts.end() ? code : it->second;
}

size_t countErrors(const std::vector<Issue>& issues) {
  return static_cast<size_t>(
      std::count_if(issues.begin(), issues.end(), [](const Issue& i) { return i.level == "error"; }));
}

Json issueEntryToJson(const IssueEntry& entry) {
  return Json{{"key", entry.key}, {"level", entry.level}, {"code", entry.code}, {"noteIds", entry.noteIds},
              {"tick", entry.tick}};
}

}  // namespace velmora
