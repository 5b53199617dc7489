// Imports through the engine stay within their budget: a hostile file is
// refused with "too-large" and a message, whichever reader it goes to; a
// chord of many thousand notes at one tick is arranged in linear time.
#include <gtest/gtest.h>

#include <string>

#include "core/api/engine.h"
#include "core/import/expand/budget.h"
#include "core/testing/midi_builder.h"

namespace velmora::api {
namespace {

using velmora::testing::MidiTrackBuilder;
using velmora::testing::midiFile;

std::string tableLine(const std::string& moment, const std::string& kind, const std::vector<std::string>& values) {
  std::string out = moment + "\t" + kind;
  for (const auto& v : values) out += "\t" + v;
  return out + "\n";
}

TEST(ImportBudget, EveryImportOperationRefusesWhatPlaysTooManyNotes) {
  // More notes than a project may hold, each struck and never released.
  MidiTrackBuilder many;
  for (size_t i = 0; i <= kMaxImportedNotes; ++i) many.noteOn(1, 0, 36 + int(i % 60));
  Bytes midi = midiFile(480, {many.endOfTrack()});

  std::string musicxml = "<score-partwise><part-list><score-part id='P1'/></part-list><part id='P1'><measure>"
                         "<attributes><divisions>1</divisions></attributes>";
  for (int i = 0; i < 40; ++i)
    musicxml += "<note><pitch><step>C</step><octave>5</octave></pitch><duration>100000</duration>"
                "<notations><ornaments><trill-mark/></ornaments></notations></note>";
  musicxml += "</measure></part></score-partwise>";
  Bytes xmlBytes(musicxml.begin(), musicxml.end());

  std::string table = tableLine("0/1 0/1", "score", {"1"});
  for (int i = 0; i < 40; ++i) {
    std::string at = std::to_string(i * 1000) + "/1 0/1";
    table += tableLine(at, "note", {"1", "1", "72", "1000/1", "-", "0"}) + tableLine(at, "trill", {"1", "1", "-1"});
  }

  Engine engine;
  struct Case {
    const char* what;
    std::string op;
    Json args;
    Bytes input;
  } cases[] = {
      {"a MIDI file of one note more than a project holds", "importScore", {{"name", "many.mid"}}, midi},
      {"MusicXML trills on long notes", "importScore", {{"name", "trills.musicxml"}}, xmlBytes},
      {"a LilyPond table of trills on long notes", "importEventsTable", {{"name", "trills.ly"}, {"table", table}}, {}},
  };
  for (const auto& c : cases) {
    Reply reply = engine.call(c.op, c.args.dump(), c.input);
    ASSERT_FALSE(reply.ok) << c.what;
    Json failure = Json::parse(reply.json);
    EXPECT_EQ(failure["code"], "too-large") << c.what;
    EXPECT_NE(failure["message"].get<std::string>().find("can be imported"), std::string::npos) << c.what;
  }
  EXPECT_EQ(engine.handleCount(), 0u);
}

TEST(ImportBudget, AChordOfManyThousandNotesAtOneTickIsArranged) {
  MidiTrackBuilder chord;
  constexpr int kNotes = 200000;
  for (int i = 0; i < kNotes; ++i) chord.noteOn(0, 0, 60);
  Bytes midi = midiFile(480, {chord.endOfTrack(480)});
  Engine engine;
  auto r = engine.run("importScore", {{"name", "chord.mid"}, {"arrange", true}}, midi);
  ASSERT_TRUE(r.ok()) << r.failure().message;
  EXPECT_EQ(r->json["summary"]["notes"], kNotes);
  // What five fingers cannot hold is left out.
  EXPECT_GE(r->json["summary"]["issues"]["byCode"].value("no-free-finger", 0), 1);
}

}  // namespace
}  // namespace velmora::api
