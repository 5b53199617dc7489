// The command line against what a hostile or careless input can do: files
// that are not files, scores that need more memory than there is, texts that
// would drive the terminal, names that look like options, the longest file
// names, and a LilyPond run that is interrupted or outlived.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base/json.h"
#include "core/testing/midi_builder.h"
#include "native/lilypond/tests/processes.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using velmora::Json;
using velmora::testing::midiFile;
using velmora::testing::MidiTrackBuilder;

struct Outcome {
  int exit = -1;    // the exit code, or -1 when a signal ended it
  int signal = 0;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes one shell word only while the text has no single quote of its own.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

class Hardening : public ::testing::Test {
 protected:
  // Clears what an earlier process with the same id may have left, because one test counts the
  // entries of this folder. "tmp" becomes the TMPDIR of the LilyPond runs.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-cli-hard-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const velmora::Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs `velmora ARGS` through the shell in the scratch folder, after `prelude`
  // (a ulimit, say), ended after 30 s at most.
  Outcome run(const std::string& args, const std::string& prelude = "") const {
    // The prelude runs in the same shell that exec then replaces, so a ulimit set there also binds
    // the program. Changing into the folder lets the tests name files without a path, as the
    // messages then repeat them.
    const std::string script = "cd " + quoted(dir_.string()) + " && " + prelude + (prelude.empty() ? "" : "; ") +
                               "exec timeout -s KILL 30 " + VELMORA_BIN + " " + args + " >" + quoted(path("stdout")) +
                               " 2>" + quoted(path("stderr")) + " </dev/null";
    int status = std::system(("sh -c " + quoted(script)).c_str());
    Outcome r;
    if (WIFEXITED(status)) r.exit = WEXITSTATUS(status);
    r.out = slurp(path("stdout"));
    r.err = slurp(path("stderr"));
    return r;
  }

  fs::path dir_;
};

TEST_F(Hardening, RunningOutOfMemoryIsAMessageNotAnAbort) {
  MidiTrackBuilder track;
  // Each note has a start and an end, which makes 400,000 events.
  for (int i = 0; i < 200000; ++i) track.noteOn(0, 0, 48 + i % 36).noteOff(60, 0, 48 + i % 36);
  track.endOfTrack();
  write("big.mid", midiFile(480, {track}));
  for (const char* command : {"info", "info --json", "arrange", "check"}) {
    // Room to start, not to read 200,000 notes.
    Outcome r = run(std::string(command) + " big.mid", "ulimit -v 60000");
    // main has two ways out when memory fails, its catch and the terminate handler. Both print the
    // same text and end with 1, so the test need not know where the allocation failed.
    EXPECT_EQ(r.exit, 1) << command << ": " << r.err;
    // Compared whole, so nothing else may appear on stderr.
    EXPECT_EQ(r.err, "velmora: out of memory: the file needs more memory than the system gives this program\n")
        << command;
  }
}

TEST_F(Hardening, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(path("pipe.mid").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.mid");
  fs::create_symlink("/dev/urandom", dir_ / "noise.accproj");
  // The comma expression first creates the file, then yields its path. truncate stretches it to
  // 300 × 2^20 bytes, above the 256 MB limit, without any data being written.
  ASSERT_EQ(::truncate((std::ofstream(dir_ / "huge.musicxml"), path("huge.musicxml")).c_str(), off_t(300) << 20), 0);
  struct Case {
    const char* file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"pipe.mid", "read-failed: is not a regular file (a device, a pipe or a socket)"},  // would wait for a writer
      {"zero.mid", "read-failed: is not a regular file (a device, a pipe or a socket)"},  // would fill the memory
      {"noise.accproj", "read-failed: is not a regular file (a device, a pipe or a socket)"},
      {"huge.musicxml", "read-failed: is larger than 256 MB: too large to be a score"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    Outcome r = run(std::string("info ") + c.file);
    // Well below the 30 s after which run would kill the program, so a slow refusal fails as well
    // as a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.file;
    EXPECT_EQ(r.exit, 1) << c.file;
    EXPECT_EQ(r.err, "velmora: " + std::string(c.file) + ": " + c.message + "\n") << c.file;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.mid"));
}

TEST_F(Hardening, TextsOfTheFileCannotDriveTheTerminal) {
  // Holds escape sequences, a carriage return, 0x9B as a bare byte and U+009B as proper UTF-8. The
  // literal is split after each 9b because the digits that follow would otherwise be read as part
  // of the hex escape.
  const std::string hostile = "Bass\x1b]0;owned\x07\x1b[2J\r\x9b" "31m\xc2\x9b" "1m";
  MidiTrackBuilder melody, bass;
  melody.name(0, "Tune\x1b[8m").noteOn(0, 0, 72).noteOff(480, 0, 72).endOfTrack();
  bass.name(0, hostile).noteOn(0, 1, 41).noteOff(480, 1, 41).endOfTrack();
  write("song.mid", midiFile(480, {melody, bass}));
  for (const char* command : {"info", "arrange"}) {
    Outcome r = run(std::string(command) + " song.mid");
    ASSERT_TRUE(r.exit == 0 || r.exit == 3) << command << r.err;
    // Bytes from 0x80 up are let through here, since U+FFFD itself is written with them; the check
    // after the loop looks for the encoded control character.
    for (char c : r.out) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 || c == '\n') << command << ": control byte " << int(byte) << " printed";
    }
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << command;  // C1 CSI, as UTF-8
    EXPECT_NE(r.out.find("Tune\xEF\xBF\xBD[8m"), std::string::npos) << command << "\n" << r.out;
  }
  // ESC and BEL each turn into one U+FFFD, and the printable characters between them stay.
  EXPECT_NE(run("info song.mid").out.find("Bass\xEF\xBF\xBD]0;owned\xEF\xBF\xBD"), std::string::npos);
  // JSON escapes them: the name comes back exactly (the invalid byte as the reader gives it).
  Outcome json = run("info --json song.mid");
  ASSERT_EQ(json.exit, 0) << json.err;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
  Json summary = Json::parse(json.out);
  EXPECT_EQ(summary["title"], "Tune\x1b[8m");
  // The first 14 characters: 4 for "Bass", 1 for ESC, 8 for "]0;owned" and 1 for BEL. The
  // comparison stops there, ahead of the invalid byte.
  EXPECT_EQ(summary["sources"][1]["name"].get<std::string>().substr(0, 14), "Bass\x1b]0;owned\x07");
}

TEST_F(Hardening, DoubleDashEndsTheOptions) {
  MidiTrackBuilder melody;
  melody.name(0, "Dash").noteOn(0, 0, 72).noteOff(480, 0, 72).endOfTrack();
  write("-song.mid", midiFile(480, {melody}));
  // Without the double dash the name is taken for an unknown option, a usage error.
  EXPECT_EQ(run("info -song.mid").exit, 2);
  Outcome r = run("info -- -song.mid");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("Title:       Dash"), std::string::npos) << r.out;
  // The value of -o may itself begin with a dash, and options before the double dash still count.
  Outcome converted = run("convert --instrument piano-accordion -o -out.json -- -song.mid");
  EXPECT_EQ(converted.exit, 0) << converted.err;
  EXPECT_TRUE(fs::exists(dir_ / "-out.json"));
  // Read as an option, it would leave no FILE and end with 2; 1 shows that a file was looked for.
  EXPECT_EQ(run("info -- --json").exit, 1) << "a file named --json, which does not exist";
}

TEST_F(Hardening, AFileNameOfTheLongestLengthCanBeWritten) {
  MidiTrackBuilder melody;
  melody.noteOn(0, 0, 72).noteOff(480, 0, 72).endOfTrack();
  write("song.mid", midiFile(480, {melody}));
  // The extension takes 8 of the 255 bytes that common Linux file systems allow a name. A
  // temporary name made by adding to this one would be too long.
  const std::string name = std::string(255 - 8, 'n') + ".accproj";
  for (int pass = 0; pass < 2; ++pass) {  // made, then replaced
    Outcome r = run("convert song.mid -o " + name);
    EXPECT_EQ(r.exit, 0) << r.err;
  }
  EXPECT_TRUE(fs::exists(dir_ / name));
  // The five are tmp, song.mid, stdout, stderr and the project.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5);  // no temporary file left
}

// `velmora info song.ly` with a LilyPond that never ends, in the background.
class LilyPondRun {
 public:
  LilyPondRun(const fs::path& dir, const std::string& marker) {
    // exec keeps the shell from staying behind as a second process, and the marker becomes an
    // argument of sleep, by which the process can be found.
    std::ofstream(dir / "lilypond") << "#!/bin/sh\nexec sleep " << marker << "\n";
    fs::permissions(dir / "lilypond", fs::perms(0755));
    std::ofstream(dir / "song.ly") << "{ c }";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("LILYPOND=" + (dir / "lilypond").string());
    env.push_back("TMPDIR=" + (dir / "tmp").string());
    // Filled only after the last string is added: `env` may move its strings as it grows, which
    // would leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VELMORA_BIN, info = "info", file = (dir / "song.ly").string();
    char* argv[] = {program.data(), info.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Waits up to 10 s (400 × 25 ms) for LilyPond to appear. A signal sent sooner could reach the
    // program before its handlers are installed.
    for (int i = 0; i < 400 && velmora::lilypond::testing::processesWith(marker) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  pid_t pid() const { return pid_; }
  // How the program ended: its exit code, or minus the signal that ended it.
  int end() {
    // Waits for the program and collects its status, so it can be called once for each run.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(Hardening, LilyPondEndsWithTheProgram) {
  // Also the number of seconds to sleep, over 15 minutes, so LilyPond cannot end by itself during
  // the test. The process id keeps other test runs out of the count.
  const std::string marker = "950." + std::to_string(::getpid());
  {
    // Interrupted: LilyPond is stopped and its folder removed before the program ends.
    LilyPondRun run(dir_, marker);
    ASSERT_EQ(velmora::lilypond::testing::processesWith(marker), 1u);
    ::kill(run.pid(), SIGINT);
    // Ended by the signal and not by an exit code: the program raises it again once LilyPond is
    // dealt with.
    EXPECT_EQ(run.end(), -SIGINT);
    // Checked without waiting, because LilyPond must be gone before the program ends.
    EXPECT_EQ(velmora::lilypond::testing::processesWith(marker), 0u);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  }
  {
    // Killed outright: nothing of LilyPond's outlives it.
    LilyPondRun run(dir_, marker);
    ASSERT_EQ(velmora::lilypond::testing::processesWith(marker), 1u);
    ::kill(run.pid(), SIGKILL);
    EXPECT_EQ(run.end(), -SIGKILL);
    // SIGKILL leaves the program no chance to stop anything, so LilyPond may end a little later;
    // up to 2 s (200 × 10 ms) are allowed. Its folder is not checked, as a killed program cannot
    // remove it.
    for (int i = 0; i < 200 && velmora::lilypond::testing::processesWith(marker) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(velmora::lilypond::testing::processesWith(marker), 0u);
  }
}

}  // namespace
