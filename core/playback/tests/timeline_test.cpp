// The playback timeline: ticks to seconds, articulations, the register and
// left-hand mode in force, the curve, the length of the piece.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/model/files/player_file.h"
#include "core/model/instrument/catalogue.h"
#include "core/playback/timeline.h"
#include "core/base/json.h"

namespace velmora {
namespace {

// The pitch is 60 whatever the button, since buildTimeline copies pitches from the event; what the
// button affects there is whether a left finger is hidden.
PlayerEvent event(int id, const char* hand, Tick tick, Tick dur, const ButtonId& button,
                  std::vector<std::string> articulations = {}, std::optional<int> finger = std::nullopt) {
  PlayerEvent e;
  e.id = id;
  e.hand = hand;
  e.tick = tick;
  e.dur = dur;
  e.button = button;
  e.pitches = {60};
  e.finger = finger;
  e.articulations = std::move(articulations);
  return e;
}

// A document on the B-system button accordion at 120 bpm and 960 ppq.
PlayerDocument document(std::vector<PlayerEvent> events, Tick lengthTicks = 0) {
  PlayerDocument d;
  d.instrument = catalogueInstrument("button-accordion-b");
  d.score.timeBase.tempo = {{0, 120}};
  d.score.timeBase.metres = {{0, 4, 4}};
  d.score.events = std::move(events);
  // Given apart from the events, so that a test can make the stated length longer or shorter than
  // the last press. At 0 the duration comes from the presses alone.
  d.manifest.lengthTicks = lengthTicks;
  return d;
}

std::vector<int> offsets(const Press& p) {
  std::vector<int> out;
  for (const auto& r : p.reeds) out.push_back(r.offset);
  return out;
}

// At 120 bpm 960 ticks last 0.5 s, so the press at tick 1920 starts at 1.0 and ends at 1.5.
// Staccato leaves 480 ticks and an end at 1.25. An accent changes the gain and not the times, and
// without one the gain is absent rather than 1.
TEST(Timeline, PressTimesFollowTheTempoAndArticulations) {
  struct Case {
    const char* name;
    std::vector<std::string> articulations;
    double end;
    std::optional<double> gain;
  } cases[] = {
      {"plain", {}, 1.5, std::nullopt},
      {"staccato halves the length", {"staccato"}, 1.25, std::nullopt},
      {"accent is louder", {"accent"}, 1.5, 1.4},
      {"both", {"accent", "staccato"}, 1.25, 1.4},
  };
  for (const auto& c : cases) {
    PlaybackTimeline t = buildTimeline(document({event(1, "R", 1920, 960, "R-r1-c0", c.articulations)}));
    ASSERT_EQ(t.presses.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(t.presses[0].start, 1.0) << c.name;
    EXPECT_DOUBLE_EQ(t.presses[0].end, c.end) << c.name;
    EXPECT_EQ(t.presses[0].gain, c.gain) << c.name;
    EXPECT_DOUBLE_EQ(t.maxPress, c.end - 1.0) << c.name;
  }
}

// Half of one tick would be 0.5, so the floor of one tick applies: 0.5 s / 960.
TEST(Timeline, StaccatoKeepsAtLeastOneTick) {
  PlaybackTimeline t = buildTimeline(document({event(1, "R", 0, 1, "R-r1-c0", {"staccato"})}));
  EXPECT_DOUBLE_EQ(t.presses[0].end, 0.5 / 960);
}

// The first 960 ticks take 0.5 s and the next 960 take 1 s, so tick 1920 falls at 1.5. Both
// presses are 960 ticks long, yet the longest press is 1.0 because it is measured in seconds.
TEST(Timeline, TempoChangesMoveLaterPresses) {
  PlayerDocument d = document({event(1, "R", 0, 960, "R-r1-c0"), event(2, "R", 1920, 960, "R-r1-c1")});
  d.score.timeBase.tempo = {{0, 120}, {960, 60}};  // the second beat on is twice as slow
  PlaybackTimeline t = buildTimeline(d);
  EXPECT_DOUBLE_EQ(t.presses[0].end, 0.5);
  EXPECT_DOUBLE_EQ(t.presses[1].start, 1.5);
  EXPECT_DOUBLE_EQ(t.presses[1].end, 2.5);
  EXPECT_DOUBLE_EQ(t.maxPress, 1.0);
}

TEST(Timeline, KeepsTheFieldsOfTheEvent) {
  // Finger and pitch differ from the helper's defaults, so a field that was not copied would be
  // noticed.
  PlayerEvent e = event(7, "R", 0, 960, "R-r1-c3", {}, 4);
  e.pitches = {50};
  PlaybackTimeline t = buildTimeline(document({e}));
  const Press& p = t.presses[0];
  EXPECT_EQ(p.id, 7);
  EXPECT_EQ(p.hand, "R");
  EXPECT_EQ(p.button, "R-r1-c3");
  EXPECT_EQ(p.finger, 4);
  EXPECT_FALSE(p.fingerHidden);
  EXPECT_EQ(p.pitches, std::vector<int>{50});
}

// Each hand follows its own list of changes, and a change counts from its very tick. An unknown id
// falls back to the hand's first register, not to the one before: press 5 has the single clarinet
// reed and not the four of master.
TEST(Timeline, ReedsOfTheRegisterInForceForEachHand) {
  PlayerDocument d = document({
      event(1, "R", 0, 480, "R-r1-c0"),       // before any change: the first register (clarinet)
      event(2, "L", 0, 480, "L-r2-c6"),       // left: the first register (full)
      event(3, "R", 960, 480, "R-r1-c0"),     // master from tick 960
      event(4, "L", 960, 480, "L-r2-c6"),     // left: deep from 960
      event(5, "R", 1920, 480, "R-r1-c0"),    // an unknown id: the first register
      event(6, "L", 1920, 480, "L-r2-c6"),    // left: still deep
  });
  d.score.registers.right = {{960, "master"}, {1920, "no-such-register"}};
  d.score.registers.left = {{960, "deep"}};
  PlaybackTimeline t = buildTimeline(d);
  std::vector<std::vector<int>> expected = {{0}, {0}, {-12, 0, 0, 12}, {-12, 0}, {0}, {-12, 0}};
  // buildTimeline keeps the order of the events, so the index pairs each press with its expected
  // reeds.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(offsets(t.presses[i]), expected[i]) << "press " << i + 1;
  // The master register's second middle reed is tuned 2 cents sharp.
  EXPECT_EQ(t.presses[2].reeds[2].detune, 2.0);
  // An untuned reed has no detune at all, which differs from a detune of 0 and leaves the key out
  // of the JSON.
  EXPECT_FALSE(t.presses[2].reeds[1].detune.has_value());
}

// Both hands have a register called "master" with different reeds: four on the right, three here.
// The id has to be looked up in the list of the hand that plays.
TEST(Timeline, ThreeReedRegisterGivesThreeReeds) {
  PlayerDocument d = document({event(1, "L", 0, 960, "L-r2-c6")});
  d.score.registers.left = {{0, "master"}};
  EXPECT_EQ(offsets(buildTimeline(d).presses[0]), (std::vector<int>{-12, 0, 12}));
}

// The same button L-r3-c6 is a major chord in "ready", where finger 2 is customary and hidden, and
// a single note in "selective", where 2 is shown. The seventh chord shows 3 because the customary
// finger for chords is 2. A missing finger is hidden in either mode.
TEST(Timeline, LeftFingersHiddenByTheCustomaryRule) {
  struct Case {
    const char* name;
    ButtonId button;
    std::optional<int> finger;
    Tick tick;  // the mode changes to free bass ("selective") at tick 960
    bool hidden;
  } cases[] = {
      {"bass with 3", "L-r2-c6", 3, 0, true},
      {"bass with 2", "L-r2-c6", 2, 0, false},
      {"counterbass with 4", "L-r1-c6", 4, 0, true},
      {"major chord with 2", "L-r3-c6", 2, 0, true},
      {"seventh with 3", "L-r5-c6", 3, 0, false},
      {"missing finger", "L-r2-c6", std::nullopt, 0, true},
      {"free bass note with 2", "L-r3-c6", 2, 960, false},
      {"free bass note without finger", "L-r3-c6", std::nullopt, 960, true},
  };
  for (const auto& c : cases) {
    PlayerDocument d = document({event(1, "L", c.tick, 480, c.button, {}, c.finger)});
    // A press at tick 960 already falls under the mode that starts there.
    d.score.leftMode = {{0, "ready"}, {960, "selective"}};
    EXPECT_EQ(buildTimeline(d).presses[0].fingerHidden, c.hidden) << c.name;
  }
  // The right hand always shows its finger.
  EXPECT_FALSE(buildTimeline(document({event(1, "R", 0, 480, "R-r1-c0", {}, std::nullopt)})).presses[0].fingerHidden);
}

// The tempo halves at tick 1920, which is 1.0 s. Tick 3840 lies two slower beats later, at 3.0,
// and tick 2880 one beat later, at 2.0. Values, shapes and mode names pass through unchanged, and
// no presses are needed for them.
TEST(Timeline, CurveAndModesInSeconds) {
  PlayerDocument d = document({});
  d.score.timeBase.tempo = {{0, 120}, {1920, 60}};
  d.score.expression = {{0, 0.5, CurveShape::Step}, {3840, 0.9, CurveShape::Linear}};
  d.score.leftMode = {{0, "ready"}, {2880, "selective"}};
  PlaybackTimeline t = buildTimeline(d);
  ASSERT_EQ(t.curve.size(), 2u);
  EXPECT_DOUBLE_EQ(t.curve[1].time, 3.0);
  EXPECT_DOUBLE_EQ(t.curve[1].value, 0.9);
  EXPECT_EQ(t.curve[1].shape, CurveShape::Linear);
  ASSERT_EQ(t.modes.size(), 2u);
  EXPECT_EQ(t.modes[1], (ModeAt{2.0, "selective"}));
}

// The staccato press ends at 0.25 s, but the stated 960 ticks keep the piece at 0.5. In the second
// case the press ends at 1.0, beyond the stated 0.5, and decides.
TEST(Timeline, DurationIsTheLongerOfLengthAndLastEnd) {
  // The manifest's length reaches past a staccato last press.
  PlaybackTimeline staccato = buildTimeline(document({event(1, "R", 0, 960, "R-r1-c0", {"staccato"})}, 960));
  EXPECT_DOUBLE_EQ(staccato.duration, 0.5);
  // A press beyond the stated length stretches the piece.
  PlaybackTimeline longer = buildTimeline(document({event(1, "R", 0, 1920, "R-r1-c0")}, 960));
  EXPECT_DOUBLE_EQ(longer.duration, 1.0);
  // Nothing at all.
  PlaybackTimeline empty = buildTimeline(document({}));
  EXPECT_EQ(empty.presses.size(), 0u);
  EXPECT_EQ(empty.duration, 0);
  EXPECT_EQ(empty.maxPress, 0);
}

// Runs the whole way from project notes through buildPlayerDocument to the timeline, where the
// other tests build the player document by hand.
TEST(Timeline, FromAProjectsPlayerDocument) {
  Project p;
  p.meta.title = {{"en", "Test"}};
  p.instrument = catalogueInstrument("button-accordion-b");
  p.timeBase.tempo = {{0, 120}};
  p.timeBase.metres = {{0, 4, 4}};
  p.expression = defaultExpression();
  auto add = [&](int id, Tick tick, int pitch, char hand, ButtonId button, uint8_t articulations = 0) {
    ProjectNote n;
    n.id = id;
    n.tick = tick;
    n.dur = 960;
    n.pitch = pitch;
    n.hand = hand;
    n.assignment = Assignment{std::move(button), 1, false};
    n.articulations = articulations;
    p.notes.push_back(makeNote(std::move(n)));
  };
  // Added out of tick order on purpose: the sorting happens in buildPlayerDocument, as
  // buildTimeline keeps the order it is given. The kAccent flag has to arrive as the "accent"
  // articulation for the gain to be set.
  add(1, 960, 41, 'R', "R-r1-c0", kAccent);
  add(2, 0, 47, 'L', "L-r2-c6");
  PlaybackTimeline t = buildTimeline(buildPlayerDocument(p).document);
  ASSERT_EQ(t.presses.size(), 2u);
  // Sorted by tick: the bass first.
  EXPECT_EQ(t.presses[0].hand, "L");
  // The note has pitch 47 alone; the document adds 35 because the button sounds both.
  EXPECT_EQ(t.presses[0].pitches, (std::vector<int>{35, 47}));
  EXPECT_EQ(t.presses[1].gain, 1.4);
  EXPECT_DOUBLE_EQ(t.duration, 1.0);
  EXPECT_FALSE(t.curve.empty());
  // The left hand has more than one mode: the document states the first.
  ASSERT_EQ(t.modes.size(), 1u);
  EXPECT_EQ(t.modes[0].mode, "ready");
}

// Pins the key order and the number format that the reader of the text gets: whole seconds come
// without a decimal point, and tick 1000 becomes 1000 / 960 × 0.5 = 0.5208333333333334. The
// celeste's second reed carries its detune and the first has no such key.
TEST(Timeline, JsonShape) {
  PlayerDocument d = document({event(1, "R", 1920, 960, "R-r1-c0", {"accent"}, 2), event(2, "L", 1920, 960, "L-r2-c6")});
  d.score.registers.right = {{0, "celeste"}};
  d.score.expression = {{0, 0.67, CurveShape::Step}, {1000, 0.1, CurveShape::Linear}};
  d.score.leftMode = {{0, "ready"}};
  std::string text = timelineToJsonText(buildTimeline(d));
  Json j = Json::parse(text);
  EXPECT_EQ(j["presses"][0].dump(),
            R"({"id":1,"hand":"R","button":"R-r1-c0","finger":2,"fingerHidden":false,"pitches":[60],)"
            R"("reeds":[{"offset":0},{"offset":0,"detune":2}],"gain":1.4,"start":1,"end":1.5})");
  // A missing finger keeps its key with null, while a missing gain drops the key.
  EXPECT_EQ(j["presses"][1]["finger"], nullptr);
  EXPECT_FALSE(j["presses"][1].contains("gain"));
  EXPECT_EQ(j["curve"].dump(), R"([{"time":0,"value":0.67,"shape":"step"},{"time":0.5208333333333334,"value":0.1,"shape":"linear"}])");
  EXPECT_EQ(j["modes"].dump(), R"([{"time":0,"mode":"ready"}])");
  EXPECT_EQ(j["duration"], 1.5);
  EXPECT_EQ(j["maxPress"], 0.5);
  // The text is what the JSON library would write.
  EXPECT_EQ(text, j.dump());
}

// The button id holds a quote, a backslash and a newline, the characters that JSON strings must
// escape. The tempo of 97.3 gives times without a short decimal form, and the comparisons are
// exact, so a writer that rounded to a fixed number of digits would fail.
TEST(Timeline, JsonTextEscapesAndReadsBackExactly) {
  PlayerDocument d = document({event(1, "R", 1, 7, "R-\"odd\"\\\n")});
  d.score.timeBase.tempo = {{0, 97.3}};
  PlaybackTimeline t = buildTimeline(d);
  Json j = Json::parse(timelineToJsonText(t));
  EXPECT_EQ(j["presses"][0]["button"], "R-\"odd\"\\\n");
  EXPECT_EQ(j["presses"][0]["start"].get<double>(), t.presses[0].start);
  EXPECT_EQ(j["presses"][0]["end"].get<double>(), t.presses[0].end);
}

// Presses numbered in order, as a player document numbers its events.
std::vector<Press> numbered(std::vector<double> starts) {
  std::vector<Press> out;
  for (double s : starts) {
    Press p;
    // Ids follow the position from 1, so inserting or removing a press shifts the ids of all
    // presses behind it, which is the case idShift exists for.
    p.id = static_cast<int>(out.size()) + 1;
    p.hand = "R";
    p.button = "R-r1-c0";
    p.pitches = {60};
    p.start = s;
    p.end = s + 0.5;
    out.push_back(p);
  }
  return out;
}

// Each splice reads head, tail, idShift. With 1.5 added, the presses at 0 and 1 form the head,
// those at 2 and 3 match from the back with ids one higher, and just the new press is left between
// them. When one list is the start of the other, the head uses up the shorter list, so the tail
// and the shift stay 0.
TEST(Timeline, PressSpliceKeepsWhatAnEditLeftAlone) {
  struct Case {
    const char* name;
    std::vector<double> before, after;
    PressSplice splice;
  } cases[] = {
      {"unchanged", {0, 1, 2, 3}, {0, 1, 2, 3}, {4, 0, 0}},
      {"one press moved", {0, 1, 2, 3}, {0, 1, 2.5, 3}, {2, 1, 0}},
      {"one press added: the tail renumbered", {0, 1, 2, 3}, {0, 1, 1.5, 2, 3}, {2, 2, 1}},
      {"one press removed", {0, 1, 2, 3}, {0, 2, 3}, {1, 2, -1}},
      {"appended", {0, 1}, {0, 1, 2}, {2, 0, 0}},
      {"the first removed", {0, 1, 2}, {1, 2}, {0, 2, -1}},
      {"everything moved", {0, 1, 2}, {0.5, 1.5, 2.5}, {0, 0, 0}},
      {"from nothing", {}, {0, 1}, {0, 0, 0}},
      {"to nothing", {0, 1}, {}, {0, 0, 0}},
      // Head and tail never overlap, also where equal presses repeat.
      {"a repeated press doubled", {1, 1}, {1, 1, 1}, {2, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<Press> before = numbered(c.before), after = numbered(c.after);
    PressSplice s = pressSplice(before, after);
    EXPECT_EQ(s, c.splice) << c.name << ": head " << s.head << " tail " << s.tail << " shift " << s.idShift;
    // Overlapping head and tail would count one press twice, and the range written between them
    // would have a negative length.
    EXPECT_LE(s.head + s.tail, std::min(before.size(), after.size())) << c.name;
  }
}

// Alters one field of the middle press at a time. Its neighbours stay equal, so a noticed change
// gives head 1 and tail 1, while a field left out of the comparison would give head 3.
TEST(Timeline, PressSpliceSeesEveryField) {
  std::vector<Press> before = numbered({0, 1, 2});
  std::vector<std::function<void(Press&)>> changes = {
      [](Press& p) { p.hand = "L"; },           [](Press& p) { p.button = "R-r2-c0"; },
      [](Press& p) { p.finger = 3; },           [](Press& p) { p.fingerHidden = true; },
      [](Press& p) { p.pitches = {61}; },       [](Press& p) { p.reeds = {Reed{12, std::nullopt}}; },
      [](Press& p) { p.reeds = {Reed{0, 2.0}}; }, [](Press& p) { p.gain = kAccentGain; },
      [](Press& p) { p.end += 0.25; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // A fresh copy each round, so that the changes do not add up.
    std::vector<Press> after = before;
    changes[i](after[1]);
    EXPECT_EQ(pressSplice(before, after), (PressSplice{1, 1, 0})) << "change " << i;
  }
}

// Halving the second press moves its end from 1.0 to 0.75 and leaves its neighbours alone, so it
// is the one press written. The 7 passes through untouched as "since", and the duration still
// covers the whole piece and not the part sent.
TEST(Timeline, JsonTextOfASplice) {
  PlaybackTimeline before = buildTimeline(document({event(1, "R", 0, 960, "R-r1-c0"), event(2, "R", 960, 960, "R-r1-c0"),
                                                    event(3, "R", 1920, 960, "R-r1-c0")}));
  PlaybackTimeline after = buildTimeline(document({event(1, "R", 0, 960, "R-r1-c0"), event(2, "R", 960, 480, "R-r1-c0"),
                                                   event(3, "R", 1920, 960, "R-r1-c0")}));
  PressSplice s = pressSplice(before.presses, after.presses);
  Json j = Json::parse(timelineToJsonText(after, s, 7));
  ASSERT_EQ(j["presses"].size(), 1u);
  EXPECT_EQ(j["presses"][0]["id"], 2);
  EXPECT_EQ(j["presses"][0]["end"], 0.75);
  EXPECT_EQ(j["pressChanges"].dump(), R"({"since":7,"head":1,"tail":1,"idShift":0})");
  EXPECT_EQ(j["duration"], 1.5);
  // Without a splice the key is absent, which tells a full list of presses from a partial one.
  EXPECT_FALSE(Json::parse(timelineToJsonText(after)).contains("pressChanges"));
}

}  // namespace
}  // namespace velmora
