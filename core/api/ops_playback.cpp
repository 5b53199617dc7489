// The playback timeline.
#include "core/api/engine.h"

namespace velmora::api {

void registerPlaybackOps(OpTable& ops) { (void)ops; }

}  // namespace velmora::api
