/*
 * Encodes MIDI events into a growing byte buffer, then wraps finished tracks in file and chunk
 * headers. Each event method goes through raw, which writes the delta time before the event bytes,
 * so calls must come in playing order. midiFile copies each track as it stands and adds no end
 * marker, so callers finish a track with endOfTrack first, as generatedMidi does.
 */
#include "core/testing/midi_builder.h"

#include <algorithm>

namespace velmora::testing {

// Writes seven bits per byte, high group first, with the top bit set on every byte but the last.
// The loop collects groups from the low end and the buffer is then emptied backwards: 200 gives
// 0x48, then 0x81, and is stored as 81 48. Five bytes hold any 32-bit value.
void MidiTrackBuilder::vlq(uint32_t v) {
  uint8_t buf[5];
  int n = 0;
  buf[n++] = v & 0x7F;
  while (v >>= 7) buf[n++] = 0x80 | (v & 0x7F);
  while (n) data_.push_back(buf[--n]);
}

MidiTrackBuilder& MidiTrackBuilder::raw(uint32_t delta, std::vector<uint8_t> bytes) {
  vlq(delta);
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Values are not range-checked: channel must be 0 to 15, or it spills into the status bits, and
// pitch and velocity must stay below 128.
MidiTrackBuilder& MidiTrackBuilder::noteOn(uint32_t delta, int channel, int pitch, int velocity) {
  return raw(delta, {uint8_t(0x90 | channel), uint8_t(pitch), uint8_t(velocity)});
}

MidiTrackBuilder& MidiTrackBuilder::noteOff(uint32_t delta, int channel, int pitch) {
  return raw(delta, {uint8_t(0x80 | channel), uint8_t(pitch), 0});
}

// The tempo is stored as three big-endian bytes, so only the low 24 bits survive: 500000 becomes
// 07 A1 20.
MidiTrackBuilder& MidiTrackBuilder::tempo(uint32_t delta, uint32_t us) {
  return raw(delta, {0xFF, 0x51, 3, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
}

// denPower is the exponent of two of the denominator, so 4 and 2 mean 4/4.
MidiTrackBuilder& MidiTrackBuilder::timeSignature(uint32_t delta, int num, int denPower) {
  return raw(delta, {0xFF, 0x58, 4, uint8_t(num), uint8_t(denPower), 24, 8});
}

MidiTrackBuilder& MidiTrackBuilder::keySignature(uint32_t delta, int fifths) {
  return raw(delta, {0xFF, 0x59, 2, uint8_t(int8_t(fifths)), 0});
}

MidiTrackBuilder& MidiTrackBuilder::name(uint32_t delta, const std::string& text) {
  std::vector<uint8_t> b{0xFF, 0x03};
  // Meta lengths below 128 fit one byte; longer names are not needed here.
  b.push_back(uint8_t(std::min<size_t>(text.size(), 127)));
  b.insert(b.end(), text.begin(), text.begin() + std::min<size_t>(text.size(), 127));
  return raw(delta, b);
}

MidiTrackBuilder& MidiTrackBuilder::endOfTrack(uint32_t delta) { return raw(delta, {0xFF, 0x2F, 0}); }

Bytes midiFile(int division, const std::vector<MidiTrackBuilder>& tracks, int format) {
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  auto u16 = [&](int v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  };
  u16(format);
  u16(static_cast<int>(tracks.size()));
  u16(division);
  for (const auto& t : tracks) {
    const Bytes& b = t.bytes();
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The chunk length counts only the event bytes, not the eight bytes of tag and length.
    uint32_t n = static_cast<uint32_t>(b.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// trackCount must be at least 1, because the first track is always written and the note count is
// divided by it.
Bytes generatedMidi(int notes, int trackCount, int division) {
  std::vector<MidiTrackBuilder> tracks(trackCount);
  tracks[0].name(0, "Generated piece").tempo(0, 500000).timeSignature(0, 4, 2);
  int perTrack = notes / trackCount;
  for (int t = 0; t < trackCount; ++t) {
    MidiTrackBuilder& tr = tracks[t];
    if (t > 0) tr.name(0, "Part " + std::to_string(t));
    int channel = t % 16 == 9 ? 10 : t % 16;
    // The remainder goes to the first tracks: 10 notes over 3 tracks give 4, 3 and 3.
    int count = perTrack + (t < notes % trackCount ? 1 : 0);
    int base = 40 + (t * 7) % 40;
    uint32_t pending = 0;
    for (int i = 0; i < count;) {
      // Every fourth onset is a three-note chord, the rest single notes of a run.
      int size = (i / 3) % 4 == 0 ? std::min(3, count - i) : 1;
      // base is at most 79, the run adds up to 23 and a chord up to 8, so pitches stay at or below
      // 110.
      int root = base + (i * 5) % 24;
      for (int k = 0; k < size; ++k) tr.noteOn(k == 0 ? pending : 0, channel, root + 4 * k);
      uint32_t len = static_cast<uint32_t>(division / 2);
      // Only the first note-off carries the length; the others have delta 0, so a chord ends
      // together.
      for (int k = 0; k < size; ++k) tr.noteOff(k == 0 ? len : 0, channel, root + 4 * k);
      pending = 0;
      i += size;
    }
    tr.endOfTrack();
  }
  return midiFile(division, tracks);
}

}  // namespace velmora::testing
