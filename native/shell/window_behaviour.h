#pragma once
// What the window does as a desktop window beyond showing the page: its
// title follows the page's, closing asks the page first while it has unsaved
// changes, GTK's own dialogs take the dark variant of the theme like the
// page, and the licence texts the page links open in windows of their own.
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef void (*GCallback)(void);

namespace velmora::shell {

// The page's own colour behind it while it loads (the window background).
inline constexpr const char* kPageBackground = "#121110";

// Dark native dialogs; needs GTK initialised.
void preferDarkTheme();

// The window's title is the page's title ("Velmora" while it has none).
void followPageTitle(GtkWindow* window, WebKitWebView* view);

// Closing the window (its close button, the window manager, Alt+F4) while
// `edited` is set does not close it: the page is sent the DOM event
// "velmora-close-request" and decides (it asks to save, then calls
// closeWindow). A page whose process has gone no longer holds anything back.
struct CloseGuard {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool edited = false;
};
void guardClose(CloseGuard& guard);
// Closes the window without asking, once the current message is answered.
void closeWindow(GtkWindow* window);

// Texts of the app the user opens in a new window (the licences) get a window
// of their own, once the editor's navigation policy (navigation.h) has let
// them open; the child window keeps to the policy of a text's window (it shows
// the app's texts only) and has no bridge.
struct ChildWindows {
  GtkWindow* parent = nullptr;
  GCallback decidePolicy = nullptr;  // the "decide-policy" handler of the child views
  void* policyData = nullptr;
};
void openChildWindows(WebKitWebView* view, ChildWindows& children);

}  // namespace velmora::shell
