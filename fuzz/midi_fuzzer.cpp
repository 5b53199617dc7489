// Standard MIDI File bytes through the whole road to a project.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::midiTarget(data, size);
  return 0;
}
