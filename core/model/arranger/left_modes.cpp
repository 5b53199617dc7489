// Stradella or free bass, bar by bar: a bar goes to free bass when one of its
// groups cannot be played on basses and chords but can note by note, and the
// bar never needs more than three notes at once.
#include <algorithm>
#include <set>

#include "core/model/arranger/steps.h"
#include "core/model/document/timebase.h"

namespace velmora {

namespace {

bool hasLockedNote(const OnsetGroup& group) {
  return std::any_of(group.begin(), group.end(),
                     [](const ProjectNote* n) { return n->assignment && n->assignment->locked; });
}

// Stradella leaves a note of the group out, while free bass has a button for each.
bool wantsFreeBass(const OnsetGroup& group, arranging::StradellaFitter& fitter, const HandMode& stradella,
                   const HandMode& free) {
  if (group.empty() || hasLockedNote(group)) return false;
  std::vector<int> pitches;
  for (const ProjectNote* n : group) {
    if (free.exactButtons(n->pitch).empty()) return false;
    pitches.push_back(n->pitch);
  }
  std::sort(pitches.begin(), pitches.end());
  const auto& fit = fitter.fit(stradella.id, pitches);
  return !fit || std::any_of(fit->begin(), fit->end(), [](const auto& b) { return !b.has_value(); });
}

// The notes of the left groups, by onset, to count the voices of a bar.
class Voices {
 public:
  explicit Voices(const std::vector<OnsetGroup*>& groups) {
    for (const OnsetGroup* g : groups)
      for (const ProjectNote* n : *g) {
        notes_.push_back(n);
        longest_ = std::max(longest_, n->dur);
      }
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const ProjectNote* a, const ProjectNote* b) { return a->tick < b->tick; });
  }

  // No onset among the notes sounding in [start, end) finds more than `limit` of them sounding.
  bool atMost(size_t limit, Tick start, Tick end) const {
    auto first = std::lower_bound(notes_.begin(), notes_.end(), start - longest_,
                                  [](const ProjectNote* n, Tick t) { return n->tick < t; });
    std::vector<const ProjectNote*> inBar;
    for (auto it = first; it != notes_.end() && (*it)->tick < end; ++it)
      if ((*it)->end() > start) inBar.push_back(*it);
    for (const ProjectNote* at : inBar) {
      size_t sounding = 0;
      for (const ProjectNote* n : inBar)
        if (n->tick <= at->tick && n->end() > at->tick) ++sounding;
      if (sounding > limit) return false;
    }
    return true;
  }

 private:
  std::vector<const ProjectNote*> notes_;
  Tick longest_ = 0;
};

}  // namespace

std::vector<LeftModeChange> chooseLeftModes(const Project& project, const std::vector<OnsetGroup*>& leftGroups,
                                            arranging::StradellaFitter& fitter) {
  const std::vector<HandMode>& modes = fitter.hand().modes;
  if (modes.size() < 2) return {};
  auto chords = std::find_if(modes.begin(), modes.end(), arranging::hasChordButtons);
  const HandMode& stradella = chords == modes.end() ? modes.front() : *chords;
  const HandMode& free = &stradella == &modes.front() ? modes[1] : modes.front();

  const std::string system = project.leftSystem.value_or("auto");
  if (system == "manual" && !project.leftMode.empty()) return project.leftMode;
  if (system == "ready") return {{0, stradella.id}};
  if (system == "free") return {{0, free.id}};

  const int ppq = project.ppq;
  const auto& signatures = project.timeSignatures;
  auto barOf = [&](Tick tick) { return tickToBarBeat(tick, ppq, signatures).bar; };

  Voices voices(leftGroups);
  std::set<int64_t> freeBars, crowdedBars;
  int64_t lastBar = 1;
  for (const OnsetGroup* group : leftGroups) {
    if (group->empty()) continue;
    int64_t bar = barOf(group->front()->tick);
    lastBar = std::max(lastBar, bar);
    if (freeBars.count(bar) || crowdedBars.count(bar) || !wantsFreeBass(*group, fitter, stradella, free)) continue;
    bool fewVoices = voices.atMost(arranging::kMaxFreeBassVoices, barStartTick(bar, ppq, signatures),
                                   barStartTick(bar + 1, ppq, signatures));
    (fewVoices ? freeBars : crowdedBars).insert(bar);
  }

  // Bar 1 always opens the list; then a change wherever the mode turns.
  std::vector<LeftModeChange> changes{{barStartTick(1, ppq, signatures), freeBars.count(1) ? free.id : stradella.id}};
  for (int64_t bar : freeBars) {
    if (bar > 1 && !freeBars.count(bar - 1)) changes.push_back({barStartTick(bar, ppq, signatures), free.id});
    if (bar + 1 <= lastBar && !freeBars.count(bar + 1))
      changes.push_back({barStartTick(bar + 1, ppq, signatures), stradella.id});
  }
  return changes;
}

}  // namespace velmora
