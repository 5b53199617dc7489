// MusicXML text.
#include "core/import/musicxml/musicxml_reader.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::checkImported(velmora::readMusicXml(velmora::fuzz::textOf(data, size)));
  return 0;
}
