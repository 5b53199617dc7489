#include "native/cli/cli.h"

namespace velmora::cli {

int cmdCheck(const Args&) { return kUsage; }

}  // namespace velmora::cli
