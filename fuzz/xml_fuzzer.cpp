// The XML reader and the walks over its tree.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::xmlTarget(data, size);
  return 0;
}
