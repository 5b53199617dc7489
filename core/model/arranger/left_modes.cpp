// Stradella or free bass, phrase by phrase. A player changes system between
// phrases, not for a bar: the left hand keeps one system for each phrase of
// four bars (bars 1-4, 5-8, ...). A phrase goes to free bass when one of its
// groups cannot be played on basses and chords but can note by note, and
// every bar of the phrase can be played on free bass: each of its notes has a
// button there, none is locked, and no more than three sound at once.
// A melodic line above the bass register wants free bass too: on Stradella
// buttons, which sound in fixed octaves, it would lose its shape.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/model/arranger/steps.h"
#include "core/model/document/timebase.h"

namespace velmora {

namespace {

bool hasLockedNote(const OnsetGroup& group) {
  return std::any_of(group.begin(), group.end(),
                     [](const ProjectNote* n) { return n->assignment && n->assignment->locked; });
}

// Every note of the group has a free-bass button, and none is locked to a button.
bool playsOnFreeBass(const OnsetGroup& group, const HandMode& free) {
  return !hasLockedNote(group) && std::all_of(group.begin(), group.end(), [&](const ProjectNote* n) {
    return !free.exactButtons(n->pitch).empty();
  });
}

// Stradella leaves a note of the group out, while free bass has a button for each.
bool wantsFreeBass(const OnsetGroup& group, std::optional<int> bassHeard, arranging::StradellaFitter& fitter,
                   const HandMode& stradella, const HandMode& free, std::vector<int>& pitches) {
  if (group.empty() || !playsOnFreeBass(group, free)) return false;
  pitches.clear();
  for (const ProjectNote* n : group) pitches.push_back(n->pitch);
  std::sort(pitches.begin(), pitches.end());
  const auto& fit = fitter.fit(stradella.id, pitches, bassHeard);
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
    std::vector<const ProjectNote*>& inBar = inBar_;
    inBar.clear();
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
  mutable std::vector<const ProjectNote*> inBar_;  // the notes of the bar being counted
};

}  // namespace

std::vector<std::vector<ProjectNote*>> melodicLines(const std::vector<OnsetGroup*>& groups) {
  std::vector<std::vector<ProjectNote*>> lines;
  std::vector<ProjectNote*> line;  // the top note of each group of the present run
  std::vector<ProjectNote*> notes;  // every note of the run
  auto close = [&] {
    if (line.size() >= arranging::kLineNotes) lines.push_back(notes);
    line.clear();
    notes.clear();
  };
  for (OnsetGroup* g : groups) {
    if (g->empty()) continue;
    ProjectNote* top = g->back();
    const bool melodic = g->size() <= 2 && top->pitch >= arranging::kLineFrom;
    const bool continues = melodic && !line.empty() && top->tick - line.back()->tick <= arranging::kLineGap &&
                           std::abs(top->pitch - line.back()->pitch) <= arranging::kLineStep &&
                           top->pitch != line.back()->pitch;
    if (!continues) close();
    if (!melodic) continue;
    line.push_back(top);
    notes.insert(notes.end(), g->begin(), g->end());
  }
  close();
  return lines;
}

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

  const int ppq = project.timeBase.ppq;
  const auto& signatures = project.timeBase.metres;
  auto barOf = [&](Tick tick) { return tickToBarBeat(tick, ppq, signatures).bar; };

  Voices voices(leftGroups);
  auto phraseOf = [](int64_t bar) { return (bar - 1) / arranging::kPhraseBars; };
  std::set<int64_t> wanting, barred;  // phrases that want free bass; phrases that cannot have it
  std::set<int64_t> barsChecked;
  int64_t lastBar = 1;
  const std::vector<std::optional<int>> bassesHeard = arranging::bassesHeard(leftGroups, ppq, signatures);
  std::vector<int> pitches;  // of the group being read
  for (size_t i = 0; i < leftGroups.size(); ++i) {
    const OnsetGroup* group = leftGroups[i];
    if (group->empty()) continue;
    int64_t bar = barOf(group->front()->tick);
    lastBar = std::max(lastBar, bar);
    const int64_t phrase = phraseOf(bar);
    if (!playsOnFreeBass(*group, free)) {
      barred.insert(phrase);
      continue;
    }
    if (barsChecked.insert(bar).second &&
        !voices.atMost(arranging::kMaxFreeBassVoices, barStartTick(bar, ppq, signatures),
                       barStartTick(bar + 1, ppq, signatures)))
      barred.insert(phrase);
    if (!wanting.count(phrase) && wantsFreeBass(*group, bassesHeard[i], fitter, stradella, free, pitches)) wanting.insert(phrase);
  }
  for (const std::vector<ProjectNote*>& line : melodicLines(leftGroups))
    for (const ProjectNote* n : line) wanting.insert(phraseOf(barOf(n->tick)));
  auto freePhrase = [&](int64_t phrase) { return wanting.count(phrase) && !barred.count(phrase); };

  // Bar 1 always opens the list; then a change wherever a phrase turns.
  std::vector<LeftModeChange> changes{{barStartTick(1, ppq, signatures), freePhrase(0) ? free.id : stradella.id}};
  for (int64_t phrase = 1; phrase <= phraseOf(lastBar); ++phrase) {
    if (freePhrase(phrase) == freePhrase(phrase - 1)) continue;
    changes.push_back({barStartTick(phrase * arranging::kPhraseBars + 1, ppq, signatures),
                       freePhrase(phrase) ? free.id : stradella.id});
  }
  return changes;
}

}  // namespace velmora
