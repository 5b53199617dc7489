#pragma once
// Standard MIDI Files (format 0 or 1, metrical time division).
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/model/document/imported_score.h"

namespace velmora {

struct RawMidiTrack {
  int index = 0;  // position among the header's tracks, foreign chunks included
  std::string name;
  int noteCount = 0;
};

struct RawMidiNote {
  int track = 0;
  int channel = 0;
  int pitch = 0;
  int64_t tick = 0;
  int64_t dur = 1;
};

// A file as read, in its own ticks.
struct RawMidiScore {
  TimeBase timeBase{.ppq = 480};
  std::vector<RawMidiTrack> tracks;
  std::vector<RawMidiNote> notes;  // by tick, then pitch
  std::optional<std::string> title;
};

Result<RawMidiScore> readMidi(ByteView bytes);
ImportedScore midiToImported(const RawMidiScore& raw);

}  // namespace velmora
