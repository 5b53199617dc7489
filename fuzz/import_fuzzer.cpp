// Any score file by its name: the first byte picks the extension, the rest is
// the file. What imports also becomes a project.
#include <string>

#include "core/import/dispatch/import_score_file.h"
#include "core/model/document/create_project.h"
#include "core/model/instrument/catalogue.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size == 0) return 0;
  static const char* const kNames[] = {"a.mid", "b.MIDI", "c.musicxml", "d.xml", "e.mxl",
                                       "f.mscx", "g.mscz", "h.txt", "noextension", "i.tar.mscz"};
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  ImportResult r = importScoreFile(name, fuzz::bytesOf(data + 1, size - 1));
  fuzz::checkImported(r);
  if (r.ok()) createProject(*r, defaultInstrument(), titleFromFileName(name));
  return 0;
}
