// The file type is read from the file's own name, never from its folders.
#include <gtest/gtest.h>

#include <string>

#include "core/import/dispatch/import_score_file.h"

namespace velmora {
namespace {

TEST(ImportScoreFile, TheExtensionComesFromTheNameAlone) {
  struct Case {
    std::string name, extension, message;
  } cases[] = {
      {"notes.txt", "txt", "unsupported file type \".txt\""},
      {"Song.MID", "mid", ""},
      {"score.musicxml.txt", "txt", "unsupported file type \".txt\""},
      {"noext", "", "unsupported file type: the name has no extension"},
      {"/etc/passwd", "", "unsupported file type: the name has no extension"},
      {"./proc/self/status", "", "unsupported file type: the name has no extension"},
      {"scores.d/readme", "", "unsupported file type: the name has no extension"},
      {"C:\\scores.d\\readme", "", "unsupported file type: the name has no extension"},
      {"old.scores/piece.Mscz", "mscz", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileExtension(c.name), c.extension) << c.name;
    // An empty message marks a row that checks the extension only: "mid" and "mscz" have readers,
    // and there are no bytes here for them to read.
    if (c.message.empty()) continue;
    // No bytes are needed, since an unsupported extension is refused before they are looked at.
    auto result = importScoreFile(c.name, ByteView());
    // ASSERT ends the test here, because failure() may be read only from a failed result; the rows
    // after it are then not run.
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.failure().code, "") << c.name;
    EXPECT_EQ(result.failure().message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace velmora
