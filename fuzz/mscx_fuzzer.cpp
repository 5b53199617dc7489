// MuseScore document text (.mscx).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::mscxTarget(data, size);
  return 0;
}
