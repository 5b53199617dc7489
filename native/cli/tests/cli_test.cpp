// The command line as users run it: a separate process, its exit code, what
// it prints and what it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/base/json.h"
#include "core/testing/midi_builder.h"
#include "core/zip/zip.h"

namespace fs = std::filesystem;

namespace {

using velmora::testing::midiFile;
using velmora::testing::MidiTrackBuilder;

// What one run of the program left behind. `exit` stays -1 unless the process ended normally, so
// it matches no expected exit code.
struct Outcome {
  int exit = -1;
  std::string out, err;
};

// Gives each test a fresh folder with a few small inputs and runs the built program on them
// through the shell. The folder is named by process id, so test processes running side by side do
// not share files.
class CommandLine : public ::testing::Test {
 protected:
  // waltz.mid is the input most tests share, and their numbers come from here. It has 480 ticks
  // per quarter and four 3/4 bars of 1440 ticks. The melody has one note a bar; the bass track has
  // an F (41) for one quarter, then the F major chord 57, 60, 65 for two. That makes 4 + 4 × 4 =
  // 20 notes, 16 of them in the bass track. Changing it means changing those expectations too.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-cli-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    MidiTrackBuilder melody, bass;
    melody.name(0, "Waltz").tempo(0, 500000).timeSignature(0, 3, 2);
    bass.name(0, "Bass");
    for (int bar = 0; bar < 4; ++bar) {
      melody.noteOn(bar ? 0 : 0, 0, 72 + bar).noteOff(1440, 0, 72 + bar);
      // Times are counted from the previous event, so the three chord notes start together at 0
      // after the bass ends, and the next bar follows directly on the last note-off.
      bass.noteOn(0, 1, 41).noteOff(480, 1, 41).noteOn(0, 1, 57).noteOn(0, 1, 60).noteOn(0, 1, 65)
          .noteOff(960, 1, 57).noteOff(0, 1, 60).noteOff(0, 1, 65);
    }
    melody.endOfTrack();
    bass.endOfTrack();
    write("waltz.mid", midiFile(480, {melody, bass}));
    // The case table expects this file to be refused with the code "smpte".
    write("broken.mid", velmora::Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0xE7, 0x28, 'M', 'T', 'r', 'k', 0, 0, 1, 0});
    // These two are refused for their names: one has an extension no reader takes, the other has
    // none.
    write("notes.txt", velmora::Bytes{'h', 'i'});
    write("noext", velmora::Bytes{'h', 'i'});
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // program started next sees the whole file.
  void write(const std::string& name, const velmora::Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // crowded.mid: five notes held three bars under a melody of twelve quarters,
  // so every melody note is a sixth button for five fingers (an error each).
  void writeCrowded() {
    MidiTrackBuilder t;
    // The five notes start together and are released after the melody, so they sound under all of
    // it.
    for (int p : {60, 62, 64, 65, 67}) t.noteOn(0, 0, p);
    // The first melody note waits 480 ticks, and each later one starts as the one before ends. The
    // twelve notes also give RefusedExportListsTenErrorsAndCountsTheRest more than the ten errors
    // it needs.
    for (int i = 0; i < 12; ++i) t.noteOn(i ? 0 : 480, 0, 72 + i % 5).noteOff(480, 0, 72 + i % 5);
    for (int p : {60, 62, 64, 65, 67}) t.noteOff(0, 0, p);
    t.endOfTrack();
    write("crowded.mid", midiFile(480, {t}));
  }

  // The arguments are pasted into a shell command as they stand, so names used in tests must hold
  // no blanks or shell characters. Both outputs go to files in the test folder, which the next run
  // overwrites; standard input is empty, and standard error is not a terminal.
  Outcome run(const std::string& args) const {
    std::string out = path("stdout"), err = path("stderr");
    std::string cmd = std::string(VELMORA_BIN) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    int status = std::system(cmd.c_str());
    Outcome r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }
  // A file that cannot be opened reads as an empty string, so a test that depends on a file being
  // there has to check that separately.
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

// The exit codes fall into groups: 2 for a mistake in the command line, 1 for a file that cannot
// be read or imported, 0 for success. Each case names a part of the message, and the loop then
// checks the form that belongs to the code.
TEST_F(CommandLine, ExitCodesAndMessages) {
  struct Case {
    std::string args;
    int exit;
    std::string inErr;
  } cases[] = {
      {"--help", 0, ""},
      {"info --help", 0, ""},
      {"info", 2, "info takes one FILE"},
      {"info a b", 2, "info takes one FILE"},
      {"info " + path("waltz.mid") + " --colour", 2, "unknown option --colour"},
      {"info " + path("waltz.mid") + " --instrument bandura", 2, "unknown instrument"},
      {"info " + path("waltz.mid") + " --left-system some", 2, "--left-system takes auto, ready or free"},
      {"convert " + path("waltz.mid"), 2, "convert needs -o OUTPUT"},
      {"convert " + path("waltz.mid") + " -o " + path("out.txt"), 2, "OUTPUT must end in"},
      {"convert " + path("waltz.mid") + " -o " + path("out.pdf") + " --marks fingers,buttons", 2, "unknown mark \"buttons\""},
      {"convert " + path("waltz.mid") + " -o " + path("out.pdf") + " --marks fingers --no-marks", 2, "exclude each other"},
      {"frobnicate", 2, "unknown command \"frobnicate\""},
      {"frobnicate x y", 2, "unknown command"},
      {"--frobnicate", 2, "unknown option --frobnicate"},
      {"-x", 2, "unknown option -x"},
      {path("waltz.mid") + " --json", 2, "the editor takes one FILE and no options"},
      {path("waltz.mid") + " " + path("waltz.mid"), 2, "the editor takes one FILE"},
      {"info " + path("missing.mid"), 1, "read-failed"},
      {"info " + dir_.string(), 1, "folder"},
      {"info " + path("broken.mid"), 1, "smpte: SMPTE time division is not supported"},
      {"info " + path("notes.txt"), 1, "unsupported file type \".txt\""},
      {"info " + path("noext"), 1, path("noext") + ": unsupported file type: the name has no extension"},
      {"info /etc/passwd", 1, "/etc/passwd: unsupported file type: the name has no extension"},
      {"info " + path("waltz.mid"), 0, ""},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the ones after it; the arguments
  // are printed to tell which it was.
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.args << "\n" << r.err;
    if (c.exit == 2) {
      // The mistake in one line and where to look, not the whole usage.
      EXPECT_EQ(r.err, "velmora: " + r.err.substr(9, r.err.find('\n') - 9) +
                           "\nTry 'velmora --help' for more information.\n") << c.args;
    }
    // A failed import is told in exactly one line, so the newline count also catches a leftover
    // usage text or a second message.
    if (c.exit == 1) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << "\n" << r.err;
  }
}

// Runs the same file with and without --json and builds the expected text from the JSON numbers,
// so the two forms are held to each other and not to fixed counts that would change with the
// arranger.
TEST_F(CommandLine, InfoTellsHandsAndIssuesAsTheJsonDoes) {
  Outcome text = run("info " + path("waltz.mid"));
  ASSERT_EQ(text.exit, 0) << text.err;
  auto j = velmora::Json::parse(run("info --json " + path("waltz.mid")).out);
  const std::string hands = "Hands:       " + std::to_string(j["hands"]["R"].get<int>()) + " right, " +
                            std::to_string(j["hands"]["L"].get<int>()) + " left\n";
  EXPECT_NE(text.out.find(hands), std::string::npos) << text.out;
  EXPECT_GT(j["hands"]["L"].get<int>(), 0) << "the bass track goes to the left hand";
  const int issues = j["issues"]["errors"].get<int>() + j["issues"]["warnings"].get<int>();
  // From the label to the end of the output; if the label were absent, substr would throw and fail
  // the test.
  const std::string line = text.out.substr(text.out.find("Issues:      "));
  if (issues == 0) {
    EXPECT_EQ(line.substr(0, line.find('\n')), "Issues:      none");
  } else {
    // rfind with position 0 tests for a prefix. The text stops at "error", so "1 error" and "2
    // errors" both match.
    EXPECT_EQ(line.rfind("Issues:      " + std::to_string(j["issues"]["errors"].get<int>()) + " error", 0), 0u) << line;
  }

  // Errors, listed by code.
  writeCrowded();
  Outcome crowded = run("info " + path("crowded.mid"));
  ASSERT_EQ(crowded.exit, 0) << crowded.err;
  auto cj = velmora::Json::parse(run("info --json " + path("crowded.mid")).out);
  // Without an error to list, the loop below could pass without checking anything.
  ASSERT_GT(cj["issues"]["errors"].get<int>(), 0);
  const std::string issueLine = crowded.out.substr(crowded.out.find("Issues:      "));
  for (const auto& [code, n] : cj["issues"]["byCode"].items())
    EXPECT_NE(issueLine.find(code + " " + std::to_string(n.get<int>())), std::string::npos) << code << "\n" << issueLine;
}

// The files set no tempo, so MIDI's default of 120 quarters a minute holds and a quarter lasts
// half a second. A pickup is named beside the count and not added to it, while a last bar that is
// only partly played still counts as a full one.
TEST_F(CommandLine, InfoCountsThePiecesFullBarsAndAPickupApart) {
  struct Case {
    const char* name;
    int pickupQuarters;  // a first bar of this many quarters in 1/4 or 2/4, then 4/4
    int fullBars;
    int lastQuarters;  // quarters of the last full bar that are played
    const char* length;
  } cases[] = {
      {"three.mid", 0, 3, 4, "Length:      3 bars, 0:06\n"},
      {"one.mid", 0, 1, 4, "Length:      1 bar, 0:02\n"},
      {"upbeat.mid", 1, 2, 4, "Length:      2 bars and a pickup, 0:04\n"},
      {"short-end.mid", 2, 4, 2, "Length:      4 bars and a pickup, 0:08\n"},
      {"one-and-upbeat.mid", 2, 1, 4, "Length:      1 bar and a pickup, 0:03\n"},
  };
  for (const Case& c : cases) {
    MidiTrackBuilder t;
    // For upbeat.mid this is 1 + 4 × 1 + 4 = 9 quarters, or 4.5 seconds, shown as 0:04. For
    // short-end.mid it is 2 + 4 × 3 + 2 = 16 quarters, or 8 seconds.
    const int quarters = c.pickupQuarters + 4 * (c.fullBars - 1) + c.lastQuarters;
    // The denominator is given as a power of two, so 2 means quarters. The pickup is a whole bar
    // of its own short signature.
    t.timeSignature(0, c.pickupQuarters ? c.pickupQuarters : 4, 2);
    for (int i = 0; i < quarters; ++i) {
      // The change to 4/4 comes just before the first note after the pickup, at the tick where the
      // short bar ends.
      if (c.pickupQuarters && i == c.pickupQuarters) t.timeSignature(0, 4, 2);
      t.noteOn(0, 0, 72).noteOff(480, 0, 72);
    }
    write(c.name, midiFile(480, {t.endOfTrack()}));
    Outcome r = run(std::string("info ") + path(c.name));
    ASSERT_EQ(r.exit, 0) << c.name << " " << r.err;
    EXPECT_NE(r.out.find(c.length), std::string::npos) << c.name << "\n" << r.out;
  }
}

// Compares the version built into the program with the one it prints, the one it writes into a
// player file and the one in the interface's package, so raising it in one place alone fails here.
TEST_F(CommandLine, OneVersionEverywhere) {
  Outcome version = run("--version");
  ASSERT_EQ(version.exit, 0);
  EXPECT_EQ(version.out, std::string("velmora ") + VELMORA_VERSION + "\n");
  MidiTrackBuilder t;
  // Two single notes one after the other, simple enough to pass the export gate; a refused export
  // would leave no manifest to read.
  t.noteOn(0, 0, 72).noteOff(480, 0, 72).noteOn(0, 0, 74).noteOff(480, 0, 74).endOfTrack();
  write("two.mid", midiFile(480, {t}));
  Outcome exported = run("convert " + path("two.mid") + " -o " + path("two.accplay"));
  ASSERT_EQ(exported.exit, 0) << exported.err;
  // The player file's manifest names the program that wrote it.
  const std::string player = slurp(path("two.accplay"));
  // A player file is a ZIP archive. The view points into `player`, which therefore has to stay
  // alive while the archive is read.
  auto entries = velmora::readZip(velmora::ByteView(reinterpret_cast<const uint8_t*>(player.data()), player.size()));
  ASSERT_TRUE(entries.ok());
  const velmora::Bytes* manifest = velmora::findEntry(*entries, "manifest.json");
  ASSERT_NE(manifest, nullptr);
  auto m = velmora::Json::parse(std::string(manifest->begin(), manifest->end()));
  EXPECT_EQ(m["createdWith"]["version"], VELMORA_VERSION);
  // The interface's package says the same.
  auto ui = velmora::Json::parse(slurp(std::string(VELMORA_SOURCE_DIR) + "/ui/package.json"));
  EXPECT_EQ(ui["version"], VELMORA_VERSION);
}

// Scripts read these keys, so renaming or dropping one breaks them. The values checked are those
// of waltz.mid.
TEST_F(CommandLine, InfoJsonIsStableForScripts) {
  Outcome r = run("info --json " + path("waltz.mid"));
  ASSERT_EQ(r.exit, 0) << r.err;
  auto j = velmora::Json::parse(r.out);
  for (const char* key : {"title", "notes", "ppq", "tempo", "timeSignatures", "keySignatures", "sources", "hands", "issues", "leftMode"})
    EXPECT_TRUE(j.contains(key)) << key;
  // The title comes from the name of the first track.
  EXPECT_EQ(j["title"], "Waltz");
  EXPECT_EQ(j["notes"], 20);
  // The file is written with 480 ticks per quarter, yet 960 is reported: the figure is the
  // project's resolution and not the file's.
  EXPECT_EQ(j["ppq"], 960);
  EXPECT_EQ(j["timeSignatures"][0]["num"], 3);
  ASSERT_EQ(j["sources"].size(), 2u);
  EXPECT_EQ(j["sources"][0]["key"], "track:0");
  EXPECT_EQ(j["sources"][1]["name"], "Bass");
  // Four bars of one bass note and three chord notes.
  EXPECT_EQ(j["sources"][1]["notes"], 16);
  // Every note belongs to one hand, so the two counts add up to the total.
  EXPECT_EQ(j["hands"]["R"].get<int>() + j["hands"]["L"].get<int>(), 20);
  EXPECT_TRUE(j["issues"].contains("byCode"));
}

// Follows one piece through the formats: from MIDI to JSON, then to a project file, and from that
// project to a player file.
TEST_F(CommandLine, ConvertWritesEachKindAndProjectsReopen) {
  ASSERT_EQ(run("convert " + path("waltz.mid") + " -o " + path("w.json")).exit, 0);
  auto j = velmora::Json::parse(slurp(path("w.json")));
  EXPECT_EQ(j["format"], "accproj");
  // No --instrument is given here, so this is the default instrument.
  EXPECT_EQ(j["instrument"]["id"], "button-accordion-b");
  EXPECT_EQ(j["notes"].size(), 20u);

  ASSERT_EQ(run("convert " + path("waltz.mid") + " --instrument piano-accordion -o " + path("w.accproj")).exit, 0);
  // Opened without --instrument, so the answer can only come from the saved project.
  Outcome info = run("info --json " + path("w.accproj"));
  ASSERT_EQ(info.exit, 0) << info.err;
  EXPECT_EQ(velmora::Json::parse(info.out)["instrument"], "piano-accordion");

  // Whether the arrangement passes the export gate is left open. Either outcome is accepted as
  // long as the exit code, the message and the file on disk agree.
  Outcome play = run("convert " + path("w.accproj") + " -o " + path("w.accplay") + " --variants button-accordion-c");
  if (play.exit == 0) {
    EXPECT_TRUE(fs::exists(path("w.accplay")));
  } else {
    EXPECT_EQ(play.exit, 3) << play.err;
    EXPECT_NE(play.err.find("Cannot export: "), std::string::npos);
    EXPECT_FALSE(fs::exists(path("w.accplay"))) << "a refused export writes nothing";
  }
}

// The marks of the arrangement in the score files: finger numbers by default,
// only those named with --marks, none with --no-marks.
TEST_F(CommandLine, ScoreFilesCarryTheMarksChosen) {
  // Counts by plain text search, moving on one character after each find.
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // `fingers` says whether finger numbers are expected; naming other marks with --marks leaves
  // them out just as --no-marks does.
  struct Case {
    std::string option;
    bool fingers;
  } cases[] = {{"", true}, {" --marks fingers", true}, {" --marks bellows,registers", false}, {" --no-marks", false}};
  size_t notes = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(run("convert " + path("waltz.mid") + " -o " + path("w.musicxml") + c.option).exit, 0) << c.option;
    std::string xml = slurp(path("w.musicxml"));
    // The tag is left open at the end so that it also matches with attributes.
    EXPECT_EQ(count(xml, "<fingering") > 0, c.fingers) << c.option;
    // The first case sets the number of notes that the later ones must match, since the options
    // choose marks and not music.
    if (!notes) notes = count(xml, "<note>");
    EXPECT_EQ(count(xml, "<note>"), notes) << c.option;  // the notes stay
  }
  // The PDF's text holds the finger numbers: more digits than the bar and page numbers alone.
  auto digits = [&](const std::string& option) {
    // EXPECT is used because an ASSERT returns without a value and cannot stand in a lambda that
    // returns one. The check needs pdftotext on the machine.
    EXPECT_EQ(run("convert " + path("waltz.mid") + " -o " + path("w.pdf") + option).exit, 0) << option;
    std::string cmd = "pdftotext '" + path("w.pdf") + "' '" + path("w.txt") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string text = slurp(path("w.txt"));
    // Only 1 to 5 are counted, the digits a finger number can be.
    return std::count_if(text.begin(), text.end(), [](char ch) { return ch >= '1' && ch <= '5'; });
  };
  // Bar and page numbers are in both files and cancel out, so a surplus of ten digits has to come
  // from the fingering.
  EXPECT_GE(digits(""), digits(" --no-marks") + 10);
}

TEST_F(CommandLine, ReplacingAFileKeepsItsPermissions) {
  std::string out = path("kept.json");
  write("kept.json", velmora::Bytes{'{', '}'});
  // Readable by the owner alone, which a newly created file would not usually be, so permissions
  // lost in the replacement would show.
  chmod(out.c_str(), 0600);
  ASSERT_EQ(run("convert " + path("waltz.mid") + " -o " + out).exit, 0);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Outcome bad = run("convert " + path("broken.mid") + " -o " + out);
  EXPECT_EQ(bad.exit, 1);
  // The first conversion replaced the two bytes "{}" with a real project, so any other size shows
  // that the failed run did not bring back or leave a stub.
  EXPECT_NE(slurp(out).size(), 2u) << "a failed conversion leaves the earlier file alone";
}

TEST_F(CommandLine, ArrangeAndCheckReadTheArrangement) {
  Outcome a = run("arrange " + path("waltz.mid"));
  // Exit code 3 means the checker found errors in the arrangement. The arrangement is printed all
  // the same, so both codes are accepted here.
  EXPECT_TRUE(a.exit == 0 || a.exit == 3) << a.err;
  EXPECT_NE(a.out.find("Bar 1"), std::string::npos) << a.out;
  // The F is the low note 41 that opens each bar of the bass track.
  EXPECT_NE(a.out.find("bass F"), std::string::npos) << a.out;
  Outcome c = run("check " + path("waltz.mid"));
  EXPECT_TRUE(c.exit == 0 || c.exit == 3) << c.err;
}

TEST_F(CommandLine, APickupIsBarZeroAsPrinted) {
  // One quarter before a full 4/4 bar: printed music numbers it 0.
  const std::string note = "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>";
  // With divisions set to 1 a duration of 1 is a quarter, so measure 0 holds one quarter of a 4/4
  // bar and measure 1 holds four.
  const std::string xml = R"(<?xml version="1.0"?><score-partwise version="3.1"><part-list>
    <score-part id="P1"><part-name>Piano</part-name></score-part></part-list><part id="P1">
    <measure number="0" implicit="yes"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>)" +
                          note + R"(</measure><measure number="1">)" + note + note + note + note + "</measure></part></score-partwise>";
  write("pickup.musicxml", velmora::Bytes(xml.begin(), xml.end()));
  Outcome a = run("arrange " + path("pickup.musicxml"));
  ASSERT_TRUE(a.exit == 0 || a.exit == 3) << a.err;
  // The newline is part of the search, so "Bar 1" cannot be found inside "Bar 10".
  const size_t zero = a.out.find("Bar 0\n"), one = a.out.find("Bar 1\n");
  ASSERT_NE(zero, std::string::npos) << a.out;
  ASSERT_NE(one, std::string::npos) << a.out;
  EXPECT_LT(zero, one) << a.out;
  EXPECT_EQ(a.out.find("Bar 2\n"), std::string::npos) << "four quarters after the pickup are one bar\n" << a.out;
}

// The number in the first line is read back and the rest of the message is checked against it, so
// the test does not depend on how many errors the checker finds, as long as there are more than
// ten.
TEST_F(CommandLine, RefusedExportListsTenErrorsAndCountsTheRest) {
  writeCrowded();
  Outcome r = run("convert " + path("crowded.mid") + " -o " + path("crowded.accplay"));
  ASSERT_EQ(r.exit, 3) << r.err;
  size_t errors = 0;
  // sscanf returns the number of values it filled in; 1 means the line began as expected and the
  // count was read.
  ASSERT_EQ(std::sscanf(r.err.c_str(), "Cannot export: %zu errors.", &errors), 1) << r.err;
  ASSERT_GT(errors, 10u);
  size_t listed = 0;
  // Matches the start of a listed error as refuseExport prints it, a new line indented by two
  // blanks.
  for (size_t at = r.err.find("\n  bar "); at != std::string::npos; at = r.err.find("\n  bar ", at + 1)) ++listed;
  EXPECT_EQ(listed, 10u) << r.err;
  // With 12 errors the line would read "… and 2 more".
  EXPECT_NE(r.err.find("… and " + std::to_string(errors - 10) + " more"), std::string::npos) << r.err;
}

TEST_F(CommandLine, NotesCountTheSameInTextAndJson) {
  // The waltz's bass and chords get bracketed root hints when arranged; the
  // note count leaves them out everywhere.
  Outcome text = run("info " + path("waltz.mid"));
  ASSERT_EQ(text.exit, 0) << text.err;
  EXPECT_NE(text.out.find("Notes:       20 played"), std::string::npos) << text.out;
  auto j = velmora::Json::parse(run("info --json " + path("waltz.mid")).out);
  EXPECT_EQ(j["notes"], 20);
  EXPECT_TRUE(j.contains("hints"));
  int bySource = 0;
  for (const auto& s : j["sources"]) bySource += s["notes"].get<int>();
  // The counts by source add up to the same 20, so hints are not booked under any source either.
  EXPECT_EQ(bySource, 20);
  const size_t hints = j["hints"].get<size_t>();
  // The part about hints is expected only when there are some. Four hints would give "20 notes
  // played, 4 bracketed hints, ".
  const std::string expected = "20 notes played" + (hints ? ", " + std::to_string(hints) + " bracketed hints" : "") + ", ";
  Outcome arranged = run("arrange " + path("waltz.mid"));
  EXPECT_NE(arranged.out.find(expected), std::string::npos) << arranged.out;
}

TEST_F(CommandLine, PartNamesAreShownOnOneLine) {
  // The raw string keeps its line breaks, so the part name really spans three lines: "Horn in F",
  // "1" and "2".
  const std::string xml = R"(<?xml version="1.0"?><score-partwise version="3.1"><part-list>
    <score-part id="P1"><part-name>Horn in F
1
2</part-name></score-part></part-list><part id="P1"><measure number="1"><attributes><divisions>1</divisions></attributes>
    <note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note></measure></part></score-partwise>)";
  write("horns.musicxml", velmora::Bytes(xml.begin(), xml.end()));
  Outcome r = run("info " + path("horns.musicxml"));
  ASSERT_EQ(r.exit, 0) << r.err;
  // For reading, each break becomes a blank, which keeps a name from spreading over the lines of
  // the listing.
  EXPECT_NE(r.out.find("Horn in F 1 2"), std::string::npos) << r.out;
  // The data keeps the name as the file writes it.
  auto j = velmora::Json::parse(run("info --json " + path("horns.musicxml")).out);
  EXPECT_EQ(j["sources"][0]["name"], "Horn in F\n1\n2");
}

TEST_F(CommandLine, RootsAreSpelledByTheKeySignature) {
  // B flat major: bass B flat and the B flat major chord, then F.
  MidiTrackBuilder t;
  // -2 stands for two flats.
  t.keySignature(0, -2);
  // 46 is B flat, and 50, 53, 58 are D, F and B flat. The F (41) follows after the chord.
  t.noteOn(0, 0, 46).noteOff(480, 0, 46).noteOn(0, 0, 50).noteOn(0, 0, 53).noteOn(0, 0, 58);
  t.noteOff(480, 0, 50).noteOff(0, 0, 53).noteOff(0, 0, 58).noteOn(0, 0, 41).noteOff(480, 0, 41).endOfTrack();
  write("flat.mid", midiFile(480, {t}));
  Outcome r = run("arrange " + path("flat.mid"));
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("bass B♭"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B♭M"), std::string::npos) << r.out;
  // The octave number counts from middle C as C4, which makes note 46 a B♭2.
  EXPECT_NE(r.out.find("B♭2"), std::string::npos) << r.out;
  // B flat and A sharp are the same MIDI note, so only the key signature can decide the name.
  EXPECT_EQ(r.out.find("A♯"), std::string::npos) << r.out;
}

// A score the notation cannot print within its budget is refused as
// "too-large", as the readers refuse one, naming the file; a long silence
// alone costs nothing.
TEST_F(CommandLine, AScoreBeyondTheNotationsBudgetIsRefusedAsTooLarge) {
  // Two notes about 130,000 bars apart, then one more as far again: every
  // measure of that would have to be written out in MusicXML.
  MidiTrackBuilder t;
  // 250,000,000 ticks at 480 per quarter are about 520,833 quarters, or 130,208 bars of 4/4. One
  // MIDI delta time can hold at most 268,435,455, so the second stretch needs a note of its own.
  t.noteOn(0, 0, 60).noteOff(480, 0, 60).noteOn(250'000'000, 0, 62).noteOff(480, 0, 62);
  t.noteOn(250'000'000, 0, 64).noteOff(480, 0, 64).endOfTrack();
  write("far.mid", midiFile(480, {t}));
  Outcome xml = run("convert " + path("far.mid") + " -o " + path("far.musicxml"));
  EXPECT_EQ(xml.exit, 1) << xml.err;
  // The message names the output, since the score itself was read without trouble and it is the
  // writing that fails.
  EXPECT_NE(xml.err.find(path("far.musicxml") + ": too-large"), std::string::npos) << xml.err;
  EXPECT_EQ(xml.err.find("internal error"), std::string::npos) << xml.err;
  // The refusal comes before anything is written, so no partial file is left.
  EXPECT_FALSE(fs::exists(path("far.musicxml")));
  // The same score as a PDF succeeds: there the empty bars do not have to be written out one by
  // one.
  Outcome pdf = run("convert " + path("far.mid") + " -o " + path("far.pdf"));
  EXPECT_EQ(pdf.exit, 0) << pdf.err;
}

// A long job shows how far it has come on a terminal, and only there.
TEST_F(CommandLine, LongJobsShowProgressOnATerminalOnly) {
  // A melody of 1,500 bars: some eighty pages as pictures, a second or two
  // (the vector pages of the same score take a fraction of the time).
  MidiTrackBuilder t;
  // 6000 quarters make the 1,500 bars. The job has to last longer than the 400 ms during which no
  // line is shown, or there would be nothing to find.
  for (int i = 0; i < 6000; ++i) t.noteOn(0, 0, 60 + i % 12).noteOff(480, 0, 60 + i % 12);
  t.endOfTrack();
  write("long.mid", midiFile(480, {t}));
  // `script` gives the program a terminal and copies what it shows to its own output.
  auto onTerminal = [&](const std::string& args) {
    // The program's command stands in single quotes inside the shell command, so `args` must not
    // contain one. The typescript file goes to /dev/null; what the terminal showed is taken from
    // the output of `script`.
    const std::string command = "script -qec '" + std::string(VELMORA_BIN) + " " + args + "' /dev/null >" +
                                path("terminal") + " 2>&1 </dev/null";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args << "\n" << slurp(path("terminal"));
    return slurp(path("terminal"));
  };
  const std::string shown = onTerminal("convert --pdf-images " + path("long.mid") + " -o " + path("long.pdf"));
  // The step names the output file, without its folder.
  EXPECT_NE(shown.find("velmora: engraving long.pdf"), std::string::npos) << shown;
  // Together with " of " this is the form count writes, such as "page 12 of 340".
  EXPECT_NE(shown.find(" page "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of "), std::string::npos) << shown;
  // The line is wiped at the end: the terminal is left as it was.
  ASSERT_GE(shown.size(), 4u) << shown;
  // These four bytes are what finish writes: back to the start of the line, then erase to its end.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;

  const std::string quiet = onTerminal("convert --quiet --pdf-images " + path("long.mid") + " -o " + path("quiet.pdf"));
  // Even the wiping sequence must be missing, because finish writes it only if a line was shown.
  EXPECT_EQ(quiet, "") << quiet;
  Outcome piped = run("convert --pdf-images " + path("long.mid") + " -o " + path("piped.pdf"));
  EXPECT_EQ(piped.exit, 0) << piped.err;
  EXPECT_EQ(piped.err, "") << "standard error is not a terminal";
  // Showing or hiding progress must not change the result, so both files have the same size.
  EXPECT_EQ(slurp(path("piped.pdf")).size(), slurp(path("quiet.pdf")).size());
}

// The manual page and the bash completion know every command and option the
// short help lists.
TEST_F(CommandLine, TheManualAndTheCompletionKnowEveryOption) {
  // The help text is the reference: an option added there but not in the manual or the completion
  // fails here.
  const std::string help = run("--help").out;
  const std::string manual = slurp(std::string(VELMORA_SOURCE_DIR) + "/packaging/velmora.1.in");
  const std::string completion = slurp(std::string(VELMORA_SOURCE_DIR) + "/packaging/velmora.bash-completion");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(completion.empty());
  std::vector<std::string> options;
  // Collects each "--" with the letters, digits and hyphens after it, so "--left-system" is taken
  // whole. An option named twice is simply checked twice.
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < help.size() && (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
    // A bare "--" has no name to look for.
    if (end > at + 2) options.push_back(help.substr(at, end - at));
  }
  // Guards against a help text in which the search finds next to nothing, when the loop below
  // would pass without checking much.
  ASSERT_GE(options.size(), 8u) << help;
  // groff writes a hyphen of an option as "\-".
  auto inManual = [&](std::string word) {
    // Stepping on by 2 passes the new backslash and its hyphen, or the same hyphen would be found
    // forever. "--json" becomes "\-\-json".
    for (size_t i = 0; (i = word.find('-', i)) != std::string::npos; i += 2) word.insert(i, "\\");
    return manual.find(word) != std::string::npos;
  };
  for (const std::string& option : options) {
    EXPECT_TRUE(inManual(option)) << option << " is not in the manual";
    EXPECT_NE(completion.find(option), std::string::npos) << option << " is not completed";
  }
  for (const char* command : {"info", "convert", "arrange", "check"}) {
    // Looks for the manual's own heading of the command, a .BI line, since a word like "check"
    // could also occur in running text.
    EXPECT_NE(manual.find(std::string(".BI \"") + command), std::string::npos) << command;
    EXPECT_NE(completion.find(command), std::string::npos) << command;
  }
  // Instrument ids are listed here by hand, so a new one has to be added for the manual and the
  // completion to be checked for it.
  for (const char* instrument : {"button-accordion-b", "button-accordion-c", "piano-accordion"}) {
    EXPECT_TRUE(inManual(instrument)) << instrument;
    EXPECT_NE(completion.find(instrument), std::string::npos) << instrument;
  }
}

}  // namespace
