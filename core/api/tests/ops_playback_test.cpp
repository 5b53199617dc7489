// The playback timeline as the window asks for it: one press per event of the
// project's player document, in seconds.
#include <gtest/gtest.h>

#include "core/api/engine.h"
#include "core/testing/midi_builder.h"

namespace velmora::api {
namespace {

using velmora::testing::MidiTrackBuilder;
using velmora::testing::midiFile;

Bytes melodyAndBass() {
  MidiTrackBuilder melody, bass;
  melody.tempo(0, 500000);
  for (int p : {72, 74, 76, 77}) melody.noteOn(0, 0, p).noteOff(480, 0, p);
  for (int p : {48, 43}) bass.noteOn(0, 1, p).noteOff(960, 1, p);
  return midiFile(480, {melody.endOfTrack(), bass.endOfTrack()});
}

TEST(PlaybackOps, TimelineFollowsThePlayerDocument) {
  Engine engine;
  Bytes midi = melodyAndBass();
  auto imported = engine.run("importScore", {{"name", "two.mid"}}, midi);
  ASSERT_TRUE(imported.ok());
  int h = imported->json["project"].get<int>();
  auto player = engine.run("buildPlayerDocument", {{"project", h}});
  Reply reply = engine.call("buildTimeline", Json{{"project", h}}.dump());
  ASSERT_TRUE(player.ok() && reply.ok) << reply.json;
  Json timeline = Json::parse(reply.json);
  const Json& events = player->json["score"]["events"];
  const Json& presses = timeline["presses"];
  ASSERT_EQ(presses.size(), events.size());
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
    EXPECT_DOUBLE_EQ(p["end"].get<double>(), (e["tick"].get<double>() + e["dur"].get<double>()) / 1920);
    EXPECT_FALSE(p["reeds"].empty());
  }
  EXPECT_DOUBLE_EQ(timeline["duration"].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(timeline["maxPress"].get<double>(), 1.0);
  EXPECT_FALSE(timeline["curve"].empty());
}

TEST(PlaybackOps, UnknownProjectIsABadRequest) {
  Engine engine;
  auto r = engine.run("buildTimeline", {{"project", 42}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().code, "bad-args");
}

// The presses of a timeline answered with `since`, put together with those of
// the earlier timeline as the page does.
Json splicedPresses(const Json& before, const Json& reply) {
  const Json& c = reply["pressChanges"];
  size_t head = c["head"], tail = c["tail"];
  int shift = c["idShift"];
  Json out = Json::array();
  for (size_t i = 0; i < head; ++i) out.push_back(before[i]);
  for (const auto& p : reply["presses"]) out.push_back(p);
  for (size_t i = before.size() - tail; i < before.size(); ++i) {
    Json p = before[i];
    p["id"] = p["id"].get<int>() + shift;
    out.push_back(p);
  }
  return out;
}

Json timelineOf(Engine& engine, Json args) {
  Reply reply = engine.call("buildTimeline", args.dump());
  EXPECT_TRUE(reply.ok) << reply.json;
  return Json::parse(reply.json);
}

TEST(PlaybackOps, AfterAnEditOnlyTheChangedPressesCross) {
  Engine engine;
  Bytes midi = melodyAndBass();
  auto imported = engine.run("importScore", {{"name", "two.mid"}}, midi);
  ASSERT_TRUE(imported.ok());
  int h = imported->json["project"].get<int>();
  Json before = timelineOf(engine, {{"project", h}});
  Json notes = engine.run("projectView", {{"project", h}})->json["document"]["notes"];
  int melodyNote = 0, firstNote = notes[0]["id"];
  for (const auto& n : notes)
    if (n["pitch"] == 74) melodyNote = n["id"];
  ASSERT_NE(melodyNote, 0);

  struct Case {
    const char* name;
    const char* op;
    Json args;
    bool shorter;  // fewer presses cross than there are
  } cases[] = {
      {"a note moved up", "moveNotes", {{"notes", {melodyNote}}, {"tickDelta", 0}, {"pitchDelta", 1}}, true},
      {"a note removed", "deleteNotes", {{"notes", {melodyNote}}}, true},
      {"a note added", "addNote", {{"tick", 240}, {"pitch", 79}, {"hand", "R"}, {"length", 240}}, true},
      {"the first note moved later", "moveNotes", {{"notes", {firstNote}}, {"tickDelta", 1920}, {"pitchDelta", 0}}, false},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["project"] = h;
    auto edited = engine.run(c.op, args);
    ASSERT_TRUE(edited.ok()) << c.name << ": " << edited.failure().message;
    int e = edited->json["project"].get<int>();
    Json whole = timelineOf(engine, {{"project", e}});
    Json changes = timelineOf(engine, {{"project", e}, {"since", h}});
    ASSERT_TRUE(changes.contains("pressChanges")) << c.name;
    EXPECT_EQ(changes["pressChanges"]["since"], h);
    EXPECT_EQ(splicedPresses(before["presses"], changes), whole["presses"]) << c.name;
    if (c.shorter) EXPECT_LT(changes["presses"].size(), whole["presses"].size()) << c.name;
    for (const char* key : {"curve", "modes", "duration", "maxPress"}) EXPECT_EQ(changes[key], whole[key]) << c.name << " " << key;
    engine.release(e);
  }
}

TEST(PlaybackOps, WithoutTheEarlierTimelineEverythingCrosses) {
  Engine engine;
  Bytes midi = melodyAndBass();
  int a = engine.run("importScore", {{"name", "two.mid"}}, midi)->json["project"].get<int>();
  int b = engine.run("importScore", {{"name", "two.mid"}}, midi)->json["project"].get<int>();
  // The timeline of `b` was never built; `a` is released after its own.
  Json fresh = timelineOf(engine, {{"project", a}, {"since", b}});
  EXPECT_FALSE(fresh.contains("pressChanges"));
  EXPECT_EQ(fresh["presses"].size(), 6u);
  engine.release(a);
  Json gone = timelineOf(engine, {{"project", b}, {"since", a}});
  EXPECT_FALSE(gone.contains("pressChanges"));
  EXPECT_EQ(gone["presses"].size(), 6u);
  auto wrong = engine.run("buildTimeline", {{"project", b}, {"since", "a"}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.failure().code, "bad-args");
}

}  // namespace
}  // namespace velmora::api
