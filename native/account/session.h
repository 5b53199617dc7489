#pragma once
// The stored session: the device's id and, while signed in, the tokens and
// the account's e-mail address, kept in `access.json` in the application's
// data folder. The file is private to its owner from its first byte and is
// always written whole; its contents never go to a log or a message.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/base/result.h"

namespace velmora::account {

struct StoredSession {
  std::string deviceId;  // 32 lower-case hexadecimal digits, kept across sign-ins
  std::optional<std::string> refreshToken;
  std::optional<std::string> token;  // the access token sent with submissions
  std::optional<std::string> email;
};

// What the interface is told: signed in while a refresh token is stored.
struct AccountState {
  bool signedIn = false;
  std::optional<std::string> email;
};

AccountState stateOf(const StoredSession& session);
Json stateJson(const AccountState& state);

// The per-user data folder joined with the application's identifier
// ($XDG_DATA_HOME, else ~/.local/share). Failure: why there is none.
Result<std::string> applicationDataFolder();

// The session file's compact JSON text, and the session read from one: a
// text that is not a JSON object gives an empty session; members that are
// not texts count as absent.
std::string sessionText(const StoredSession& session);
StoredSession sessionFromText(std::string_view text);

// 32 lower-case hexadecimal digits from /dev/urandom (or, where that cannot
// be read, mixed from the time and the process id).
std::string newDeviceId();

// Reads the session in `folder`, making the folder when it is missing. A
// missing, unreadable or damaged file gives an empty session. A session
// without a device id gets a new one, saved at once. Failure: the operating
// system's error text.
Result<StoredSession> loadSession(const std::string& folder);

// Loads the session, lets `change` alter it and saves it whole when it did.
// Changes within this process happen one at a time, so each sees the one
// before it. Answers the session as it now is. A session whose file would be
// larger than kSessionFileLimit is not saved: "failed: the session is too
// large to keep".
Result<StoredSession> updateSession(const std::string& folder, const std::function<void(StoredSession&)>& change);

// The most a session file holds; a larger one is not read.
inline constexpr size_t kSessionFileLimit = size_t(1) << 20;

// One refresh of the session in `folder` at a time, in this process and in
// any other (a lock on the folder, held while the object lives): a refresh
// that waited for another sends the refresh token that one received, never
// the one it replaced, whose refusal would sign the user out.
class RefreshTurn {
 public:
  explicit RefreshTurn(const std::string& folder);
  ~RefreshTurn();
  RefreshTurn(const RefreshTurn&) = delete;
  RefreshTurn& operator=(const RefreshTurn&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace velmora::account
