/*
 * Checks the route of a page message from JSON text to answer text, together with the rules for
 * blob tokens, page navigation and built-in assets. The invoke helpers chain parsing, argument
 * checks, the command itself and the answer in one process, so expectations can compare whole
 * answer strings, error texts included. File tests share a fixture whose folder is emptied before
 * and after each test, and several count its entries to notice temporary files left behind. Some
 * tests change state of the whole process, such as the environment, the umask, a resource limit or
 * the working folder, and put it back once the calls that need it are done.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "native/shell/assets.h"
#include "native/shell/blobs.h"
#include "native/shell/commands.h"
#include "native/shell/file_commands.h"
#include "native/shell/navigation.h"
#include "native/shell/wire.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

// A text that does not parse is reported as a failure and yields an empty message, so that the
// caller never dereferences a failed result.
BridgeMessage message(const std::string& text) {
  Result<BridgeMessage> parsed = parseBridgeMessage(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : BridgeMessage{};
}

// Checks and runs an "invoke" message as the window does: the answer text,
// with a result of bytes written as integers.
std::string invoke(const std::string& cmd, const std::string& argsJson, BlobStore& uploads) {
  // Both parts are pasted in unescaped: cmd must be a plain name and argsJson a complete JSON
  // value. For "read_file" and {"path":"/x"} the text is
  // {"op":"invoke","cmd":"read_file","args":{"path":"/x"}}.
  Result<BridgeMessage> parsed = parseBridgeMessage(R"({"op":"invoke","cmd":")" + cmd + R"(","args":)" + argsJson + "}");
  if (!parsed.ok()) return failureAnswer(parsed.failure().message);
  // The check must come before the run: it is the step that is handed the upload store, while
  // runCommand gets just the message. Bytes sent ahead under a token therefore have to be in the
  // message by the time this returns.
  Result<const Command*> command = checkInvocation(*parsed, uploads);
  if (!command.ok()) return failureAnswer(command.failure().message);
  CommandResult result = runCommand(**command, *parsed);
  if (!result.ok()) return failureAnswer(result.failure().message);
  // A result without bytes is already JSON text and goes into the answer as it stands, which is
  // why a write is expected as okAnswer("null").
  return okAnswer(result->bytes ? bytesJson(*result->bytes) : result->json);
}

// For commands whose arguments are all in the JSON. The store stays empty, so its one-second
// lifetime has no effect.
std::string invoke(const std::string& cmd, const std::string& argsJson) {
  BlobStore none(std::chrono::seconds(1));
  return invoke(cmd, argsJson, none);
}

// Gives an empty string for a file that cannot be opened, so a comparison with non-empty contents
// fails instead of the helper.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id in the folder's name keeps test programs running side by side apart. Clearing it
// in SetUp as well removes what an earlier process with the same id left if it ended before
// TearDown.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vm-shell-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // The path as a JSON string, quotes and escapes included, ready to be pasted into an argument
  // text.
  std::string quoted(const char* name) const { return Json(path(name)).dump(); }
  // Counts direct entries: a subfolder is one, whatever it holds.
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  fs::path dir_;
};

// An array directly under args gets an entry in byteArgs, filled when all its items are integers
// from 0 to 255. 256, -1, the real number 1.0, a string or an inner array leaves the entry without
// bytes.
TEST(BridgeWire, ByteArraysAreReadStraightIntoBytes) {
  BridgeMessage m = message(R"({"op":"invoke","cmd":"write_file","args":{"path":"/x","bytes":[0,1,255],"other":[1,256],)"
                            R"("deep":{"list":[1,2]},"nested":[[1]],"mixed":[1,"a"],"real":[1.0],"neg":[-1]}})");
  EXPECT_EQ(m.op, "invoke");
  EXPECT_EQ(m.command, "write_file");
  EXPECT_EQ(m.byteArgs.at("bytes"), (Bytes{0, 1, 255}));
  // at() throws on a missing key, so this also requires that an unsuitable array still has its
  // entry.
  for (const char* bad : {"other", "nested", "mixed", "real", "neg"}) EXPECT_FALSE(m.byteArgs.at(bad)) << bad;
  EXPECT_EQ(m.fields["args"]["path"], "/x");
  EXPECT_EQ(m.fields["args"]["deep"]["list"], Json::array({1, 2}));
  // An array one level deeper, inside the object "deep", stays ordinary JSON in fields and gets no
  // entry.
  EXPECT_EQ(m.byteArgs.count("list"), 0u);

  // Arrays outside args, as in a dialog's options, are left in fields.
  BridgeMessage dialog = message(R"({"op":"dialog.open","options":{"filters":[{"name":"A","extensions":["ly"]}]}})");
  EXPECT_EQ(dialog.fields["options"]["filters"][0]["extensions"][0], "ly");
  EXPECT_TRUE(dialog.byteArgs.empty());

  // Refused are empty text, JSON whose top level is not an object, an object cut short, and a
  // second value after the first.
  for (const char* text : {"", "[1,2]", "\"read_file\"", "{\"op\":", "{} {}", "nonsense"})
    EXPECT_FALSE(parseBridgeMessage(text).ok()) << text;
}

TEST(BridgeWire, BytesJsonWritesEveryValue) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  // Reading the text back compares values and leaves the writer free in its spacing; the empty
  // array below is compared as exact text.
  Json parsed = Json::parse(bytesJson(all));
  ASSERT_EQ(parsed.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(parsed[size_t(i)], i);
  EXPECT_EQ(bytesJson({}), "[]");
  // The expected text is a raw string, so its \" and \n are two characters each: quotes and line
  // breaks in a message must come out escaped.
  EXPECT_EQ(failureAnswer("a \"b\"\n"), R"({"ok":false,"error":"a \"b\"\n"})");
  EXPECT_EQ(blobAnswer("0f"), R"({"ok":true,"blob":"0f"})");
}

TEST(BlobStore, EachTokenGivesItsBytesOnceWithinItsTime) {
  // The time is passed in with each call, so expiry is tested without waiting. The starting point
  // itself is arbitrary.
  const auto t0 = BlobClock::time_point{} + std::chrono::hours(1);
  BlobStore store(std::chrono::seconds(60));
  std::optional<std::string> a = store.put(Bytes{1, 2}, t0);
  std::optional<std::string> empty = store.put(Bytes{}, t0);
  ASSERT_TRUE(a && empty);
  EXPECT_NE(*a, *empty);
  EXPECT_TRUE(isBlobToken(*a));
  EXPECT_EQ(store.take(*a, t0), (Bytes{1, 2}));
  EXPECT_FALSE(store.take(*a, t0)) << "a token is good once";
  // Taking an empty blob gives a value that holds zero bytes, which differs from the missing value
  // a spent token gives.
  EXPECT_EQ(store.take(*empty, t0), Bytes{}) << "zero bytes are a blob too";
  EXPECT_FALSE(store.take("0123456789abcdef0123456789abcdef", t0));

  // With a lifetime of 60 seconds, late ends at t0+60 and kept at t0+90. The count is 2 because
  // the two blobs above were removed when taken.
  std::optional<std::string> late = store.put(Bytes{3}, t0);
  std::optional<std::string> kept = store.put(Bytes{4}, t0 + std::chrono::seconds(30));
  EXPECT_EQ(store.count(), 2u);
  // At exactly t0+60 the age of late equals the lifetime, and that already counts as expired; kept
  // is 30 seconds old and stays. It can still be taken at t0+89, one second before its end.
  store.dropExpired(t0 + std::chrono::seconds(60));
  EXPECT_EQ(store.count(), 1u) << "forgotten when its time is up, taken or not";
  EXPECT_FALSE(store.take(*late, t0 + std::chrono::seconds(60)));
  EXPECT_EQ(store.take(*kept, t0 + std::chrono::seconds(89)), Bytes{4});
}

TEST(BlobStore, TokensAndTheirPaths) {
  // A repeated token would leave the set smaller than 100.
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) tokens.insert(newBlobToken().value());
  EXPECT_EQ(tokens.size(), 100u);
  struct Case {
    const char* path;
    std::optional<std::string> token;
  };
  // A token is 32 lower-case hexadecimal digits. The cases include one digit fewer and one more,
  // so the length has to match exactly and a longer path is not cut to fit.
  const std::string t = "00112233445566778899aabbccddeeff";
  const std::vector<Case> cases = {
      {"/blob/00112233445566778899aabbccddeeff", t},
      {"/blob/00112233445566778899AABBCCDDEEFF", std::nullopt},  // upper case is not how tokens are written
      {"/blob/00112233445566778899aabbccddeef", std::nullopt},
      {"/blob/00112233445566778899aabbccddeeff0", std::nullopt},
      {"/blob/../index.html", std::nullopt},
      {"/blob/", std::nullopt},
      {"/blob", std::nullopt},
      {"/assets/00112233445566778899aabbccddeeff", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(blobTokenOfPath(c.path), c.token) << c.path;
}

TEST_F(FilesTest, ByteArgumentsSentAheadAreTakenOnce) {
  BlobStore uploads(std::chrono::seconds(60));
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  // The bytes go into the store first, and the argument then names them as {"blob":"<token>"} in
  // place of an array.
  const std::string token = uploads.put(all).value();
  const std::string args = R"({"path":)" + quoted("sent.bin") + R"(,"bytes":{"blob":")" + token + R"("}})";
  EXPECT_EQ(invoke("write_file", args, uploads), okAnswer("null"));
  EXPECT_EQ(readText(dir_ / "sent.bin"), std::string(all.begin(), all.end()));

  const std::string refused = "invalid args `bytes` for command `write_file`: " + std::string(kNoBlob);
  // This store is a temporary that is gone after the statement. Its token has the right form but
  // is unknown to uploads.
  const std::string download = BlobStore(std::chrono::seconds(60)).put(Bytes{9}).value();
  struct Case {
    std::string bytes;
    std::string error;
  };
  // Two different errors are expected. An object whose one key "blob" holds a string counts as a
  // reference and fails because no bytes are found for it. A number as the token, or a further key
  // beside it, makes it no reference at all, and the error is the one for a bad byte array.
  const std::vector<Case> cases = {
      {R"({"blob":")" + token + R"("})", refused},  // used already
      {R"({"blob":"0123456789abcdef0123456789abcdef"})", refused},
      {R"({"blob":")" + download + R"("})", refused},  // a token from elsewhere
      {R"({"blob":"../x"})", refused},
      {R"({"blob":7})", "invalid args `bytes` for command `write_file`: expected an array of integers 0-255"},
      {R"({"blob":")" + token + R"(","more":1})",
       "invalid args `bytes` for command `write_file`: expected an array of integers 0-255"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(invoke("write_file", R"({"path":)" + quoted("other.bin") + R"(,"bytes":)" + c.bytes + "}", uploads),
              failureAnswer(c.error))
        << c.bytes;
  // The refusals came before the write: not even an empty file was created.
  EXPECT_FALSE(fs::exists(dir_ / "other.bin"));

  // A refused command leaves the bytes sent for it alone.
  const std::string kept = uploads.put(Bytes{5}).value();
  EXPECT_EQ(invoke("write_file", R"({"path":7,"bytes":{"blob":")" + kept + R"("}})", uploads),
            failureAnswer("invalid args `path` for command `write_file`: expected a string"));
  // The bytes are still there, so the same token would serve a corrected second call.
  EXPECT_EQ(uploads.take(kept), Bytes{5});
}

TEST(CommandTable, RefusesUnknownCommandsAndBadArgumentsWithoutRunning) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* error;
  };
  // The write cases name a path in a folder that should not exist. Had the command run, the answer
  // would carry a file error, so getting the argument error shows that the check stopped it. The
  // path [1] would pass as a byte array, yet is still reported as not being a string.
  const std::vector<Case> cases = {
      {"no_such_command", "{}", "command no_such_command not found"},
      {"read_file", "{}", "invalid args `path` for command `read_file`: command read_file missing required key path"},
      {"read_file", R"({"path":7})", "invalid args `path` for command `read_file`: expected a string"},
      {"read_file", R"({"path":[1]})", "invalid args `path` for command `read_file`: expected a string"},
      {"write_file", R"({"path":"/nonexistent/x","bytes":"abc"})",
       "invalid args `bytes` for command `write_file`: expected an array of integers 0-255"},
      {"write_file", R"({"path":"/nonexistent/x","bytes":[1,300]})",
       "invalid args `bytes` for command `write_file`: expected an array of integers 0-255"},
      {"write_file", R"({"path":"/nonexistent/x","bytes":[1,null]})",
       "invalid args `bytes` for command `write_file`: expected an array of integers 0-255"},
      {"sign_in_poll", R"({"base":"https://x"})",
       "invalid args `deviceCode` for command `sign_in_poll`: command sign_in_poll missing required key deviceCode"},
  };
  for (const Case& c : cases) EXPECT_EQ(invoke(c.cmd, c.args), failureAnswer(c.error)) << c.cmd << " " << c.args;
}

TEST(CommandTable, HoldsTheNineCommandsAndTheAutosave) {
  std::vector<std::pair<std::string, RunMode>> names;
  for (const Command& c : commandTable()) names.emplace_back(c.name, c.mode);
  // The comparison covers order and run mode as well as names, so a command that is added, moved
  // or given another mode needs this list changed too.
  const std::vector<std::pair<std::string, RunMode>> expected = {
      {"read_file", RunMode::AtOnce},       {"write_file", RunMode::AtOnce},   {"lilypond_events", RunMode::Task},
      {"access_state", RunMode::AtOnce},    {"access_refresh", RunMode::Task}, {"sign_in_start", RunMode::Task},
      {"sign_in_poll", RunMode::Task},      {"sign_out", RunMode::Task},       {"library_submit", RunMode::Task},
      {"autosave_write", RunMode::AtOnce},  {"autosave_list", RunMode::AtOnce}, {"autosave_read", RunMode::AtOnce},
      {"autosave_remove", RunMode::AtOnce}, {"midi_ports", RunMode::AtOnce},    {"midi_choose", RunMode::AtOnce}};
  EXPECT_EQ(names, expected);
  // The missing key stops this call in the check, so the test chooses no port.
  EXPECT_EQ(invoke("midi_choose", "{}"),
            failureAnswer("invalid args `port` for command `midi_choose`: command midi_choose missing required key port"));
  // The account commands keep their session in the data folder given here.
  const fs::path data = fs::temp_directory_path() / ("vm-bridge-account-" + std::to_string(::getpid()));
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // With the data folder pointed at a name made for this process, the result does not depend on
  // whether the person running the tests is signed in.
  EXPECT_EQ(invoke("access_state", "{}"), okAnswer(R"({"signedIn":false,"email":null})"));
  EXPECT_EQ(invoke("library_submit", R"({"base":"b","name":"n","data":"","note":""})"), failureAnswer("signed-out"));
  // The same call with a number as data fails on its argument, not with "signed-out": types are
  // checked before the command looks at the session.
  EXPECT_EQ(invoke("library_submit", R"({"base":"b","name":"n","data":7,"note":""})"),
            failureAnswer("invalid args `data` for command `library_submit`: expected a string"));
  if (kept) ::setenv("XDG_DATA_HOME", kept->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  // Removing a folder that was not created is no error, so this holds whether or not the commands
  // wrote anything.
  fs::remove_all(data);
}

TEST_F(FilesTest, ReadAndWriteWholeFiles) {
  EXPECT_EQ(invoke("write_file", R"({"path":)" + quoted("a.bin") + R"(,"bytes":[0,10,255]})"), okAnswer("null"));
  EXPECT_EQ(invoke("read_file", R"({"path":)" + quoted("a.bin") + "}"), okAnswer("[0,10,255]"));
  // Zero bytes truncate; an empty file reads as an empty array.
  EXPECT_EQ(invoke("write_file", R"({"path":)" + quoted("a.bin") + R"(,"bytes":[]})"), okAnswer("null"));
  EXPECT_EQ(fs::file_size(dir_ / "a.bin"), 0u);
  EXPECT_EQ(invoke("read_file", R"({"path":)" + quoted("a.bin") + "}"), okAnswer("[]"));

  fs::create_directories(dir_ / "folder");
  // The failures carry the system's own error texts, unlike the fixed texts expected for files
  // that are not regular.
  EXPECT_EQ(invoke("read_file", R"({"path":)" + quoted("missing") + "}"), failureAnswer("No such file or directory"));
  EXPECT_EQ(invoke("read_file", R"({"path":)" + quoted("folder") + "}"), failureAnswer("Is a directory"));
  EXPECT_EQ(invoke("write_file", R"({"path":)" + quoted("folder") + R"(,"bytes":[1]})"), failureAnswer("Is a directory"));
  EXPECT_EQ(invoke("write_file", R"({"path":)" + quoted("no/such/x") + R"(,"bytes":[1]})"),
            failureAnswer("No such file or directory"));
  EXPECT_EQ(entries(), 2u);  // a.bin and folder: no temporary files left
}

TEST_F(FilesTest, OnlyRegularFilesAreReadOrReplaced) {
  ASSERT_EQ(::mkfifo(path("pipe.mid").c_str(), 0600), 0);
  // The link itself is harmless to look at; the check has to judge what it points to, a device.
  fs::create_symlink("/dev/zero", dir_ / "zero.mid");
  // The temporary stream creates the file, and the comma then passes on its path. truncate extends
  // it to 300 << 20 = 314,572,800 bytes, over the limit of 256 MB, without writing data, so on
  // most file systems it takes hardly any space.
  ASSERT_EQ(::truncate((std::ofstream(dir_ / "huge.mid"), path("huge.mid")).c_str(), off_t(300) << 20), 0);
  struct Case {
    const char* cmd;
    const char* name;
    const char* failure;
  };
  const std::vector<Case> cases = {
      {"read_file", "pipe.mid", "not a regular file"},  // would wait for a writer, the window frozen
      {"read_file", "zero.mid", "not a regular file"},  // would never end
      {"read_file", "huge.mid", "larger than 256 MB"},
      {"write_file", "pipe.mid", "not a regular file"},  // would become a regular file
  };
  for (const Case& c : cases) {
    // Both forms share the opening and the path; a write closes the object after its bytes, a read
    // closes it at once.
    const std::string args = R"({"path":)" + quoted(c.name) + (std::string(c.cmd) == "write_file" ? R"(,"bytes":[1]})" : "}");
    EXPECT_EQ(invoke(c.cmd, args), failureAnswer(c.failure)) << c.cmd << " " << c.name;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.mid"));
  EXPECT_EQ(entries(), 3u);  // no temporary file is left
}

TEST_F(FilesTest, PermissionsOfNewAndReplacedFiles) {
  // A fixed umask makes the mode of a new file predictable: 0666 without the bits of 022 is 0644.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(writeWholeFile(path("new"), Bytes{1}).ok());
  EXPECT_EQ(fs::status(dir_ / "new").permissions(), fs::perms(0644));
  fs::permissions(dir_ / "new", fs::perms(0640));
  ASSERT_TRUE(writeWholeFile(path("new"), Bytes{2, 3}).ok());
  // The mode 0640 differs from the 0644 a new file would get, so this shows that replacing a file
  // carries its old mode over.
  EXPECT_EQ(fs::status(dir_ / "new").permissions(), fs::perms(0640));
  ::umask(old);

  // A link is written through: it stays a link to the new contents.
  fs::create_symlink(dir_ / "new", dir_ / "link");
  ASSERT_TRUE(writeWholeFile(path("link"), Bytes{'x'}).ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(readText(dir_ / "new"), "x");
}

TEST_F(FilesTest, AFailedWriteKeepsThePreviousFile) {
  std::ofstream(dir_ / "keep.txt") << "previous contents";
  // The write fails part way: files may not grow beyond 4 bytes.
  struct sigaction ignore {}, before {};
  // Writing beyond the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns the error "File too large" instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit limit{}, saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  // Just the soft limit is lowered. A lowered hard limit could not be raised again without
  // privileges.
  limit.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &limit);
  Result<bool> result = writeWholeFile(path("keep.txt"), Bytes(100, 'x'));
  // The limit is lifted before the expectations, since it would also cut off test output that goes
  // to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &before, nullptr);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().message, "File too large");
  // A write in place would have cut the old text short or overwritten its start. That it is whole
  // shows the new bytes went elsewhere first.
  EXPECT_EQ(readText(dir_ / "keep.txt"), "previous contents");
  // The partly written temporary file was removed as well.
  EXPECT_EQ(entries(), 1u);
}

// The page names files by whole, absolute paths: a NUL would cut the name
// short, and a relative path would mean the program's working folder.
TEST_F(FilesTest, APathMustBeWholeAndAbsolute) {
  std::ofstream(dir_ / "song.mid") << "MThd";
  const fs::path before = fs::current_path();
  // From inside this folder "song.mid" names a file that exists, so the refusal comes from the
  // rule on paths and not from a missing file.
  fs::current_path(dir_);
  const std::string nul = path("song.mid") + std::string(1, '\0') + ".txt";
  struct Case {
    std::string path;
    const char* failure;
  };
  for (const Case& c : std::vector<Case>{{nul, "the path holds a NUL character"},
                                         {"song.mid", "not an absolute path"},
                                         {"./song.mid", "not an absolute path"},
                                         {"", "not an absolute path"}}) {
    const std::string where = Json(c.path).dump();
    EXPECT_EQ(invoke("read_file", R"({"path":)" + where + "}"), failureAnswer(c.failure)) << where;
    EXPECT_EQ(invoke("write_file", R"({"path":)" + where + R"(,"bytes":[1]})"), failureAnswer(c.failure)) << where;
  }
  // The working folder must be left before TearDown deletes it.
  fs::current_path(before);
  EXPECT_EQ(readText(dir_ / "song.mid"), "MThd");
  EXPECT_EQ(entries(), 1u);
}

// A folder the user may not write, holding a file they may: the save is
// refused with the folder's name, and the file stays whole.
TEST_F(FilesTest, AFolderThatTakesNoNewFileIsNamedInTheFailure) {
  const fs::path folder = dir_ / "shared";
  fs::create_directories(folder);
  std::ofstream(folder / "song.accproj") << "the whole project";
  // The parent folder must let another user pass and the file itself is writable for all, so the
  // one obstacle is the folder at 0555, in which no new file can be made.
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(folder / "song.accproj", fs::perms(0666));
  fs::permissions(folder, fs::perms(0555));
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // Giving up root cannot be undone, so the save runs in a child. The group is changed first,
  // because after setuid the process may no longer change it. The child sends its answer through
  // the pipe and leaves with _exit, which skips the test framework's own ending and cleanup. If it
  // cannot change user it sends nothing, and the comparison below fails on an empty answer.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Root may write any folder: the save runs as nobody.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const std::string answer =
        invoke("write_file", R"({"path":)" + Json((folder / "song.accproj").string()).dump() + R"(,"bytes":[1,2,3]})");
    (void)!::write(pipe[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string answer;
  char block[512];
  // read returns 0 once no process holds the writing end, which is why the parent closes its own
  // copy first; otherwise this loop would wait forever.
  for (ssize_t n; (n = ::read(pipe[0], block, sizeof block)) > 0;) answer.append(block, size_t(n));
  ::close(pipe[0]);
  ::waitpid(pid, nullptr, 0);
  // Made writable again so that TearDown can delete the file inside when the tests do not run as
  // root.
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(answer, failureAnswer("folder-not-writable: " + folder.string()));
  EXPECT_EQ(readText(folder / "song.accproj"), "the whole project");
}

TEST(Navigation, TheViewShowsOnlyTheAppsOwnPage) {
  using Kind = NavigationVerdict::Kind;
  struct Case {
    NavigationRequest request;
    Kind kind;
    std::string target;
  };
  const std::vector<Case> cases = {
      {{"velmora://app/index.html"}, Kind::Allow, ""},
      {{"velmora://app/index.html", false, true, true}, Kind::Allow, ""},
      {{"velmora://app/index.html", true, true, true}, Kind::Refuse, ""},  // no second window of the app
      // A licence text the user opens gets a window of its own; nothing else of the app does.
      {{"velmora://app/assets/LICENSE-abc.txt", true, true, true}, Kind::OpenTextWindow,
       "velmora://app/assets/LICENSE-abc.txt"},
      {{"velmora://app/assets/sound-license-1f.MD?x#y", true, true, false}, Kind::OpenTextWindow,
       "velmora://app/assets/sound-license-1f.MD?x#y"},
      {{"velmora://app/assets/sound-license.md", true, false, false}, Kind::Refuse, ""},  // window.open without a click
      {{"velmora://app/assets/index-1f.js", true, true, true}, Kind::Refuse, ""},
      {{"velmora://app/assets/page.html?.md", true, true, true}, Kind::Refuse, ""},
      {{"velmora://app/LICENSE.txt", true, true, true}, Kind::Refuse, ""},
      {{"velmora://app.evil/assets/x.md", true, true, true}, Kind::Refuse, ""},
      {{"velmora://app.evil/index.html"}, Kind::Refuse, ""},
      {{"velmora://other/index.html"}, Kind::Refuse, ""},
      // Links the user follows go to the browser; a page cannot send them there itself.
      {{"https://example.org/help", false, true, true}, Kind::OpenInBrowser, "https://example.org/help"},
      {{"HTTP://example.org/", true, true, false}, Kind::OpenInBrowser, "HTTP://example.org/"},
      {{"mailto:a@example.org", false, true, true}, Kind::OpenInBrowser, "mailto:a@example.org"},
      {{"https://example.org/", false, false, false}, Kind::Refuse, ""},  // script, redirect, drop
      {{"https://example.org/", true, false, false}, Kind::Refuse, ""},   // window.open without a click
      {{"https://example.org/", false, true, false}, Kind::Refuse, ""},
      {{"http://127.0.0.1:8000/hostile.html", false, false, false}, Kind::Refuse, ""},
      {{"file:///home/u/song.mid", false, true, true}, Kind::Refuse, ""},
      {{"javascript:alert(1)", false, true, true}, Kind::Refuse, ""},
      {{"data:text/html,<script>1</script>", false, true, true}, Kind::Refuse, ""},
      {{"about:blank"}, Kind::Refuse, ""},
      {{"ftp://example.org/x", false, true, true}, Kind::Refuse, ""},
      {{""}, Kind::Refuse, ""},
  };
  for (const Case& c : cases) {
    NavigationVerdict v = judgeNavigation(c.request);
    EXPECT_EQ(v.kind, c.kind) << c.request.uri;
    EXPECT_EQ(v.target, c.target) << c.request.uri;
  }
}

// A licence's window shows the app's texts and nothing else: the app's page
// there would be a second editor, one without a bridge.
TEST(Navigation, ATextsWindowShowsOnlyTheAppsTexts) {
  using Kind = NavigationVerdict::Kind;
  struct Case {
    NavigationRequest request;
    Kind kind;
  };
  // The rules differ from the main view's in two ways: the index page, allowed there, is refused
  // here, and a text asking for a new window is refused instead of getting one.
  const std::vector<Case> cases = {
      {{"velmora://app/assets/LICENSE-abc.txt"}, Kind::Allow},
      {{"velmora://app/assets/sound-license-1f.md#credits", false, true, true}, Kind::Allow},
      {{"velmora://app/index.html"}, Kind::Refuse},
      {{"velmora://app/index.html", false, true, true}, Kind::Refuse},
      {{"velmora://app/", false, true, true}, Kind::Refuse},
      {{"velmora://app/assets/index-1f.js"}, Kind::Refuse},
      {{"velmora://app/assets/page.html?.md"}, Kind::Refuse},
      {{"velmora://app/assets/LICENSE-abc.txt", true, true, true}, Kind::Refuse},  // no window of its own
      {{"https://example.org/", false, true, true}, Kind::OpenInBrowser},
      {{"https://example.org/", false, false, false}, Kind::Refuse},
      {{"data:text/html,<script>1</script>", false, true, true}, Kind::Refuse},
      {{"about:blank"}, Kind::Refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(judgeTextWindowNavigation(c.request).kind, c.kind) << c.request.uri;
}

TEST(Navigation, DroppedAddressesOfLocalFiles) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // An empty host and "localhost" both mean this machine. Percent codes are turned into bytes, so
  // %C3%A9 becomes the two UTF-8 bytes of one letter and %25 a plain percent sign. A code cut
  // short, as in "bad%2", or one that gives a NUL voids the whole address.
  const std::vector<Case> cases = {
      {"file:///home/u/song.mid", "/home/u/song.mid"},
      {"file://localhost/home/u/a%20b.ly", "/home/u/a b.ly"},
      {"FILE:///x/%C3%A9t%C3%A9.mxl", "/x/\xC3\xA9t\xC3\xA9.mxl"},
      {"file:///x/100%25.mid", "/x/100%.mid"},
      {"file://server/share/x.mid", std::nullopt},  // another host
      {"file:///x/bad%2", std::nullopt},
      {"file:///x/nul%00.mid", std::nullopt},
      {"file:relative.mid", std::nullopt},
      {"http://example.org/x.mid", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(localPathOfFileUri(c.uri), c.path) << c.uri;
  // Addresses that are not local files are skipped, and of several files the first is taken.
  EXPECT_EQ(firstDroppedFile({"https://example.org/", "file:///a.mid", "file:///b.mid"}), "/a.mid");
  EXPECT_EQ(firstDroppedFile({"https://example.org/"}), std::nullopt);
  EXPECT_EQ(firstDroppedFile({}), std::nullopt);
}

TEST(StoredAssets, ServeTheIndexAndEveryFileDecompressed) {
  std::optional<ServedAsset> index = loadAsset("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mimeType, "text/html; charset=utf-8");
  std::string page(index->body.begin(), index->body.end());
  EXPECT_NE(page.find("<title>Velmora</title>"), std::string::npos);
  EXPECT_NE(page.find("id=\"root\""), std::string::npos);
  // The query and the fragment are dropped before the asset is looked up.
  EXPECT_TRUE(loadAsset("/index.html?x=1#top"));
  EXPECT_FALSE(loadAsset("/missing.js"));
  EXPECT_FALSE(loadAsset("/../index.html"));
  for (const StoredAsset& asset : storedAssets()) {
    std::optional<ServedAsset> served = loadAsset(asset.path);
    ASSERT_TRUE(served) << asset.path;
    // originalSize is recorded with the stored asset, so a match shows that decompression gave the
    // full length.
    EXPECT_EQ(served->body.size(), asset.originalSize) << asset.path;
  }
  // The ending is compared without regard to case.
  EXPECT_EQ(mimeTypeOf("/assets/engine.WASM"), "application/wasm");
}

// The engine's Node build (for tests and benchmarks) is no part of the page.
TEST(StoredAssets, CarryNoNodeBuildOfTheEngine) {
  for (const StoredAsset& asset : storedAssets()) {
    const std::string_view path = asset.path;
    // Two signs are looked for: "-node." anywhere in the path, as in "x-node.js", and the ending
    // ".cjs".
    EXPECT_EQ(path.find("-node."), std::string_view::npos) << path;
    EXPECT_FALSE(endsWith(path, ".cjs")) << path;
  }
}

}  // namespace
}  // namespace velmora::shell
