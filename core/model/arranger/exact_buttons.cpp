// Buttons that sound a note's pitch exactly: the right hand and free bass.
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/model/arranger/steps.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

using arranging::addIssue;

bool isLocked(const ProjectNote* n) { return n->assignment && n->assignment->locked; }

template <class T>
bool contains(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Of more notes than free fingers, the ones to keep: the highest, the lowest,
// then the inner notes from high to low.
std::vector<ProjectNote*> notesToDrop(const std::vector<ProjectNote*>& unlocked, size_t keep) {
  if (unlocked.size() <= keep) return {};
  std::vector<ProjectNote*> byPitch = unlocked;
  std::stable_sort(byPitch.begin(), byPitch.end(),
                   [](const ProjectNote* a, const ProjectNote* b) { return a->pitch > b->pitch; });
  std::vector<ProjectNote*> priority{byPitch.front(), byPitch.back()};
  priority.insert(priority.end(), byPitch.begin() + 1, byPitch.end() - 1);
  std::vector<ProjectNote*> dropped;
  std::vector<ProjectNote*> kept(priority.begin(), priority.begin() + keep);
  for (ProjectNote* n : unlocked)
    if (!contains(kept, n)) dropped.push_back(n);
  return dropped;
}

// Chooses buttons group by group, remembering what is still held and where
// the hand last was.
class ExactAssigner {
 public:
  ExactAssigner(const HandLayout& hand, std::vector<Issue>& issues) : hand_(hand), issues_(issues) {}

  void assign(OnsetGroup& group, const std::string& modeId) {
    if (group.empty()) return;
    const Tick start = group.front()->tick;
    const HandMode* mode = modeOf(hand_, modeId);
    sounding_.erase(std::remove_if(sounding_.begin(), sounding_.end(),
                                   [&](const auto& press) { return press.second <= start; }),
                    sounding_.end());
    held_.clear();
    for (const auto& press : sounding_)
      if (!contains(held_, press.first)) held_.push_back(press.first);

    dropExcessNotes(group);

    const Button* lastInGroup = nullptr;
    std::vector<ProjectNote*> outOfRange, shifted;
    for (ProjectNote* n : group) {
      if (isLocked(n)) {
        held_.push_back(n->assignment->button);
        if (const Button* b = hand_.button(n->assignment->button)) lastInGroup = b;
        if (n->writtenPitch && *n->writtenPitch != n->pitch) shifted.push_back(n);  // moved before it was locked
        continue;
      }
      const std::vector<ButtonId>* all = mode ? &mode->exactButtons(n->pitch) : nullptr;
      std::vector<ButtonId>& candidates = candidates_;
      freeButtons(all, candidates);
      if (candidates.empty() && all && !all->empty()) {
        n->assignment = Assignment{all->front(), std::nullopt, false};
        for (const ButtonId& id : *all)
          if (contains(held_, id)) {
            n->assignment->button = id;
            break;
          }
        continue;
      }
      if (!all || all->empty()) {
        shiftedCandidates(mode, n, candidates);
        if (candidates.empty()) {
          n->assignment.reset();
          outOfRange.push_back(n);
          continue;
        }
        shifted.push_back(n);
      }
      const Button* chosen = cheapest(candidates, mode, lastInGroup ? lastInGroup : last_);
      n->assignment = Assignment{chosen ? chosen->id : candidates.front(), std::nullopt, false};
      held_.push_back(n->assignment->button);
      if (chosen) lastInGroup = chosen;
    }
    addIssue(issues_, "error", "out-of-range", outOfRange);
    addIssue(issues_, "warning", "octave-shift", shifted);
    for (const ProjectNote* n : group)
      if (n->assignment) sounding_.emplace_back(n->assignment->button, n->end());
    if (lastInGroup) last_ = lastInGroup;
  }

 private:
  // More unlocked notes than free fingers: the surplus loses its buttons and
  // leaves the group.
  void dropExcessNotes(OnsetGroup& group) {
    const int locked = static_cast<int>(std::count_if(group.begin(), group.end(), isLocked));
    int freeFingers = static_cast<int>(hand_.fingers.size()) - static_cast<int>(held_.size()) - locked;
    if (group.size() - static_cast<size_t>(locked) <= static_cast<size_t>(std::max(1, freeFingers))) return;
    std::vector<ProjectNote*> unlocked;
    for (ProjectNote* n : group)
      if (!isLocked(n)) unlocked.push_back(n);
    std::vector<ProjectNote*> dropped = notesToDrop(unlocked, static_cast<size_t>(std::max(1, freeFingers)));
    if (dropped.empty()) return;
    for (ProjectNote* n : dropped) n->assignment.reset();
    // A chord of many thousand notes drops almost all: looked up by address.
    std::vector<ProjectNote*> gone = dropped;
    std::sort(gone.begin(), gone.end(), std::less<ProjectNote*>());
    group.erase(std::remove_if(group.begin(), group.end(),
                               [&](ProjectNote* n) {
                                 return std::binary_search(gone.begin(), gone.end(), n, std::less<ProjectNote*>());
                               }),
                group.end());
    addIssue(issues_, "warning", "no-free-finger", dropped);
  }

  void freeButtons(const std::vector<ButtonId>* all, std::vector<ButtonId>& free) const {
    free.clear();
    if (all)
      for (const ButtonId& id : *all)
        if (!contains(held_, id)) free.push_back(id);
  }

  // The first octave shift that reaches a button not held; the note then
  // sounds at the shifted pitch and keeps its written one.
  void shiftedCandidates(const HandMode* mode, ProjectNote* n, std::vector<ButtonId>& free) const {
    free.clear();
    if (!mode) return;
    for (int shift : arranging::kOctaveShifts) {
      freeButtons(&mode->exactButtons(n->pitch + shift), free);
      if (!free.empty()) {
        if (!n->writtenPitch) n->writtenPitch = n->pitch;
        n->pitch += shift;
        return;
      }
    }
  }

  // Least cost: the auxiliary-row penalty plus the distance from where the
  // hand last was; the first of equals.
  const Button* cheapest(const std::vector<ButtonId>& candidates, const HandMode* mode, const Button* reference) const {
    const Button* best = nullptr;
    double bestCost = 0;
    for (const ButtonId& id : candidates) {
      const Button* b = hand_.button(id);
      if (!b) continue;
      double cost = mode && mode->isAuxiliaryRow(b->row) ? arranging::kAuxiliaryRowPenalty : 0;
      if (reference) cost += std::hypot(b->x - reference->x, b->y - reference->y);
      if (!best || cost < bestCost) best = b, bestCost = cost;
    }
    return best;
  }

  const HandLayout& hand_;
  std::vector<Issue>& issues_;
  std::vector<std::pair<ButtonId, Tick>> sounding_;  // assigned buttons and the ends of their notes
  std::vector<ButtonId> held_;
  std::vector<ButtonId> candidates_;  // of the note being assigned
  const Button* last_ = nullptr;
};

}  // namespace

void assignExactButtons(const HandLayout& hand, const std::vector<OnsetGroup*>& groups,
                        const arranging::ModeTrack& modes, std::vector<Issue>& issues) {
  ExactAssigner assigner(hand, issues);
  for (OnsetGroup* group : groups)
    if (!group->empty()) assigner.assign(*group, modes.at(group->front()->tick));
}

}  // namespace velmora
