// MuseScore archive bytes (.mscz).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::msczTarget(data, size);
  return 0;
}
