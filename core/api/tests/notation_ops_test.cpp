// The engine's notation operations as the staff strip and the score export
// use them, and the MusicXML we write read back by our own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/api/engine.h"
#include "core/import/musicxml/musicxml_reader.h"
#include "core/notation/drawing/command_list.h"
#include "core/notation/drawing/draw_staff.h"
#include "core/notation/staff_input.h"
#include "core/testing/midi_builder.h"

namespace velmora::api {
namespace {

// Runs the engine's notation operations by name with JSON arguments and checks the JSON, raw bytes
// or failure code that comes back. A test first gets a project handle, by importing a MIDI or
// MusicXML file or by holding a project built in place, and passes it as "project" to later
// operations. Layout, drawing and pitch lookup are checked on numbers and replayed commands;
// written MusicXML goes through readMusicXml and is compared with the notation or the notes it
// came from. Each test has its own engine, so a handle means nothing outside its test.
class NotationOps : public ::testing::Test {
 protected:
  Engine engine;

  // Hands back the result unjudged, for the calls that are expected to fail.
  Result<OpOutput> run(const std::string& op, const Json& args, ByteView input = {}) { return engine.run(op, args, input); }
  // Records a failure but does not stop the test: the caller then gets an empty OpOutput, so a
  // later read of its JSON may fail as well. The first message is the one to look at.
  OpOutput ok(const std::string& op, const Json& args, ByteView input = {}) {
    auto r = run(op, args, input);
    EXPECT_TRUE(r.ok()) << op << ": " << (r.ok() ? "" : r.failure().code + " " + r.failure().message);
    return r.ok() ? *r : OpOutput{};
  }
  int imported(const Bytes& midi, const std::string& name = "piece.mid") {
    return ok("importScore", {{"name", name}}, midi).json["project"].get<int>();
  }
};

Bytes piece(int notes) { return velmora::testing::generatedMidi(notes, 2); }

TEST_F(NotationOps, NotationOfAProject) {
  int p = imported(piece(300));
  Json n = ok("notation", {{"project", p}}).json;
  // 960 ticks to a quarter, so a 4/4 bar is 3840 ticks; the tick values in the tests below are
  // built on this.
  EXPECT_EQ(n["ppq"], 960);
  EXPECT_FALSE(n["bars"].empty());
  EXPECT_FALSE(n["segments"]["R"].empty());
  EXPECT_TRUE(n["segments"].contains("L"));
  EXPECT_GE(n["maxLen"].get<int>(), 1);
  EXPECT_EQ(run("notation", {{"project", 999}}).failure().code, "bad-args");
}

TEST_F(NotationOps, StaffLayoutAndTiles) {
  int p = imported(piece(300));
  Json layout = ok("staffLayout", {{"project", p}, {"height", 180}}).json;
  double a = layout["staffSpace"];
  EXPECT_GT(a, 3);
  EXPECT_LE(a, 12);
  // The gutter begins 2.2 staff spaces after the header: with a staff space of 10 it lies 22
  // beyond headerWidth.
  EXPECT_DOUBLE_EQ(layout["gutter"].get<double>(), layout["headerWidth"].get<double>() + 2.2 * a);

  // The scale is drawing units per tick, so a quarter of 960 ticks is 48 wide. "left" is already
  // scaled: 1000 stands for tick 20000.
  OpOutput tile = ok("drawStaff", {{"project", p}, {"x", -240}, {"width", 992}, {"height", 180}, {"scale", 0.05},
                                   {"left", 1000}, {"playhead", 1200}, {"selected", {1, 2}}, {"header", false}});
  std::vector<std::string> strings = tile.json["strings"].get<std::vector<std::string>>();
  size_t numbers = tile.json["numbers"], hitCount = tile.json["hits"];
  // The bytes are two blocks without padding: 4 bytes for each command number, then 20 for each
  // hit. With 100 numbers and 3 hits that is 460 bytes. It must hold before going on, since the
  // offsets below are computed from both counts.
  ASSERT_EQ(tile.bytes.size(), numbers * 4 + hitCount * 20);
  DrawingCommands commands = commandsFromBytes(ByteView(tile.bytes).first(numbers * 4), strings);
  // Overrides nothing, so the replay checks only that the command stream can be decoded to its
  // end.
  struct Nothing : CommandRecorder {} sink;
  EXPECT_TRUE(replayCommands(commands, sink));
  EXPECT_GT(hitCount, 0u);

  // The hits after the commands: rectangles in the tile, each with a note of the project.
  std::set<int> ids;
  for (const NotePtr& note : engine.project(p)->notes) ids.insert(note->id);
  ASSERT_FALSE(ids.empty());
  std::vector<StaffHit> hits(hitCount);
  for (size_t i = 0; i < hitCount; ++i) {
    float box[4];
    // A hit is four floats and then a 32-bit note id at offset 16. They are copied out because a
    // position in a byte buffer need not be aligned for a float or an int.
    std::memcpy(box, tile.bytes.data() + numbers * 4 + i * 20, 16);
    std::memcpy(&hits[i].id, tile.bytes.data() + numbers * 4 + i * 20 + 16, 4);
    EXPECT_TRUE(ids.count(hits[i].id)) << hits[i].id;
    EXPECT_GT(box[2], 0);
    EXPECT_GT(box[3], 0);
    // A rectangle may begin up to 100 units before the tile's own x of -240.
    EXPECT_GT(box[0], -240 - 100);
    EXPECT_LT(box[0], 992);
  }

  // The selection as bytes draws the same as the same selection in the arguments.
  Json plain{{"project", p}, {"x", -240}, {"width", 992}, {"height", 180}, {"scale", 0.05}, {"left", 1000}, {"header", false}};
  // Ids taken from the hits belong to notes this tile shows. The tile below keeps the same
  // position and scale, so selecting them must change what is drawn.
  int32_t first = hits.front().id, second = hits.back().id;
  Json listed = plain;
  listed["selected"] = Json::array({first, second});
  // The byte form is one 32-bit id after another, here 2 x 4 bytes, passed as the operation's
  // input instead of "selected".
  Bytes asBytes(8);
  std::memcpy(asBytes.data(), &first, 4);
  std::memcpy(asBytes.data() + 4, &second, 4);
  OpOutput fromList = ok("drawStaff", listed), fromBytes = ok("drawStaff", plain, asBytes), none = ok("drawStaff", plain);
  EXPECT_EQ(fromBytes.bytes, fromList.bytes);
  EXPECT_EQ(fromBytes.json, fromList.json);
  EXPECT_NE(fromBytes.json["strings"], none.json["strings"]);  // the selection colour is among them
  // Six bytes are one id and a half; the input is refused rather than cut to the whole ids.
  EXPECT_EQ(run("drawStaff", plain, ByteView(asBytes).first(6)).failure().code, "bad-args");

  // Wrong shapes are refused, not drawn.
  for (const Json& bad : {Json{{"project", p}, {"width", 0}, {"height", 180}, {"scale", 0.05}},
                          Json{{"project", p}, {"width", 500}, {"height", 180}, {"scale", -1}},
                          Json{{"project", p}, {"width", 500}, {"height", 180}, {"scale", 0.05}, {"palette", "pink"}},
                          Json{{"project", p}, {"width", 500}, {"height", 180}, {"scale", 0.05}, {"selected", "all"}}})
    EXPECT_EQ(run("drawStaff", bad).failure().code, "bad-args") << bad.dump();
}

TEST_F(NotationOps, EmptyProjectDrawsStavesWithClefs) {
  Project empty;
  empty.timeBase.tempo = {{0, 120}};
  // Holding a project directly skips the import, so the operations see it exactly as built: a
  // tempo and no notes.
  int p = engine.hold(std::make_shared<const Project>(empty));
  OpOutput tile = ok("drawStaff", {{"project", p}, {"width", 600}, {"height", 180}, {"scale", 0.05}});
  // All the bytes can be read as commands only because there are no hits after them, which the
  // check on "hits" below confirms.
  DrawingCommands commands = commandsFromBytes(tile.bytes, tile.json["strings"].get<std::vector<std::string>>());
  std::set<char32_t> glyphs;
  struct Glyphs : CommandRecorder {
    std::set<char32_t>* seen;
    void drawGlyph(char32_t g, double, double, double, const Color&) override { seen->insert(g); }
  } recorder;
  // The recorder writes into the set outside it, so the pointer has to be set before the replay.
  recorder.seen = &glyphs;
  ASSERT_TRUE(replayCommands(commands, recorder));
  // The SMuFL code points of the G clef and the F clef.
  EXPECT_TRUE(glyphs.count(0xE050) && glyphs.count(0xE062));
  EXPECT_EQ(tile.json["hits"], 0);
  // And its MusicXML is one bar of rests in both hands.
  std::string xml = [&] { Bytes b = ok("writeMusicXml", {{"project", p}}).bytes; return std::string(b.begin(), b.end()); }();
  auto read = readMusicXml(xml);
  ASSERT_TRUE(read.ok()) << read.failure().message;
  EXPECT_TRUE(read->notes.empty());
}

TEST_F(NotationOps, PitchesOfTheStaff) {
  // G major: one sharp.
  velmora::testing::MidiTrackBuilder t;
  t.keySignature(0, 1);
  // G4, B4, D5 and F sharp 4. G4 and F sharp 4 occur once each, so they can be found by pitch
  // below.
  for (int p : {67, 71, 74, 66}) t.noteOn(0, 0, p).noteOff(480, 0, p);
  int p = imported(velmora::testing::midiFile(480, {t.endOfTrack()}));
  Json layout = ok("staffLayout", {{"project", p}, {"height", 180}}).json;
  double yR = layout["staves"]["yR"], a = layout["staffSpace"];
  // A double click on the bottom line of the treble staff: E4; a step higher: F#4 in G major.
  Json e4 = ok("staffPitchAt", {{"project", p}, {"height", 180}, {"y", yR}, {"tick", 0}}).json;
  EXPECT_EQ(e4["hand"], "R");
  EXPECT_EQ(e4["pitch"], 64);
  // y grows downwards and a step is half a staff space, so yR - a / 2 is the F above E4; the key
  // signature makes it 66 and not 65.
  EXPECT_EQ(ok("staffPitchAt", {{"project", p}, {"height", 180}, {"y", yR - a / 2}, {"tick", 0}}).json["pitch"], 66);
  Json low = ok("staffPitchAt", {{"project", p}, {"height", 180}, {"y", layout["staves"]["yL"]}, {"tick", 0}}).json;
  EXPECT_EQ(low["hand"], "L");
  EXPECT_EQ(low["pitch"], 43);  // G2
  // Moving G4 up two steps of the key: B4; F#4 down one: E4.
  Json doc = ok("projectJson", {{"project", p}}).json;
  int g4 = 0, fs4 = 0;
  for (const Json& n : doc["notes"]) {
    if (n["pitch"] == 67) g4 = n["id"];
    if (n["pitch"] == 66) fs4 = n["id"];
  }
  // Steps count degrees of the key while pitchDelta counts semitones: G4 to A4 to B4 is 67 to 71,
  // so 4, and F sharp 4 to E4 is 66 to 64, so -2.
  EXPECT_EQ(ok("staffStepPitch", {{"project", p}, {"note", g4}, {"steps", 2}}).json["pitchDelta"], 4);
  EXPECT_EQ(ok("staffStepPitch", {{"project", p}, {"note", fs4}, {"steps", -1}}).json["pitchDelta"], -2);
  EXPECT_EQ(ok("staffStepPitch", {{"project", p}, {"note", fs4}, {"steps", 0}}).json["pitchDelta"], 0);
  EXPECT_EQ(run("staffStepPitch", {{"project", p}, {"note", 12345}, {"steps", 1}}).failure().code, "bad-args");
}

// The notes a MusicXML file holds, by staff: onset, length and pitch.
std::multiset<std::tuple<int, Tick, Tick, int>> notesOf(const ImportedScore& score) {
  // A multiset, since two notes may agree in staff, onset, length and pitch and both must be
  // counted.
  std::multiset<std::tuple<int, Tick, Tick, int>> out;
  // Ghosts and notes with an origin are left out. MusicXML numbers staves from 1 and a note
  // without a staff counts as staff 1, so subtracting 1 gives the 0 and 1 that WrittenHead uses.
  for (const ImportedNote& n : score.notes)
    if (!n.ghost && !n.origin)
      out.insert({n.source.staff.value_or(1) - 1, std::llround(n.tick), std::llround(n.dur), n.pitch});
  return out;
}

TEST_F(NotationOps, MusicXmlReadsBackWithTheSameNotes) {
  for (int notes : {40, 2000}) {
    int p = imported(piece(notes));
    OpOutput out = ok("writeMusicXml", {{"project", p}, {"language", "en"}, {"name", "piece"}});
    std::string xml(out.bytes.begin(), out.bytes.end());
    auto read = readMusicXml(xml);
    ASSERT_TRUE(read.ok()) << read.failure().message;
    EXPECT_EQ(read->title, "Generated piece");

    // The file is compared with the heads the staff shows, not with the project's notes, because
    // written lengths can differ from played ones.
    Notation shown = projectNotation(*engine.project(p));
    std::multiset<std::tuple<int, Tick, Tick, int>> expected;
    for (const WrittenHead& h : writtenHeads(shown)) expected.insert({h.staff, h.tick, h.dur, h.pitch});
    EXPECT_EQ(notesOf(*read), expected) << notes << " notes";
    // The bracketed hints come back as ghost notes.
    size_t ghosts = std::count_if(read->notes.begin(), read->notes.end(), [](const ImportedNote& n) { return n.ghost; });
    // An upper bound only: ghosts may come only from hints, but not every hint has to return as
    // one.
    EXPECT_LE(ghosts, shown.hints.size());
  }
}

TEST_F(NotationOps, MusicXmlHintsComeBackAsGhosts) {
  // A left-hand chord with its bracketed root: the bass hint reads back as a ghost note.
  Project q = *engine.project(imported(piece(40)));
  ProjectNote ghost;
  // One above the highest id in use keeps note ids unique.
  ghost.id = q.maxNoteId() + 1;
  ghost.tick = 0;
  ghost.dur = 960;
  ghost.pitch = 36;
  ghost.hand = 'L';
  ghost.ghost = true;
  q.notes.push_back(makeNote(ghost));
  int h = engine.hold(std::make_shared<const Project>(q));
  OpOutput out = ok("writeMusicXml", {{"project", h}});
  auto read = readMusicXml(std::string(out.bytes.begin(), out.bytes.end()));
  ASSERT_TRUE(read.ok());
  bool found = std::any_of(read->notes.begin(), read->notes.end(), [](const ImportedNote& n) { return n.ghost && n.pitch == 36; });
  Notation shown = projectNotation(q);
  // segments[1] is the left hand. This guards the fixture: without a sounding left-hand segment at
  // tick 0 there is no chord for the hint to stand with.
  bool written = std::any_of(shown.segments[1].begin(), shown.segments[1].end(), [](const Segment& s) { return !s.rest && s.tick == 0; });
  ASSERT_TRUE(written) << "the fixture has a left-hand note at the start";
  EXPECT_TRUE(found);
}

// Swung eighths: the project holds them as played, the staff and the
// MusicXML write them straight with the swing marked, and our reader plays
// that file swung again; a project file keeps the swing too.
TEST_F(NotationOps, SwingIsWrittenStraightAndReadBackSwung) {
  std::string eighths;
  for (const char* step : {"C", "D", "E", "F", "G", "A", "B", "C"})
    eighths += std::string("<note><pitch><step>") + step + "</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>";
  // With 2 divisions to a quarter a duration of 1 is an eighth, so the eight notes fill the 4/4
  // bar exactly.
  const std::string score =
      "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list>"
      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type>"
      "</time></attributes><direction><direction-type><words>Swing</words></direction-type><sound><swing><first>3</first>"
      "<second>2</second><swing-type>eighth</swing-type></swing></sound></direction>" + eighths + "</measure></part></score-partwise>";
  int p = ok("importScore", {{"name", "swing.musicxml"}}, Bytes(score.begin(), score.end())).json["project"].get<int>();
  // The reference points into the project the engine holds, so p must stay held until the last
  // comparison.
  const Project& project = *engine.project(p);
  // From tick 0, in units of an eighth (480 ticks), the first of each pair takes 60 percent: 3 /
  // (3 + 2). A pair lasts 960 ticks, so the first eighth gets 576 and the second starts at 576 and
  // lasts 384.
  ASSERT_EQ(project.swing, (std::vector<SwingMark>{{0, 480, 60}}));
  auto playedOf = [](const std::vector<std::tuple<Tick, Tick, int>>& notes) { return std::multiset(notes.begin(), notes.end()); };
  std::vector<std::tuple<Tick, Tick, int>> swung;
  for (const NotePtr& n : project.notes) swung.push_back({n->tick, n->dur, n->pitch});
  ASSERT_TRUE(std::count(swung.begin(), swung.end(), std::tuple<Tick, Tick, int>{576, 384, 74})) << "the second eighth plays late";

  Notation shown = projectNotation(project);
  // Every segment must be back at an even 480 ticks, which is 0.5 of a quarter, although the
  // project holds 576 and 384.
  for (const Segment& s : shown.segments[0]) {
    EXPECT_EQ(s.len, 480) << "at " << s.tick;
    EXPECT_EQ(s.value, 0.5) << "at " << s.tick;
  }
  OpOutput out = ok("writeMusicXml", {{"project", p}});
  std::string xml(out.bytes.begin(), out.bytes.end());
  // Searched as one string, so the order counts as well: MusicXML wants staff before sound within
  // a direction.
  EXPECT_NE(xml.find("<words>Swing</words></direction-type><staff>1</staff><sound><swing><first>3</first><second>2</second>"
                     "<swing-type>eighth</swing-type></swing></sound>"),
            std::string::npos);
  auto read = readMusicXml(xml);
  ASSERT_TRUE(read.ok()) << read.failure().message;
  EXPECT_EQ(read->swing, project.swing);
  EXPECT_TRUE(read->texts.empty()) << "the swing is a mark, not words to print again";
  std::vector<std::tuple<Tick, Tick, int>> back;
  // The reader's times are rounded to whole ticks so that they compare exactly with the project's.
  for (const ImportedNote& n : read->notes) back.push_back({roundHalfUp(n.tick), roundHalfUp(n.dur), n.pitch});
  EXPECT_EQ(playedOf(back), playedOf(swung));

  OpOutput file = ok("saveProjectFile", {{"project", p}});
  int again = ok("loadProjectFile", {}, file.bytes).json["project"].get<int>();
  EXPECT_EQ(engine.project(again)->swing, project.swing);
}

// A note far out in time costs one multi-bar rest, not a bar each; what
// cannot be written or drawn at all fails with the readers' "too-large".
TEST_F(NotationOps, FarNotesAreCountedNotMade) {
  Project q = *engine.project(imported(piece(4)));
  ProjectNote far;
  far.id = q.maxNoteId() + 1;
  // The cast comes first so that the product, 3.84e12, is computed in Tick and not in a 32-bit
  // int.
  far.tick = Tick(3840) * 1'000'000'000;
  far.dur = 960;
  far.pitch = 72;
  far.hand = 'R';
  q.notes.push_back(makeNote(far));
  int h = engine.hold(std::make_shared<const Project>(q));
  Json layout = ok("staffLayout", {{"project", h}, {"height", 180}}).json;
  EXPECT_GT(layout["end"].get<double>(), 3840.0 * 1e9);
  // The few bars of music and the rest up to the far note stay under 40 entries, though a billion
  // bars lie between.
  EXPECT_LT(ok("notation", {{"project", h}}).json["bars"].size(), 40u);
  // "left" is the far note's tick times the scale, so the tile opens right at that note.
  ok("drawStaff", {{"project", h}, {"width", 600}, {"height", 180}, {"scale", 0.05}, {"left", 3840.0 * 1e9 * 0.05}});
  auto xml = run("writeMusicXml", {{"project", h}});
  ASSERT_FALSE(xml.ok());
  EXPECT_EQ(xml.failure().code, "too-large");

  // Held for a billion bars: every bar has music, far beyond what a staff shows.
  Project held = q;
  ProjectNote longNote = far;
  // far already took the id after the old maximum, so this one takes the next.
  longNote.id = far.id + 1;
  longNote.tick = 0;
  // Ends on the very tick where the far note of the same pitch begins, so the two meet without
  // overlapping.
  longNote.dur = Tick(3840) * 1'000'000'000;
  held.notes.push_back(makeNote(longNote));
  int k = engine.hold(std::make_shared<const Project>(held));
  // Here no bar is empty and nothing can be gathered into a multi-bar rest, so even the layout
  // that worked for q is refused.
  auto staff = run("staffLayout", {{"project", k}, {"height", 180}});
  ASSERT_FALSE(staff.ok());
  EXPECT_EQ(staff.failure().code, "too-large");
}

}  // namespace
}  // namespace velmora::api
