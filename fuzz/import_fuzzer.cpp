// Any score file by its name: the first byte picks the extension.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::importTarget(data, size);
  return 0;
}
