/*
 * Checks the MIDI reader on small files built in memory, from raw events through to the converted
 * score. Most cases chain events on a track builder, wrap the tracks into a file and compare the
 * result with ticks worked out by hand. The error cases instead patch or cut the bytes of a good
 * file, so they depend on the fixed layout of the header and the first chunk.
 */
#include "core/import/midi/midi_reader.h"

#include <gtest/gtest.h>

#include "core/testing/midi_builder.h"

namespace velmora {
namespace {

using testing::midiFile;
using testing::MidiTrackBuilder;

// For files expected to be readable. On failure it records the message and returns an empty score,
// so the calling test goes on to its own checks instead of reading a missing result.
RawMidiScore read(const Bytes& b) {
  auto r = readMidi(b);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.failure().message);
  return r.ok() ? *r : RawMidiScore{};
}

TEST(MidiReader, TempoMetreAndKeyEvents) {
  MidiTrackBuilder t;
  // The 3 in the time signature is an exponent, 2 to the power 3, hence the 8 expected below.
  // Tempos are in microseconds a quarter: 600000 gives 100 beats a minute.
  t.tempo(0, 500000).timeSignature(0, 6, 3).keySignature(0, -3).tempo(480, 600000).endOfTrack();
  auto s = read(midiFile(480, {t}));
  ASSERT_EQ(s.timeBase.tempo.size(), 2u);
  EXPECT_DOUBLE_EQ(s.timeBase.tempo[0].bpm, 120);
  EXPECT_DOUBLE_EQ(s.timeBase.tempo[1].bpm, 100);
  EXPECT_EQ(s.timeBase.metres, (std::vector<TimeSignature>{{0, 6, 8}}));
  EXPECT_EQ(s.timeBase.keys, (std::vector<KeySignature>{{0, -3}}));
}

TEST(MidiReader, NotesPairFirstInFirstOutAndVelocityZeroEndsANote) {
  MidiTrackBuilder t;
  // The first argument is a delta, so pitch 60 starts at 0 and 100 and ends at 200 and 300, the
  // second end being a note-on with velocity 0. Pitch 64 starts and ends at 300.
  t.noteOn(0, 0, 60).noteOn(100, 0, 60).noteOff(100, 0, 60).noteOn(100, 0, 60, 0).noteOn(0, 0, 64).noteOff(0, 0, 64).endOfTrack();
  auto s = read(midiFile(480, {t}));
  ASSERT_EQ(s.notes.size(), 3u);
  EXPECT_EQ(s.notes[0].tick, 0);
  EXPECT_EQ(s.notes[0].dur, 200) << "the first off ends the first note";
  EXPECT_EQ(s.notes[1].tick, 100);
  EXPECT_EQ(s.notes[1].dur, 200);
  EXPECT_EQ(s.notes[2].pitch, 64);
  EXPECT_EQ(s.notes[2].dur, 1) << "a note ended at its own start lasts one tick";
}

TEST(MidiReader, UnendedNotesLastToTheTracksLastEvent) {
  MidiTrackBuilder t;
  // The end-of-track event carries the delta of 960, so the open note reaches tick 960 although no
  // note event stands there.
  t.noteOn(0, 0, 60).endOfTrack(960);
  auto s = read(midiFile(480, {t}));
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0].dur, 960);
}

TEST(MidiReader, PercussionAndConductorTracksGiveNoSource) {
  MidiTrackBuilder conductor, drums, piano;
  conductor.name(0, "Conductor").tempo(0, 500000).endOfTrack();
  drums.name(0, "Drums").noteOn(0, 9, 36).noteOff(240, 9, 36).endOfTrack();
  piano.name(0, "Piano").noteOn(0, 0, 60).noteOff(240, 0, 60).endOfTrack();
  auto raw = read(midiFile(480, {conductor, drums, piano}));
  EXPECT_EQ(raw.title, "Conductor");
  auto s = midiToImported(raw);
  ASSERT_EQ(s.sources.size(), 1u);
  // The index counts the conductor and drum tracks, which take 0 and 1, although neither yields a
  // source.
  EXPECT_EQ(s.sources[0].key, "track:2");
  EXPECT_EQ(s.sources[0].name, "Piano");
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(*s.notes[0].source.track, 2);
}

TEST(MidiReader, RunningStatusSurvivesMetaAndSysexAndShortMessages) {
  MidiTrackBuilder t;
  // The raw pairs starting with 62 and 64 have no status byte. The first two must run under the
  // note-on across the tempo and the system exclusive; the last two run under the 0x80 sent at
  // tick 240. Reading a second data byte for 0xC0 or 0xD0 would shift everything after it.
  t.noteOn(0, 0, 60)
      .tempo(0, 500000)
      .raw(0, {62, 90})               // note on under the running status
      .raw(0, {0xF0, 2, 0x7E, 0xF7})  // system exclusive
      .raw(0, {64, 90})
      .raw(0, {0xC0, 5})              // program change: one data byte
      .raw(0, {0xD0, 7})              // channel pressure: one data byte
      .raw(240, {0x80, 60, 0})
      .raw(0, {62, 0})
      .raw(0, {64, 0})
      .endOfTrack();
  auto s = read(midiFile(480, {t}));
  ASSERT_EQ(s.notes.size(), 3u);
  for (const auto& n : s.notes) EXPECT_EQ(n.dur, 240);
}

TEST(MidiReader, ConvertsToNineSixtyAndDropsAllCKeys) {
  MidiTrackBuilder t;
  t.keySignature(0, 0).noteOn(240, 0, 60).noteOff(240, 0, 60).endOfTrack();
  auto s = midiToImported(read(midiFile(480, {t})));
  ASSERT_EQ(s.notes.size(), 1u);
  // 240 file ticks at 480 a quarter are half a quarter, which is 480 at 960.
  EXPECT_EQ(s.notes[0].tick, 480);
  EXPECT_EQ(s.notes[0].dur, 480);
  EXPECT_TRUE(s.timeBase.keyList().empty());
  EXPECT_EQ(s.timeBase.ppq, 960);
}

TEST(MidiReader, NotesThatMeetWhenConvertedStayInPitchOrder) {
  struct Case {
    int division;
    std::vector<uint32_t> deltas;  // before each note-on
    std::vector<int> pitches;
  };
  // Pitches mostly fall as ticks rise, so notes rounded to one tick arrive in the wrong order
  // unless sorted again. At 19200 the factor is 0.05: ticks 9, 10, 11 and 12 become 0, 1, 1 and 1,
  // so pitch 90 stays first and the others must come out as 60, 70, 80.
  const Case cases[] = {
      {1920, {1, 1}, {70, 60}},             // file ticks 1 and 2 both become tick 1
      {3840, {1, 1, 1}, {72, 64, 60}},      // ticks 1, 2, 3 all become tick 1
      {960, {1, 0, 1}, {70, 60, 50}},       // nothing meets: order as read
      {19200, {9, 1, 1, 1}, {90, 80, 70, 60}},
  };
  for (const auto& c : cases) {
    MidiTrackBuilder t;
    for (size_t i = 0; i < c.pitches.size(); ++i) t.noteOn(c.deltas[i], 0, c.pitches[i]);
    for (int p : c.pitches) t.noteOff(c.division, 0, p);
    auto s = midiToImported(read(midiFile(c.division, {t.endOfTrack()})));
    ASSERT_EQ(s.notes.size(), c.pitches.size()) << c.division;
    for (size_t i = 1; i < s.notes.size(); ++i) {
      const auto &a = s.notes[i - 1], &b = s.notes[i];
      EXPECT_TRUE(a.tick < b.tick || (a.tick == b.tick && a.pitch <= b.pitch))
          << c.division << ": note " << i << " at " << b.tick << " pitch " << b.pitch;
    }
  }
}

TEST(MidiReader, ForeignChunksUseATrackIndex) {
  MidiTrackBuilder t;
  t.noteOn(0, 0, 60).noteOff(10, 0, 60).endOfTrack();
  Bytes file = midiFile(480, {t});
  // Put an unknown chunk in front of the track and count it in the header.
  Bytes foreign{'X', 'F', 'I', 'H', 0, 0, 0, 2, 1, 2};
  // The header takes the first 14 bytes, so this lands just before the track chunk.
  file.insert(file.begin() + 14, foreign.begin(), foreign.end());
  // Low byte of the header's track count; left at 1, the reader would stop after the foreign
  // chunk.
  file[11] = 2;
  auto s = read(file);
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0].track, 1);
}

TEST(MidiReader, BadInputGivesCodedErrors) {
  MidiTrackBuilder t;
  t.noteOn(0, 0, 60).noteOff(10, 0, 60).endOfTrack();
  Bytes good = midiFile(480, {t});
  // The track's stated length stays as it was, so the reader runs out of bytes before reaching the
  // chunk's end.
  Bytes truncated(good.begin(), good.end() - 3);
  Bytes smpte = good;
  // High byte of the division; 0xE7 has the top bit set, which marks SMPTE time.
  smpte[12] = 0xE7;
  Bytes zeroDivision = good;
  zeroDivision[12] = zeroDivision[13] = 0;
  Bytes headerOnly(good.begin(), good.begin() + 14);
  Bytes bogusLength = good;
  // Highest byte of the track's length, which follows its four-letter id at 14 to 17.
  bogusLength[18] = 0x7F;  // the track claims far more bytes than there are
  struct Case {
    const char* name;
    Bytes bytes;
    const char* code;
  } cases[] = {
      {"empty", {}, "not-midi"},
      {"garbage", Bytes(100, 0xAB), "not-midi"},
      {"short", Bytes{'M', 'T', 'h', 'd'}, "not-midi"},
      {"truncated", truncated, "truncated"},
      {"smpte", smpte, "smpte"},
      {"zero division", zeroDivision, "not-midi"},
      {"claimed length", bogusLength, "truncated"},
  };
  for (const auto& c : cases) {
    auto r = readMidi(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.failure().code, c.code) << c.name;
  }
  // Kept out of the table because it must succeed: the header announces a track, but the file ends
  // before any chunk.
  auto empty = readMidi(headerOnly);
  ASSERT_TRUE(empty.ok()) << "a header with no track chunks is an empty score";
  EXPECT_TRUE(empty->notes.empty());
}

TEST(MidiReader, ZeroTempoAndEmptyTracksAreHarmless) {
  // emptyTrack has no events, not even an end-of-track, and must still be listed among the tracks.
  MidiTrackBuilder zero, emptyTrack;
  zero.tempo(0, 0).noteOn(0, 0, 60).noteOff(10, 0, 60).endOfTrack();
  auto s = read(midiFile(480, {zero, emptyTrack}));
  EXPECT_TRUE(s.timeBase.tempo.empty()) << "a tempo of 0 microseconds is skipped";
  EXPECT_EQ(s.tracks.size(), 2u);
}

TEST(MidiReader, NeverReadsPastTheEnd) {
  Bytes file = testing::generatedMidi(200, 3);
  // Steps of 7 bytes put the cut at varied places in headers and events. The cuts at 0 and 7 fall
  // short of the 14 bytes a header needs.
  for (size_t cut = 0; cut < file.size(); cut += 7) {
    Bytes part(file.begin(), file.begin() + cut);
    auto r = readMidi(part);  // must not crash; either an error or a shorter score
    if (r.ok()) EXPECT_LE(r->notes.size(), 200u);
  }
}

}  // namespace
}  // namespace velmora
