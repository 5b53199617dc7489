// Onset groups, the mode in force at a tick, and the issue records of a pass.
#include <algorithm>

#include "core/model/arranger/steps.h"
#include "core/model/document/timebase.h"

namespace velmora {

// Sorts by tick, then pitch, so a group's front is its earliest note. The window is measured from
// that first note, not from the previous one, so a run of close notes can't stretch a group: with
// a window of 10, ticks 0, 8 and 16 give {0, 8} and {16}.
std::vector<OnsetGroup> groupOnsets(std::vector<ProjectNote*> notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const ProjectNote* a, const ProjectNote* b) {
    return a->tick != b->tick ? a->tick < b->tick : a->pitch < b->pitch;
  });
  // Each group is made whole once its end is known.
  std::vector<OnsetGroup> groups;
  for (size_t first = 0; first < notes.size();) {
    size_t end = first + 1;
    while (end < notes.size() && notes[end]->tick - notes[first]->tick <= arranging::kOnsetWindow) ++end;
    groups.emplace_back(notes.begin() + static_cast<std::ptrdiff_t>(first), notes.begin() + static_cast<std::ptrdiff_t>(end));
    first = end;
  }
  return groups;
}

namespace arranging {

ModeTrack::ModeTrack(const HandLayout& hand, const std::vector<LeftModeChange>& changes)
    : changes_(changes), first_(hand.modes.empty() ? std::string() : hand.modes.front().id) {
  // The lookup needs tick order; changes at the same tick keep the order they were given in.
  std::stable_sort(changes_.begin(), changes_.end(),
                   [](const LeftModeChange& a, const LeftModeChange& b) { return a.tick < b.tick; });
}

// Before the first change the hand's first mode holds, or an empty id if it has none. The
// reference points into the track and must not outlive it.
const std::string& ModeTrack::at(Tick tick) const {
  int i = findLastAtOrBefore(changes_, static_cast<double>(tick));
  return i < 0 ? first_ : changes_[i].mode;
}

bool hasChordButtons(const HandMode& mode) {
  return std::any_of(mode.map.begin(), mode.map.end(), [](const auto& entry) {
    const ButtonSound& s = entry.second;
    return s.match == Match::PitchClass && s.role != Role::Bass && s.role != Role::Counterbass;
  });
}

// An empty list adds no issue, so callers can pass their lists unchecked.
void addIssue(std::vector<Issue>& issues, const char* level, const char* code, const std::vector<ProjectNote*>& notes) {
  if (notes.empty()) return;
  Issue issue;
  issue.level = level;
  issue.code = code;
  issue.noteIds.reserve(notes.size());
  for (const ProjectNote* n : notes) issue.noteIds.push_back(n->id);
  issues.push_back(std::move(issue));
}

}  // namespace arranging
}  // namespace velmora
