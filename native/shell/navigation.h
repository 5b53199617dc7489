#pragma once
// Where the web views may go. The editor's shows the app's own page and
// nothing else: a link the user follows to the web or to a mail address
// opens in the system's browser, one to a text of the app's own (a licence)
// in a window of its own, which shows only such texts; every other
// navigation or new window is refused. What is
// dropped on the window never reaches the view: a dropped file becomes a
// request to open it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

inline constexpr std::string_view kAppPrefix = "velmora://app/";

// How a navigation came about.
struct NavigationRequest {
  std::string_view uri;
  bool newWindow = false;   // window.open, target="_blank"
  bool userGesture = false; // a click or key press of the user started it
  bool linkClicked = false; // the user followed a link
};

struct NavigationVerdict {
  enum class Kind { Allow, OpenInBrowser, OpenTextWindow, Refuse };
  Kind kind = Kind::Refuse;
  std::string target;  // the address for the browser or the text's window
};

// In the editor's window.
NavigationVerdict judgeNavigation(const NavigationRequest& request);

// In a window of a text of the app's own: it shows such texts and nothing
// else, never the app's page (which would be a second editor without a
// bridge), and opens no window; links the user follows go to the browser.
NavigationVerdict judgeTextWindowNavigation(const NavigationRequest& request);

// Whether the address is one of the texts the app carries (a licence).
bool isAppTextUri(std::string_view uri);

// Whether the address is one of the app's own pages.
bool isAppUri(std::string_view uri);

// The local path of a "file:" address ("file:///a%20b", "file://localhost/x"),
// or none for an address of another kind or of another host.
std::optional<std::string> localPathOfFileUri(std::string_view uri);

// Web and mail addresses, which the system's browser may open.
bool isBrowserUri(std::string_view uri);

// The path of the first local file among dropped addresses, or none.
std::optional<std::string> firstDroppedFile(const std::vector<std::string>& uris);

}  // namespace velmora::shell
