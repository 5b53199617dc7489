// The playback timeline as the window asks for it: one press per event of the
// project's player document, in seconds.
#include <gtest/gtest.h>

#include "core/api/engine.h"
#include "core/testing/midi_builder.h"

namespace velmora::api {
namespace {

using velmora::testing::MidiTrackBuilder;
using velmora::testing::midiFile;

// Builds a two-track file: four quarters on channel 0 over two halves on channel 1. Times are
// deltas, so both tracks last 4 * 480 = 2 * 960 = 1920 ticks, and at 500000 microseconds a quarter
// that is two seconds.
Bytes melodyAndBass() {
  MidiTrackBuilder melody, bass;
  melody.tempo(0, 500000);
  for (int p : {72, 74, 76, 77}) melody.noteOn(0, 0, p).noteOff(480, 0, p);
  for (int p : {48, 43}) bass.noteOn(0, 1, p).noteOff(960, 1, p);
  return midiFile(480, {melody.endOfTrack(), bass.endOfTrack()});
}

// Asks for both documents from the same handle and pairs them by index, so the timeline must keep
// the order of the player's events as well as their contents.
TEST(PlaybackOps, TimelineFollowsThePlayerDocument) {
  Engine engine;
  Bytes midi = melodyAndBass();
  auto imported = engine.run("importScore", {{"name", "two.mid"}}, midi);
  ASSERT_TRUE(imported.ok());
  int h = imported->json["project"].get<int>();
  auto player = engine.run("buildPlayerDocument", {{"project", h}});
  auto timeline = engine.run("buildTimeline", {{"project", h}});
  ASSERT_TRUE(player.ok() && timeline.ok());
  const Json& events = player->json["score"]["events"];
  const Json& presses = timeline->json["presses"];
  ASSERT_EQ(presses.size(), events.size());
  // Four melody notes and two bass notes; notes that start together in different hands stay
  // separate presses.
  ASSERT_EQ(presses.size(), 6u);
  for (size_t i = 0; i < presses.size(); ++i) {
    const Json& e = events[i];
    const Json& p = presses[i];
    EXPECT_EQ(p["id"], e["id"]);
    EXPECT_EQ(p["hand"], e["hand"]);
    EXPECT_EQ(p["button"], e["button"]);
    EXPECT_EQ(p["pitches"], e["pitches"]);
    EXPECT_EQ(p["finger"], e["finger"]);
    // 120 bpm at 960 ppq: 1920 ticks a second.
    EXPECT_DOUBLE_EQ(p["start"].get<double>(), e["tick"].get<double>() / 1920);
    // The first bass note has 1920 project ticks, so it ends at (0 + 1920) / 1920 = 1 second.
    EXPECT_DOUBLE_EQ(p["end"].get<double>(), (e["tick"].get<double>() + e["dur"].get<double>()) / 1920);
    EXPECT_FALSE(p["reeds"].empty());
  }
  EXPECT_DOUBLE_EQ(timeline->json["duration"].get<double>(), 2.0);
  // The longest press is a bass half note, 1920 / 1920 = 1 second.
  EXPECT_DOUBLE_EQ(timeline->json["maxPress"].get<double>(), 1.0);
  EXPECT_FALSE(timeline->json["curve"].empty());
}

// A new engine holds no projects, so the handle 42 cannot exist.
TEST(PlaybackOps, UnknownProjectIsABadRequest) {
  Engine engine;
  auto r = engine.run("buildTimeline", {{"project", 42}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().code, "bad-args");
}

}  // namespace
}  // namespace velmora::api
