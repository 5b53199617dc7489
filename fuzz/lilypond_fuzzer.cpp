// LilyPond events tables (what LilyPond writes through the include file).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::lilypondTarget(data, size);
  return 0;
}
