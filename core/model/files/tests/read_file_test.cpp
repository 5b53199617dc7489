/*
 * Checks that reading an input file yields its bytes or a coded failure, and never hangs or reads
 * without bound. The fixture sets up a folder of awkward entries: links, a pipe, an endless
 * device, a directory and oversized files. readRegularFile is tried on them by path, and
 * readAllFrom on an open descriptor.
 */
#include "core/model/files/read_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The folder name holds the process id, so test processes running side by side do not share files.
// It is cleared first in case an earlier run left one behind.
class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-read-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(ReadFile, OnlyRegularFilesOfAHoldableSizeAreRead) {
  std::ofstream(dir_ / "song.mid", std::ios::binary) << "MThd";
  std::ofstream(dir_ / "empty.mid");
  ASSERT_EQ(::mkfifo(path("pipe.mid").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.mid");
  fs::create_symlink(dir_ / "song.mid", dir_ / "link.mid");
  fs::create_directories(dir_ / "folder.mid");
  // Sparse: it takes no room on the disk.
  ASSERT_EQ(::truncate((std::ofstream(dir_ / "huge.mid"), path("huge.mid")).c_str(), off_t(kInputFileLimit) + 1), 0);
  // The comma expression creates the file and then yields its path, and truncate stretches it to
  // 1000 zero bytes.
  ASSERT_EQ(::truncate((std::ofstream(dir_ / "limit.mid"), path("limit.mid")).c_str(), 1000), 0);

  struct Case {
    const char* name;
    std::string code;  // "" for read
    std::string message;
    size_t size = 0;
  };
  const std::vector<Case> cases = {
      {"song.mid", "", "", 4},
      {"empty.mid", "", "", 0},
      {"link.mid", "", "", 4},
      {"pipe.mid", "not-regular", "not a regular file"},  // opening it would wait for a writer
      {"zero.mid", "not-regular", "not a regular file"},  // would never end
      {"folder.mid", "is-folder", "Is a directory"},
      {"huge.mid", "too-large", "larger than 256 MB"},
      {"missing.mid", "read-failed", "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    Result<Bytes> bytes = readRegularFile(path(c.name));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
    if (c.code.empty()) {
      ASSERT_TRUE(bytes.ok()) << c.name << ": " << bytes.failure().message;
      EXPECT_EQ(bytes->size(), c.size) << c.name;
    } else {
      ASSERT_FALSE(bytes.ok()) << c.name;
      EXPECT_EQ(bytes.failure().code, c.code) << c.name;
      EXPECT_EQ(bytes.failure().message, c.message) << c.name;
    }
  }
  // The limit is the caller's.
  EXPECT_TRUE(readRegularFile(path("limit.mid"), 1000).ok());
  // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999.
  EXPECT_EQ(readRegularFile(path("limit.mid"), 999).failure().code, "too-large");
}

TEST_F(ReadFile, AFileThatGrowsWhileItIsReadStopsAtTheLimit) {
  std::ofstream(dir_ / "grows", std::ios::binary) << std::string(100, 'x');
  int fd = ::open(path("grows").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Appended after the open, so the file is now 200 bytes. The limit must be applied to the bytes
  // actually read, not to a size taken earlier.
  std::ofstream(dir_ / "grows", std::ios::binary | std::ios::app) << std::string(100, 'y');
  EXPECT_EQ(readAllFrom(fd, 150).failure().code, "too-large");
  // The first read moved the offset, so rewind before reading all 200 bytes.
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(readAllFrom(fd, 200)->size(), 200u);
  ::close(fd);
}

}  // namespace
}  // namespace velmora
