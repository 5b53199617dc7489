// Arranging operations of the engine.
#include "core/api/engine.h"

namespace velmora::api {

void registerArrangeOps(OpTable&) {}

}  // namespace velmora::api
