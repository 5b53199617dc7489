// The playback timeline.
#include "core/api/engine.h"
#include "core/api/player_cache.h"
#include "core/playback/timeline.h"

namespace velmora::api {

void registerPlaybackOps(OpTable& ops) {
  // {project, since?} -> PlaybackTimeline {presses, curve, modes, duration,
  // maxPress} of the project's player document, in seconds (as JSON text:
  // quicker to write than to build as JSON values, for thousands of presses).
  // With `since` naming a project whose timeline was built lately (usually
  // the version before an edit), `presses` holds only what differs from its
  // presses and `pressChanges` {since, head, tail, idShift} says where they go.
  ops["buildTimeline"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    std::shared_ptr<const PlaybackTimeline> timeline = engine.playerCache().timeline(p);
    if (const Json* v = optionalMember(args, "since")) {
      int since = static_cast<int>(asInt(*v, "since"));
      if (auto before = engine.playerCache().keptTimeline(engine.project(since)))
        return OpOutput{{}, {}, timelineToJsonText(*timeline, pressSplice(before->presses, timeline->presses), since)};
    }
    return OpOutput{{}, {}, timelineToJsonText(*timeline)};
  };
}

}  // namespace velmora::api
