#pragma once
// A small hand of notes to finger: notes are added with their buttons, each
// call to `onset` starts a new note group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/fingering/fingering.h"
#include "core/model/instrument/catalogue.h"

namespace velmora::testing_fingering {

constexpr Tick kQuarter = 960;

struct NoteSpec {
  int pitch = 60;
  ButtonId button;
  Tick dur = kQuarter;
  std::optional<int> written;      // finger written in the file
  std::optional<int> lockedFinger;  // locked with this finger
  bool locked = false;              // locked (button), finger unset unless lockedFinger
};

class Hand {
 public:
  Hand(InstrumentPtr instrument, char hand) : instrument_(std::move(instrument)), hand_(hand) {}

  const HandLayout& layout() const { return instrument_->hand(hand_); }

  // A new onset group at `tick` holding the given notes.
  Hand& onset(Tick tick, const std::vector<NoteSpec>& specs) {
    NoteGroup group;
    for (const NoteSpec& s : specs) {
      ProjectNote n;
      n.id = static_cast<int>(notes_.size()) + 1;
      n.tick = tick;
      n.dur = s.dur;
      n.pitch = s.pitch;
      n.hand = hand_;
      n.fingering = s.written;
      n.assignment = Assignment{s.button, s.lockedFinger, s.locked || s.lockedFinger.has_value()};
      group.push_back(notes_.size());
      notes_.push_back(makeNote(std::move(n)));
    }
    groups_.push_back(std::move(group));
    return *this;
  }

  // One note per quarter.
  Hand& melody(const std::vector<NoteSpec>& specs) {
    for (const NoteSpec& s : specs) onset(nextTick(), {s});
    return *this;
  }

  Tick nextTick() const { return groups_.empty() ? 0 : notes_[groups_.back().front()]->tick + kQuarter; }

  void finger(const FingeringOptions& options = FINGERING_DEFAULTS, const std::string& mode = "") {
    const std::string m = mode.empty() ? layout().modes.front().id : mode;
    fingerHand(notes_, groups_, layout(), [m](Tick) { return m; }, options, issues_);
  }

  std::vector<int> fingers() const {
    std::vector<int> out;
    for (const NotePtr& n : notes_) out.push_back(n->assignment && n->assignment->finger ? *n->assignment->finger : 0);
    return out;
  }
  std::vector<ButtonId> buttons() const {
    std::vector<ButtonId> out;
    for (const NotePtr& n : notes_) out.push_back(n->assignment ? n->assignment->button : "");
    return out;
  }

  std::vector<NotePtr>& notes() { return notes_; }
  std::vector<NoteGroup>& groups() { return groups_; }
  const std::vector<Issue>& issues() const { return issues_; }

 private:
  InstrumentPtr instrument_;
  char hand_;
  std::vector<NotePtr> notes_;
  std::vector<NoteGroup> groups_;
  std::vector<Issue> issues_;
};

inline InstrumentPtr pianoAccordion() { return catalogueInstrument("piano-accordion"); }
inline InstrumentPtr buttonAccordionB() { return catalogueInstrument("button-accordion-b"); }
inline InstrumentPtr buttonAccordionC() { return catalogueInstrument("button-accordion-c"); }

inline NoteSpec key(int pitch) { return {pitch, "R-k" + std::to_string(pitch)}; }

// The button of a pitch on a chromatic right hand outside the auxiliary rows
// (the arranger's choice when nothing is held).
inline NoteSpec mainRow(const HandLayout& hand, int pitch) {
  const HandMode& mode = hand.modes.front();
  for (const ButtonId& b : buttonsForPitch(hand, mode.id, pitch))
    if (!mode.isAuxiliaryRow(hand.button(b)->row)) return {pitch, b};
  return {pitch, ""};
}

inline std::vector<NoteSpec> keys(const std::vector<int>& pitches) {
  std::vector<NoteSpec> out;
  for (int p : pitches) out.push_back(key(p));
  return out;
}

}  // namespace velmora::testing_fingering
