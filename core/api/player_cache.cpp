/*
 * Keeps a short list of projects, the most recently used first, with what was built from each.
 * Building requests go through entry(), which drops expired projects and brings the wanted one to
 * the front; a result is then built if its slot is still null. keptTimeline() goes through find()
 * instead, so it neither builds nor reorders.
 */
#include "core/api/player_cache.h"

#include <algorithm>

namespace velmora::api {

const PlayerCache::Entry* PlayerCache::find(const ProjectPtr& project) const {
  for (const Entry& e : entries_)
    if (e.key == project.get() && !e.project.expired()) return &e;
  return nullptr;
}

PlayerCache::Entry& PlayerCache::entry(const ProjectPtr& project) {
  std::erase_if(entries_, [](const Entry& e) { return e.project.expired(); });
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == project.get(); });
  if (it == entries_.end()) {
    entries_.insert(entries_.begin(), Entry{project, project.get(), nullptr, nullptr});
    // The new entry sits in front, so the cut removes the one used longest ago: with capacity 3, a
    // fourth project pushes out the last.
    if (entries_.size() > capacity_) entries_.resize(capacity_);
  } else {
    std::rotate(entries_.begin(), it, it + 1);
  }
  return entries_.front();
}

std::shared_ptr<const PlayerBuild> PlayerCache::player(const ProjectPtr& project) {
  Entry& e = entry(project);
  if (!e.player) e.player = std::make_shared<const PlayerBuild>(buildPlayerDocument(*project));
  return e.player;
}

std::shared_ptr<const PlaybackTimeline> PlayerCache::timeline(const ProjectPtr& project) {
  std::shared_ptr<const PlayerBuild> build = player(project);
  // player() has just moved this project's entry to the front.
  Entry& e = entries_.front();
  if (!e.timeline) e.timeline = std::make_shared<const PlaybackTimeline>(buildTimeline(build->document));
  return e.timeline;
}

std::shared_ptr<const PlaybackTimeline> PlayerCache::keptTimeline(const ProjectPtr& project) const {
  const Entry* e = project ? find(project) : nullptr;
  return e ? e->timeline : nullptr;
}

}  // namespace velmora::api
