/*
 * Each command here works on a stored session in a folder and, except for reading the state, on
 * one or two JSON requests to the service. A command finds the folder first, loads the session,
 * posts, then writes what the answer changes through updateSession, which reloads the session from
 * disk under its lock. Requests run without that lock, so the stored tokens may have changed by
 * the time an answer arrives; the refresh and submission paths compare tokens before clearing or
 * replacing them. A submission first goes through the same refresh as accessRefresh and then uses
 * the token it returned.
 */
#include "native/account/account.h"

#include <algorithm>

#include "native/account/session.h"

namespace velmora::account {

namespace {

const Failure kFailed{"", "failed"};

// No indentation, and bytes that are not valid UTF-8 become the replacement character. With the
// library's default handler, dump would throw on such text, for instance from a badly encoded
// project name.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); }

// A folder given by the caller wins, and the environment is looked up only when there is none.
Result<std::string> folderOf(const AccountPlace& place) {
  if (place.folder) return *place.folder;
  return applicationDataFolder();
}

// One of the account requests: a small JSON object to a path under the base.
Result<Answer> post(const AccountPlace& place, std::string_view base, std::string_view path, const Json& body) {
  // The address is checked before anything is sent, so a bad base answers its own failure and no
  // connection is tried.
  Result<std::string> url = serviceUrl(base, path);
  if (!url.ok()) return url.failure();
  const std::string text = compact(body);
  return postJson(*url, {text}, place.service.accountTimeout, place.service);
}

// The pointer leads into `body` and is good only while that body lives. No body, a body that is
// not an object and a missing key all give null, so callers need a single test.
const Json* memberOf(const std::optional<Json>& body, const char* key) {
  if (!body || !body->is_object()) return nullptr;
  auto it = body->find(key);
  return it == body->end() ? nullptr : &*it;
}

std::optional<std::string> textOf(const std::optional<Json>& body, const char* key) {
  const Json* value = memberOf(body, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a JSON true counts: "ok": 1 or "ok": "true" is read as a refusal.
bool saysOk(const std::optional<Json>& body) {
  const Json* ok = memberOf(body, "ok");
  return ok && ok->is_boolean() && ok->get<bool>();
}

// A whole number, also when written as 30.0; none otherwise.
std::optional<int64_t> wholeNumberOf(const std::optional<Json>& body, const char* key) {
  // An integer is taken directly. A fraction such as 30.5 gives none, because its whole part 30
  // differs from it, and so does the text "30"; callers then use their own default.
  const Json* value = memberOf(body, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) {
    const double v = value->get<double>();
    if (v == double(int64_t(v)) && v > -9.0e15 && v < 9.0e15) return int64_t(v);
  }
  return std::nullopt;
}

// The tokens and address an answer brings, each when it is a text.
void takeAccount(const std::optional<Json>& body, StoredSession& session) {
  // A member missing from the answer leaves the stored value alone, so a refresh that brings only
  // a new "token" keeps the refresh token and the address already held.
  if (auto token = textOf(body, "token")) session.token = token;
  if (auto refresh = textOf(body, "refresh_token")) session.refreshToken = refresh;
  if (auto email = textOf(body, "email")) session.email = email;
}

Result<Json> stateResult(const Result<StoredSession>& session) {
  if (!session.ok()) return session.failure();
  return stateJson(stateOf(*session));
}

// Renews the tokens with the stored refresh token; the session as it is
// afterwards. Refreshes take turns (RefreshTurn), each loading the session
// once the one before it is done. The answer is applied only while the
// refresh token it was asked with is still the stored one: a sign-out or a
// sign-in that happened while the request was under way is not undone by it,
// and a refusal of a token already replaced ends nothing.
Result<StoredSession> refreshSession(const AccountPlace& place, const std::string& folder, std::string_view base) {
  Result<StoredSession> before = loadSession(folder);  // makes the folder
  // Without a refresh token there is nothing to renew. The session goes back as a success and no
  // request is made.
  if (!before.ok() || !before->refreshToken) return before;
  // The folder must exist by now, since the turn locks the folder itself; the load above made it.
  // The turn lasts until this function returns, so the request and the saving of its answer both
  // fall inside it.
  RefreshTurn turn(folder);
  Result<StoredSession> session = loadSession(folder);
  // Another refresh or a sign-out may have changed the file during the wait, so the token is read
  // again and may be gone.
  if (!session.ok() || !session->refreshToken) return session;
  const std::string sent = *session->refreshToken;
  Result<Answer> answer = post(place, base, "/api/app/refresh", {{"refresh_token", sent}, {"device_id", session->deviceId}});
  if (!answer.ok()) return answer.failure();
  if (answer->status == 401) {
    // A refusal is still a successful result here: the caller gets the session without its tokens.
    // accessRefresh then reports signedIn false, and librarySubmit stops with "signed-out".
    return updateSession(folder, [&](StoredSession& now) {
      if (now.refreshToken != sent) return;
      now.refreshToken.reset();
      now.token.reset();
    });
  }
  // Any other answer without "ok": true leaves the stored tokens untouched, so a later call can
  // try again with them.
  if (!saysOk(answer->body)) return kFailed;
  return updateSession(folder, [&](StoredSession& now) {
    if (now.refreshToken == sent) takeAccount(answer->body, now);
  });
}

// These characters need no escaping in a JSON string, which lets the caller put the text between
// plain quotes. Length and padding are not checked, and an empty text passes.
bool isBase64Text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Result<Json> accessState(const AccountPlace& place) {
  Result<std::string> folder = folderOf(place);
  if (!folder.ok()) return folder.failure();
  return stateResult(loadSession(*folder));
}

Result<Json> accessRefresh(const AccountPlace& place, std::string_view base) {
  Result<std::string> folder = folderOf(place);
  if (!folder.ok()) return folder.failure();
  return stateResult(refreshSession(place, *folder, base));
}

Result<Json> signInStart(const AccountPlace& place, std::string_view base) {
  Result<std::string> folder = folderOf(place);
  if (!folder.ok()) return folder.failure();
  // Loading also creates and saves a device id on first use, so the id sent below is the one later
  // refreshes send.
  Result<StoredSession> session = loadSession(*folder);
  if (!session.ok()) return session.failure();
  Result<Answer> answer = post(place, base, "/api/app/device/start",
                               {{"device_id", session->deviceId}, {"platform", "linux"}, {"name", "Velmora (linux)"}});
  if (!answer.ok()) return answer.failure();
  auto userCode = textOf(answer->body, "user_code");
  auto deviceCode = textOf(answer->body, "device_code");
  auto verifyUrl = textOf(answer->body, "verify_url");
  // All three texts are required, since the result gives them to the interface. The two numbers
  // below have defaults instead: without them the answer says 600 and 3.
  if (answer->status != 200 || !userCode || !deviceCode || !verifyUrl) return kFailed;
  Json out = Json::object();
  out["userCode"] = *userCode;
  out["deviceCode"] = *deviceCode;
  out["verifyUrl"] = *verifyUrl;
  out["expiresIn"] = wholeNumberOf(answer->body, "expires_in").value_or(600);
  out["interval"] = wholeNumberOf(answer->body, "interval").value_or(3);
  return out;
}

Result<Json> signInPoll(const AccountPlace& place, std::string_view base, std::string_view deviceCode) {
  Result<std::string> folder = folderOf(place);
  if (!folder.ok()) return folder.failure();
  Result<StoredSession> session = loadSession(*folder);
  if (!session.ok()) return session.failure();
  Result<Answer> answer = post(place, base, "/api/app/device/poll", {{"device_code", std::string(deviceCode)}});
  if (!answer.ok()) return answer.failure();
  Json out = Json::object();
  // The status of the answer decides first: anything but 200 becomes "expired", whatever the body
  // says. A 200 without a "status" text counts as "pending". Lost connections and statuses of 500
  // or more have already returned as failures above.
  out["status"] = answer->status == 200 ? textOf(answer->body, "status").value_or("pending") : "expired";
  out["state"] = nullptr;
  // Only an approval touches the session file. The tokens are saved before the state is built, so
  // the interface hears "approved" only once they are stored.
  if (out["status"] == "approved") {
    Result<StoredSession> now =
        updateSession(*folder, [&](StoredSession& stored) { takeAccount(answer->body, stored); });
    if (!now.ok()) return now.failure();
    out["state"] = stateJson(stateOf(*now));
  }
  return out;
}

Result<Json> signOut(const AccountPlace& place, std::string_view base) {
  Result<std::string> folder = folderOf(place);
  if (!folder.ok()) return folder.failure();
  Result<StoredSession> session = loadSession(*folder);
  if (!session.ok()) return session.failure();
  // The service is told when it can be; signing out here does not wait on it.
  if (session->refreshToken) (void)post(place, base, "/api/app/logout", {{"refresh_token", *session->refreshToken}});
  // This runs whatever became of the request, whose result is dropped. The device id is not reset,
  // so the next sign-in from this folder uses the same one.
  return stateResult(updateSession(*folder, [](StoredSession& now) {
    now.refreshToken.reset();
    now.token.reset();
    now.email.reset();
  }));
}

Result<Json> librarySubmit(const AccountPlace& place, std::string_view base, std::string_view name,
                           std::string_view data, std::string_view note) {
  Result<std::string> folder = folderOf(place);
  if (!folder.ok()) return folder.failure();
  // Renewing first gives the submission a fresh token. If the renewal fails, for example offline,
  // nothing is submitted.
  Result<StoredSession> session = refreshSession(place, *folder, base);
  if (!session.ok()) return session.failure();
  if (!session->token) return Failure{"", "signed-out"};
  // Kept apart so that a later 401 can be matched against exactly the token that was sent.
  const std::string token = *session->token;
  Result<std::string> url = serviceUrl(base, "/api/app/library/submit");
  if (!url.ok()) return url.failure();

  // The project's Base64 text goes out as it came, between the other members.
  std::string opening = compact({{"token", token}, {"name", std::string(name)}});
  // The closing brace of the finished object is overwritten to make room for more members:
  // {"name":"a","token":"t"} becomes {"name":"a","token":"t","data": once the next line has run.
  // `closing` brings the final brace.
  opening.back() = ',';
  opening += "\"data\":";
  const std::string closing = ",\"note\":" + compact(std::string(trimmed(note))) + ",\"rights\":true}";
  std::string escaped;
  std::vector<std::string_view> body;
  if (isBase64Text(data)) {
    opening += '"';
    // The pieces are views, so `opening`, `closing`, `escaped` and the caller's `data` must stay
    // alive and unchanged until postJson returns.
    body = {opening, data, "\"", closing};
  } else {
    // Text with other characters is escaped as a JSON string, which brings its own quotes. This is
    // the path that does copy the data.
    escaped = compact(std::string(data));
    body = {opening, escaped, closing};
  }
  Result<Answer> answer = postJson(*url, body, place.service.submitTimeout, place.service);
  if (!answer.ok()) return answer.failure();
  if (saysOk(answer->body)) {
    const std::optional<int64_t> id = wholeNumberOf(answer->body, "id");
    // The upload succeeded even when the answer has no usable number; 0 then says that the id is
    // unknown.
    return Json(id && *id > 0 ? *id : 0);
  }
  if (answer->status == 429) return Failure{"", "rate_limited"};
  if (answer->status == 401) {
    // The token was refused: signed out here too.
    Result<StoredSession> out = updateSession(*folder, [&](StoredSession& now) {
      // A sign-in or refresh during the upload may have stored a newer token, and this refusal
      // says nothing about that one.
      if (now.token != token) return;
      now.refreshToken.reset();
      now.token.reset();
    });
    if (!out.ok()) return out.failure();
    return Failure{"", "signed-out"};
  }
  return Failure{"", textOf(answer->body, "error").value_or("failed")};
}

}  // namespace velmora::account
