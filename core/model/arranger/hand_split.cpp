// Which hand plays each note that has none yet: by source (track or staff),
// by the sources' registers, and finally by pitch around middle C.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/model/arranger/steps.h"
#include "core/model/document/imported_score.h"
#include "core/model/document/timebase.h"

namespace velmora {

namespace {

// Unassigned notes that share one source key. splitHands creates a group only together with its
// first note, so notes.front() is valid in every function here.
struct SourceGroup {
  std::vector<ProjectNote*> notes;
  double average = 0;
};

double averagePitch(const std::vector<ProjectNote*>& notes) {
  double sum = 0;
  for (const ProjectNote* n : notes) sum += n->pitch;
  return notes.empty() ? 0 : sum / static_cast<double>(notes.size());
}

const NoteSource& sourceOf(const ProjectNote* n) { return n->source ? *n->source : *emptySource(); }

void setHand(const std::vector<ProjectNote*>& notes, char hand) {
  for (ProjectNote* n : notes) n->hand = hand;
}

// A piano part written on several staves: the first staff is the right hand.
bool splitByStaff(const std::vector<SourceGroup>& groups) {
  // A single source gives nothing to compare, so the decision is left to the pitch rule at the end
  // of splitHands.
  if (groups.size() < 2) return false;
  const std::string part = sourceOf(groups.front().notes.front()).part.value_or("");
  for (const SourceGroup& g : groups) {
    const NoteSource& s = sourceOf(g.notes.front());
    // Any group with a track number, or from another part, rejects the whole split. No hand has
    // been set by then, so splitByRegister starts from untouched notes.
    if (s.track || s.part.value_or("") != part) return false;
  }
  // A missing staff number counts as staff 1. Staves 1, 2 and 3 give R, L and L.
  for (const SourceGroup& g : groups) setHand(g.notes, sourceOf(g.notes.front()).staff.value_or(1) == 1 ? 'R' : 'L');
  return true;
}

// The highest source is the right hand; in bars where it rests, a lower
// source that lies high enough takes over the melody.
void splitByRegister(const Project& project, std::vector<SourceGroup>& groups) {
  size_t top = 0;
  // The comparison is strict, so of two sources with equal averages the earlier one becomes the
  // right hand.
  for (size_t i = 1; i < groups.size(); ++i)
    if (groups[i].average > groups[top].average) top = i;
  for (size_t i = 0; i < groups.size(); ++i) setHand(groups[i].notes, i == top ? 'R' : 'L');

  auto barOf = [&](const ProjectNote* n) { return tickToBarBeat(n->tick, project.ppq, project.timeSignatures).bar; };
  // A bar counts as taken by the onsets in it. A note held over from the bar before does not take
  // it.
  std::set<int64_t> taken;
  for (const ProjectNote* n : groups[top].notes) taken.insert(barOf(n));

  std::vector<size_t> others;
  for (size_t i = 0; i < groups.size(); ++i)
    if (i != top) others.push_back(i);
  // The higher sources choose first, because a bar goes to the first source that claims it.
  std::stable_sort(others.begin(), others.end(),
                   [&](size_t a, size_t b) { return groups[a].average > groups[b].average; });
  for (size_t i : others) {
    std::map<int64_t, std::vector<ProjectNote*>> byBar;
    for (ProjectNote* n : groups[i].notes) byBar[barOf(n)].push_back(n);
    for (auto& [bar, notes] : byBar) {
      // The average is taken over this source's notes in this bar alone, and the limit is
      // inclusive: 58 and 62 average 60 and qualify, 57 and 62 do not.
      if (taken.count(bar) || averagePitch(notes) < arranging::kSplitPitch) continue;
      setHand(notes, 'R');
      taken.insert(bar);
    }
  }
}

}  // namespace

void splitHands(const Project& project, const std::vector<ProjectNote*>& notes) {
  std::vector<SourceGroup> groups;
  std::unordered_map<std::string, size_t> index;
  for (ProjectNote* n : notes) {
    // Notes that already have a hand stay out of the groups, so they affect neither the averages
    // nor the taken bars.
    if (n->hand) continue;
    // An existing key leaves the map as it was and yields its old index. A new key stores the
    // current group count, which is the index of the group added next.
    auto [it, fresh] = index.emplace(sourceKey(sourceOf(n)), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].notes.push_back(n);
  }
  if (groups.empty()) return;
  for (SourceGroup& g : groups) g.average = averagePitch(g.notes);

  bool rightNamed = std::any_of(project.sourceHands.begin(), project.sourceHands.end(),
                                [](const auto& entry) { return entry.second == "R"; });
  // Once some source is named as the right hand, all notes still without a hand go to the left,
  // whatever their pitch.
  if (rightNamed) {
    for (SourceGroup& g : groups) setHand(g.notes, 'L');
  } else if (!splitByStaff(groups) && groups.size() >= 2) {
    splitByRegister(project, groups);
  }
  // Only a lone source still has notes without a hand here. It is split note by note: 60 goes
  // right, 59 goes left.
  for (SourceGroup& g : groups)
    for (ProjectNote* n : g.notes)
      if (!n->hand) n->hand = n->pitch >= arranging::kSplitPitch ? 'R' : 'L';
}

}  // namespace velmora
