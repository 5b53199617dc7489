#include "native/lilypond/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "native/lilypond/lilypond_import.h"

namespace velmora::lilypond {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(VELMORA_TEST_DIR) / "fixtures";

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// A scratch folder per test, which is also the process's temporary folder,
// so that the runner's own folders can be counted.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vm-lilypond-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    oldTmp_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  size_t leftovers() const {
    return size_t(std::distance(fs::directory_iterator(dir_ / "tmp"), fs::directory_iterator()));
  }
  // A stand-in for LilyPond: a shell script with `body`.
  SearchEnvironment fake(const std::string& body) {
    writeText(dir_ / "lilypond", "#!/bin/sh\n" + body + "\n", fs::perms(0755));
    return SearchEnvironment{(dir_ / "lilypond").string(), std::nullopt, {}};
  }
  fs::path dir_;
  std::optional<std::string> oldTmp_;
};

TEST_F(RunnerTest, SearchOrderSkipsMissingFilesAndFolders) {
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
    std::optional<std::string> lilypond, path;
    std::optional<std::string> found;
  };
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
  EXPECT_EQ(findLilypond(SearchEnvironment{std::nullopt, a, {}}), std::nullopt);
}

TEST_F(RunnerTest, NothingFoundIsNotInstalled) {
  writeText(dir_ / "song.ly", "{ c }");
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
  writeText(dir_ / "songs" / "accordion-test-include.ly", "relative-include\n");
  Result<std::string> result = lilypondEvents((dir_ / "songs" / "song.ly").string(), env);
  ASSERT_TRUE(result.ok()) << result.failure().message;

  std::vector<std::string> lines;
  std::istringstream in(*result);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 10u) << *result;
  const std::string prefix = (dir_ / "tmp").string() + "/accordion-ly-" + std::to_string(::getpid()) + "-";
  const std::string folder = lines[4].substr(0, lines[4].rfind('/'));
  EXPECT_EQ(folder.rfind(prefix, 0), 0u) << folder;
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

TEST_F(RunnerTest, AProgramThatCannotStartFails) {
  writeText(dir_ / "song.ly", "{ c }");
  writeText(dir_ / "lilypond", "#!/bin/sh\n", fs::perms(0644));
  Result<std::string> result =
      lilypondEvents((dir_ / "song.ly").string(), SearchEnvironment{(dir_ / "lilypond").string(), std::nullopt, {}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().message, "failed: Permission denied");
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(RunnerTest, OverlappingCallsKeepTheirOwnFolders) {
  writeText(dir_ / "song.ly", "{ c }");
  SearchEnvironment env = fake("sleep 0.2; echo \"$ACCORDION_EVENTS\" > \"$ACCORDION_EVENTS\"");
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      auto r = lilypondEvents((dir_ / "song.ly").string(), env);
      results[i] = r.ok() ? *r : r.failure().message;
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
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

TEST_F(RunnerTest, ImportsALyFileAndReportsFilesWithoutNotes) {
  ImportResult score = importLilypondFile((kFixtures / "piano_staff.ly").string());
  ASSERT_TRUE(score.ok()) << score.failure().message;
  EXPECT_EQ(score->notes.size(), 5u);
  ASSERT_EQ(score->sources.size(), 3u);
  EXPECT_EQ(score->sources[1].key, "part:1|staff:2");
  EXPECT_EQ(score->sources[2].name, "Clarinet");
  ASSERT_EQ(score->labels.size(), 2u);
  EXPECT_EQ(score->labels[1].hand, 'L');

  ImportResult broken = importLilypondFile((kFixtures / "broken.ly").string());
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.failure().code == "no-notes" || broken.failure().code == "failed") << broken.failure().code;
  EXPECT_EQ(leftovers(), 0u);
}

#endif

}  // namespace
}  // namespace velmora::lilypond
