#pragma once
// The account and library commands: the stored session, device pairing,
// refresh, sign-out and the library submission. Each answers the JSON value
// the interface receives, or one failure string: "offline", "bad-url",
// "failed" (or "failed: " and a reason), "signed-out", a code of the
// service's, or the operating system's text for the session file.
//
// All but accessState make a request and wait for it: the window runs them
// off its main loop.
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "native/account/service.h"

namespace velmora::account {

// Where the session is kept and how the service is reached.
struct AccountPlace {
  std::optional<std::string> folder;  // none: the application's data folder
  ServiceOptions service;
};

// {"signedIn", "email"} of the stored session; no request.
Result<Json> accessState(const AccountPlace& place);

// Renews the tokens; a refresh refused with 401 signs out locally.
Result<Json> accessRefresh(const AccountPlace& place, std::string_view base);

// {"deviceCode", "userCode", "verifyUrl", "expiresIn", "interval"}.
Result<Json> signInStart(const AccountPlace& place, std::string_view base);

// {"status", "state"}: "approved" with the new state, else the status with
// a null state ("pending", "denied", "expired"...).
Result<Json> signInPoll(const AccountPlace& place, std::string_view base, std::string_view deviceCode);

// Forgets the tokens and the e-mail address (the device id stays), also
// when the service cannot be told.
Result<Json> signOut(const AccountPlace& place, std::string_view base);

// Sends the project (`data`: its bytes in Base64) to the library after a
// refresh; answers the new entry's number, or 0.
Result<Json> librarySubmit(const AccountPlace& place, std::string_view base, std::string_view name,
                           std::string_view data, std::string_view note);

}  // namespace velmora::account
