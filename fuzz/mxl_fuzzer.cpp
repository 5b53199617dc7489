// Compressed MusicXML (.mxl) bytes.
#include "core/import/musicxml/musicxml_reader.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::checkImported(velmora::readMxl(velmora::fuzz::bytesOf(data, size)));
  return 0;
}
