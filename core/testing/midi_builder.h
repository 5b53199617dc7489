#pragma once
// Builds Standard MIDI Files byte by byte, for tests and benchmarks.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/text.h"

namespace velmora::testing {

class MidiTrackBuilder {
 public:
  // Every event takes the delta time since the previous one.
  MidiTrackBuilder& noteOn(uint32_t delta, int channel, int pitch, int velocity = 90);
  MidiTrackBuilder& noteOff(uint32_t delta, int channel, int pitch);
  MidiTrackBuilder& tempo(uint32_t delta, uint32_t microsPerQuarter);
  MidiTrackBuilder& timeSignature(uint32_t delta, int num, int denPower);
  MidiTrackBuilder& keySignature(uint32_t delta, int fifths);
  MidiTrackBuilder& name(uint32_t delta, const std::string& text);
  MidiTrackBuilder& endOfTrack(uint32_t delta = 0);
  MidiTrackBuilder& raw(uint32_t delta, std::vector<uint8_t> bytes);  // after the delta time
  const Bytes& bytes() const { return data_; }

 private:
  void vlq(uint32_t v);
  Bytes data_;
};

// Format 1 file: header then one MTrk chunk per track.
Bytes midiFile(int division, const std::vector<MidiTrackBuilder>& tracks, int format = 1);

// A generated piece: `notes` notes spread over `tracks` tracks, chords and
// runs in several channels, tempo and metre changes on the first track.
Bytes generatedMidi(int notes, int tracks, int division = 480);

}  // namespace velmora::testing
