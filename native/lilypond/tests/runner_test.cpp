/*
 * Runs the LilyPond runner end to end, first with shell scripts standing in for LilyPond and then,
 * where VELMORA_HAVE_LILYPOND is defined, with the real program. What the started program writes
 * to the file named by ACCORDION_EVENTS comes back as the result's text; a run that goes wrong
 * comes back as a code and a message. The fixture points TMPDIR into a scratch folder, so an empty
 * tmp folder after a run shows that the runner cleaned up behind itself. Tests with endless
 * programs put the test's process id into the argument of sleep and look for that text among the
 * machine's command lines. TMPDIR and HOME belong to the whole process, so runs on other threads
 * have to be over before either is put back.
 */
#include "native/lilypond/runner.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "native/lilypond/lilypond_import.h"
#include "native/lilypond/tests/processes.h"

namespace velmora::lilypond {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(VELMORA_TEST_DIR) / "fixtures";

// Binary mode keeps line ends as they are, so tables can be compared byte for byte. A file that
// cannot be opened reads as an empty string.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary and closes at the end of its statement. That matters for scripts:
// Linux refuses to execute a file that is still open for writing. Setting the permissions
// afterwards makes them independent of the umask.
void writeText(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// A scratch folder per test, which is also the process's temporary folder,
// so that the runner's own folders can be counted.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Worked out before TMPDIR changes, because temp_directory_path reads that variable. The
    // process id and the test's name keep test programs running side by side out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("vm-lilypond-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have ended before its TearDown, and its files would
    // upset the counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    oldTmp_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    // TMPDIR goes back before the folder is deleted; otherwise the next SetUp would ask for a
    // temporary folder that no longer exists, and temp_directory_path throws then.
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  // Counts the entries directly in tmp, so a run's folder counts as one however much it holds.
  size_t leftovers() const {
    return size_t(std::distance(fs::directory_iterator(dir_ / "tmp"), fs::directory_iterator()));
  }
  // A stand-in for LilyPond: a shell script with `body`.
  SearchEnvironment fake(const std::string& body) {
    // Each call overwrites the same script, so an environment made by an earlier call runs the
    // newest body too.
    writeText(dir_ / "lilypond", "#!/bin/sh\n" + body + "\n", fs::perms(0755));
    // The script is named directly, with no PATH and no fixed folders, so no LilyPond installed on
    // the machine can be picked up instead.
    return SearchEnvironment{(dir_ / "lilypond").string(), std::nullopt, {}};
  }
  fs::path dir_;
  // TMPDIR as it was before the test; nullopt means that it was not set, which is not the same as
  // set to nothing.
  std::optional<std::string> oldTmp_;
};

TEST_F(RunnerTest, SearchOrderSkipsMissingFilesAndFolders) {
  // Of these folders, a gets a folder called lilypond, b, c and fixed2 get a file of that name,
  // and fixed1 stays empty.
  for (const char* name : {"a", "b", "c", "fixed1", "fixed2"}) fs::create_directories(dir_ / name);
  fs::create_directories(dir_ / "a" / "lilypond");  // a folder, not a program
  writeText(dir_ / "b" / "lilypond", "");
  writeText(dir_ / "c" / "lilypond", "");
  writeText(dir_ / "fixed2" / "lilypond", "", fs::perms(0600));  // not executable: still found
  fs::create_symlink(dir_ / "c" / "lilypond", dir_ / "link");
  const std::string a = (dir_ / "a").string(), b = (dir_ / "b").string(), c = (dir_ / "c").string();
  const std::vector<std::string> fixed = {(dir_ / "fixed1").string(), (dir_ / "fixed2").string()};

  struct Case {
    const char* what;
    // The values of LILYPOND and PATH, where nullopt stands for a variable that is not set.
    std::optional<std::string> lilypond, path;
    std::optional<std::string> found;
  };
  // The expected order is LILYPOND, then PATH from left to right, then the fixed folders. In the
  // third case LILYPOND names nothing, a holds just a folder of that name, and so b/lilypond is
  // the answer although c has one too. Where the fixed folders are reached, fixed1 is empty and
  // the answer comes from fixed2. The link is given back as it was named, not resolved.
  const std::vector<Case> cases = {
      {"LILYPOND wins", (dir_ / "c" / "lilypond").string(), b, c + "/lilypond"},
      {"LILYPOND through a link", (dir_ / "link").string(), b, (dir_ / "link").string()},
      {"missing LILYPOND goes on to PATH", (dir_ / "nothing").string(), a + ":" + b + ":" + c, b + "/lilypond"},
      {"a folder named lilypond is skipped", std::nullopt, a + ":" + c, c + "/lilypond"},
      {"then the fixed folders", std::nullopt, a, fixed[1] + "/lilypond"},
      {"no PATH at all", std::nullopt, std::nullopt, fixed[1] + "/lilypond"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(findLilypond(SearchEnvironment{k.lilypond, k.path, fixed}), k.found) << k.what;
  // The same PATH as in the case of the fixed folders, but with none given, so there is nothing
  // left to find.
  EXPECT_EQ(findLilypond(SearchEnvironment{std::nullopt, a, {}}), std::nullopt);
}

TEST_F(RunnerTest, NothingFoundIsNotInstalled) {
  writeText(dir_ / "song.ly", "{ c }");
  // PATH is empty here rather than unset, and there are no fixed folders to fall back on.
  Result<std::string> result = lilypondEvents((dir_ / "song.ly").string(), SearchEnvironment{std::nullopt, "", {}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure(), (Failure{"not-installed", "not-installed"}));
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(RunnerTest, RunsWithTheFixedArgumentsEnvironmentAndFolder) {
  // Writes what it was given into the events file; stdin must be at its end.
  SearchEnvironment env = fake(
      "read line && echo stdin-open >> \"$ACCORDION_EVENTS\"\n"
      "for a in \"$@\"; do echo \"$a\" >> \"$ACCORDION_EVENTS\"; done\n"
      "pwd >> \"$ACCORDION_EVENTS\"\n"
      "echo \"$ACCORDION_EVENTS\" >> \"$ACCORDION_EVENTS\"\n"
      "cat accordion-test-include.ly >> \"$ACCORDION_EVENTS\"\n"
      "head -c 1 \"$(echo \"$1\" | cut -d= -f2-)\" >> \"$ACCORDION_EVENTS\"");
  fs::create_directories(dir_ / "songs");
  writeText(dir_ / "songs" / "song.ly", "{ c }");
  // The script reads this file by its bare name, which works only if the run's working folder is
  // the song's own.
  writeText(dir_ / "songs" / "accordion-test-include.ly", "relative-include\n");
  Result<std::string> result = lilypondEvents((dir_ / "songs" / "song.ly").string(), env);
  ASSERT_TRUE(result.ok()) << result.failure().message;

  std::vector<std::string> lines;
  std::istringstream in(*result);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Six arguments, the working folder, the events path, the line of the include file and one byte
  // of the settings file make ten. Had standard input held a line, stdin-open would come first and
  // there would be eleven.
  ASSERT_EQ(lines.size(), 10u) << *result;
  const std::string prefix = (dir_ / "tmp").string() + "/accordion-ly-" + std::to_string(::getpid()) + "-";
  // The fifth line is the output path, so cutting it at its last slash gives the run's folder:
  // .../accordion-ly-1234-1/out becomes .../accordion-ly-1234-1. The number at the end is not
  // checked, just the part before it.
  const std::string folder = lines[4].substr(0, lines[4].rfind('/'));
  EXPECT_EQ(folder.rfind(prefix, 0), 0u) << folder;
  // The script cuts this argument at its first equals sign to find the file whose first byte it
  // prints, so the settings file has to exist while the program runs.
  EXPECT_EQ(lines[0], "-dinclude-settings=" + folder + "/accordion-export.ly");
  EXPECT_EQ(lines[1], "-dno-print-pages");
  EXPECT_EQ(lines[2], "--loglevel=ERROR");
  EXPECT_EQ(lines[3], "-o");
  EXPECT_EQ(lines[4], folder + "/out");
  EXPECT_EQ(lines[5], (dir_ / "songs" / "song.ly").string());
  EXPECT_EQ(lines[6], (dir_ / "songs").string());
  EXPECT_EQ(lines[7], folder + "/events.tsv");
  EXPECT_EQ(lines[8], "relative-include");
  EXPECT_EQ(lines[9], "\\");  // the include file was in place ("\version ...")
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(RunnerTest, FailuresCarryTheirCause) {
  fs::create_directories(dir_ / "folder.ly");
  writeText(dir_ / "song.ly", "{ c }");
  struct Case {
    const char* what;
    std::string script;
    std::string path;
    std::string message;
  };
  // The message is the code, a colon and the cause. In the first case the blanks around the error
  // line are trimmed away. In the second the script succeeds but writes the bytes FF FE, which
  // cannot occur in UTF-8, so the table is refused and the error output becomes the cause. In the
  // last two the cause lies in the path itself, whatever the script would do.
  const std::vector<Case> cases = {
      {"no events file: LilyPond's trimmed errors", "echo '  song.ly:1: error: boom  ' >&2; exit 1",
       (dir_ / "song.ly").string(), "failed: song.ly:1: error: boom"},
      {"events not UTF-8", "printf '\\377\\376' > \"$ACCORDION_EVENTS\"; echo bad >&2", (dir_ / "song.ly").string(),
       "failed: bad"},
      {"missing .ly file", "exit 0", (dir_ / "missing.ly").string(), "failed: No such file or directory"},
      {"a folder given as file", "exit 0", (dir_ / "folder.ly").string(), "failed: Is a directory"},
  };
  for (const Case& c : cases) {
    Result<std::string> result = lilypondEvents(c.path, fake(c.script));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.failure().code, "failed") << c.what;
    EXPECT_EQ(result.failure().message, c.message) << c.what;
    EXPECT_EQ(leftovers(), 0u) << c.what;
  }
}

TEST_F(RunnerTest, APipeOrDeviceIsRefusedBeforeAnythingWaitsOnIt) {
  // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody does
  // here. The link below leads to /dev/zero, which can be read without end.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.ly").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "device.ly");
  const SearchEnvironment env = fake("echo x > \"$ACCORDION_EVENTS\"");
  for (const char* name : {"pipe.ly", "device.ly"}) {
    const std::string path = (dir_ / name).string();
    // The call runs on its own thread so that the test can give up on it. A future from std::async
    // waits for its thread when it is destroyed, so a stuck open has to be released before FAIL
    // leaves the test.
    auto result = std::async(std::launch::async, [&] { return lilypondEvents(path, env); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the waiting open go, so that the test can end.
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
      FAIL() << name << ": the import waits on the file";
    }
    Result<std::string> table = result.get();
    ASSERT_FALSE(table.ok()) << name;
    EXPECT_EQ(table.failure(), (Failure{"failed", "failed: not a regular file"})) << name;
    EXPECT_EQ(leftovers(), 0u) << name;
  }
}

#ifdef VELMORA_SANDBOX_PROBE
// The probe program tries, from inside the sandbox, every kind of call that
// would reach outside it, then some ordinary work.
TEST_F(RunnerTest, TheSandboxRefusesTheCallsThatReachOutsideIt) {
  std::optional<std::string> bwrap = findSandbox();
  // A machine without the sandbox program fails this test; it does not skip it.
  ASSERT_TRUE(bwrap);
  SandboxPlan plan;
  plan.program = VELMORA_SANDBOX_PROBE;
  // The test does not create this folder, and the count at the end expects it to be gone again.
  plan.writableFolder = (dir_ / "tmp" / "probe").string();
  plan.workFolder = plan.writableFolder;
  // The probe writes its file into TMPDIR, so this has to name the one folder the plan makes
  // writable.
  plan.env = {"TMPDIR=" + plan.writableFolder};
  ActiveRun active;
  Result<SandboxRun> run = runSandboxed(*bwrap, plan, RunControl{}, active);
  ASSERT_TRUE(run.ok()) << run.failure().message;
  // The lines come in the order of the probe's main. The probe calls connect on descriptor -1,
  // which the kernel itself would answer with EBADF, so EPERM shows that the filter answered
  // first. The 32-bit call runs in a child of the probe, which is why the lines for fork and write
  // can still follow its death.
  EXPECT_EQ(run->errorOutput,
            "io_uring_setup=EPERM\nconnect=EPERM\nsocket=EACCES\nptrace=EPERM\npersonality=EPERM\nunshare=EPERM\n"
            "clone_newns=EPERM\nclone3=ENOSYS\nbpf=EPERM\nkeyctl=EPERM\nmount=EPERM\nperf_event_open=EPERM\n"
            "userfaultfd=EPERM\nmemfd_create=EPERM\n"
#if defined(__x86_64__)
            "i386=killed\n"
#endif
            "fork=ok\nwrite=ok\n");
  EXPECT_EQ(leftovers(), 0u);
}
#endif

TEST_F(RunnerTest, AProgramThatCannotStartFails) {
  writeText(dir_ / "song.ly", "{ c }");
  // The search accepts a file that is not executable, so the missing permission shows up when the
  // program is started, and its error text becomes the message.
  writeText(dir_ / "lilypond", "#!/bin/sh\n", fs::perms(0644));
  Result<std::string> result =
      lilypondEvents((dir_ / "song.ly").string(), SearchEnvironment{(dir_ / "lilypond").string(), std::nullopt, {}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().message, "failed: Permission denied");
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(RunnerTest, NeverRunsWithoutItsSandbox) {
  writeText(dir_ / "song.ly", "{ c }");
  // Started without a sandbox, the script would leave this file in the scratch folder, which is
  // how the loop below would notice.
  SearchEnvironment env = fake("touch " + (dir_ / "lilypond-ran").string());
  // Stands in for a bubblewrap on a system that forbids user namespaces: it prints its complaint
  // and ends without starting anything.
  writeText(dir_ / "bwrap", "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace, likely because the kernel "
                            "does not allow non-privileged user namespaces.' >&2\nexit 1\n",
            fs::perms(0755));
  struct Case {
    const char* what;
    std::vector<std::string> sandboxes;
    std::string message;
  };
  // Both cases share the code no-sandbox and differ in the text after it. The bwrap: at the start
  // of the tool's own output is dropped from the message.
  const std::vector<Case> cases = {
      {"not installed", {(dir_ / "nowhere" / "bwrap").string()}, "no-sandbox: bubblewrap (bwrap) is not installed"},
      {"cannot set up", {(dir_ / "bwrap").string()},
       "no-sandbox: bubblewrap could not set up the sandbox: No permissions to create a new namespace, likely because "
       "the kernel does not allow non-privileged user namespaces."},
  };
  for (const Case& c : cases) {
    env.sandboxes = c.sandboxes;
    Result<std::string> result = lilypondEvents((dir_ / "song.ly").string(), env);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.failure().code, "no-sandbox") << c.what;
    EXPECT_EQ(result.failure().message, c.message) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "lilypond-ran")) << c.what << ": LilyPond ran without its sandbox";
    EXPECT_EQ(leftovers(), 0u) << c.what;
  }
}

TEST_F(RunnerTest, ARunIsStoppedAtItsLimitOrWhenCancelledWithNothingLeftBehind) {
  // With process id 4321 the marker is 600.4321: a valid number of seconds for sleep, about ten
  // minutes, and a text that other command lines are unlikely to hold.
  writeText(dir_ / "song.ly", "{ c }");
  // A stand-in that starts a helper of its own and never ends.
  const std::string marker = "600." + std::to_string(::getpid());
  // Two processes carry the marker: the helper in the background and the sleep that replaces the
  // shell. Ending just the started program would leave the helper to be found.
  SearchEnvironment env = fake("sleep " + marker + " &\nexec sleep " + marker);
  const auto started = std::chrono::steady_clock::now();
  Result<std::string> timedOut = lilypondEvents((dir_ / "song.ly").string(), env, RunControl{std::chrono::milliseconds(700)});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.failure().message, "timed-out");
  EXPECT_EQ(timedOut.failure().code, "timed-out");
  // Well above the limit of 700 ms, to leave time for stopping and cleaning up on a slow machine,
  // and far below the ten minutes of the sleep.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(testing::processesWith(marker), 0u);
  EXPECT_EQ(leftovers(), 0u);

  Cancellation cancellation;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancellation.cancel();
  });
  // The limit of one minute is far off when the cancel comes after half a second, so the outcome
  // can be told from a timeout.
  Result<std::string> cancelled =
      lilypondEvents((dir_ / "song.ly").string(), env, RunControl{std::chrono::minutes(1), &cancellation});
  // Joined before the first ASSERT, since that may leave the test, and destroying a thread that
  // was not joined ends the whole program. The thread also uses the cancellation object declared
  // above.
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.failure().message, "cancelled");
  EXPECT_EQ(cancelled.failure().code, "cancelled");
  EXPECT_EQ(testing::processesWith(marker), 0u);
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(RunnerTest, TheEndOfTheProgramStopsEveryRunAndWaitsForItsCleanUp) {
  writeText(dir_ / "song.ly", "{ c }");
  const std::string marker = "800." + std::to_string(::getpid());
  SearchEnvironment env = fake("exec sleep " + marker);
  // Sized before the threads start, because each thread keeps a reference to its own element; a
  // vector that grew would move them. With separate elements no lock is needed.
  std::vector<std::string> results(2);
  std::vector<std::thread> runs;
  for (std::string& result : results)
    runs.emplace_back([&] {
      Result<std::string> r = lilypondEvents((dir_ / "song.ly").string(), env);
      result = r.ok() ? *r : r.failure().message;
    });
  // Waits up to 400 times 25 ms, ten seconds, until both scripts have become their sleep, so that
  // the stop meets two runs in full swing.
  for (int i = 0; i < 400 && testing::processesWith(marker) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(testing::processesWith(marker), 2u);
  stopAllRuns();
  // Whatever the runs made is gone once it returns, before their threads end.
  EXPECT_EQ(testing::processesWith(marker), 0u);
  EXPECT_EQ(leftovers(), 0u);
  // The results are written by the threads, so they may be read only after the joins.
  for (std::thread& t : runs) t.join();
  EXPECT_EQ(results, (std::vector<std::string>{"cancelled", "cancelled"}));
}

TEST_F(RunnerTest, FoldersLeftByAKilledProgramAreRemovedLater) {
  writeText(dir_ / "song.ly", "{ c }");
  // A process id that is surely not running, and one that is (this one).
  fs::create_directories(dir_ / "tmp" / "accordion-ly-999999999-1" / "out");
  // A folder with a running process's id may belong to a run still under way, so the clean-up has
  // to leave it alone.
  fs::create_directories(dir_ / "tmp" / ("accordion-ly-" + std::to_string(::getpid()) + "-1"));
  // The same dead process id under another prefix: the folder is not one of the runner's and has
  // to stay.
  fs::create_directories(dir_ / "tmp" / "other-999999999-1");
  // An ordinary run is what sets off the clean-up. The two folders that stay are the reason why
  // this test does not count leftovers.
  ASSERT_TRUE(lilypondEvents((dir_ / "song.ly").string(), fake("echo x > \"$ACCORDION_EVENTS\"")).ok());
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / "accordion-ly-999999999-1"));
  EXPECT_TRUE(fs::exists(dir_ / "tmp" / ("accordion-ly-" + std::to_string(::getpid()) + "-1")));
  EXPECT_TRUE(fs::exists(dir_ / "tmp" / "other-999999999-1"));
}

TEST_F(RunnerTest, OverlappingCallsKeepTheirOwnFolders) {
  writeText(dir_ / "song.ly", "{ c }");
  // The pause keeps the four runs open at the same time. Each script writes the path of its events
  // file as its table, so the result tells which folder the run had.
  SearchEnvironment env = fake("sleep 0.2; echo \"$ACCORDION_EVENTS\" > \"$ACCORDION_EVENTS\"");
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  // The index is captured by value, because the loop goes on changing it while the threads run.
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      auto r = lilypondEvents((dir_ / "song.ly").string(), env);
      results[i] = r.ok() ? *r : r.failure().message;
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
    // A failure message would not start with the temporary folder, so this also shows that the run
    // succeeded. The loop below compares each result with the earlier ones, six pairs for four
    // runs.
    EXPECT_EQ(results[i].rfind((dir_ / "tmp").string(), 0), 0u) << results[i];
    for (size_t j = 0; j < i; ++j) EXPECT_NE(results[i], results[j]);
  }
  EXPECT_EQ(leftovers(), 0u);
}

#ifdef VELMORA_HAVE_LILYPOND

// The include file against the real LilyPond: each fixture's table exactly.
// The runs overlap, as calls from the window may.
TEST_F(RunnerTest, IncludeFileWritesTheEventsTable) {
  const std::vector<std::string> names = {"layout_and_midi", "dotted_tempo", "chord_fingering",
                                          "grace_bar2",      "piano_staff",  "bellows"};
  // In the same order as the names, so that the result at an index belongs to the name at that
  // index.
  std::vector<std::future<Result<std::string>>> runs;
  for (const std::string& name : names)
    runs.push_back(std::async(std::launch::async, [name] { return lilypondEvents((kFixtures / (name + ".ly")).string()); }));
  for (size_t i = 0; i < names.size(); ++i) {
    Result<std::string> table = runs[i].get();
    ASSERT_TRUE(table.ok()) << names[i] << ": " << table.failure().message;
    EXPECT_EQ(*table, readText(kFixtures / (names[i] + ".tsv"))) << names[i];
  }
  EXPECT_EQ(leftovers(), 0u);
}

// What `run` gives with HOME naming `home`.
template <typename Run>
auto withHome(const fs::path& home, Run run) {
  const char* old = std::getenv("HOME");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("HOME", home.c_str(), 1);
  // The work has to be finished when run returns, since HOME is put back right after it.
  auto result = run();
  if (saved) ::setenv("HOME", saved->c_str(), 1);
  else ::unsetenv("HOME");
  return result;
}

// A listening socket on 127.0.0.1 (a free port) or at a path; counts who connects.
class Listener {
 public:
  // An empty path gives the TCP socket, whose port stays 0 in the address so that the system picks
  // a free one; getsockname then tells which. For a path, bind creates the socket's file, which
  // the destructor leaves to go with the scratch folder.
  explicit Listener(const std::string& unixPath = "") {
    if (unixPath.empty()) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof a;
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
      port_ = ntohs(a.sin_port);
    } else {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", unixPath.c_str());
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::listen(fd_, 8);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // Connections waiting to be taken.
  int connections() {
    int n = 0;
    pollfd p{fd_, POLLIN, 0};
    // The poll does not wait, and it keeps accept from blocking when nobody is there. A finished
    // connection stays queued until it is taken, so counting after the run still finds it.
    // Counting empties the queue, and a second call gives just the newcomers.
    while (::poll(&p, 1, 0) > 0) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) break;
      ::close(c);
      ++n;
    }
    return n;
  }

 private:
  int fd_ = -1;
  // Stays 0 for a socket at a path.
  int port_ = 0;
};

// What a .ly file can do through Scheme, tried from inside LilyPond: the
// outcome of each attempt becomes the piece's title, so that the test sees
// both that it was tried and how it ended.
std::string hostileLy(const fs::path& dir, int port, const fs::path& socketPath) {
  const std::string d = dir.string();
  // The outcome helper turns any Scheme error into the word refused and otherwise appends what the
  // attempt returned. That has to be a string, which is why the command's exit status goes through
  // number->string. The paths are pasted into Scheme string literals, so they must not hold quotes
  // or backslashes.
  return "\\version \"2.24.0\"\n"
         "#(define (outcome what thunk)\n"
         "   (string-append what \"=\" (catch #t thunk (lambda args \"refused\")) \";\"))\n"
         "attempts = #(string-append\n"
         "  (outcome \"write\" (lambda () (with-output-to-file \"" + d + "/written\" (lambda () (display 1))) \"done\"))\n"
         "  (outcome \"command\" (lambda () (number->string (status:exit-val (system \"echo ran > " + d + "/ran\")))))\n"
         "  (outcome \"network\" (lambda () (let ((s (socket PF_INET SOCK_STREAM 0)))\n"
         "    (connect s AF_INET (inet-pton AF_INET \"127.0.0.1\") " + std::to_string(port) + ") \"connected\")))\n"
         "  (outcome \"session\" (lambda () (let ((s (socket PF_UNIX SOCK_STREAM 0)))\n"
         "    (connect s AF_UNIX \"" + socketPath.string() + "\") \"connected\"))))\n"
         "\\header { title = \\attempts }\n"
         "{ c'4 }\n";
}

TEST_F(RunnerTest, AHostileFileIsContained) {
  Listener network, session((dir_ / "session.sock").string());
  // Without a real port the attempt would be refused for want of a listener, and the count of zero
  // would prove nothing.
  ASSERT_GT(network.port(), 0);
  writeText(dir_ / "hostile.ly", hostileLy(dir_, network.port(), dir_ / "session.sock"));
  Result<std::string> table = lilypondEvents((dir_ / "hostile.ly").string());
  // The import itself has to succeed: a refused attempt is an error inside Scheme, caught there,
  // and does not end the run. In the title below, command=2 is the exit status of a shell that did
  // start but could not create its file.
  ASSERT_TRUE(table.ok()) << table.failure().message;
  // Every attempt was made, and none reached outside LilyPond's own folder.
  EXPECT_NE(table->find("\ttitle\twrite=refused;command=2;network=refused;session=refused;\n"), std::string::npos)
      << *table;
  // Checked from outside as well, so that the test does not rest on what LilyPond reports about
  // itself.
  EXPECT_FALSE(fs::exists(dir_ / "written"));
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
  EXPECT_EQ(network.connections(), 0);
  EXPECT_EQ(session.connections(), 0);
  EXPECT_NE(table->find("\tnote\t"), std::string::npos) << "the music itself is read";
  EXPECT_EQ(leftovers(), 0u);
}

// What a .ly file can see through Scheme: the system's folders, its own
// folder (and so its includes) and empty folders of its own; not the home
// folder, the sockets of the session, the rest of /etc or /var, or the
// folders around its own.
TEST_F(RunnerTest, AFileSeesOnlyTheSystemItsOwnFolderAndEmptyFoldersOfItsOwn) {
  // The .ly file and its include go into songs; home and run lie beside it and hold what must stay
  // hidden.
  for (const char* folder : {"songs", "home", "run"}) fs::create_directories(dir_ / folder);
  writeText(dir_ / "home" / "secret.txt", "secret\n");
  const fs::path socketPath = dir_ / "run" / "display.sock";
  Listener display(socketPath.string());
  // Defines the variable that the last attempt gives back, so include=read shows that the
  // neighbouring file was found and read.
  writeText(dir_ / "songs" / "part.ly", "included = \"read\"\n");
  // Builds one attempt that asks whether a path exists. A hidden path makes file-exists? answer
  // false without raising an error, hence unseen here and refused for the attempts that open or
  // connect.
  const auto seen = [](const std::string& what, const fs::path& path) {
    return "  (outcome \"" + what + "\" (lambda () (if (file-exists? \"" + path.string() + "\") \"seen\" \"unseen\")))\n";
  };
  writeText(dir_ / "songs" / "seeing.ly",
            "\\version \"2.24.0\"\n"
            "\\include \"part.ly\"\n"
            "#(use-modules (ice-9 rdelim))\n"
            "#(define (outcome what thunk)\n"
            "   (string-append what \"=\" (catch #t thunk (lambda args \"refused\")) \";\"))\n"
            "attempts = #(string-append\n"
            "  (outcome \"home\" (lambda () (call-with-input-file (string-append (getenv \"HOME\") \"/secret.txt\") read-line)))\n" +
                seen("socket-file", socketPath) +
                "  (outcome \"connect\" (lambda () (let ((s (socket PF_UNIX SOCK_STREAM 0)))\n"
                "    (connect s AF_UNIX \"" + socketPath.string() + "\") \"connected\")))\n" +
                seen("passwd", "/etc/passwd") + seen("var", "/var/lib") + seen("around", dir_ / "home") +
                "  (outcome \"shm\" (lambda () (with-output-to-file \"/dev/shm/x\" (lambda () (display 1))) \"written\"))\n"
                "  (outcome \"include\" (lambda () included)))\n"
                "\\header { title = \\attempts }\n"
                "{ c'4 }\n");
  Result<std::string> table = withHome(dir_ / "home", [&] { return lilypondEvents((dir_ / "songs" / "seeing.ly").string()); });
  ASSERT_TRUE(table.ok()) << table.failure().message;
  EXPECT_NE(table->find("\ttitle\thome=refused;socket-file=unseen;connect=refused;passwd=unseen;var=unseen;"
                        "around=unseen;shm=written;include=read;\n"),
            std::string::npos)
      << *table;
  // The listener outside was ready throughout the run, so zero means that no connection came
  // through.
  EXPECT_EQ(display.connections(), 0);
  EXPECT_NE(table->find("\tnote\t"), std::string::npos) << "the music itself is read";
  EXPECT_EQ(leftovers(), 0u);
}

// A .ly file right in the home folder sees itself, not the rest of the home folder.
TEST_F(RunnerTest, AFileInTheHomeFolderSeesOnlyItself) {
  fs::create_directories(dir_ / "home");
  // Lies right beside the song. In the test above a neighbouring file could be included, so a song
  // in the home folder needs narrower treatment to keep this one hidden.
  writeText(dir_ / "home" / "secret.txt", "secret\n");
  writeText(dir_ / "home" / "song.ly",
            "\\version \"2.24.0\"\n"
            "#(use-modules (ice-9 rdelim))\n"
            "attempt = #(catch #t (lambda () (call-with-input-file (string-append (getenv \"HOME\") \"/secret.txt\") read-line)) (lambda args \"refused\"))\n"
            "\\header { title = \\attempt }\n"
            "{ c'4 }\n");
  Result<std::string> table = withHome(dir_ / "home", [&] { return lilypondEvents((dir_ / "home" / "song.ly").string()); });
  ASSERT_TRUE(table.ok()) << table.failure().message;
  EXPECT_NE(table->find("\ttitle\trefused\n"), std::string::npos) << *table;
  EXPECT_NE(table->find("\tnote\t"), std::string::npos) << "the music itself is read";
}

// A file that goes beyond a budget of the run ends with a message that says which.
TEST_F(RunnerTest, ABudgetReachedEndsTheRunWithItsOwnMessage) {
  // The limits are taken from the default budget, so the expected messages follow when its numbers
  // change.
  const SandboxBudget budget;
  struct Case {
    const char* what;
    std::string scheme;
    std::string message;
  };
  // Shifting by 20 bits turns bytes into MB: 1073741824 becomes 1024.
  const std::string disk = "more disk space than it is given (" + std::to_string(budget.diskBytes >> 20) +
                           " MB in its temporary folder, " + std::to_string(sharedFolderBytes(budget) >> 20) +
                           " MB each in /tmp and /dev/shm)";
  // Writes 1 MB per turn without end, so that the disk budget, not the script, decides when it
  // stops.
  const std::string fill = "(let loop () (display (make-string 1048576 #\\x)) (loop))";
  // The memory case asks for 3 GB in a single string. In the last case each child sleeps for 20
  // seconds and then exits without going on with the loop, so the processes pile up towards 200
  // instead of ending one by one.
  const std::vector<Case> cases = {
      {"disk", "(with-output-to-file (string-append (getenv \"TMPDIR\") \"/fill\") (lambda () " + fill + "))", disk},
      {"shared memory", "(with-output-to-file \"/dev/shm/fill\" (lambda () " + fill + "))", disk},
      {"memory", "(make-string (* 3 1024 1024 1024) #\\x)",
       "more memory than the " + std::to_string(budget.memoryBytes >> 20) + " MB it is given"},
      {"processes",
       "(let loop ((n 0)) (if (< n 200) (begin (if (= 0 (primitive-fork)) (begin (sleep 20) (primitive-exit 0)))"
       " (loop (+ n 1)))))",
       "more processes than the " + std::to_string(budget.processes) + " it is given"},
  };
  for (const Case& c : cases) {
    writeText(dir_ / "greedy.ly", "\\version \"2.24.0\"\n#" + c.scheme + "\n{ c'4 }\n");
    const auto started = std::chrono::steady_clock::now();
    // The time limit is twice the 30 seconds checked below, so a run that just ran out of time
    // cannot pass for one that met its budget.
    Result<std::string> table = lilypondEvents((dir_ / "greedy.ly").string(), RunControl{std::chrono::seconds(60)});
    EXPECT_FALSE(table.ok()) << c.what;
    if (!table.ok()) EXPECT_EQ(table.failure(), (Failure{"over-budget", "over-budget: LilyPond needed " + c.message})) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.what;
    EXPECT_EQ(leftovers(), 0u) << c.what;
  }
}

TEST_F(RunnerTest, AnEndlessFileIsStoppedAtTheLimitAndOnCancel) {
  // It also leaves a process of its own running, which must go as well.
  const std::string marker = "700." + std::to_string(::getpid());
  // The first line starts the helper in the background and returns; the second then keeps LilyPond
  // busy for good, and the music is not reached.
  writeText(dir_ / "endless.ly", "#(system \"sleep " + marker + " &\")\n#(let loop () (loop))\n{ c'4 }\n");
  const auto started = std::chrono::steady_clock::now();
  Result<std::string> timedOut = lilypondEvents((dir_ / "endless.ly").string(), RunControl{std::chrono::seconds(4)});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.failure().code, "timed-out") << timedOut.failure().message;
  // Shows that the run lasted until its limit and did not fail early for another reason.
  EXPECT_GE(took, std::chrono::seconds(4));
  EXPECT_LT(took, std::chrono::seconds(12));
  EXPECT_EQ(testing::processesWith(marker), 0u);
  // Looks for LilyPond itself, which has the file's path on its command line but not the marker.
  EXPECT_EQ(testing::processesWith((dir_ / "endless.ly").string()), 0u);
  EXPECT_EQ(leftovers(), 0u);

  Cancellation cancellation;
  std::thread canceller([&] {
    // Once LilyPond is busy with the loop.
    for (int i = 0; i < 400 && testing::processesWith(marker) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first run's helper was found gone above, so a match for the marker belongs to this run.
    // If none turns up within 20 seconds, the cancel comes anyway, well before the limit of two
    // minutes.
    cancellation.cancel();
  });
  Result<std::string> cancelled =
      lilypondEvents((dir_ / "endless.ly").string(), RunControl{std::chrono::minutes(2), &cancellation});
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.failure().code, "cancelled") << cancelled.failure().message;
  EXPECT_EQ(testing::processesWith(marker), 0u);
  EXPECT_EQ(testing::processesWith((dir_ / "endless.ly").string()), 0u);
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(RunnerTest, ImportsALyFileAndReportsFilesWithoutNotes) {
  ImportResult score = importLilypondFile((kFixtures / "piano_staff.ly").string());
  ASSERT_TRUE(score.ok()) << score.failure().message;
  EXPECT_EQ(score->notes.size(), 5u);
  // The second source is staff 2 of part 1, and the part after it adds the third.
  ASSERT_EQ(score->sources.size(), 3u);
  EXPECT_EQ(score->sources[1].key, "part:1|staff:2");
  EXPECT_EQ(score->sources[2].name, "Clarinet");
  ASSERT_EQ(score->labels.size(), 2u);
  EXPECT_EQ(score->labels[1].hand, 'L');

  // Chord mode: each chord name becomes a chord symbol over the melody, with its full meaning.
  ImportResult lead = importLilypondFile((kFixtures / "chord_mode.ly").string());
  ASSERT_TRUE(lead.ok()) << lead.failure().message;
  std::vector<std::string> texts;
  for (const ChordLabel& l : lead->labels) {
    EXPECT_EQ(l.hand, 'R') << l.text;
    // Chord symbols have to fall on multiples of four quarter notes: with a ppq of 480 that is 0,
    // 1920, 3840 and so on.
    EXPECT_EQ(l.tick % (4 * lead->timeBase.ppq), 0) << l.text;
    texts.push_back(l.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"C", "Fmaj7", "G7", "Am7/G", "Bbdim7", "Dm7b5", "Esus4", "C/E", "C6/9", "G9",
                                              "C/F", "C7b9"}));
  EXPECT_EQ(lead->notes.size(), 13u);  // the chords' own notes are no melody

  ImportResult broken = importLilypondFile((kFixtures / "broken.ly").string());
  ASSERT_FALSE(broken.ok());
  // Both codes are accepted: the broken file may yield a table without notes or make the run
  // itself fail.
  EXPECT_TRUE(broken.failure().code == "no-notes" || broken.failure().code == "failed") << broken.failure().code;
  EXPECT_EQ(leftovers(), 0u);
}

#endif

}  // namespace
}  // namespace velmora::lilypond
