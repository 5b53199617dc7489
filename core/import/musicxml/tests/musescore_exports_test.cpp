// Scores exported by MuseScore 3 at test time, as plain and compressed
// MusicXML: both must give the same notes and a sound score.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "core/import/musicxml/musicxml_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes of the archives unchanged. A file that cannot be opened gives empty
// Bytes, not an error.
Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Converts the demo scores once for the whole suite and keeps the folder and the score names in
// static members. An empty names_ means there is nothing to compare, and the test then skips.
class MuseScoreExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An early return leaves both statics empty, so the test is skipped and the teardown removes
    // nothing.
    if (std::system("command -v musescore3 >/dev/null 2>&1") != 0) return;
    fs::path demos;
    // The loop does not stop at a match: if several of these folders exist, the last one is used.
    for (const char* d : {"/usr/share/mscore3-3.2/demos", "/usr/share/mscore3/demos", "/usr/share/musescore3/demos"})
      if (fs::is_directory(d)) demos = d;
    if (demos.empty()) return;
    // The process id keeps two test runs on one machine out of each other's folder.
    dir_ = fs::temp_directory_path() / ("velmora-musicxml-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::string job = "[";
    for (const auto& entry : fs::directory_iterator(demos)) {
      auto ext = entry.path().extension();
      if (ext != ".mscz" && ext != ".mscx") continue;
      std::string stem = entry.path().stem().string();
      names_.push_back(stem);
      // The text starts as a single bracket, so a size above 1 means an entry is already there and
      // needs a comma.
      if (job.size() > 1) job += ",";
      // One job entry names two outputs, so both files come from the same loaded score.
      job += "{\"in\": \"" + entry.path().string() + "\", \"out\": [\"" + (dir_ / (stem + ".musicxml")).string() +
             "\", \"" + (dir_ / (stem + ".mxl")).string() + "\"]}";
    }
    job += "]";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command below reads it.
    std::ofstream(dir_ / "job.json") << job;
    // The offscreen platform lets the program run without a display, and the timeout ends it after
    // 300 seconds with a non-zero status.
    std::string command = "cd '" + dir_.string() + "' && QT_QPA_PLATFORM=offscreen timeout 300 musescore3 -j job.json >/dev/null 2>&1";
    // A failed or timed-out run drops all names, so half-written output is not compared.
    if (std::system(command.c_str()) != 0) names_.clear();
  }
  static void TearDownTestSuite() {
    // Without this check an early return in the setup would lead to a removal with an empty path.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  static fs::path dir_;
  static std::vector<std::string> names_;
};
fs::path MuseScoreExports::dir_;
std::vector<std::string> MuseScoreExports::names_;

TEST_F(MuseScoreExports, PlainAndCompressedGiveTheSameNotes) {
  if (names_.empty()) GTEST_SKIP() << "musescore3 or its demo scores are not installed";
  int compared = 0;
  for (const auto& name : names_) {
    fs::path plainPath = dir_ / (name + ".musicxml"), mxlPath = dir_ / (name + ".mxl");
    // A score that lacks one of its two outputs is passed over; the count at the end makes sure
    // that not all were.
    if (!fs::exists(plainPath) || !fs::exists(mxlPath)) continue;
    auto plain = readMusicXml(decodeUtf8(readFile(plainPath)));
    auto mxl = readMxl(readFile(mxlPath));
    ASSERT_TRUE(plain.ok()) << name << ": " << plain.failure().message;
    ASSERT_TRUE(mxl.ok()) << name << ": " << mxl.failure().message;
    ++compared;

    ASSERT_FALSE(plain->notes.empty()) << name;
    ASSERT_EQ(plain->notes.size(), mxl->notes.size()) << name;
    for (size_t i = 0; i < plain->notes.size(); ++i) {
      const auto &a = plain->notes[i], &b = mxl->notes[i];
      // Notes are compared index by index, so both readings must give them in the same order, not
      // just the same set.
      ASSERT_TRUE(a.tick == b.tick && a.dur == b.dur && a.pitch == b.pitch && a.source == b.source)
          << name << " note " << i;
      ASSERT_GE(a.tick, 0) << name;
      ASSERT_GE(a.dur, 1) << name;
      ASSERT_TRUE(a.pitch >= 0 && a.pitch <= 127) << name;
      if (i > 0) ASSERT_LE(plain->notes[i - 1].tick, a.tick) << name;
    }
    EXPECT_EQ(plain->title, mxl->title) << name;
    EXPECT_EQ(plain->sources, mxl->sources) << name;
    EXPECT_FALSE(plain->sources.empty()) << name;
    EXPECT_FALSE(plain->timeBase.metres.empty()) << name;
    // Metres and keys must begin at tick 0, so that the very first note has both.
    EXPECT_EQ(plain->timeBase.metres.front().tick, 0) << name;
    ASSERT_FALSE(plain->timeBase.keyList().empty()) << name;
    EXPECT_EQ(plain->timeBase.keyList().front().tick, 0) << name;
    EXPECT_EQ(plain->timeBase.tempo, mxl->timeBase.tempo) << name;
    EXPECT_EQ(plain->expression, mxl->expression) << name;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace velmora
