// Edits, project and player files and the checker, as engine operations.
#include "core/api/engine.h"

namespace velmora::api {

void registerDocumentOps(OpTable&) {}

}  // namespace velmora::api
