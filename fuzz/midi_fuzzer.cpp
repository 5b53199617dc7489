// Standard MIDI File bytes through the whole road to a project.
#include "core/import/midi/midi_reader.h"
#include "core/model/document/create_project.h"
#include "core/model/instrument/catalogue.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  auto raw = readMidi(fuzz::bytesOf(data, size));
  if (!raw.ok()) return 0;
  ImportedScore score = midiToImported(*raw);
  fuzz::checkImported(ImportResult(score));
  createProject(score, defaultInstrument(), "fuzz");
  return 0;
}
