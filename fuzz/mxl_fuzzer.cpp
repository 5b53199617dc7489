// Compressed MusicXML (.mxl) bytes.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::mxlTarget(data, size);
  return 0;
}
