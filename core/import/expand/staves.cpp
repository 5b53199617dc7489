// What the readers do with staves that carry no music of their own:
// tablature copies of a standard staff, and scores of percussion only.
#include <algorithm>
#include <map>

#include "core/import/expand/expand.h"

namespace velmora {

namespace {

using StaffKey = std::pair<std::string, int>;  // part, staff

StaffKey staffOf(const NoteSource& source) { return {source.part.value_or(""), source.staff.value_or(1)}; }

}  // namespace

void dropCopiedTablature(std::vector<ImportedNote>& notes, std::vector<SourceEntry>& sources,
                         const std::set<std::pair<std::string, int>>& tablature) {
  if (tablature.empty()) return;
  // The played notes of each staff as (tick, pitch), sorted.
  std::map<StaffKey, std::vector<std::pair<double, int>>> music;
  for (const auto& n : notes)
    if (!n.ghost) music[staffOf(n.source)].push_back({n.tick, n.pitch});
  for (auto& [key, played] : music) std::sort(played.begin(), played.end());
  std::set<StaffKey> copies;
  for (const StaffKey& tab : tablature) {
    auto own = music.find(tab);
    if (own == music.end()) continue;
    for (const auto& [key, played] : music)
      if (key.first == tab.first && !tablature.count(key) && played == own->second) {
        copies.insert(tab);
        break;
      }
  }
  if (copies.empty()) return;
  notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const ImportedNote& n) { return copies.count(staffOf(n.source)) > 0; }),
              notes.end());
  sources.erase(std::remove_if(sources.begin(), sources.end(),
                               [&](const SourceEntry& e) { return copies.count({e.part.value_or(""), e.staff.value_or(1)}) > 0; }),
                sources.end());
}

ImportError percussionOnlyScore() {
  return ImportError{"percussion-only", "the score holds only percussion: there are no pitched notes to import"};
}

}  // namespace velmora
