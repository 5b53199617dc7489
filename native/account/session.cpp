/*
 * The session is a small JSON file that is read afresh for each operation; nothing is cached in
 * memory. Loading and changing share one process-wide mutex, and both go through loadLocked, which
 * makes the folder and supplies a missing device id. Changes are applied to a copy and written
 * only if something differs. RefreshTurn is a separate lock on the folder, meant to be held across
 * a network request, while the mutex is held only for the file work.
 */
#include "native/account/session.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/model/files/atomic_write.h"
#include "native/shell/desktop_window.h"

namespace velmora::account {

namespace {

constexpr const char* kFileName = "access.json";

// Session changes of this process, one at a time.
std::mutex& sessionLock() {
  static std::mutex lock;
  return lock;
}

Failure osFailure(int error) { return Failure{"", std::strerror(error)}; }

std::optional<std::string> textMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An absent text is written as null, so the member is still there; textMember reads null back as
// absent.
Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Makes the folder and any missing parent; new ones are private to the user,
// as the per-user data folders are meant to be.
Result<bool> makeFolders(const std::string& folder) {
  // The search starts after the leading slash, so "/a/b" gives "/a" and then, when no slash is
  // left, the whole "/a/b". Folders that already exist keep their permissions.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return osFailure(errno);
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  // An existing plain file also answers EEXIST above, so the last part is checked to be a folder.
  if (::stat(folder.c_str(), &info) != 0) return osFailure(errno);
  if (!S_ISDIR(info.st_mode)) return osFailure(ENOTDIR);
  return true;
}

// The file's text; none when it is missing or cannot be read (a new session
// then replaces it on the next save).
std::optional<std::string> readSessionFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char block[4096];
  // Reading stops once the limit is passed, by at most one block. That is enough to tell a file
  // that is too large without taking all of it in.
  while (text.size() <= kSessionFileLimit) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, size_t(n));
  }
  ::close(fd);
  return text.size() <= kSessionFileLimit ? std::optional(text) : std::nullopt;
}

Result<bool> saveSession(const std::string& folder, const StoredSession& session) {
  const std::string text = sessionText(session);
  // A file too large to read back would lose the session and the device id.
  if (text.size() > kSessionFileLimit) return Failure{"", "failed: the session is too large to keep"};
  Result<bool> written = writeFileAtomically(folder + "/" + kFileName,
                                             ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                             FileAccess::OwnerOnly);
  if (!written.ok()) return Failure{"", written.failure().message};
  return true;
}

// Call this with sessionLock held, since it may write the file. It is separate from loadSession
// because the mutex is not recursive and updateSession already holds it.
Result<StoredSession> loadLocked(const std::string& folder) {
  Result<bool> made = makeFolders(folder);
  if (!made.ok()) return made.failure();
  std::optional<std::string> text = readSessionFile(folder + "/" + kFileName);
  StoredSession session = text ? sessionFromText(*text) : StoredSession{};
  // An empty id means a first start, or a file that was missing, damaged or without an id. Saving
  // at once makes the next load return the same id; if that save fails, the load fails too.
  if (session.deviceId.empty()) {
    session.deviceId = newDeviceId();
    Result<bool> saved = saveSession(folder, session);
    if (!saved.ok()) return saved.failure();
  }
  return session;
}

// updateSession decides by this whether to save. A new field of StoredSession must be compared
// here, or a change to that field alone would be lost.
bool operator==(const StoredSession& a, const StoredSession& b) {
  return a.deviceId == b.deviceId && a.refreshToken == b.refreshToken && a.token == b.token && a.email == b.email;
}

}  // namespace

AccountState stateOf(const StoredSession& session) {
  return AccountState{session.refreshToken.has_value(), session.email};
}

Json stateJson(const AccountState& state) {
  Json out = Json::object();
  out["signedIn"] = state.signedIn;
  out["email"] = optionalText(state.email);
  return out;
}

Result<std::string> applicationDataFolder() {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute path is accepted; a relative one would depend on the directory the program
  // was started from. HOME is held to the same rule below, with the user database as its fallback.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* user = ::getpwuid(::getuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return Failure{"", "no home folder for the application's data"};
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + shell::kIdentifier;
}

std::string sessionText(const StoredSession& session) {
  Json out = Json::object();
  out["device_id"] = session.deviceId;
  out["refresh_token"] = optionalText(session.refreshToken);
  out["token"] = optionalText(session.token);
  out["email"] = optionalText(session.email);
  return out.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

StoredSession sessionFromText(std::string_view text) {
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  // Text that failed to parse is marked as discarded and is not an object either, so one test
  // covers both cases.
  if (!parsed.is_object()) return {};
  StoredSession session;
  // An empty id is the sign for loadLocked to make a new one.
  session.deviceId = textMember(parsed, "device_id").value_or("");
  session.refreshToken = textMember(parsed, "refresh_token");
  session.token = textMember(parsed, "token");
  session.email = textMember(parsed, "email");
  return session;
}

std::string newDeviceId() {
  uint8_t bytes[16] = {};
  bool random = false;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // A short read counts as a failure, so the id is never part random and part zeros.
    random = ::read(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    ::close(fd);
  }
  if (!random) {
    uint64_t mix = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) ^
                   (uint64_t(::getpid()) << 32) ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    // Each round scrambles the 64-bit state with three shifts and takes bits 24 to 31 as the next
    // byte.
    for (uint8_t& b : bytes) {
      mix ^= mix << 13;
      mix ^= mix >> 7;
      mix ^= mix << 17;
      b = uint8_t(mix >> 24);
    }
  }
  static const char* kHex = "0123456789abcdef";
  std::string id;
  for (uint8_t b : bytes) {
    // The high half of the byte comes first, so 0xa7 gives "a7" and the 16 bytes give 32 digits.
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

Result<StoredSession> loadSession(const std::string& folder) {
  std::lock_guard<std::mutex> hold(sessionLock());
  return loadLocked(folder);
}

RefreshTurn::RefreshTurn(const std::string& folder) {
  // Each object opens the folder for itself. Such locks belong to the opening, so two turns in the
  // same process exclude each other just as two processes do.
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;  // no folder: the load that follows says why
  // Waits until the present holder is done; a signal that interrupts the wait only starts it
  // again.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

RefreshTurn::~RefreshTurn() {
  // Closing the descriptor releases the lock. The system also does this when the process ends, so
  // a crash leaves no stale lock behind.
  if (fd_ >= 0) ::close(fd_);
}

Result<StoredSession> updateSession(const std::string& folder, const std::function<void(StoredSession&)>& change) {
  std::lock_guard<std::mutex> hold(sessionLock());
  Result<StoredSession> loaded = loadLocked(folder);
  if (!loaded.ok()) return loaded.failure();
  StoredSession session = *loaded;
  // Runs with the mutex held, so `change` must not call loadSession or updateSession, which would
  // wait on themselves. It should also be quick, as other session work waits for it.
  change(session);
  // The file is left alone when nothing changed, as when a callback finds that its token has been
  // replaced.
  if (session == *loaded) return session;
  Result<bool> saved = saveSession(folder, session);
  if (!saved.ok()) return saved.failure();
  return session;
}

}  // namespace velmora::account
