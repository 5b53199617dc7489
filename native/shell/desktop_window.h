#pragma once
// The one window `main` with its web view, the stored interface and the bridge.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/version.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace velmora::shell {

inline constexpr const char* kProductName = "Velmora";
inline constexpr const char* kVersion = kVelmoraVersion;
inline constexpr const char* kIdentifier = "com.velmora.editor";
inline constexpr const char* kDescription = "Button and piano accordion arrangement editor";
inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kTitle = "Velmora";
inline constexpr int kWidth = 1440;
inline constexpr int kHeight = 900;
inline constexpr int kMinWidth = 1100;
inline constexpr int kMinHeight = 680;

struct DesktopOptions {
  std::optional<std::string> file;        // given to the page as window.velmoraStartupFile
  std::optional<std::string> testScript;  // run in the page after it loads (test builds only)
};

struct BridgeState;

// What the web process is told as its render node where the machine has none.
inline constexpr const char* kNoRenderNode = "/dev/null";

// The session bus address given where there is no bus and none can be started:
// GLib then fails at once instead of trying dbus-launch.
inline constexpr const char* kNoSessionBus = "disabled:";

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 unless it is set (even to ""); when
// it is 1, GDK's own GL is switched off (GDK_GL=disable) unless GDK_GL is set.
// Where `driFolder` has no render node, WEBKIT_WEB_RENDER_DEVICE_FILE names
// none (kNoRenderNode) unless it is set. Where DBUS_SESSION_BUS_ADDRESS is
// unset, there is no "bus" where GLib looks for one ($XDG_RUNTIME_DIR, else
// the cache folder) and dbus-launch is not on the PATH, the address is set to
// kNoSessionBus.
void prepareEnvironment(const std::filesystem::path& driFolder = "/dev/dri");

// Needs GTK initialised. The window shows at once and loads the page.
class DesktopWindow {
 public:
  explicit DesktopWindow(const DesktopOptions& options);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Runs the event loop until the window is closed.
  void run();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  bool closed() const { return closed_; }

 private:
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<BridgeState> bridge_;
  std::string extensionFolder_;  // a temporary folder of the page extension, removed at the end
  bool closed_ = false;
};

}  // namespace velmora::shell
