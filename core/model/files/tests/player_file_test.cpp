/*
 * Exercises the path from a Project to an exported player file: notes become presses, presses
 * become a sorted score, the checker adds issues, and the result is written as a zip of JSON
 * entries. Each test starts from emptyProject, places a few notes by hand and compares the events,
 * JSON or entries that come out. The earlier tests call buildPlayerDocument directly, and the
 * later ones add the zip writer, the variants for other instruments and the refusal to export.
 * Expected chord sounds come from the catalogue, so they follow the instrument's own map.
 */
#include "core/model/files/player_file.h"

#include <gtest/gtest.h>

#include "core/model/checker/tests/project_fixture.h"
#include "core/zip/zip.h"

namespace velmora {
namespace {

using testing::changed;
using testing::emptyProject;
using testing::note;
using testing::on;

// On the B-griff left hand: bass F at column 0, C major at column 11, G major at column 10.
const char* const kCMajor = "L-r3-c11";
const char* const kGMajor = "L-r3-c10";

// The reference points into b. A caller that passes a temporary build must copy the vector in the
// same statement, as "auto events = eventsOf(...)" does; a reference kept longer would dangle.
const std::vector<PlayerEvent>& eventsOf(const PlayerBuild& b) { return b.document.score.events; }

// Reads the expected pitches from the "ready" mode of the catalogue instrument. The lookup result
// is dereferenced unchecked, so the button must have a sound in that mode.
std::vector<int> soundOfLeft(const ButtonId& button) {
  return soundOf(catalogueInstrument("button-accordion-b")->leftHand, "ready", button)->pitches;
}

TEST(PlayerDocument, NotesOfOneChordButtonAtOneTickAreOnePress) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 480, 60, 'L', on(kCMajor, 2)), note(2, 0, 960, 64, 'L', on(kCMajor, 2)),
             note(3, 0, 480, 67, 'L', on(kCMajor, 2))};
  PlayerBuild b = buildPlayerDocument(p);
  ASSERT_EQ(eventsOf(b).size(), 1u);
  const PlayerEvent& e = eventsOf(b)[0];
  // The press lasts as long as its longest note: 480, 960 and 480 give 960.
  EXPECT_EQ(e.dur, 960);
  EXPECT_EQ(e.pitches, soundOfLeft(kCMajor));
  EXPECT_FALSE(e.written);  // three written pitches: chords are written out
  EXPECT_EQ(b.document.manifest.lengthTicks, 960);
}

TEST(PlayerDocument, AButtonIsReleasedBeforeItIsPressedAgain) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 1000, 41, 'R', on("R-r1-c0", 1)), note(2, 960, 480, 41, 'R', on("R-r1-c0", 1)),
             note(3, 960, 10, 44, 'R', on("R-r1-c1", 2)), note(4, 965, 100, 44, 'R', on("R-r1-c1", 2))};
  auto events = eventsOf(buildPlayerDocument(p));
  ASSERT_EQ(events.size(), 4u);
  // The first note runs to 1000 but the same button is pressed again at 960, so the press is cut
  // to 930, which leaves a gap of 30 ticks.
  EXPECT_EQ(events[0].dur, 930);
  // Here the repeat comes after 5 ticks. Taking the gap of 30 from that would give -25, so the
  // length is held at 1.
  EXPECT_EQ(events[2].dur, 1);  // never shorter than one tick
}

TEST(PlayerDocument, EventsAreSortedByTickLeftHandFirstAndNumbered) {
  Project p = emptyProject();
  p.notes = {note(1, 480, 480, 44, 'R', on("R-r1-c1", 2)), note(2, 0, 480, 41, 'R', on("R-r1-c0", 1)),
             note(3, 0, 480, 41, 'L', on("L-r2-c0", 3)), note(4, 0, 480, 47, 'R'),  // no button
             changed(note(5, 0, 480, 50, 'R', on("R-r1-c3")), [](ProjectNote& n) { n.skipped = true; })};
  auto events = eventsOf(buildPlayerDocument(p));
  std::vector<std::tuple<int, std::string, Tick>> got;
  // The ids are the events' own numbers, given after sorting. Note 3 becomes event 1 because the
  // left hand comes first at tick 0, and note 1 becomes event 4.
  for (const auto& e : events) got.emplace_back(e.id, e.hand, e.tick);
  // Skipped notes have no assignment after arranging; a stored one still presses.
  EXPECT_EQ(got, (std::vector<std::tuple<int, std::string, Tick>>{{1, "L", 0}, {2, "R", 0}, {3, "R", 0}, {4, "R", 480}}));
}

TEST(PlayerDocument, EmptyLeftModeOnACatalogueInstrumentWritesTheFirstMode) {
  PlayerBuild b = buildPlayerDocument(emptyProject());
  EXPECT_EQ(b.document.score.leftMode, (std::vector<LeftModeChange>{{0, "ready"}}));
  Json score = playerScoreToJson(b.document.score);
  EXPECT_EQ(score["leftMode"], Json::parse(R"([{"tick":0,"mode":"ready"}])"));
  // Parts with no content are left out of the JSON altogether instead of being written as empty
  // lists.
  for (const char* optional : {"keySignatures", "chordNotes", "dynamics", "bellows", "labels", "slurs", "hints"})
    EXPECT_FALSE(score.contains(optional)) << optional;
}

TEST(PlayerDocument, GhostNotesAreHintsAndSlursFollowTheirEvents) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 480, 64, 'R', on("R-r2-c8", 2)), note(2, 0, 480, 60, 'L', on(kCMajor, 2)),
             note(3, 0, 480, 64, 'L', on(kCMajor, 2)), note(4, 960, 480, 67, 'R', on("R-r2-c9", 3)),
             changed(note(5, 960, 480, 36, 0), [](ProjectNote& n) {
               n.ghost = true;
               n.alter = -1;
             }),
             changed(note(6, 960, 480, 38, 'L'), [](ProjectNote& n) {
               n.ghost = true;
               n.skipped = true;
             })};
  // One slur of the four survives. Notes 1 and 4 map to events 2 and 3; note 5 is a ghost without
  // an event, notes 2 and 3 fall into the same chord press, and there is no note 99.
  p.slurs = {{1, 4}, {4, 5}, {2, 3}, {1, 99}};
  PlayerBuild b = buildPlayerDocument(p);
  const PlayerScore& s = b.document.score;
  ASSERT_EQ(s.events.size(), 3u);
  // Event 1 is the left chord, 2 and 3 the right notes.
  EXPECT_EQ(s.slurs, (std::vector<Slur>{{2, 3}}));
  // A ghost whose hand is 0 is reported for the left hand with its alter kept. The ghost that is
  // also skipped leaves no hint.
  EXPECT_EQ(s.hints, (std::vector<PlayerHint>{{'L', 960, 36, -1}}));
  Json j = playerScoreToJson(s);
  EXPECT_EQ(j["hints"], Json::parse(R"([{"hand":"L","tick":960,"pitch":36,"alter":-1}])"));
}

TEST(PlayerDocument, SingleNoteChordsCarryTheWrittenPitches) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 480, 55, 'L', on(kGMajor, 2)), note(2, 0, 480, 43, 'L', on("L-r2-c10", 3)),
             note(3, 0, 480, 67, 'R', on("R-r2-c9", 2))};
  auto events = eventsOf(buildPlayerDocument(p));
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    // Both left presses are at tick 0, so the test picks them by button and hand and does not
    // depend on their order.
    if (e.button == kGMajor) {
      // The chord button sounds several pitches while the score has a single 55, so the event has
      // to carry both lists.
      EXPECT_EQ(e.written, std::vector<int>{55});
      EXPECT_EQ(e.pitches, soundOfLeft(kGMajor));
    } else if (e.hand == "L") {
      EXPECT_EQ(e.written, std::vector<int>{43});  // a bass is written too
    } else {
      EXPECT_FALSE(e.written);
    }
  }
}

TEST(PlayerDocument, PressCarriesTheFirstNotesFingerAndAlterAndAllArticulations) {
  Project p = emptyProject();
  p.notes = {changed(note(1, 0, 480, 60, 'L', on(kCMajor, 2)),
                     [](ProjectNote& n) {
                       n.alter = 0;
                       n.articulations = kAccent;
                     }),
             changed(note(2, 0, 480, 64, 'L', on(kCMajor, 4)), [](ProjectNote& n) {
               n.alter = 1;
               n.articulations = kStaccato | kAccent;
             })};
  auto events = eventsOf(buildPlayerDocument(p));
  ASSERT_EQ(events.size(), 1u);
  // Both notes merge into one press. Finger 2 and alter 0 come from note 1, not the 4 and 1 of
  // note 2, while the articulations are the union of both, with the shared accent listed once.
  EXPECT_EQ(events[0].finger, 2);
  EXPECT_EQ(events[0].alter, 0);
  EXPECT_EQ(events[0].articulations, (std::vector<std::string>{"accent", "staccato"}));
  // Comparing the dumped text also fixes the order of the keys. There is no "written" key because
  // the press has two written notes.
  EXPECT_EQ(playerEventToJson(events[0]).dump(),
            R"({"id":1,"hand":"L","tick":0,"dur":480,"button":"L-r3-c11","pitches":[55,60,64],"finger":2,"alter":0,"articulations":["accent","staccato"]})");
}

TEST(PlayerDocument, TheCheckerRunsOnTheDocument) {
  Project p = emptyProject();
  // The first button is not on the layout and the second has no finger, one issue each, expected
  // in that order.
  p.notes = {note(1, 0, 480, 60, 'R', on("R-r9-c9", 1)), note(2, 0, 480, 41, 'R', on("R-r1-c0"))};
  PlayerBuild b = buildPlayerDocument(p);
  std::vector<std::string> codes;
  for (const auto& i : b.issues) codes.push_back(i.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"unknown-button", "missing-finger"}));
}

// A missing entry gives an empty string, so callers cannot tell it from an entry without content.
std::string entryText(const ZipEntries& entries, const std::string& name) {
  const Bytes* b = findEntry(entries, name);
  return b ? std::string(b->begin(), b->end()) : std::string();
}

TEST(PlayerFile, HoldsManifestInstrumentScoreAndVariantsOnlyWhenThereAreAny) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 480, 41, 'R', on("R-r1-c0", 1))};
  PlayerDocument doc = buildPlayerDocument(p).document;
  auto entries = readZip(writePlayerFile(doc));
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.first);
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "instrument.json", "score.json"}));
  // The whole text is compared, so indentation, key order and the explicit null signature are part
  // of the format. The version is joined in from the VELMORA_VERSION macro as a string literal.
  EXPECT_EQ(entryText(*entries, "manifest.json"),
            "{\n  \"format\": \"accplay\",\n  \"formatVersion\": 1,\n  \"createdWith\": {\n    \"app\": \"velmora\",\n"
            "    \"version\": \"" VELMORA_VERSION "\"\n  },\n  \"meta\": {\n    \"title\": {\n      \"uk\": \"Test\",\n"
            "      \"en\": \"Test\"\n    }\n  },\n  \"lengthTicks\": 480,\n  \"signature\": null\n}");
  Json score = Json::parse(entryText(*entries, "score.json"));
  EXPECT_EQ(score["events"].size(), 1u);
  EXPECT_EQ(score["ppq"], 960);

  // The variant is added by hand with the same score, which tests the writer without running
  // buildVariants.
  doc.variants.push_back({catalogueInstrument("piano-accordion"), doc.score});
  entries = readZip(writePlayerFile(doc));
  Json variants = Json::parse(entryText(*entries, "variants.json"));
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(variants[0]["instrument"]["id"], "piano-accordion");
  EXPECT_TRUE(variants[0]["score"].contains("events"));
}

TEST(PlayerFile, VariantsSkipUnknownIdsAndTheOwnInstrument) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 480, 60, 'R')};
  p.variants = std::vector<std::string>{"no-such-accordion", "button-accordion-b", "piano-accordion"};
  VariantsBuild v = buildVariants(p);
  // The unknown id and the project's own instrument are dropped, which leaves one id. It may end
  // up among the variants or the failures, and the test accepts either.
  ASSERT_EQ(v.variants.size() + v.failed.size(), 1u);
  if (!v.variants.empty()) EXPECT_EQ(v.variants[0].instrument->id, "piano-accordion");
}

TEST(PlayerFile, ExportIsRefusedWhileTheCheckerFindsErrors) {
  Project p = emptyProject();
  // Overlapping presses of one button are cut by the builder; unknown buttons stay errors.
  p.notes = {note(1, 0, 480, 60, 'R', on("R-r9-c9", 1)), note(2, 0, 960, 41, 'R', on("R-r1-c0", 1)),
             note(3, 480, 480, 41, 'R', on("R-r1-c0", 1)), note(4, 480, 480, 41, 'R', on("R-r9-c8", 2))};
  auto refused = exportPlayerFile(p);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().code, "export-errors");
  // The two errors are notes 1 and 4 on unknown buttons. The overlap of notes 2 and 3 adds none.
  EXPECT_EQ(refused.failure().message, "Cannot export: 2 errors. Fix them in the issue list.");

  p.notes = {note(2, 0, 960, 41, 'R', on("R-r1-c0"))};  // a missing finger is only a warning
  p.variants = std::vector<std::string>{"piano-accordion"};
  auto exported = exportPlayerFile(p);
  ASSERT_TRUE(exported.ok()) << exported.failure().message;
  auto entries = readZip(exported->bytes);
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(exported->notice, "");
  EXPECT_TRUE(exported->failed.empty());
  Json variants = Json::parse(entryText(*entries, "variants.json"));
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(variants[0]["instrument"]["id"], "piano-accordion");
  EXPECT_EQ(variants[0]["score"]["events"].size(), 1u);
}

TEST(PlayerFile, TheNoticeNamesTheInstrumentsThatFailed) {
  // One of the display names contains a comma itself, so this text lists two instruments, not
  // three.
  EXPECT_EQ(variantsNotice({"button-accordion-c", "piano-accordion"}),
            "Could not prepare it for: Button accordion, C-griff, Piano accordion. The rest was exported.");
  EXPECT_EQ(variantsNotice({}), "");
}

}  // namespace
}  // namespace velmora
