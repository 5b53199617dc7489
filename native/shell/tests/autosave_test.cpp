// The autosave folder: each editor's copy under its own lock; copies of
// editors that are gone are offered once, to one editor.
#include "native/shell/autosave.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>

#include <filesystem>
#include <fstream>
#include <memory>

#include "native/shell/file_commands.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

class AutosaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vm-autosave-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  size_t files() const {
    if (!fs::exists(dir_)) return 0;
    return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  static Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

  fs::path dir_;
};

TEST_F(AutosaveTest, AnEditorThatIsGoneLeavesItsCopyToTheNextOne) {
  auto first = std::make_unique<AutosaveFolder>(dir_.string());
  ASSERT_TRUE(first->write(bytes("version 1"), R"({"name":"Waltz"})").ok());
  ASSERT_TRUE(first->write(bytes("version 2"), R"({"name":"Waltz","path":"/music/waltz.accproj"})").ok());
  EXPECT_EQ(files(), 3u);  // project, description, lock: no temporary file left

  // While the first editor runs its copy is its own.
  AutosaveFolder second(dir_.string());
  ASSERT_TRUE(second.orphans().ok());
  EXPECT_TRUE(second.orphans()->empty());

  first.reset();  // ends without removing its copy, as a killed process does
  Result<Json> found = second.orphans();
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  const Json& entry = (*found)[0];
  EXPECT_EQ(entry["meta"]["path"], "/music/waltz.accproj");
  EXPECT_GT(entry["modified"].get<double>(), 0);
  const std::string id = entry["id"];
  EXPECT_EQ(second.read(id).ok() ? *second.read(id) : Bytes{}, bytes("version 2"));

  // Adopted: a third editor does not offer it as well.
  AutosaveFolder third(dir_.string());
  EXPECT_TRUE(third.orphans()->empty());
  EXPECT_FALSE(third.read(id).ok());
  EXPECT_FALSE(third.remove(id).ok());

  ASSERT_TRUE(second.remove(id).ok());
  EXPECT_EQ(files(), 0u);
}

TEST_F(AutosaveTest, SavedOrDiscardedWorkLeavesNothing) {
  AutosaveFolder editor(dir_.string());
  EXPECT_TRUE(editor.remove("").ok());  // nothing kept yet
  ASSERT_TRUE(editor.write(bytes("edited"), "{}").ok());
  ASSERT_TRUE(editor.remove("").ok());
  EXPECT_EQ(files(), 0u);
  // Editing again keeps a new copy.
  ASSERT_TRUE(editor.write(bytes("edited again"), "{}").ok());
  EXPECT_EQ(files(), 3u);
}

TEST_F(AutosaveTest, LeftoversAreCleanedAndNamesOutsideTheFolderRefused) {
  fs::create_directories(dir_);
  const std::string stray = "0123456789abcdef0123456789abcdef";
  std::ofstream(dir_ / (stray + ".lock")) << "";       // an editor that kept nothing
  std::ofstream(dir_ / "notes.txt") << "the user's";  // not ours: left alone
  const std::string unreadable = "fedcba9876543210fedcba9876543210";
  std::ofstream(dir_ / (unreadable + ".accproj")) << "project";
  std::ofstream(dir_ / (unreadable + ".json")) << "{not json";

  AutosaveFolder editor(dir_.string());
  Result<Json> found = editor.orphans();
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0]["id"], unreadable);
  EXPECT_TRUE((*found)[0]["meta"].is_null());
  EXPECT_FALSE(fs::exists(dir_ / (stray + ".lock")));
  EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
  for (const char* id : {"../notes", "notes", "", "0123456789abcdef0123456789abcdeg"}) {
    if (*id) EXPECT_FALSE(editor.read(id).ok()) << id;
  }
  EXPECT_FALSE(editor.remove("../notes").ok());
  EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
}

TEST_F(AutosaveTest, NewestCopiesComeFirst) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    AutosaveFolder gone(dir_.string());
    ASSERT_TRUE(gone.write(bytes("v"), "{\"n\":" + std::to_string(i) + "}").ok());
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".accproj") {
        auto when = fs::last_write_time(e.path());
        fs::last_write_time(e.path(), when - std::chrono::hours(1));  // older ones older still
      }
  }
  AutosaveFolder editor(dir_.string());
  Result<Json> found = editor.orphans();
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*found)[i]["meta"]["n"], 2 - int(i));
}

// What saves killed between their steps left in the folders the program
// writes of its own accord goes at start; the rest of those folders stays.
TEST_F(AutosaveTest, AtStartTheLeftoversOfKilledSavesGo) {
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  const fs::path data = dir_ / "com.velmora.editor", autosave = data / "autosave";
  fs::create_directories(autosave);
  const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  for (const fs::path& file : {data / ".velmora-a1B2c3", autosave / ".velmora-Zz9900", data / "access.json",
                               autosave / "notes.txt"}) {
    std::ofstream(file) << "x";
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), hourAgo, 0), 0);
  }
  removeLeftoversOfKilledSaves();
  if (kept) ::setenv("XDG_DATA_HOME", kept->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(fs::exists(data / ".velmora-a1B2c3"));
  EXPECT_FALSE(fs::exists(autosave / ".velmora-Zz9900"));
  EXPECT_TRUE(fs::exists(data / "access.json"));
  EXPECT_TRUE(fs::exists(autosave / "notes.txt"));
}

}  // namespace
}  // namespace velmora::shell
