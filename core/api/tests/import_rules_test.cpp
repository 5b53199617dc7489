// What imports can be saved and opened again, or is refused at import with a
// message that says why: never a project that saves and then cannot be opened.
#include <gtest/gtest.h>

#include "core/api/engine.h"
#include "core/api/import_project.h"
#include "core/model/files/project_file.h"
#include "core/testing/midi_builder.h"

namespace velmora::api {
namespace {

using velmora::testing::MidiTrackBuilder;
using velmora::testing::midiFile;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One part of quarter notes; `tempo` as a sound element, `partId` as given.
Bytes musicXml(const std::string& tempo, const std::string& partId, int notes) {
  std::string xml = R"(<?xml version="1.0"?><score-partwise version="4.0"><part-list><score-part id=")" + partId +
                    R"("><part-name>P</part-name></score-part></part-list><part id=")" + partId +
                    R"("><measure number="1"><attributes><divisions>1</divisions><time><beats>4</beats>)"
                    R"(<beat-type>4</beat-type></time></attributes><sound tempo=")" + tempo + R"("/>)";
  for (int i = 0; i < notes; ++i) xml += "<note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration></note>";
  return text(xml + "</measure></part></score-partwise>");
}

TEST(ImportRules, WhatImportsSavesAndOpensAgainOrIsRefusedAtImport) {
  MidiTrackBuilder noBeats, far, plain;
  noBeats.raw(0, {0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}).noteOn(0, 0, 72).noteOff(480, 0, 72).endOfTrack();
  far.noteOn(0, 0, 72).noteOff(1, 0, 72);
  for (int i = 0; i < 5000; ++i) far.raw(0x0FFFFFFF, {0xFF, 0x01, 0x01, 'a'});
  far.noteOn(0, 0, 74).noteOff(1, 0, 74).endOfTrack();
  plain.timeSignature(0, 3, 2).noteOn(0, 0, 72).noteOff(480, 0, 72).noteOn(0, 0, 76).noteOff(480, 0, 76).endOfTrack();
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;  // "" when it imports
  };
  const std::vector<Case> cases = {
      {"plain.mid", midiFile(480, {plain}), ""},
      {"no-beats.mid", midiFile(480, {noBeats}), "the score cannot be used: a time signature of 0/4 has no beats"},
      {"far.mid", midiFile(1, {far}),
       "the score cannot be used: a note lies at tick 1288490184000960 with length 960, beyond the longest piece "
       "the editor keeps"},
      {"still.musicxml", musicXml("0.0000001", "P1", 2),
       "the score cannot be used: a tempo of 1e-07 quarter notes a minute cannot be played (0.001 to 1000000)"},
      // Every note repeats its part's id in the project file: 3,000 times 100 kB.
      {"long-id.musicxml", musicXml("120", std::string(100000, 'p'), 3000),
       "the score cannot be used: the project would be larger than a project file can hold (256 MB)"},
  };
  for (const Case& c : cases) {
    Result<Project> imported = importProject(c.name, c.bytes, ImportOptions{});
    if (!imported.ok()) {
      EXPECT_EQ(imported.failure(), (Failure{"out-of-limits", c.refusal})) << c.name;
      continue;
    }
    EXPECT_EQ(c.refusal, "") << c.name << " was imported";
    Result<Project> reopened = loadProjectFile(saveProjectFile(*imported));
    ASSERT_TRUE(reopened.ok()) << c.name << " saves, and then cannot be opened: " << reopened.failure().message;
    EXPECT_EQ(reopened->notes.size(), imported->notes.size()) << c.name;
  }
}

// Edits take their ticks from the page: however far they reach, the project
// they give can be saved and opened again, or the edit is refused.
TEST(ImportRules, EditsAtTheFarEndOfThePieceSaveAndOpenAgain) {
  MidiTrackBuilder track;
  track.noteOn(0, 0, 72).noteOff(480, 0, 72).noteOn(0, 1, 48).noteOff(480, 1, 48).endOfTrack();
  const Bytes midi = midiFile(480, {track});
  const Json far = Json(int64_t(1) << 60);
  struct Case {
    const char* op;
    Json args;  // "project" is added
  };
  const std::vector<Case> cases = {
      {"moveNotes", {{"notes", {1, 2}}, {"tickDelta", far}, {"pitchDelta", 0}}},
      {"resizeNotes", {{"notes", {1, 2}}, {"lengthDelta", far}}},
      {"addNote", {{"tick", 1e300}, {"length", 1e300}, {"pitch", 60}}},
      {"setBellows", {{"tick", far}, {"dir", "push"}}},
      {"setRegister", {{"hand", "R"}, {"tick", far}, {"register", "master"}}},
      {"setChordLabel", {{"hand", "L"}, {"tick", far}, {"text", "C"}}},
      {"setDynamics", {{"dynamics", {{{"tick", far}, {"mark", "f"}}}}}},
      {"setDynamics", {{"dynamics", {{{"tick", 0}, {"mark", "cresc"}, {"end", far}}}}}},
      {"setExpression", {{"points", {{{"time", 1e300}, {"value", 0.5}}}}}},
      {"toggleBarMode", {{"bar", int64_t(1) << 40}}},
  };
  for (const Case& c : cases) {
    Engine engine;
    Result<OpOutput> imported = engine.run("importScore", {{"name", "two.mid"}, {"arrange", true}}, midi);
    ASSERT_TRUE(imported.ok()) << imported.failure().message;
    int project = imported->json["project"].get<int>();
    // Twice: the second edit starts where the first one left the notes.
    for (int time = 0; time < 2; ++time) {
      Json args = c.args;
      args["project"] = project;
      Result<OpOutput> edited = engine.run(c.op, args);
      if (!edited.ok()) {
        EXPECT_EQ(edited.failure().code, "bad-args") << c.op << " " << c.args.dump();
        break;
      }
      project = edited->json["project"].get<int>();
      Result<OpOutput> saved = engine.run("saveProjectFile", {{"project", project}});
      ASSERT_TRUE(saved.ok()) << c.op;
      Result<OpOutput> reopened = engine.run("loadProjectFile", Json::object(), saved->bytes);
      EXPECT_TRUE(reopened.ok()) << c.op << " " << c.args.dump() << " saves a project that cannot be opened: "
                                 << (reopened.ok() ? "" : reopened.failure().message);
    }
  }
}

}  // namespace
}  // namespace velmora::api
