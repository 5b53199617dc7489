#pragma once
// The player document and playback timeline of the latest projects the
// window asked about, each built once: the view of a version and its timeline
// share one player document, and the timeline of the version before an edit
// is still at hand, so that only the presses the edit changed need to cross.
#include <memory>
#include <vector>

#include "core/model/files/player_file.h"
#include "core/playback/timeline.h"

namespace velmora::api {

class PlayerCache {
 public:
  explicit PlayerCache(size_t capacity = 3) : capacity_(capacity) {}

  std::shared_ptr<const PlayerBuild> player(const ProjectPtr& project);
  std::shared_ptr<const PlaybackTimeline> timeline(const ProjectPtr& project);
  // The timeline of a project if it has been built and is still kept, else null.
  std::shared_ptr<const PlaybackTimeline> keptTimeline(const ProjectPtr& project) const;

 private:
  struct Entry {
    std::weak_ptr<const Project> project;  // a released project's entry is dropped
    const Project* key = nullptr;
    std::shared_ptr<const PlayerBuild> player;
    std::shared_ptr<const PlaybackTimeline> timeline;
  };
  // The project's entry, made when missing, moved to the front.
  Entry& entry(const ProjectPtr& project);
  const Entry* find(const ProjectPtr& project) const;

  std::vector<Entry> entries_;  // the latest first
  size_t capacity_;
};

}  // namespace velmora::api
