// Scores made by MuseScore itself: the demo scores that Debian's musescore3
// package installs, and one of them converted by MuseScore at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "core/import/musescore/musescore_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path kDemos = "/usr/share/mscore3-3.2/demos";

Bytes readBytes(const fs::path& path) {
  // Binary mode matters for the .mscz archives, whose bytes must not go through newline
  // translation. A path that can't be opened gives empty Bytes, not an error, so the reader is
  // what reports it.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path) {
  Bytes b = readBytes(path);
  return decodeUtf8(b);
}

// The ASSERT macros return from this helper only, so the calling test goes on after a fatal
// failure here.
void expectPlausible(const ImportedScore& s, const std::string& name) {
  EXPECT_FALSE(s.notes.empty()) << name;
  EXPECT_FALSE(s.sources.empty()) << name;
  EXPECT_FALSE(s.timeBase.metres.empty()) << name;
  // This must stop the helper, because front() on an empty list in the next check is undefined.
  ASSERT_FALSE(s.timeBase.keyList().empty()) << name;
  EXPECT_EQ(s.timeBase.keyList().front().tick, 0) << name;
  for (size_t i = 1; i < s.notes.size(); ++i) {
    const auto &a = s.notes[i - 1], &b = s.notes[i];
    // Notes must be sorted by tick and then by pitch; two equal neighbours are accepted.
    ASSERT_TRUE(a.tick < b.tick || (a.tick == b.tick && a.pitch <= b.pitch)) << name << " note " << i;
  }
  for (const auto& n : s.notes) {
    ASSERT_GE(n.tick, 0) << name;
    ASSERT_GE(n.dur, 1) << name;
    ASSERT_TRUE(n.pitch >= 0 && n.pitch <= 127) << name;
  }
}

TEST(MuseScoreRealScores, DemoScoresRead) {
  if (!fs::exists(kDemos)) GTEST_SKIP() << "musescore3 demo scores are not installed";
  int read = 0;
  for (const auto& entry : fs::directory_iterator(kDemos)) {
    const fs::path& path = entry.path();
    std::string name = path.filename().string();
    // Any other file in the directory becomes a failure with the code "skip", which gives all
    // three branches one result type and lets the loop pass over it.
    ImportResult r = path.extension() == ".mscx"   ? readMscx(readText(path))
                     : path.extension() == ".mscz" ? readMscz(readBytes(path))
                                                   : ImportResult(Failure{"skip", ""});
    if (!r.ok() && r.failure().code == "skip") continue;
    ASSERT_TRUE(r.ok()) << name << ": " << r.failure().message;
    expectPlausible(*r, name);
    ++read;
  }
  // Without this, a directory that holds no scores would pass with nothing tested.
  EXPECT_GT(read, 0);
}

TEST(MuseScoreRealScores, ArchiveAndConvertedDocumentAgree) {
  const fs::path archive = kDemos / "Reunion.mscz";
  if (!fs::exists(archive) || std::system("command -v musescore3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "musescore3 or its demo scores are not installed";
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("velmora-mscx-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path converted = dir / "Reunion.mscx";
  // The offscreen platform lets this Qt program run without a display, and the quotes keep a path
  // with spaces as one argument.
  std::string command = "QT_QPA_PLATFORM=offscreen musescore3 -o '" + converted.string() + "' '" + archive.string() +
                        "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  if (status != 0 || !fs::exists(converted)) {
    // GTEST_SKIP returns from the test, so the directory has to go first.
    fs::remove_all(dir);
    GTEST_SKIP() << "musescore3 could not convert the demo score here";
  }

  ImportResult fromArchive = readMscz(readBytes(archive));
  ImportResult fromDocument = readMscx(readText(converted));
  // Both scores are in memory by now, and removing the directory before the assertions cleans up
  // even when one of them returns early.
  fs::remove_all(dir);
  ASSERT_TRUE(fromArchive.ok()) << fromArchive.failure().message;
  ASSERT_TRUE(fromDocument.ok()) << fromDocument.failure().message;
  // Two empty scores would also compare equal, so one side must be shown to hold real content.
  expectPlausible(*fromArchive, "archive");
  const ImportedScore &a = *fromArchive, &b = *fromDocument;
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.sources, b.sources);
  EXPECT_EQ(a.timeBase.metres, b.timeBase.metres);
  EXPECT_EQ(a.timeBase.keys, b.timeBase.keys);
  EXPECT_EQ(a.timeBase.tempo, b.timeBase.tempo);
  // The loop indexes both lists by the length of the first, so unequal lengths must end the test
  // here.
  ASSERT_EQ(a.notes.size(), b.notes.size());
  for (size_t i = 0; i < a.notes.size(); ++i) {
    EXPECT_EQ(a.notes[i].tick, b.notes[i].tick) << i;
    EXPECT_EQ(a.notes[i].dur, b.notes[i].dur) << i;
    EXPECT_EQ(a.notes[i].pitch, b.notes[i].pitch) << i;
  }
}

}  // namespace
}  // namespace velmora
