/*
 * Spares a hand's fingering search when nothing it reads has changed. Each call records its input
 * and compares it with the last one; a match replays the stored assignments and issues, otherwise
 * the search runs and its outcome replaces them.
 */
#include "core/model/arranger/fingering_memo.h"

namespace velmora::arranging {

void FingeringMemo::inputOf(const std::vector<NotePtr>& notes, const std::vector<NoteGroup>& groups,
                            const InstrumentPtr& instrument, char hand, const ModeAt& modeAt,
                            const FingeringOptions& options, Input& input) {
  input.instrument = instrument;
  input.hand = hand;
  input.options = options;
  input.groupSizes.clear();
  input.notes.clear();
  input.modes.clear();
  for (const NoteGroup& group : groups) {
    input.groupSizes.push_back(group.size());
    for (size_t i : group) {
      if (i >= notes.size()) continue;
      const ProjectNote& n = *notes[i];
      Seen& seen = input.notes.emplace_back();
      seen.id = n.id;
      seen.tick = n.tick;
      seen.end = n.end();
      seen.pitch = n.pitch;
      seen.written = n.fingering;
      if (n.assignment) {
        seen.button = n.assignment->button;
        seen.locked = n.assignment->locked;
        // An unlocked finger is left out: it is a result of fingering, and comparing it would make
        // equal inputs look different.
        if (seen.locked) seen.lockedFinger = n.assignment->finger;
      }
      input.modes.push_back(modeAt(n.tick));
    }
  }
}

void FingeringMemo::fingerHand(std::vector<NotePtr>& notes, const std::vector<NoteGroup>& groups,
                               const InstrumentPtr& instrument, char handLetter, const ModeAt& modeAt,
                               const FingeringOptions& options, std::vector<Issue>& issues) {
  inputOf(notes, groups, instrument, handLetter, modeAt, options, next_);
  if (input_ && *input_ == next_) {
    size_t k = 0;
    for (const NoteGroup& group : groups)
      for (size_t i : group)
        if (i < notes.size()) {
          // The counter skips invalid indices just as the storing loop below does, so both walk
          // the results in step.
          notes[i] = withHandAndAssignment(notes[i], notes[i]->hand, result_[k]);
          ++k;
        }
    issues.insert(issues.end(), issues_.begin(), issues_.end());
    return;
  }
  // Marks where this hand's issues begin, so those already in the list are not stored and
  // repeated.
  const size_t firstIssue = issues.size();
  velmora::fingerHand(notes, groups, instrument->hand(handLetter), modeAt, options, issues, &search_);
  if (!input_) input_.emplace();
  // The input was taken before the search changed the notes; swapping keeps the old storage for
  // the next call.
  std::swap(*input_, next_);
  issues_.assign(issues.begin() + static_cast<std::ptrdiff_t>(firstIssue), issues.end());
  result_.clear();
  for (const NoteGroup& group : groups)
    for (size_t i : group)
      if (i < notes.size()) result_.push_back(notes[i]->assignment);
}

}  // namespace velmora::arranging
