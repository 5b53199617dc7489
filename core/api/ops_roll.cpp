// What the piano roll and the selection panels ask of a project.
#include "core/api/engine.h"

namespace velmora::api {

void registerRollOps(OpTable& ops) { (void)ops; }

}  // namespace velmora::api
