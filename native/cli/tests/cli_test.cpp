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

struct Outcome {
  int exit = -1;
  std::string out, err;
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-cli-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    MidiTrackBuilder melody, bass;
    melody.name(0, "Waltz").tempo(0, 500000).timeSignature(0, 3, 2);
    bass.name(0, "Bass");
    for (int bar = 0; bar < 4; ++bar) {
      melody.noteOn(bar ? 0 : 0, 0, 72 + bar).noteOff(1440, 0, 72 + bar);
      bass.noteOn(0, 1, 41).noteOff(480, 1, 41).noteOn(0, 1, 57).noteOn(0, 1, 60).noteOn(0, 1, 65)
          .noteOff(960, 1, 57).noteOff(0, 1, 60).noteOff(0, 1, 65);
    }
    melody.endOfTrack();
    bass.endOfTrack();
    write("waltz.mid", midiFile(480, {melody, bass}));
    write("broken.mid", velmora::Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0xE7, 0x28, 'M', 'T', 'r', 'k', 0, 0, 1, 0});
    write("notes.txt", velmora::Bytes{'h', 'i'});
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const velmora::Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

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
      {"convert " + path("waltz.mid") + " -o " + path("out.pdf"), 2, "OUTPUT must end in"},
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
  EXPECT_EQ(j["notes"], 20);
  EXPECT_EQ(j["ppq"], 960);
  EXPECT_EQ(j["timeSignatures"][0]["num"], 3);
  ASSERT_EQ(j["sources"].size(), 2u);
  EXPECT_EQ(j["sources"][0]["key"], "track:0");
  EXPECT_EQ(j["sources"][1]["name"], "Bass");
  EXPECT_EQ(j["sources"][1]["notes"], 16);
  EXPECT_EQ(j["hands"]["R"].get<int>() + j["hands"]["L"].get<int>(), 20);
  EXPECT_TRUE(j["issues"].contains("byCode"));
}

TEST_F(CommandLine, ConvertWritesEachKindAndProjectsReopen) {
  ASSERT_EQ(run("convert " + path("waltz.mid") + " -o " + path("w.json")).exit, 0);
  auto j = velmora::Json::parse(slurp(path("w.json")));
  EXPECT_EQ(j["format"], "accproj");
  EXPECT_EQ(j["instrument"]["id"], "button-accordion-b");
  EXPECT_EQ(j["notes"].size(), 20u);

  ASSERT_EQ(run("convert " + path("waltz.mid") + " --instrument piano-accordion -o " + path("w.accproj")).exit, 0);
  Outcome info = run("info --json " + path("w.accproj"));
  ASSERT_EQ(info.exit, 0) << info.err;
  EXPECT_EQ(velmora::Json::parse(info.out)["instrument"], "piano-accordion");

  Outcome play = run("convert " + path("w.accproj") + " -o " + path("w.accplay") + " --variants button-accordion-c");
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
  write("kept.json", velmora::Bytes{'{', '}'});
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
  EXPECT_TRUE(a.exit == 0 || a.exit == 3) << a.err;
  EXPECT_NE(a.out.find("Bar 1"), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("bass F"), std::string::npos) << a.out;
  Outcome c = run("check " + path("waltz.mid"));
  EXPECT_TRUE(c.exit == 0 || c.exit == 3) << c.err;
}

}  // namespace
