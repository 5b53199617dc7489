// The real window, run under a display (xvfb-run); skipped without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base/json.h"
#include "native/shell/desktop_window.h"
#include "native/lilypond/tests/processes.h"
#include "native/shell/tests/host/run_host.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using testing::readText;

// Only asks whether a variable is set: a display that is named but does not answer is not a reason
// to skip.
bool haveDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

// Gives each test an empty folder named after the process id. It holds the settings, the LilyPond
// script, the results and, through testing::runHost, the host's data and cache folders, so nothing
// kept by one test reaches the next.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from here with `dir_` still empty, which TearDown checks before it removes
    // anything.
    if (!haveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
    dir_ = fs::temp_directory_path() / ("vm-window-test-" + std::to_string(::getpid()));
    // The tests of one process share this name, and a process id can come round again, so old
    // contents go first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the host program with the page script and `settings`; the exit status.
  int runHost(const Json& settings, const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the host starts. The same file is the one the host opens, which is why the first test
    // expects its path back as `startupFile`.
    std::ofstream(dir_ / "settings.json") << settings.dump();
    return testing::runHost(dir_, (dir_ / "settings.json").string(), std::string(VELMORA_TEST_DIR) + "/page_script.js",
                            extraEnv, limit);
  }

  fs::path dir_;
};

TEST_F(WindowTest, PageLoadsAndTalksToTheBridge) {
  // A LilyPond that takes its time: the window must answer meanwhile.
  std::ofstream(dir_ / "lilypond") << "#!/bin/sh\nsleep 2\necho 'slow.ly:1: error' >&2\n";
  // The script needs its execute bit, and the stream that wrote it is closed by now: Linux refuses
  // to run a file still open for writing.
  fs::permissions(dir_ / "lilypond", fs::perms(0755));
  std::ofstream(dir_ / "slow.ly") << "{ c }";
  // `lilypondPath` is the score to engrave; the program to run is named by LILYPOND in the
  // environment below.
  const Json settings = {{"result", (dir_ / "result.json").string()}, {"mode", "roundtrip"},
                         {"lilypondPath", (dir_ / "slow.ly").string()}};
  // Fatal on failure, since everything below reads the result file. A host that cannot start gives
  // -1, one that outlives the 120 s gives -2.
  ASSERT_EQ(runHost(settings, {"LILYPOND=" + (dir_ / "lilypond").string()}, std::chrono::seconds(120)), 0);

  Json out = Json::parse(readText(dir_ / "result.json"));
  EXPECT_FALSE(out.contains("error")) << out.dump();
  EXPECT_EQ(out["startupFile"], (dir_ / "settings.json").string());
  EXPECT_TRUE(out["written"].is_null());
  // Holds each byte value once, from 255 down to 0, so a value lost or changed on the way shows
  // up, as does a change of order.
  Json all = Json::array();
  for (int i = 255; i >= 0; --i) all.push_back(i);
  EXPECT_EQ(out["readBack"], all);
  EXPECT_EQ(out["emptyRead"], 0);
  EXPECT_EQ(fs::file_size(dir_ / "result.json.bytes.empty"), 0u);
  EXPECT_EQ(out["arrayReadBack"], Json::array({0, 1, 127, 128, 254, 255}));

  // Blobs, through the page extension and through the app's blob URLs.
  EXPECT_EQ(out["extensionLoaded"], true);
  const std::string noBlob = "no bytes under this token (unknown, used or expired)";
  const std::string refused = "invalid args `bytes` for command `write_file`: " + noBlob;
  // Both ways must behave alike except in how a failed fetch is worded: by URL the text carries
  // "blob 404: " in front, through the extension it is the bare `noBlob`. Refused uploads read the
  // same either way, since there write_file reports the argument.
  for (const char* way : {"extension", "url"}) {
    const Json& w = out[way];
    const std::string fetchFailure = std::string(way) == "url" ? "blob 404: " + noBlob : noBlob;
    EXPECT_EQ(w["first"], all) << way;
    EXPECT_EQ(w["again"], fetchFailure) << way;
    EXPECT_EQ(w["other"], fetchFailure) << way;
    EXPECT_EQ(w["malformed"], fetchFailure) << way;
    EXPECT_TRUE(w["upload"].is_null()) << way;
    EXPECT_EQ(w["uploadAgain"], refused) << way;
    EXPECT_EQ(w["uploadOther"], refused) << way;
    EXPECT_EQ(w["uploadOfResult"], refused) << way;
    EXPECT_EQ(w["uploaded"], Json::array({1, 2, 3})) << way;
  }
  EXPECT_EQ(out["urlWrongMethod"], 405);
  // A refused write must not leave a file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(dir_ / "result.json.bytes.again"));
  EXPECT_FALSE(fs::exists(dir_ / "result.json.bytes.other"));
  EXPECT_EQ(out["unknown"], "command no_such_command not found");
  EXPECT_EQ(out["wrongType"], "invalid args `bytes` for command `write_file`: expected an array of integers 0-255");
  EXPECT_EQ(out["missingArg"], "invalid args `path` for command `read_file`: command read_file missing required key path");
  EXPECT_EQ(out["missingFile"], "No such file or directory");
  EXPECT_TRUE(out["account"].is_null()) << out["account"];  // access_state answers
  EXPECT_EQ(out["badUrl"], Json({{"ok", false}, {"error", "bad-url"}}));
  EXPECT_EQ(out["title"], "Velmora");
  // JSON arrays compare element by element, so the order counts here too.
  EXPECT_EQ(out["violations"], Json::array({"base-uri", "form-action", "script-src"}));
  EXPECT_EQ(out["baseIgnored"], true);
  EXPECT_EQ(out["stillHome"], "velmora://app/index.html");
  EXPECT_EQ(out["oldHandler"], false) << "the bridge is offered only through the page extension";
  EXPECT_TRUE(out["wasm"].is_null()) << out["wasm"];
  EXPECT_EQ(out["lilypond"], "failed: slow.ly:1: error");
  // The script sleeps 2 s before it fails, so an answer held back until LilyPond ended would not
  // come in under the whole wait.
  EXPECT_LT(out["answerDuringLilypondMs"].get<double>(), out["lilypondWaitMs"].get<double>());
  EXPECT_EQ(out["cancelAnswer"], Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(out["unknownCancel"], Json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(out["cancelledLilypond"], "cancelled");
  EXPECT_LT(out["cancelMs"].get<double>(), 1900) << "the stand-in takes 2 s unless it is stopped";
  EXPECT_EQ(readText(dir_ / "result.json.bytes").size(), 256u);
  // The data folder was new for this run, so nothing can have been stored yet.
  EXPECT_TRUE(out["storedBefore"].is_null());

  // A second start finds what the first kept in local storage.
  ASSERT_EQ(runHost({{"result", (dir_ / "again.json").string()}, {"mode", "roundtrip"}}, {}, std::chrono::seconds(120)), 0);
  // Both runs use the same `dir_` and so the same XDG_DATA_HOME and XDG_CACHE_HOME, while the
  // result goes to a new file so that the first run's answers cannot be read by mistake.
  EXPECT_EQ(Json::parse(readText(dir_ / "again.json"))["storedBefore"], "kept");
}

TEST_F(WindowTest, ClosingTheWindowStopsLilyPond) {
  // The process id makes the sleep time unique to this run: process 4321 gives "900.4321", which
  // can then be looked for among the running processes. At 900 s the sleep cannot end by itself
  // within the 60 s the host is given. `exec` puts sleep in the shell's place, so the process that
  // has to be stopped is the one carrying the marker.
  const std::string marker = "900." + std::to_string(::getpid());
  std::ofstream(dir_ / "lilypond") << "#!/bin/sh\nexec sleep " << marker << "\n";
  fs::permissions(dir_ / "lilypond", fs::perms(0755));
  std::ofstream(dir_ / "slow.ly") << "{ c }";
  // A temporary folder of the test's own starts empty, so whatever is in it after the run was left
  // by the host or its children.
  fs::create_directories(dir_ / "tmp");
  const Json settings = {{"result", (dir_ / "result.json").string()}, {"mode", "closeWhileRunning"},
                         {"lilypondPath", (dir_ / "slow.ly").string()}};
  ASSERT_EQ(runHost(settings, {"LILYPOND=" + (dir_ / "lilypond").string(), "TMPDIR=" + (dir_ / "tmp").string()},
                    std::chrono::seconds(60)),
            0);
  EXPECT_EQ(lilypond::testing::processesWith(marker), 0u);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "LilyPond's folder is left behind";
}

TEST_F(WindowTest, WindowKeepsItsMinimumSize) {
  // Xvfb resets itself when its last client leaves: give it a moment.
  int argc = 0;
  bool ready = false;
  // Up to 50 tries 100 ms apart, about 5 s in all.
  for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
    ready = gtk_init_check(&argc, nullptr);
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(ready);
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  // Unlike the tests above, this one builds the window in the test process itself, so the two
  // folders have to be in the environment before this line.
  DesktopWindow window(DesktopOptions{});
  EXPECT_STREQ(gtk_window_get_title(window.window()), "Velmora");
  int width = 0, height = 0;
  gtk_window_get_default_size(window.window(), &width, &height);
  EXPECT_EQ(width, 1440);
  EXPECT_EQ(height, 900);

  // Asks for less than the minimum in both directions: 600 against 1100 and 400 against 680.
  gtk_window_resize(window.window(), 600, 400);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The new size arrives through events from the window system, so the main loop has to run before
  // the size is read. The pause keeps the wait from spinning.
  while (std::chrono::steady_clock::now() < until) {
    while (gtk_events_pending()) gtk_main_iteration();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gtk_window_get_size(window.window(), &width, &height);
  EXPECT_GE(width, 1100);
  EXPECT_GE(height, 680);
}

TEST(Environment, DmabufAndGdkGlSettingsAreKeptWhenSet) {
  // An empty optional means the variable is not set, which is a different case from one set to "".
  struct Case {
    std::optional<std::string> dmabufBefore, glBefore;
    std::string dmabufAfter;
    std::optional<std::string> glAfter;
  };
  const std::optional<std::string> none;
  // GDK's GL is turned off only where the DMA-BUF setting ends as "1" and GDK_GL was not set. The
  // last two rows show that "0" and an empty value both count as the user's choice.
  for (const Case& c : std::vector<Case>{
           {none, none, "1", "disable"},   // our defaults: no DMA-BUF, so no GDK GL
           {none, "always", "1", "always"},  // the user's GDK_GL stays
           {"1", none, "1", "disable"},
           {"0", none, "0", none},  // the DMA-BUF renderer draws through GDK's GL
           {"", none, "", none},
       }) {
    const auto put = [](const char* name, const std::optional<std::string>& value) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    };
    put("WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabufBefore);
    put("GDK_GL", c.glBefore);
    prepareEnvironment();
    const char* dmabuf = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    // Fatal, because the next check builds a string from the pointer and must not be given null.
    ASSERT_NE(dmabuf, nullptr);
    EXPECT_EQ(std::string(dmabuf), c.dmabufAfter);
    const char* gl = std::getenv("GDK_GL");
    EXPECT_EQ(gl ? std::optional<std::string>(gl) : none, c.glAfter);
  }
  ::unsetenv("GDK_GL");
  ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
}

// Without a GPU render node WebKit need not load the GL driver to look for
// one; with one, or with the user's own choice, it is left alone.
TEST(Environment, RenderNodeIsNamedOnlyWhereThereIsNone) {
  // Takes the place of /dev/dri, so the outcome does not depend on the machine's own GPU.
  const std::filesystem::path dri =
      std::filesystem::temp_directory_path() / ("vm-dri-" + std::to_string(::getpid()));
  struct Case {
    std::vector<std::string> nodes;  // files in the folder; no folder when it holds "-"
    std::optional<std::string> before, after;
  };
  const std::optional<std::string> none;
  for (const Case& c : std::vector<Case>{
           {{"-"}, none, kNoRenderNode},                       // no /dev/dri at all
           {{}, none, kNoRenderNode},                          // an empty one
           {{"card0"}, none, kNoRenderNode},                   // a display device without rendering
           {{"card0", "renderD128"}, none, none},              // a GPU: WebKit asks EGL
           {{"renderD129"}, none, none},
           {{"-"}, "/dev/dri/renderD128", "/dev/dri/renderD128"},  // the user's choice stays
       }) {
    // Starts each case without the folder, or a renderD128 left by one case would decide the next.
    std::filesystem::remove_all(dri);
    // "-" leaves the folder missing, while an empty list makes an empty folder; both must lead to
    // kNoRenderNode.
    if (c.nodes != std::vector<std::string>{"-"}) {
      std::filesystem::create_directories(dri);
      // These are plain files, so the cases hold only while a node is recognised by its name and
      // not by its device type.
      for (const std::string& node : c.nodes) std::ofstream(dri / node).put('\n');
    }
    if (c.before) ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", c.before->c_str(), 1);
    else ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    prepareEnvironment(dri);
    const char* device = std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    EXPECT_EQ(device ? std::optional<std::string>(device) : none, c.after) << ::testing::PrintToString(c.nodes);
  }
  std::filesystem::remove_all(dri);
  ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
  ::unsetenv("GDK_GL");
}

// GLib is told there is no session bus only where it could neither find one
// nor start one; an address of the user's, a bus where GLib looks for one
// ($XDG_RUNTIME_DIR, else the cache folder) or a dbus-launch on the PATH
// leave it to GLib.
TEST(Environment, SessionBusIsDisabledOnlyWhereNoneCanBeReached) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("vm-bus-" + std::to_string(::getpid()));
  const fs::path runtime = root / "run", cache = root / "cache", tools = root / "bin";
  // Copies the value out, since the pointer from getenv() may not outlast a later setenv() of that
  // name.
  const auto value = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto put = [](const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
  };
  // The loop overwrites these four; PATH above all must come back, as it is cut down to one
  // folder. `saved` runs parallel to this array.
  const char* kSaved[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "PATH"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : kSaved) saved.push_back(value(name));
  struct Case {
    std::optional<std::string> address;
    bool runtimeSet;
    std::optional<fs::path> bus;  // where a bus socket is
    bool launcherOnPath;
    std::optional<std::string> after;
  };
  const std::optional<std::string> none;
  // The fifth row is the telling one: a bus in the cache folder does not count once
  // XDG_RUNTIME_DIR is set, while the fourth finds the same bus with it unset.
  for (const Case& c : std::vector<Case>{
           {none, true, std::nullopt, false, kNoSessionBus},
           {none, false, std::nullopt, false, kNoSessionBus},
           {none, true, runtime, false, none},   // the user's bus: GLib finds it
           {none, false, cache, false, none},    // where GLib looks without a runtime folder
           {none, true, cache, false, kNoSessionBus},  // GLib would not look there
           {none, true, std::nullopt, true, none},     // dbus-launch can start one
           {"unix:path=/run/user/1000/bus", true, std::nullopt, false, "unix:path=/run/user/1000/bus"},
           {"", true, std::nullopt, false, ""},  // the user's own, even empty
       }) {
    fs::remove_all(root);
    for (const fs::path& folder : {runtime, cache, tools}) fs::create_directories(folder);
    // An ordinary file is put where the socket would be; nothing listens on it, so the lookup has
    // to be content with the path.
    if (c.bus) std::ofstream(*c.bus / "bus").put('\n');
    if (c.launcherOnPath) {
      std::ofstream(tools / "dbus-launch") << "#!/bin/sh\n";
      fs::permissions(tools / "dbus-launch", fs::perms::owner_all);
    }
    put("DBUS_SESSION_BUS_ADDRESS", c.address);
    // PATH then becomes `tools` alone, so a dbus-launch installed on the machine cannot change the
    // outcome.
    put("XDG_RUNTIME_DIR", c.runtimeSet ? std::optional<std::string>(runtime.string()) : none);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("PATH", tools.c_str(), 1);
    prepareEnvironment();
    // Not fatal on purpose of the cleanup: an ASSERT would return from the test before the
    // variables are put back.
    EXPECT_EQ(value("DBUS_SESSION_BUS_ADDRESS"), c.after)
        << "runtime " << c.runtimeSet << ", bus " << (c.bus ? c.bus->string() : "none") << ", launcher "
        << c.launcherOnPath;
  }
  // A variable that was not set before is unset again, not left empty.
  for (size_t i = 0; i < saved.size(); ++i) put(kSaved[i], saved[i]);
  ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
  ::unsetenv("GDK_GL");
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmora::shell
