/*
 * Answers lookups on a hand's buttons and modes from hash indexes derived from the plain `buttons`
 * and `map` vectors. The vectors hold the data, so reindex() has to run after they change or the
 * lookups work from stale positions. A hand's reindex first rebuilds each mode's own index, then
 * derives the mode's lists again in button order, and last picks the chord buttons. Lookups that
 * return a pointer or reference point into this storage, which a later change or reindex may
 * invalidate.
 */
#include "core/model/instrument/instrument.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/base/text.h"

namespace velmora {

namespace {
// Returned by reference when a lookup misses, so it has to outlive the call.
const std::vector<ButtonId> kNoButtons;

constexpr std::pair<Role, const char*> kRoleNames[] = {
    {Role::Note, "note"},   {Role::Bass, "bass"},         {Role::Counterbass, "counterbass"},
    {Role::Major, "major"}, {Role::Minor, "minor"},       {Role::Seventh, "seventh"},
    {Role::Diminished, "diminished"},
};
}  // namespace

const char* matchName(Match m) { return m == Match::Exact ? "exact" : "pitchClass"; }

const char* roleName(Role r) {
  for (const auto& [role, name] : kRoleNames)
    if (role == r) return name;
  return "note";
}

std::optional<Role> roleFromName(std::string_view name) {
  for (const auto& [role, text] : kRoleNames)
    if (name == text) return role;
  return std::nullopt;
}

const ButtonSound* HandMode::find(const ButtonId& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &map[it->second].second;
}

bool HandMode::isAuxiliaryRow(int row) const {
  if (!auxiliaryRows) return false;
  for (int r : *auxiliaryRows)
    if (r == row) return true;
  return false;
}

const std::vector<ButtonId>& HandMode::duplicates(const ButtonId& id) const {
  auto it = duplicates_.find(id);
  return it == duplicates_.end() ? kNoButtons : it->second;
}

const std::vector<ButtonId>& HandMode::exactButtons(int pitch) const {
  auto it = byPitch_.find(pitch);
  return it == byPitch_.end() ? kNoButtons : it->second;
}

const ButtonId* HandMode::chordButton(Role role, int root) const {
  // The key is unique only for roots 0..11: Major (3) on root 2 is 38, but Major on 14 would be
  // 50, the key of Minor on 2. Callers reduce the root first.
  auto it = chordButtons_.find(static_cast<int>(role) * 12 + root);
  return it == chordButtons_.end() ? nullptr : &it->second;
}

void HandMode::reindex() {
  index_.clear();
  index_.reserve(map.size());
  std::vector<ButtonId> order;
  order.reserve(map.size());
  for (size_t i = 0; i < map.size(); ++i) {
    // The first entry of an id governs, as a JSON reader keeps the first key.
    if (index_.emplace(map[i].first, i).second) order.push_back(map[i].first);
  }
  deriveLists(order);
}

// Also empties chordButtons_, which only HandLayout::reindex fills, so a mode reindexed on its own
// has no chord buttons.
void HandMode::deriveLists(const std::vector<ButtonId>& order) {
  duplicates_.clear();
  byPitch_.clear();
  chordButtons_.clear();
  // Groups by the whole pitch vector, which relies on `pitches` being ascending: {60, 64} and {64,
  // 60} would be different groups.
  std::map<std::vector<int>, std::vector<ButtonId>> byPitches;
  for (const ButtonId& id : order) {
    const ButtonSound* s = find(id);
    if (!s || s->match != Match::Exact) continue;
    byPitches[s->pitches].push_back(id);
    for (size_t i = 0; i < s->pitches.size(); ++i) {
      int p = s->pitches[i];
      bool repeated = false;  // a pitch written twice in one sound lists the button once
      for (size_t k = 0; k < i; ++k) repeated = repeated || s->pitches[k] == p;
      if (!repeated) byPitch_[p].push_back(id);
    }
  }
  for (const auto& [pitches, ids] : byPitches) {
    for (const ButtonId& id : ids) {
      std::vector<ButtonId>& others = duplicates_[id];
      for (const ButtonId& other : ids)
        if (other != id) others.push_back(other);
    }
  }
}

const Button* HandLayout::button(const ButtonId& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &buttons[it->second];
}

int HandLayout::buttonIndex(const ButtonId& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? -1 : static_cast<int>(it->second);
}

void HandLayout::reindex() {
  index_.clear();
  index_.reserve(buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) index_.emplace(buttons[i].id, i);
  double middle = 0;
  if (!buttons.empty()) {
    int lo = buttons[0].col, hi = buttons[0].col;
    for (const Button& b : buttons) lo = std::min(lo, b.col), hi = std::max(hi, b.col);
    // Columns 0 to 5 give 2.5, so two buttons can be equally near the middle.
    middle = (lo + hi) / 2.0;
  }
  for (HandMode& mode : modes) {
    mode.reindex();
    // Derived lists in the hand's button order; sounding ids that name no
    // button of the hand follow in map order.
    std::vector<ButtonId> order;
    order.reserve(mode.map.size());
    // Keeps an id that occurs twice from entering the order twice.
    std::unordered_set<ButtonId> placed;
    for (const Button& b : buttons)
      if (mode.find(b.id) && placed.insert(b.id).second) order.push_back(b.id);
    for (const auto& [id, sound] : mode.map)
      if (placed.insert(id).second) order.push_back(id);
    mode.deriveLists(order);
    // Chord and bass buttons: nearest the middle column, the first of equals.
    std::unordered_map<int, double> distance;
    for (const Button& b : buttons) {
      const ButtonSound* s = mode.find(b.id);
      if (!s || s->role == Role::Note) continue;
      int key = static_cast<int>(s->role) * 12 + mod(s->root, 12);
      double d = std::fabs(b.col - middle);
      auto it = distance.find(key);
      // The strict comparison leaves the earlier button in place when distances are equal.
      if (it == distance.end() || d < it->second) {
        distance[key] = d;
        mode.chordButtons_[key] = b.id;
      }
    }
  }
}

}  // namespace velmora
