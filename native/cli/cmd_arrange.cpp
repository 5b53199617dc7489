#include "native/cli/cli.h"

namespace velmora::cli {

int cmdArrange(const Args&) { return kUsage; }

}  // namespace velmora::cli
