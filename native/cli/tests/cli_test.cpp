// The command line as users run it: a separate process, its exit code, what
// it prints and what it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/json.h"
#include "core/testing/midi_builder.h"

namespace fs = std::filesystem;

namespace {

using velmora::testing::midiFile;
using velmora::testing::MidiTrackBuilder;

// `exit` stays -1 when the process did not end by exiting, which no expected code matches.
struct Outcome {
  int exit = -1;
  std::string out, err;
};

// Gives each test a scratch folder with three inputs: a good score, a MIDI file that must be
// refused and a text file. The folder carries the process id, so test processes running side by
// side do not share it.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-cli-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    MidiTrackBuilder melody, bass;
    // The tempo is in microseconds a quarter: 500000 makes 120 quarters a minute.
    melody.name(0, "Waltz").tempo(0, 500000).timeSignature(0, 3, 2);
    bass.name(0, "Bass");
    // Times are counted from the event before. A bar is 1440 ticks, three quarters of 480: one
    // melody note over it, and below it a bass of 480 and a three-note chord of 960. Four bars
    // give 4 melody notes and 16 in the bass track, the 20 that later tests expect.
    for (int bar = 0; bar < 4; ++bar) {
      melody.noteOn(bar ? 0 : 0, 0, 72 + bar).noteOff(1440, 0, 72 + bar);
      bass.noteOn(0, 1, 41).noteOff(480, 1, 41).noteOn(0, 1, 57).noteOn(0, 1, 60).noteOn(0, 1, 65)
          .noteOff(960, 1, 57).noteOff(0, 1, 60).noteOff(0, 1, 65);
    }
    melody.endOfTrack();
    bass.endOfTrack();
    write("waltz.mid", midiFile(480, {melody, bass}));
    // Its time division is of the SMPTE kind, which the import refuses by name in the case table
    // below.
    write("broken.mid", velmora::Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0xE7, 0x28, 'M', 'T', 'r', 'k', 0, 0, 1, 0});
    write("notes.txt", velmora::Bytes{'h', 'i'});
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const velmora::Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The arguments reach the shell unquoted, so the paths in them must hold no spaces. Input comes
  // from /dev/null, so a program that tried to read it would meet the end at once instead of
  // waiting. A later run overwrites both output files, which is why the outcome keeps their text.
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
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(CommandLine, ExitCodesAndMessages) {
  // Exit code 2 stands for a wrong command line, 1 for an input that cannot be loaded.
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
      {"frobnicate x y", 2, "unknown command"},
      {"info " + path("missing.mid"), 1, "read-failed"},
      {"info " + dir_.string(), 1, "folder"},
      {"info " + path("broken.mid"), 1, "smpte: SMPTE time division is not supported"},
      {"info " + path("notes.txt"), 1, "unsupported file type \".txt\""},
      {"info " + path("waltz.mid"), 0, ""},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.err;
    // An empty `inErr` is found in any text, so those rows check the exit code alone.
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.args << "\n" << r.err;
  }
}

TEST_F(CommandLine, InfoJsonIsStableForScripts) {
  Outcome r = run("info --json " + path("waltz.mid"));
  ASSERT_EQ(r.exit, 0) << r.err;
  auto j = velmora::Json::parse(r.out);
  for (const char* key : {"title", "notes", "ppq", "tempo", "timeSignatures", "keySignatures", "sources", "hands", "issues", "leftMode"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["title"], "Waltz");
  // 4 melody notes and 16 of the bass track, as SetUp writes them.
  EXPECT_EQ(j["notes"], 20);
  // The file has 480 ticks a quarter, the project 960, so ticks read from the file are not those
  // of the project.
  EXPECT_EQ(j["ppq"], 960);
  EXPECT_EQ(j["timeSignatures"][0]["num"], 3);
  ASSERT_EQ(j["sources"].size(), 2u);
  EXPECT_EQ(j["sources"][0]["key"], "track:0");
  EXPECT_EQ(j["sources"][1]["name"], "Bass");
  EXPECT_EQ(j["sources"][1]["notes"], 16);
  // How the notes are split between the hands is left open; the sum shows that none is lost or
  // counted twice.
  EXPECT_EQ(j["hands"]["R"].get<int>() + j["hands"]["L"].get<int>(), 20);
  EXPECT_TRUE(j["issues"].contains("byCode"));
}

TEST_F(CommandLine, ConvertWritesEachKindAndProjectsReopen) {
  ASSERT_EQ(run("convert " + path("waltz.mid") + " -o " + path("w.json")).exit, 0);
  auto j = velmora::Json::parse(slurp(path("w.json")));
  EXPECT_EQ(j["format"], "accproj");
  // No --instrument was given, so this pins the default.
  EXPECT_EQ(j["instrument"]["id"], "button-accordion-b");
  EXPECT_EQ(j["notes"].size(), 20u);

  // This file is the input of the next two commands. The first of them names no instrument, so
  // finding piano-accordion there shows that the choice was saved in the project.
  ASSERT_EQ(run("convert " + path("waltz.mid") + " --instrument piano-accordion -o " + path("w.accproj")).exit, 0);
  Outcome info = run("info --json " + path("w.accproj"));
  ASSERT_EQ(info.exit, 0) << info.err;
  EXPECT_EQ(velmora::Json::parse(info.out)["instrument"], "piano-accordion");

  Outcome play = run("convert " + path("w.accproj") + " -o " + path("w.accplay") + " --variants button-accordion-c");
  // Whether this arrangement has errors is not what is tested, so both ends are accepted: a file
  // with exit code 0, or the refusal with 3 and no file.
  if (play.exit == 0) {
    EXPECT_TRUE(fs::exists(path("w.accplay")));
  } else {
    EXPECT_EQ(play.exit, 3) << play.err;
    EXPECT_NE(play.err.find("Cannot export: "), std::string::npos);
    EXPECT_FALSE(fs::exists(path("w.accplay"))) << "a refused export writes nothing";
  }
}

TEST_F(CommandLine, ReplacingAFileKeepsItsPermissions) {
  std::string out = path("kept.json");
  // Two bytes, so that the size check at the end can tell this content from a converted score.
  write("kept.json", velmora::Bytes{'{', '}'});
  // A mode that a newly made file would not usually get, so finding it afterwards shows that it
  // was carried over from the replaced file.
  chmod(out.c_str(), 0600);
  ASSERT_EQ(run("convert " + path("waltz.mid") + " -o " + out).exit, 0);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Outcome bad = run("convert " + path("broken.mid") + " -o " + out);
  EXPECT_EQ(bad.exit, 1);
  EXPECT_NE(slurp(out).size(), 2u) << "a failed conversion leaves the earlier file alone";
}

TEST_F(CommandLine, ArrangeAndCheckReadTheArrangement) {
  Outcome a = run("arrange " + path("waltz.mid"));
  // Exit code 3 reports errors found in the arrangement, which may be there; the text must be
  // printed all the same.
  EXPECT_TRUE(a.exit == 0 || a.exit == 3) << a.err;
  EXPECT_NE(a.out.find("Bar 1"), std::string::npos) << a.out;
  // The bass note is pitch 41, an F: 41 mod 12 is 5.
  EXPECT_NE(a.out.find("bass F"), std::string::npos) << a.out;
  Outcome c = run("check " + path("waltz.mid"));
  EXPECT_TRUE(c.exit == 0 || c.exit == 3) << c.err;
}

TEST_F(CommandLine, RefusedExportListsTenErrorsAndCountsTheRest) {
  // Five notes held three bars under a melody of twelve quarters: every
  // melody note is a sixth button for five fingers.
  MidiTrackBuilder t;
  // The five notes start together at tick 0 and get their ends only after the melody loop, which
  // keeps them sounding throughout.
  for (int p : {60, 62, 64, 65, 67}) t.noteOn(0, 0, p);
  // The first melody note waits one quarter, the others follow without a gap, so the last one ends
  // at 480 + 12 × 480 = 6240, where the held notes end too.
  for (int i = 0; i < 12; ++i) t.noteOn(i ? 0 : 480, 0, 72 + i % 5).noteOff(480, 0, 72 + i % 5);
  for (int p : {60, 62, 64, 65, 67}) t.noteOff(0, 0, p);
  t.endOfTrack();
  write("crowded.mid", midiFile(480, {t}));
  Outcome r = run("convert " + path("crowded.mid") + " -o " + path("crowded.accplay"));
  ASSERT_EQ(r.exit, 3) << r.err;
  size_t errors = 0;
  ASSERT_EQ(std::sscanf(r.err.c_str(), "Cannot export: %zu errors.", &errors), 1) << r.err;
  // More than ten are needed to test both the limit and the remainder: 12 errors would list ten
  // and close with "… and 2 more".
  ASSERT_GT(errors, 10u);
  size_t listed = 0;
  // The search includes the line break before "  bar ", so it counts lines and not other uses of
  // the word.
  for (size_t at = r.err.find("\n  bar "); at != std::string::npos; at = r.err.find("\n  bar ", at + 1)) ++listed;
  EXPECT_EQ(listed, 10u) << r.err;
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
  // The counts by source must leave the hints out as well, or their sum would pass 20.
  for (const auto& s : j["sources"]) bySource += s["notes"].get<int>();
  EXPECT_EQ(bySource, 20);
  const size_t hints = j["hints"].get<size_t>();
  // The number of hints is taken from the JSON and not fixed here. With 4 hints the text is "20
  // notes played, 4 bracketed hints, ", with none "20 notes played, ".
  const std::string expected = "20 notes played" + (hints ? ", " + std::to_string(hints) + " bracketed hints" : "") + ", ";
  Outcome arranged = run("arrange " + path("waltz.mid"));
  EXPECT_NE(arranged.out.find(expected), std::string::npos) << arranged.out;
}

TEST_F(CommandLine, PartNamesAreShownOnOneLine) {
  // The raw string keeps its line breaks, so the part name really spans three lines.
  const std::string xml = R"(<?xml version="1.0"?><score-partwise version="3.1"><part-list>
    <score-part id="P1"><part-name>Horn in F
1
2</part-name></score-part></part-list><part id="P1"><measure number="1"><attributes><divisions>1</divisions></attributes>
    <note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note></measure></part></score-partwise>)";
  write("horns.musicxml", velmora::Bytes(xml.begin(), xml.end()));
  Outcome r = run("info " + path("horns.musicxml"));
  ASSERT_EQ(r.exit, 0) << r.err;
  // In the printed text each line break of the name has become a space.
  EXPECT_NE(r.out.find("Horn in F 1 2"), std::string::npos) << r.out;
  // The data keeps the name as the file writes it.
  auto j = velmora::Json::parse(run("info --json " + path("horns.musicxml")).out);
  EXPECT_EQ(j["sources"][0]["name"], "Horn in F\n1\n2");
}

TEST_F(CommandLine, RootsAreSpelledByTheKeySignature) {
  // B flat major: bass B flat and the B flat major chord, then F.
  MidiTrackBuilder t;
  // -2 means two flats.
  t.keySignature(0, -2);
  // Pitch 46 is B♭2, counting 60 as C4; 50, 53 and 58 are D, F and B♭, the chord.
  t.noteOn(0, 0, 46).noteOff(480, 0, 46).noteOn(0, 0, 50).noteOn(0, 0, 53).noteOn(0, 0, 58);
  t.noteOff(480, 0, 50).noteOff(0, 0, 53).noteOff(0, 0, 58).noteOn(0, 0, 41).noteOff(480, 0, 41).endOfTrack();
  write("flat.mid", midiFile(480, {t}));
  Outcome r = run("arrange " + path("flat.mid"));
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("bass B♭"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B♭M"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B♭2"), std::string::npos) << r.out;
  // The same key could be written A♯, so that spelling must not appear anywhere in the output.
  EXPECT_EQ(r.out.find("A♯"), std::string::npos) << r.out;
}

}  // namespace
