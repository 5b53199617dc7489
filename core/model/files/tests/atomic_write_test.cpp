#include "core/model/files/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>
#include <fstream>
#include <functional>
#include <iterator>

namespace velmora {
namespace {

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const auto& name : names()) ::unlink((dir_ + "/" + name).c_str());
    ::rmdir(dir_.c_str());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Sets the file's last change `seconds` back.
  static void age(const std::string& path, int seconds) {
    const timespec when[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  std::string dir_;
};

// What a save run in a child process did: how the child ended and, when it
// returned, the failure's code and message ("ok" when it succeeded,
// "unprepared" when the system did not allow the child's preparation).
struct ChildSave {
  bool killed = false;
  std::string code, message;
};

// Sets the child up before it saves; false where the system does not allow it.
using Preparation = std::function<bool()>;

// An account of no one's, for the child of a test run as root.
constexpr uid_t kNobody = 65534;

// Root may write any folder: run as root, the child becomes no one.
bool asAnotherUser() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

// The folder read-only for the child alone, in a mount namespace of its own.
Preparation withReadOnly(const std::string& folder) {
  return [folder] {
    return ::unshare(::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  };
}

// Runs `save` in a child process prepared by `prepare`, with `limit` bytes as
// the largest file it may write (0: no limit): a write beyond it fails, as on
// a full disk, or (`killedByLimit`) ends the child mid-write, as a power cut
// or a kill would.
ChildSave saveInChild(const std::function<Result<bool>()>& save, const Preparation& prepare, rlim_t limit = 0,
                      bool killedByLimit = false) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    std::string said = "unprepared\n";
    if (prepare()) {
      if (!killedByLimit) ::signal(SIGXFSZ, SIG_IGN);
      if (limit) {
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
      }
      Result<bool> saved = save();
      said = saved.ok() ? "ok\n" : saved.failure().code + "\n" + saved.failure().message;
    }
    (void)!::write(pipe[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string said;
  char block[512];
  for (ssize_t n; (n = ::read(pipe[0], block, sizeof block)) > 0;) said.append(block, size_t(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildSave out;
  out.killed = WIFSIGNALED(status);
  const size_t line = said.find('\n');
  out.code = said.substr(0, line);
  if (line != std::string::npos) out.message = said.substr(line + 1);
  return out;
}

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

// A folder the user may not write, holding a file the user may: the file is
// never truncated and written in place, since a full disk or a killed save
// would then leave a broken file where the whole one was.
TEST_F(AtomicWrite, AFolderThatTakesNoNewFileIsRefusedAndTheFileKeptWhole) {
  const std::string folder = dir_ + "/shared", path = folder + "/song.accproj";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  write(path, "the whole project");
  const bool root = ::geteuid() == 0;
  // The file is the user's and writable; the folder is not theirs to write.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  if (root) ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  if (!root) ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  struct Case {
    const char* what;
    Preparation prepare;
    rlim_t limit;
    bool killed;
    const char* reason;
  };
  const char* denied = "Permission denied";
  for (const Case& c : {Case{"a plain save", asAnotherUser, 0, false, denied}, Case{"a full disk", asAnotherUser, 5, false, denied},
                        Case{"a save killed mid-write", asAnotherUser, 5, true, denied},
                        Case{"a read-only file system", withReadOnly(folder), 0, false, "Read-only file system"}}) {
    const ChildSave saved = saveInChild([&] { return writeFileAtomically(path, bytes("the new project, longer")); },
                                        c.prepare, c.limit, c.killed);
    if (saved.code == "unprepared") {
      std::printf("not tried here (no mount namespace for the test): %s\n", c.what);
      continue;
    }
    EXPECT_FALSE(saved.killed) << c.what;
    EXPECT_EQ(saved.code, "folder-not-writable") << c.what;
    EXPECT_NE(saved.message.find("folder " + folder + " (" + c.reason + ")"), std::string::npos)
        << c.what << ": " << saved.message;
    EXPECT_EQ(read(path), "the whole project") << c.what;
  }
  ::chmod(folder.c_str(), 0755);
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

// A save killed between its steps leaves its temporary file; the next save
// in that folder removes it, once no one is writing it and it has not changed
// for a while. Everything else stays.
TEST_F(AtomicWrite, TheNextSaveRemovesWhatAKilledSaveLeft) {
  const std::string path = dir_ + "/song.accproj";
  write(path, "the whole project");
  const ChildSave killed =
      saveInChild([&] { return writeFileAtomically(path, bytes("the new project, longer")); }, [] { return true; }, 5, true);
  ASSERT_TRUE(killed.killed);
  EXPECT_EQ(read(path), "the whole project");
  std::vector<std::string> left;
  for (const auto& name : names())
    if (name != "song.accproj") left.push_back(name);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".velmora-", 0), 0u) << left[0];
  const std::string leftover = dir_ + "/" + left[0];

  // Others that look alike, and one a save is writing now.
  const std::string recent = dir_ + "/.velmora-Recent", writing = dir_ + "/.velmora-Locked";
  const std::vector<std::string> kept = {".velmora-Recent", ".velmora-Locked", ".velmora-abc", ".velmora-abcdefg",
                                         "velmora-abcdef", ".velmora-ab.def", "notes.txt"};
  for (const auto& name : kept) write(dir_ + "/" + name, "x");
  ASSERT_EQ(::symlink(path.c_str(), (dir_ + "/.velmora-Linked").c_str()), 0);
  for (const auto& name : kept)
    if (name != ".velmora-Recent") age(dir_ + "/" + name, 3600);
  age(dir_ + "/.velmora-Linked", 3600);
  age(leftover, 3600);
  const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(writeFileAtomically(path, bytes("saved again")).ok());
  EXPECT_EQ(read(path), "saved again");
  std::set<std::string> now;
  for (const auto& name : names()) now.insert(name);
  std::set<std::string> want(kept.begin(), kept.end());
  want.insert({"song.accproj", ".velmora-Linked"});
  EXPECT_EQ(now, want);

  // The folders a program knows are cleared the same way at its start.
  age(recent, 3600);
  removeSaveLeftovers(dir_);
  EXPECT_FALSE(std::filesystem::exists(recent));
  EXPECT_TRUE(std::filesystem::exists(writing));
  ::close(held);
}

}  // namespace
}  // namespace velmora
