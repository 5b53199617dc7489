// The playback timeline.
#include "core/api/engine.h"
#include "core/model/files/player_file.h"
#include "core/playback/timeline.h"

namespace velmora::api {

void registerPlaybackOps(OpTable& ops) {
  // {project} -> PlaybackTimeline {presses, curve, modes, duration, maxPress}
  // of the project's player document, in seconds.
  ops["buildTimeline"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    return OpOutput{timelineToJson(buildTimeline(buildPlayerDocument(*p).document)), {}};
  };
}

}  // namespace velmora::api
