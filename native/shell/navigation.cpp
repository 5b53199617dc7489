#include "native/shell/navigation.h"

#include "core/base/text.h"

namespace velmora::shell {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only what the user asked for leaves for the browser or a new window: a
// page cannot send the user anywhere on its own, and a dropped address is
// not followed.
bool userAsked(const NavigationRequest& request) {
  return request.userGesture && (request.linkClicked || request.newWindow);
}

}  // namespace

// A text the app carries (a licence): plain text or Markdown among its assets.
bool isAppTextUri(std::string_view uri) {
  if (!startsWith(uri, "velmora://app/assets/")) return false;
  const std::string_view path = uri.substr(0, uri.find_first_of("?#"));
  const std::string lower = toLower(path);
  return lower.ends_with(".txt") || lower.ends_with(".md");
}

bool isAppUri(std::string_view uri) { return startsWith(uri, kAppPrefix); }

bool isBrowserUri(std::string_view uri) {
  const std::string lower = toLower(uri.substr(0, 8));
  return startsWith(lower, "https://") || startsWith(lower, "http://") || startsWith(lower, "mailto:");
}

std::optional<std::string> localPathOfFileUri(std::string_view uri) {
  if (toLower(uri.substr(0, 7)) != "file://") return std::nullopt;
  std::string_view rest = uri.substr(7);
  if (startsWith(toLower(rest.substr(0, 10)), "localhost/")) rest.remove_prefix(9);
  if (!startsWith(rest, "/")) return std::nullopt;  // another host, or no path
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '?' || c == '#') break;
    if (c != '%') {
      path += c;
      continue;
    }
    const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    const char decoded = char(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
}

NavigationVerdict judgeNavigation(const NavigationRequest& request) {
  using Kind = NavigationVerdict::Kind;
  // The app itself never opens a second time.
  if (isAppUri(request.uri) && !request.newWindow) return {Kind::Allow, ""};
  if (userAsked(request) && isBrowserUri(request.uri)) return {Kind::OpenInBrowser, std::string(request.uri)};
  if (userAsked(request) && isAppTextUri(request.uri) && request.newWindow)
    return {Kind::OpenTextWindow, std::string(request.uri)};
  return {Kind::Refuse, ""};
}

NavigationVerdict judgeTextWindowNavigation(const NavigationRequest& request) {
  using Kind = NavigationVerdict::Kind;
  if (isAppTextUri(request.uri) && !request.newWindow) return {Kind::Allow, ""};
  if (userAsked(request) && isBrowserUri(request.uri)) return {Kind::OpenInBrowser, std::string(request.uri)};
  return {Kind::Refuse, ""};
}

std::optional<std::string> firstDroppedFile(const std::vector<std::string>& uris) {
  for (const std::string& uri : uris)
    if (std::optional<std::string> path = localPathOfFileUri(uri)) return path;
  return std::nullopt;
}

}  // namespace velmora::shell
