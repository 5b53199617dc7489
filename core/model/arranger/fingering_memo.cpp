/*
 * Flattens a pass's input into plain values and compares it with the stored one: equal input
 * replays the stored assignments and issues, any other runs the search and replaces them. Results
 * are kept by position in group order, not by note index, so storing and replaying must walk the
 * groups alike and skip the same null notes. The search object lives on between calls and is
 * handed to each new search.
 */
#include "core/model/arranger/fingering_memo.h"

#include <algorithm>

namespace velmora::arranging {

void FingeringMemo::inputOf(const NoteList& notes, const std::vector<NoteGroup>& groups,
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
      if (!notes.at(i)) continue;
      const ProjectNote& n = *notes.at(i);
      Seen& seen = input.notes.emplace_back();
      seen.id = n.id;
      seen.tick = n.tick;
      seen.end = n.end();
      seen.pitch = n.pitch;
      seen.written = n.fingering;
      if (n.assignment) {
        seen.button = n.assignment->button;
        seen.locked = n.assignment->locked;
        // The finger of an unlocked assignment is left out, so a change in it alone still counts
        // as equal input.
        if (seen.locked) seen.lockedFinger = n.assignment->finger;
      }
      input.modes.push_back(modeAt(n.tick));
    }
  }
}

void FingeringMemo::fingerHand(const NoteList& notes, const std::vector<NoteGroup>& groups,
                               const InstrumentPtr& instrument, char handLetter, const ModeAt& modeAt,
                               const FingeringOptions& options, std::vector<Issue>& issues,
                               std::vector<FingeredNote>& fingered) {
  inputOf(notes, groups, instrument, handLetter, modeAt, options, next_);
  if (input_ && *input_ == next_) {
    size_t k = 0;
    for (const NoteGroup& group : groups)
      for (size_t i : group)
        if (notes.at(i)) {
          if (result_[k]) fingered.push_back({i, *result_[k]});
          // Advances for a note without a result too, since result_ has an entry for each non-null
          // note.
          ++k;
        }
    issues.insert(issues.end(), issues_.begin(), issues_.end());
    return;
  }
  // The caller's lists may already hold entries; only what this search appends is remembered.
  const size_t firstIssue = issues.size();
  const size_t firstFingered = fingered.size();
  velmora::fingerHand(notes, groups, instrument->hand(handLetter), modeAt, options, issues, fingered, &search_);
  if (!input_) input_.emplace();
  // Swapped only after the search has returned; the old input's buffers are refilled on the next
  // call.
  std::swap(*input_, next_);
  issues_.assign(issues.begin() + static_cast<std::ptrdiff_t>(firstIssue), issues.end());
  // What this pass gave each note, group by group (the notes may lie elsewhere in the next pass's list).
  std::vector<FingeredNote> byIndex(fingered.begin() + static_cast<std::ptrdiff_t>(firstFingered), fingered.end());
  std::sort(byIndex.begin(), byIndex.end(), [](const FingeredNote& a, const FingeredNote& b) { return a.index < b.index; });
  result_.clear();
  for (const NoteGroup& group : groups)
    for (size_t i : group) {
      if (!notes.at(i)) continue;
      auto it = std::lower_bound(byIndex.begin(), byIndex.end(), i,
                                 [](const FingeredNote& f, size_t index) { return f.index < index; });
      // A note the search gave nothing gets an empty entry, which keeps later positions in step.
      result_.push_back(it != byIndex.end() && it->index == i ? std::optional<Assignment>(it->assignment)
                                                              : std::optional<Assignment>());
    }
}

}  // namespace velmora::arranging
