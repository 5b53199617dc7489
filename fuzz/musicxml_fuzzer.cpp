// MusicXML text.
#include "fuzz/targets.h"

// A refused file is a normal result; checkImported aborts on faults.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::musicXmlTarget(data, size);
  return 0;
}
