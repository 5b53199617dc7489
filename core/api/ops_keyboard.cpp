// What the instrument view shows and what a click on a button assigns.
#include "core/api/engine.h"

namespace velmora::api {

void registerKeyboardOps(OpTable& ops) { (void)ops; }

}  // namespace velmora::api
