#include "native/cli/cli.h"

#include <cstdio>

namespace velmora::cli {

int run(int, char**) {
  std::puts("velmora");
  return 0;
}

}  // namespace velmora::cli
