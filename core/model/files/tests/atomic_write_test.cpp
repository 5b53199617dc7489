/*
 * Checks atomic writing against the real file system, in a fresh folder under /tmp for each test.
 * The tests look at the contents, the permission bits and the list of names left in the folder,
 * which shows whether a temporary file stayed behind. Some set the process-wide umask for a moment
 * and put it back.
 */
#include "core/model/files/atomic_write.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <fstream>
#include <iterator>

namespace velmora {
namespace {

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char pattern[] = "/tmp/velmora-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // unlink removes files, links and pipes but not folders, so a test that makes a subfolder has
    // to remove it itself, or the rmdir below fails.
    for (const auto& name : names()) ::unlink((dir_ + "/" + name).c_str());
    ::rmdir(dir_.c_str());
  }
  // The names come in the order readdir gives them, which is not sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
  std::string dir_;
};

TEST_F(AtomicWrite, ReplacesTheFileAndKeepsItsPermissions) {
  std::string path = dir_ + "/song.accproj";
  ASSERT_TRUE(writeFileAtomically(path, bytes("first")).ok());
  // chmod ignores the umask, so the second write can end with 0640 only by taking it from the
  // replaced file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileAtomically(path, bytes("second")).ok());
  EXPECT_EQ(read(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"song.accproj"});  // no temporary file is left
}

TEST_F(AtomicWrite, ANewFileGetsTheUsualPermissions) {
  std::string path = dir_ + "/new.accplay";
  // The expected mode depends on the mask, so it is fixed here: 0666 less 022 is 0644.
  mode_t mask = ::umask(022);
  ASSERT_TRUE(writeFileAtomically(path, bytes("x")).ok());
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A file of secrets is never readable by others: not the finished file, not
// the one it replaces, and not the temporary file while its bytes go in.
TEST_F(AtomicWrite, AnOwnerOnlyFileIsPrivateFromItsFirstByte) {
  const std::string path = dir_ + "/access.json";
  ASSERT_TRUE(writeFileAtomically(path, bytes("old")).ok());
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // With no mask, nothing but the code under test can take permission bits away.
  mode_t mask = ::umask(0);
  std::atomic<bool> done{false};
  // Only the watcher touches this set until it is joined; after that the test may read it without
  // a lock.
  std::set<unsigned> modesSeen;
  std::thread watcher([&] {
    while (!done) {
      for (const auto& name : names()) {
        struct stat st {};
        // The target is skipped because the old file rightly has 0644 until it is replaced. A
        // temporary file may be renamed between the listing and stat, so a failing stat is
        // ignored.
        if (name != "access.json" && ::stat((dir_ + "/" + name).c_str(), &st) == 0) modesSeen.insert(st.st_mode & 07777);
      }
    }
  });
  // 32 MiB keeps the temporary file in place long enough for the watcher to look at it while it is
  // written.
  Bytes big(32 << 20, 'x');
  auto written = writeFileAtomically(path, big, FileAccess::OwnerOnly);
  done = true;
  watcher.join();
  ::umask(mask);
  // Asserted only after the join and the restored mask: a failing ASSERT returns at once, and
  // destroying a thread that is still joinable ends the program.
  ASSERT_TRUE(written.ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  for (unsigned mode : modesSeen) EXPECT_EQ(mode, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"access.json"});
}

TEST_F(AtomicWrite, FailsWithoutTouchingAnythingWhereItCannotWrite) {
  // The temporary file cannot be created in a folder that does not exist, and there is no old file
  // to write in place.
  auto missingFolder = writeFileAtomically(dir_ + "/no/such/folder/file", bytes("x"));
  ASSERT_FALSE(missingFolder.ok());
  EXPECT_EQ(missingFolder.failure().code, "write-failed");

  ASSERT_EQ(::mkdir((dir_ + "/folder").c_str(), 0755), 0);
  // An existing folder is refused before a temporary file is made.
  EXPECT_FALSE(writeFileAtomically(dir_ + "/folder", bytes("x")).ok());
  ::rmdir((dir_ + "/folder").c_str());
  EXPECT_TRUE(names().empty());
}

TEST_F(AtomicWrite, ANameOfTheLongestLengthCanBeWritten) {
  // 255 bytes is the usual limit for a name on Linux. A temporary name made by adding to this one
  // would be too long; the one used has 15 characters whatever the target is called.
  const std::string name(255, 'a');
  ASSERT_TRUE(writeFileAtomically(dir_ + "/" + name, bytes("first")).ok());
  auto replaced = writeFileAtomically(dir_ + "/" + name, bytes("second"));
  ASSERT_TRUE(replaced.ok()) << replaced.failure().message;
  EXPECT_EQ(read(dir_ + "/" + name), "second");
  EXPECT_EQ(names(), std::vector<std::string>{name});
}

TEST_F(AtomicWrite, APipeOrADeviceIsNeverReplaced) {
  const std::string pipe = dir_ + "/pipe.accproj", link = dir_ + "/device.accproj";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The link is resolved first, so this covers a device reached through a link as well as the
  // refusal itself.
  ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
  for (const std::string& path : {pipe, link}) {
    auto written = writeFileAtomically(path, bytes("x"));
    ASSERT_FALSE(written.ok()) << path;
    EXPECT_EQ(written.failure(), (Failure{"write-failed", "not a regular file"})) << path;
  }
  struct stat st {};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // The pipe and the link are the two names expected.
  EXPECT_EQ(names().size(), 2u);  // no temporary file is left
}

TEST_F(AtomicWrite, WritingThroughALinkReplacesTheFileItPointsTo) {
  std::string target = dir_ + "/target";
  std::string link = dir_ + "/link";
  ASSERT_TRUE(writeFileAtomically(target, bytes("old")).ok());
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(writeFileAtomically(link, bytes("new")).ok());
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it and report the target.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read(target), "new");
}

}  // namespace
}  // namespace velmora
