// Zip archive bytes, read with small limits so that a bomb is refused quickly.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::zipTarget(data, size);
  return 0;
}
