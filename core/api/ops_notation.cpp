// Staff notation, its drawing and the score exports.
#include "core/api/engine.h"

namespace velmora::api {

void registerNotationOps(OpTable& ops) { (void)ops; }

}  // namespace velmora::api
