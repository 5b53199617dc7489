// The window as a desktop window, in this process under a display
// (xvfb-run): the title follows the project, closing with unsaved changes
// asks first and keeps the file, the licence links open windows of the
// program, and GTK's dialogs take the dark theme and the project's folder.
// The page is the real interface; the test drives it with scripts as a user
// would with the mouse.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "core/base/json.h"
#include "core/testing/midi_builder.h"
#include "native/shell/desktop_window.h"
#include "native/shell/tests/host/run_host.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool haveDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

// Runs the main loop until `done` holds; false when `limit` passes first.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    while (gtk_events_pending()) gtk_main_iteration();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Runs `body` as an async function in the page; the JSON of what it returns.
Json inPage(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    Json value;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& out = *static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          out.value = {{"scriptError", error ? error->message : "failed"}};
          g_clear_error(&error);
        } else {
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          out.value = json ? Json::parse(json, nullptr, false) : Json();
          g_free(json);
          g_object_unref(value);
        }
        out.done = true;
      },
      &outcome);
  spinUntil([&] { return outcome.done; }, 60s);
  return outcome.value;
}

// A few helpers the page scripts share: buttons by their text, setting a list's value as a user does.
const std::string kHelpers = R"(
  const button = (text, scope = document) => [...scope.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const choose = (select, value) => {
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
    select.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const dialog = () => document.querySelector("[role=dialog]");
)";

std::string script(const std::string& body) { return kHelpers + body; }

// Polls `condition` (a page expression) until it is true.
bool pageShows(WebKitWebView* view, const std::string& condition, std::chrono::milliseconds limit = 30s) {
  return spinUntil([&] { return inPage(view, script("return Boolean(" + condition + ");")) == true; }, limit);
}



std::vector<GtkWindow*> toplevels() {
  std::vector<GtkWindow*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* w = list; w; w = w->next)
    if (gtk_widget_get_visible(GTK_WIDGET(w->data))) out.push_back(GTK_WINDOW(w->data));
  g_list_free(list);
  return out;
}

class DesktopWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no display: run under xvfb-run";
    int argc = 0;
    bool ready = false;
    // Xvfb resets itself when its last client leaves: give it a moment.
    for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
      ready = gtk_init_check(&argc, nullptr);
      if (!ready) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ready);
    dir_ = fs::temp_directory_path() / ("vm-desktop-window-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "music");
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    // A project of eight quarter notes, made by the command line.
    velmora::testing::MidiTrackBuilder track;
    for (int i = 0; i < 8; ++i) track.noteOn(0, 0, 60 + i).noteOff(480, 0, 60 + i);
    track.endOfTrack();
    std::ofstream(dir_ / "music" / "song.mid", std::ios::binary) << [&] {
      Bytes b = velmora::testing::midiFile(480, {track});
      return std::string(b.begin(), b.end());
    }();
    project_ = dir_ / "music" / "song.accproj";
    const std::string convert = std::string(VELMORA_CLI) + " convert '" + (dir_ / "music" / "song.mid").string() +
                                "' -o '" + project_.string() + "' >/dev/null";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    saved_ = shell::testing::readText(project_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A window with the project open, in English, with one edit made.
  std::unique_ptr<DesktopWindow> editedWindow() {
    auto window = std::make_unique<DesktopWindow>(DesktopOptions{project_.string(), std::nullopt});
    WebKitWebView* view = window->view();
    EXPECT_TRUE(pageShows(view, "document.querySelector('.project-name')?.textContent === 'song'", 60s));
    inPage(view, script(R"(
      const language = document.querySelector("select[name=language]");
      if (language.value !== "en") choose(language, "en");)"));
    EXPECT_TRUE(spinUntil([&] { return std::string(gtk_window_get_title(window->window())) == "song — Velmora"; }));
    inPage(view, script(R"(choose(document.querySelector("select[name=instrument]"), "piano-accordion");)"));
    EXPECT_TRUE(spinUntil([&] { return std::string(gtk_window_get_title(window->window())) == "*song — Velmora"; }))
        << gtk_window_get_title(window->window());
    return window;
  }

  // Asks the window to close, as its close button does; true when the page then asks about the changes.
  bool closeAsks(DesktopWindow& window) {
    gtk_window_close(window.window());
    return pageShows(window.view(), "dialog()?.getAttribute('aria-label') === 'Save the changes?'", 10s);
  }

  fs::path dir_, project_;
  std::string saved_;
};

TEST_F(DesktopWindowTest, ClosingWithUnsavedChangesAsksAndKeepsTheFile) {
  auto window = editedWindow();
  WebKitWebView* view = window->view();

  // Cancel, then Escape: the window stays with the changes.
  ASSERT_TRUE(closeAsks(*window));
  EXPECT_EQ(inPage(view, script("return dialog().querySelector('p').textContent;")),
            "“song” has changes that are not saved. Save them before closing?");
  inPage(view, script("button('Cancel', dialog()).click();"));
  EXPECT_TRUE(pageShows(view, "!dialog()"));
  spinUntil([] { return false; }, 300ms);
  EXPECT_FALSE(window->closed());

  ASSERT_TRUE(closeAsks(*window));
  inPage(view, "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
  EXPECT_TRUE(pageShows(view, "!dialog()"));
  EXPECT_FALSE(window->closed());
  EXPECT_EQ(std::string(gtk_window_get_title(window->window())), "*song — Velmora");

  // Don't save: the window closes and the file is as it was.
  ASSERT_TRUE(closeAsks(*window));
  inPage(view, script("button(\"Don't save\", dialog()).click();"));
  EXPECT_TRUE(spinUntil([&] { return window->closed(); }, 10s));
  EXPECT_EQ(shell::testing::readText(project_), saved_);
}

TEST_F(DesktopWindowTest, SavingFromTheCloseQuestionWritesTheFileAndCloses) {
  auto window = editedWindow();
  ASSERT_TRUE(closeAsks(*window));
  inPage(window->view(), script("button('Save', dialog()).click();"));
  EXPECT_TRUE(spinUntil([&] { return window->closed(); }, 20s));
  const std::string now = shell::testing::readText(project_);
  EXPECT_NE(now, saved_);
  EXPECT_EQ(now.substr(0, 2), "PK");
  // Saved work leaves no copy behind.
  const fs::path kept = dir_ / "data" / "com.velmora.editor" / "autosave";
  EXPECT_TRUE(!fs::exists(kept) || fs::is_empty(kept));
}

TEST_F(DesktopWindowTest, AnUneditedProjectClosesAtOnce) {
  DesktopWindow window(DesktopOptions{project_.string(), std::nullopt});
  ASSERT_TRUE(pageShows(window.view(), "document.querySelector('.project-name')?.textContent === 'song'", 60s));
  gtk_window_close(window.window());
  EXPECT_TRUE(spinUntil([&] { return window.closed(); }, 10s));
}

TEST_F(DesktopWindowTest, LicenceLinksOpenWindowsOfTheProgram) {
  DesktopWindow window(DesktopOptions{});
  WebKitWebView* view = window.view();
  ASSERT_TRUE(pageShows(view, "document.querySelectorAll('.credits a').length === 2", 60s));
  struct Case {
    int link;
    const char* text;
  };
  for (const Case& c : {Case{0, "MIT"}, Case{1, "SIL OPEN FONT LICENSE"}}) {
    const size_t before = toplevels().size();
    inPage(view, "document.querySelectorAll('.credits a')[" + std::to_string(c.link) + "].click();");
    ASSERT_TRUE(spinUntil([&] { return toplevels().size() == before + 1; }, 10s)) << c.text;
    GtkWindow* licence = toplevels().front() == window.window() ? toplevels().back() : toplevels().front();
    auto* child = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(licence)));
    ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(child));
    EXPECT_TRUE(pageShows(child, std::string("document.body && document.body.innerText.includes('") + c.text + "')", 10s))
        << webkit_web_view_get_uri(child);
    // It shows the program's own text and nothing else.
    EXPECT_EQ(std::string(webkit_web_view_get_uri(child)).rfind("velmora://app/assets/", 0), 0u);
    // It has no bridge, and it stays on the text.
    const Json bridge = inPage(child,
                               "if (typeof velmoraBridge === 'undefined') return 'none';"
                               "try { await velmoraBridge.post(JSON.stringify({ op: 'cancel', task: 'none' }));"
                               " return 'answered'; } catch (e) { return 'refused'; }");
    EXPECT_TRUE(bridge == "none" || bridge == "refused") << bridge.dump();
    const std::string shown = webkit_web_view_get_uri(child);
    for (const char* elsewhere : {"https://example.org/", "velmora://app/index.html"}) {
      inPage(child, std::string("location.href = '") + elsewhere + "'; return null;");
      spinUntil([] { return false; }, 300ms);
      EXPECT_EQ(webkit_web_view_get_uri(child), shown) << elsewhere;
    }
    gtk_window_close(licence);
    EXPECT_TRUE(spinUntil([&] { return toplevels().size() == before; }, 10s));
  }
}

TEST_F(DesktopWindowTest, FileDialogsAreDarkAndOpenInTheProjectsFolder) {
  DesktopWindow window(DesktopOptions{project_.string(), std::nullopt});
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  WebKitWebView* view = window.view();
  ASSERT_TRUE(pageShows(view, "document.querySelector('.project-name')?.textContent === 'song'", 60s));
  inPage(view, "document.querySelector('.toolbar .btn.primary').click();");
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    for (GtkWindow* w : toplevels())
      if (GTK_IS_FILE_CHOOSER(w)) chooser = GTK_FILE_CHOOSER(w);
    return chooser != nullptr;
  }, 10s));
  char* folder = gtk_file_chooser_get_current_folder(chooser);
  EXPECT_EQ(std::string(folder ? folder : ""), (dir_ / "music").string());
  g_free(folder);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(spinUntil([&] { return toplevels().size() == 1; }, 10s));
}

}  // namespace
}  // namespace velmora::shell
