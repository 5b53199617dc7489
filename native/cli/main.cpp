#include "core/base/allocator.h"
#include "native/cli/cli.h"

int main(int argc, char** argv) {
  velmora::tuneAllocator();
  return velmora::cli::run(argc, argv);
}
