// The arrangement written as a MIDI file: read back through the MIDI reader
// it gives the notes playback sounds, and its controllers and bends say how
// loud and how tuned they are.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "core/import/midi/midi_reader.h"
#include "core/model/instrument/catalogue.h"
#include "core/playback/arrangement_midi.h"

namespace velmora {
namespace {

// The button is only a distinct label such as "R-b1": buildTimeline copies the pitches from the
// event and takes the reeds from the register, so no button of the layout is needed here.
PlayerEvent event(int id, const char* hand, Tick tick, Tick dur, std::vector<int> pitches, std::vector<std::string> articulations = {}) {
  PlayerEvent e;
  e.id = id;
  e.hand = hand;
  e.tick = tick;
  e.dur = dur;
  e.button = std::string(hand) + "-b" + std::to_string(id);
  e.pitches = std::move(pitches);
  e.articulations = std::move(articulations);
  return e;
}

// Fixed frame for these tests: 120 bpm falling to 90 at tick 1920, 3/4 time and two flats. The
// length grows to the furthest event end and keeps its default when there are no events. The loop
// reads d.score.events because the parameter has been moved from by then.
PlayerDocument document(std::vector<PlayerEvent> events) {
  PlayerDocument d;
  d.instrument = catalogueInstrument("button-accordion-b");
  d.manifest.meta.title = {{"en", "Waltz"}};
  d.score.timeBase.tempo = {{0, 120}, {1920, 90}};
  d.score.timeBase.metres = {{0, 3, 4}};
  d.score.timeBase.keys = std::vector<KeySignature>{{0, -2}};
  d.score.events = std::move(events);
  for (const auto& e : d.score.events) d.manifest.lengthTicks = std::max(d.manifest.lengthTicks, e.tick + e.dur);
  return d;
}

// Writes the document and reads the bytes back. A failed read is reported without stopping the
// test, and the empty score returned then lets the caller's own checks run without touching a
// missing value.
RawMidiScore readBack(const PlayerDocument& d) {
  Bytes bytes = writeArrangementMidi(d, buildTimeline(d));
  auto raw = readMidi(bytes);
  EXPECT_TRUE(raw.ok()) << (raw.ok() ? "" : raw.failure().message);
  return raw.ok() ? *raw : RawMidiScore{};
}

using NoteKey = std::tuple<int, int, int, int64_t, int64_t>;  // track, channel, pitch, tick, dur
// Sorted, so that tests compare which notes exist and not the order in which the reader lists
// them. Duplicates stay in the list and would show up as a mismatch.
std::vector<NoteKey> keys(const RawMidiScore& raw) {
  std::vector<NoteKey> out;
  for (const auto& n : raw.notes) out.emplace_back(n.track, n.channel, n.pitch, n.tick, n.dur);
  std::sort(out.begin(), out.end());
  return out;
}

// The channel events of one track chunk: (tick, status, data1, data2).
using ChannelEvent = std::tuple<int64_t, int, int, int>;
// Walks the raw bytes, because bends, velocities and controllers have to be checked as written.
// The start at 14 skips the header chunk (4 bytes of name, 4 of size, 6 of data), and each track
// passed over takes 8 bytes plus its size. trackIndex 0 is the conductor, and the index must name
// a track in the file.
std::vector<ChannelEvent> channelEvents(const Bytes& file, int trackIndex) {
  size_t at = 14;
  for (int t = 0;; ++t) {
    uint32_t size = (file[at + 4] << 24) | (file[at + 5] << 16) | (file[at + 6] << 8) | file[at + 7];
    if (t < trackIndex) {
      at += 8 + size;
      continue;
    }
    std::vector<ChannelEvent> out;
    size_t i = at + 8, end = at + 8 + size;
    int64_t tick = 0;
    while (i < end) {
      // Delta times hold 7 bits a byte, and a set high bit means that another byte follows: 0x87
      // 0x40 is 7 × 128 + 64 = 960 ticks.
      int64_t delta = 0;
      while (file[i] & 0x80) delta = (delta << 7) | (file[i++] & 0x7F);
      delta = (delta << 7) | file[i++];
      tick += delta;
      // A status byte is read for each event, so the walk relies on the writer repeating it and
      // not using running status.
      int status = file[i++];
      if (status == 0xFF) {
        ++i;  // type
        // The length is taken as a single byte, which holds for meta events with less than 128
        // bytes of data.
        size_t length = file[i++];
        i += length;
        continue;
      }
      int a = file[i++];
      // A program change has one data byte. Reading a second would swallow the next delta time and
      // put the rest of the walk out of step, so 0 stands in its place.
      int b = (status & 0xF0) == 0xC0 ? 0 : file[i++];
      out.emplace_back(tick, status, a, b);
    }
    return out;
  }
}

TEST(ArrangementMidi, EveryReedIsANoteOfItsOwnOnTheHandsTrack) {
  PlayerDocument d = document({event(1, "R", 0, 960, {72}), event(2, "L", 0, 1920, {35, 47}), event(3, "R", 960, 960, {74}, {"staccato"})});
  d.score.registers.right = {{0, "master"}};  // -12, 0, 0 (+2 cents), +12
  RawMidiScore raw = readBack(d);
  ASSERT_EQ(raw.timeBase.ppq, 960);
  ASSERT_EQ(raw.tracks.size(), 3u);
  EXPECT_EQ(raw.tracks[1].name, "Right hand");
  EXPECT_EQ(raw.tracks[2].name, "Left hand");
  std::vector<NoteKey> expected = {
      {1, 0, 60, 0, 960}, {1, 0, 72, 0, 960}, {1, 0, 84, 0, 960}, {1, 2, 72, 0, 960},  // press 1, the tuned reed on channel 2
      {1, 0, 62, 960, 480}, {1, 0, 74, 960, 480}, {1, 0, 86, 960, 480}, {1, 2, 74, 960, 480},  // staccato: half
      {2, 1, 35, 0, 1920}, {2, 1, 47, 0, 1920},  // the left hand's first register: one reed
  };
  // Sorted like the result of keys(), since the list above is grouped by press.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys(raw), expected);
}

// MIDI stores a tempo as whole microseconds per quarter note, so 90 bpm becomes 666667 and reads
// back a little off; hence the tolerance. The note crosses the change at tick 1920, lasting 1 s
// before it and 4/3 s after, yet must come back as 3840 ticks.
TEST(ArrangementMidi, TempoMetreKeyAndTitle) {
  RawMidiScore raw = readBack(document({event(1, "R", 0, 3840, {60})}));
  EXPECT_EQ(raw.title, "Waltz");
  ASSERT_EQ(raw.timeBase.tempo.size(), 2u);
  EXPECT_EQ(raw.timeBase.tempo[1].tick, 1920);
  EXPECT_NEAR(raw.timeBase.tempo[1].bpm, 90, 1e-3);
  ASSERT_EQ(raw.timeBase.metres.size(), 1u);
  EXPECT_EQ(raw.timeBase.metres[0], (TimeSignature{0, 3, 4}));
  ASSERT_EQ(raw.timeBase.keyList().size(), 1u);
  EXPECT_EQ(raw.timeBase.keyList()[0].fifths, -2);
  // The note keeps its ticks across the tempo change.
  ASSERT_EQ(raw.notes.size(), 1u);
  EXPECT_EQ(raw.notes[0].dur, 3840);
}

TEST(ArrangementMidi, AccentsLouderReedsSofterTunedReedsBent) {
  PlayerDocument d = document({event(1, "R", 0, 960, {72}), event(2, "R", 960, 960, {72}, {"accent"}), event(3, "R", 1920, 960, {72})});
  d.score.registers.right = {{0, "clarinet"}, {1920, "celeste"}};  // one reed, then 0 and 0 (+2 cents)
  Bytes file = writeArrangementMidi(d, buildTimeline(d));
  std::map<int64_t, std::vector<int>> velocities;
  std::vector<ChannelEvent> bends;
  for (const auto& [tick, status, a, b] : channelEvents(file, 1)) {
    // The first note ends at tick 960, where the second starts. A note-off written as a note-on of
    // velocity 0 would therefore land in velocities[960] and fail the check below.
    if ((status & 0xF0) == 0x90) velocities[tick].push_back(b);
    if ((status & 0xF0) == 0xE0) bends.emplace_back(tick, status, a, b);
  }
  EXPECT_EQ(velocities[0], std::vector<int>{100});
  EXPECT_EQ(velocities[960], std::vector<int>{118});  // 100 × √1.4
  EXPECT_EQ(velocities[1920], (std::vector<int>{84, 84}));  // 100 × (1/√2)^½ each
  // +2 cents on a ±2 semitone bend: 8192 + 82.
  ASSERT_EQ(bends.size(), 1u);
  // The bend range of 200 cents spans 8192 steps, so 2 cents are 81.92, rounded to 82. The value
  // is sent low 7 bits first: 82, then 64. Status 0xE2 is a bend on channel 2.
  EXPECT_EQ(bends[0], (ChannelEvent{1920, 0xE2, (8192 + 82) & 0x7F, (8192 + 82) >> 7}));
}

TEST(ArrangementMidi, TheVolumeCurveIsExpression) {
  PlayerDocument d = document({event(1, "R", 0, 3840, {60})});
  d.score.timeBase.tempo = {{0, 120}};
  // A point's shape describes the way to that point: the last one is linear, so the level climbs
  // from 0.5 at tick 1920 to 1.0 at 3840. 0.5 × 127 is 63.5, written as 64.
  d.score.expression = {{0, 0.5, CurveShape::Step}, {960, 1.0, CurveShape::Step}, {1920, 0.5, CurveShape::Step}, {3840, 1.0, CurveShape::Linear}};
  Bytes file = writeArrangementMidi(d, buildTimeline(d));
  std::vector<std::pair<int64_t, int>> cc;
  for (const auto& [tick, status, a, b] : channelEvents(file, 1))
    if ((status & 0xF0) == 0xB0 && a == 11) cc.emplace_back(tick, b);
  // The rise has room for 16 steps of 120 ticks, each adding about 4 to the controller, so
  // neighbouring values differ even after rounding.
  ASSERT_GE(cc.size(), 10u);
  EXPECT_EQ(cc[0], (std::pair<int64_t, int>{0, 64}));
  EXPECT_EQ(cc[1], (std::pair<int64_t, int>{960, 127}));
  EXPECT_EQ(cc[2], (std::pair<int64_t, int>{1920, 64}));
  // The linear rise: every 120 ticks, growing, reaching 127 at tick 3840.
  for (size_t i = 3; i < cc.size(); ++i) {
    EXPECT_GT(cc[i].second, cc[i - 1].second);
    EXPECT_EQ((cc[i].first - 1920) % 120, 0);
  }
  EXPECT_EQ(cc.back(), (std::pair<int64_t, int>{3840, 127}));
  // Without points the default level holds: 0.67 × 127.
  PlayerDocument flat = document({event(1, "R", 0, 960, {60})});
  for (const auto& [tick, status, a, b] : channelEvents(writeArrangementMidi(flat, buildTimeline(flat)), 1))
    if ((status & 0xF0) == 0xB0) EXPECT_EQ(b, 85);
}

// A MIDI note-off names just a channel and a pitch, so two overlapping notes of one pitch could
// not be told apart. The first 72 is cut at tick 960 where the next begins, and of the two
// starting there one note remains, with the longer duration of 960.
TEST(ArrangementMidi, OnePitchNeverOverlapsItselfOnAChannel) {
  // Two buttons of the right hand sound 72 over each other, and a third at the same moment as the second.
  PlayerDocument d = document({event(1, "R", 0, 1920, {72}), event(2, "R", 960, 960, {72}), event(3, "R", 960, 480, {72, 76})});
  RawMidiScore raw = readBack(d);
  std::vector<NoteKey> expected = {{1, 0, 72, 0, 960}, {1, 0, 72, 960, 960}, {1, 0, 76, 960, 480}};
  EXPECT_EQ(keys(raw), expected);
}

// A hand without notes gets no track, so with no events at all one track remains.
TEST(ArrangementMidi, AnEmptyArrangementIsAConductorTrackAlone) {
  PlayerDocument d = document({});
  RawMidiScore raw = readBack(d);
  EXPECT_EQ(raw.tracks.size(), 1u);
  EXPECT_TRUE(raw.notes.empty());
}

}  // namespace
}  // namespace velmora
