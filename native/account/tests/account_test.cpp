// The account and library commands against a fake service of the tests' own
// on 127.0.0.1, over HTTP and over HTTPS with an authority made at test time.
#include "native/account/account.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "native/account/session.h"
#include "native/account/tests/fake_service.h"

namespace velmora::account {
namespace {

namespace fs = std::filesystem;
using testing::Certificates;
using testing::FakeService;

// Secrets the service hands out: none may appear in any result or failure.
constexpr const char* kToken = "tok-SECRET-1";
constexpr const char* kRefresh = "ref-SECRET-1";
constexpr const char* kNewToken = "tok-SECRET-2";
constexpr const char* kNewRefresh = "ref-SECRET-2";

// A file that is missing or can't be opened gives empty text here, not an error, so a check on a
// file's contents also fails when the file was not written.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mask keeps the permission, set-id and sticky bits and drops the file type, so the result
// compares directly with 0600 or 0700. A path that can't be read gives 0, which matches neither.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What a command gave: its JSON value's text, or its failure string.
std::string shown(const Result<Json>& r) { return r.ok() ? r->dump() : "failure: " + r.failure().message; }

// Each test gets a data folder of its own, named by process id and test name, so tests running
// side by side don't share a session file. The commands get that folder and the time limits
// through place_; the checks read the file back themselves with stored(), so they see what reached
// the disk and not only what a command answered.
class AccountTest : public ::testing::Test {
 protected:
  // The certificates are static and so shared with the suites derived from this class, and this
  // runs at the end of each of them. Setting the pointer back to null lets a later suite make them
  // again instead of using deleted ones.
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
    if (!certsDir_.empty()) fs::remove_all(certsDir_);
  }
  // The test authority and the service's certificate, made on first use; the
  // client trusts that authority from then on.
  const Certificates& trustTestAuthority() {
    if (!certs_) {
      certsDir_ = fs::temp_directory_path() / ("vm-account-certs-" + std::to_string(::getpid()));
      certs_ = new Certificates(testing::makeCertificates(certsDir_));
    }
    // Set on every call, not just on the first: place_ is new for each test, while certs_ outlives
    // the test that made it.
    place_.service.caFile = certs_->ca.string();
    return *certs_;
  }
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // parameterised tests: "Name/Param"
    dir_ = fs::temp_directory_path() / ("vm-account-" + std::to_string(::getpid()) + "-" + name);
    // Clears what an earlier run with the same process id may have left. The folder is not made
    // again here: the commands have to create it with its parents, and a test that writes into it
    // beforehand must create it first.
    fs::remove_all(dir_);
    place_.folder = (dir_ / "data" / "com.velmora.editor").string();
    // The delays the tests script for answers that should arrive, 600 ms at most, have to stay
    // well below these limits. The timeout tests lower them for themselves.
    place_.service.accountTimeout = std::chrono::seconds(3);
    place_.service.submitTimeout = std::chrono::seconds(3);
  }
  // Checks the texts collected by seen(), so an answer is searched for secrets only if the test
  // passed it through there. It runs after the test body, also when a failed ASSERT ended that
  // body early.
  void TearDown() override {
    // No secret in anything a command answered.
    for (const std::string& text : seen_)
      for (const char* secret : {kToken, kRefresh, kNewToken, kNewRefresh})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    fs::remove_all(dir_);
  }

  // Notes the result's text for TearDown and hands the result back, so a call can be wrapped where
  // it stands.
  Result<Json> seen(Result<Json> r) {
    seen_.push_back(shown(r));
    return r;
  }
  fs::path sessionFile() const { return fs::path(*place_.folder) / "access.json"; }
  // Parses the file anew on each call, so two calls around a command show the state before and
  // after it.
  StoredSession stored() const { return sessionFromText(readText(sessionFile())); }
  // Replaces the whole session, whatever was there. The refresh token comes before the access
  // token in this initialiser; both are strings, so swapping them would still compile. A failed
  // ASSERT in here leaves this helper but not the test that called it.
  void storeSignedIn() {
    StoredSession s{"0123456789abcdef0123456789abcdef", kRefresh, kToken, "ann@example.org"};
    ASSERT_TRUE(updateSession(*place_.folder, [&](StoredSession& now) { now = s; }).ok());
  }

  static inline fs::path certsDir_;
  static inline Certificates* certs_ = nullptr;
  fs::path dir_;
  AccountPlace place_;
  std::vector<std::string> seen_;
};

// The answer that completes a pairing. It is the only step of the pairing test that carries
// tokens, so whatever session is stored afterwards came from it.
const Json kApproved = {{"status", 200},
                        {"body", {{"status", "approved"}, {"token", kToken}, {"refresh_token", kRefresh}, {"email", "ann@example.org"}}}};

// ---------------------------------------------------------------- the session file

TEST_F(AccountTest, AFirstStateMakesThePrivateFolderAndAFileWithANewDeviceId) {
  // The whole text is compared, here and in the other checks with shown(), so the order of the
  // members counts as well as their values.
  EXPECT_EQ(shown(accessState(place_)), R"({"signedIn":false,"email":null})");
  ASSERT_TRUE(fs::exists(sessionFile()));
  EXPECT_EQ(modeOf(sessionFile()), 0600u);
  EXPECT_EQ(modeOf(*place_.folder), 0700u);
  const std::string id = stored().deviceId;
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  // What is absent is written as null and not left out, so a new session has all four members in
  // the file.
  EXPECT_EQ(readText(sessionFile()), R"({"device_id":")" + id + R"(","refresh_token":null,"token":null,"email":null})");
  // Kept from then on.
  ASSERT_TRUE(accessState(place_).ok());
  EXPECT_EQ(stored().deviceId, id);
  // Calls the generator directly, because the stored id is meant to repeat. Two equal results
  // would mean that devices could share an id.
  EXPECT_NE(newDeviceId(), newDeviceId());
}

TEST_F(AccountTest, ADamagedOrStrangeFileGivesANewSession) {
  // keepsId tells whether the id "abc" survives, signedIn whether the state counts as signed in
  // after the damaged text has been read.
  struct Case {
    const char* text;
    bool keepsId;
    bool signedIn;
  };
  // Each member is judged on its own. In the fifth row the empty id is replaced but the refresh
  // token "r" is kept, which is enough to be signed in without an access token. In the last row
  // the id "abc" stays while the numeric refresh token is dropped, so the session is signed out.
  for (const Case& c : std::vector<Case>{{"", false, false},
                                         {"not json", false, false},
                                         {"[1,2]", false, false},
                                         {R"({"device_id": 7, "refresh_token": 5})", false, false},
                                         {R"({"device_id": "", "refresh_token": "r"})", false, true},
                                         {R"({"device_id": "abc", "refresh_token": 1, "email": "e"})", true, false}}) {
    fs::create_directories(*place_.folder);
    fs::remove(sessionFile());
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // accessState reads it.
    std::ofstream(sessionFile()) << c.text;
    Result<Json> state = accessState(place_);
    ASSERT_TRUE(state.ok()) << c.text;
    EXPECT_EQ((*state)["signedIn"], c.signedIn) << c.text;
    EXPECT_EQ(stored().deviceId == "abc", c.keepsId) << c.text;
    // accessState writes the repaired session back: stored() reads the file it left, and an id
    // must be there even where the text had none.
    EXPECT_FALSE(stored().deviceId.empty()) << c.text;
  }
}

TEST_F(AccountTest, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
  fs::create_directories(dir_);
  // The session folder lies below "data", so a plain file of that name stops the creation of the
  // folders with ENOTDIR. The system's text for that error is the whole failure message.
  std::ofstream(dir_ / "data") << "a file where the folder should be";
  Result<Json> state = accessState(place_);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.failure().message, "Not a directory");
}

// ---------------------------------------------------------------- pairing

class Pairing : public AccountTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Pairing, FromStartToApproval) {
  const bool tls = GetParam();
  // A null pointer gives a service on plain HTTP. In the HTTPS case the call also puts the test
  // authority into place_, which has to happen before the first command connects.
  FakeService service(tls ? &trustTestAuthority() : nullptr);
  // The slash at the end is deliberate: the path checked below has a single slash at its start, so
  // the command must cut this one before it appends its own path.
  const std::string base = service.base(tls ? "localhost" : "127.0.0.1", tls) + "/";
  service.script("/api/app/device/start", Json::array({{{"status", 200},
                                                        {"body",
                                                         {{"user_code", "WDJB-MJHT"},
                                                          {"device_code", "dev-code-1"},
                                                          {"verify_url", "https://example.org/device?code=WDJB-MJHT"},
                                                          {"expires_in", 300},
                                                          {"interval", 5}}}}}));
  // The answers are served in order: the first poll hears "pending", the second gets the tokens.
  service.script("/api/app/device/poll",
                 Json::array({{{"status", 200}, {"body", {{"status", "pending"}}}}, kApproved}));

  Result<Json> start = seen(signInStart(place_, base));
  ASSERT_TRUE(start.ok()) << shown(start);
  EXPECT_EQ(*start, Json({{"userCode", "WDJB-MJHT"},
                          {"deviceCode", "dev-code-1"},
                          {"verifyUrl", "https://example.org/device?code=WDJB-MJHT"},
                          {"expiresIn", 300},
                          {"interval", 5}}));
  // While the pairing is pending the state is null, as the session has not changed. The approved
  // answer carries the new state, so the caller needs no second command to learn it.
  EXPECT_EQ(shown(seen(signInPoll(place_, base, "dev-code-1"))), R"({"status":"pending","state":null})");
  EXPECT_EQ(shown(seen(signInPoll(place_, base, "dev-code-1"))),
            R"({"status":"approved","state":{"signedIn":true,"email":"ann@example.org"}})");

  // The poll itself has stored the tokens. Its answer names only the status, the sign-in state and
  // the address.
  const StoredSession session = stored();
  EXPECT_EQ(session.token, kToken);
  EXPECT_EQ(session.refreshToken, kRefresh);
  EXPECT_EQ(modeOf(sessionFile()), 0600u);
  EXPECT_EQ(shown(accessState(place_)), R"({"signedIn":true,"email":"ann@example.org"})");

  const Json requests = service.requests();
  // One start and two polls. The accessState call just above adds none, because it answers from
  // the session file alone.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["path"], "/api/app/device/start");
  // The id sent at the start equals the one in the file after approval: it exists before any
  // sign-in, and storing the tokens must not replace it.
  EXPECT_EQ(requests[0]["body"], Json({{"device_id", session.deviceId}, {"platform", "linux"}, {"name", "Velmora (linux)"}}));
  EXPECT_EQ(requests[1]["body"], Json({{"device_code", "dev-code-1"}}));
  for (const Json& r : requests) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["userAgent"], "Velmora/0.2.0");
    EXPECT_EQ(r["contentType"], "application/json");
  }
}

// The names end in "/Http" and "/Https". That slash is the one SetUp replaces, as it would
// otherwise add a level to the folder's path.
INSTANTIATE_TEST_SUITE_P(OverHttpAndHttps, Pairing, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

TEST_F(AccountTest, AStartRecordTakesDefaultsForOddNumbers) {
  FakeService service;
  // A number is taken when it is whole, however it is written: 2.0 gives 2. The fraction 1.5 and
  // the string "60" count as absent and give the defaults, 3 for the interval and 600 for the
  // expiry.
  for (const auto& [expires, interval, wantExpires, wantInterval] :
       std::vector<std::tuple<Json, Json, int, int>>{{Json(), Json(), 600, 3},
                                                     {Json(120), Json(1.5), 120, 3},
                                                     {Json("60"), Json(2.0), 600, 2}}) {
    Json body = {{"user_code", "U"}, {"device_code", "D"}, {"verify_url", "https://example.org/v"}};
    // A null in the table stands for a member that is left out of the answer, not for one sent as
    // null.
    if (!expires.is_null()) body["expires_in"] = expires;
    if (!interval.is_null()) body["interval"] = interval;
    service.script("/api/app/device/start", Json::array({{{"status", 200}, {"body", body}}}));
    Result<Json> start = signInStart(place_, service.base());
    ASSERT_TRUE(start.ok()) << shown(start);
    EXPECT_EQ((*start)["expiresIn"], wantExpires);
    EXPECT_EQ((*start)["interval"], wantInterval);
  }
}

TEST_F(AccountTest, AStartTheServiceDoesNotAnswerAsExpectedFails) {
  FakeService service;
  const Json complete = {{"user_code", "U"}, {"device_code", "D"}, {"verify_url", "https://example.org/v"}};
  Json noUrl = complete;
  noUrl.erase("verify_url");
  Json numberCode = complete;
  numberCode["user_code"] = 5;
  struct Case {
    Json answer;
    const char* failure;
  };
  // Only status 200 with all three texts present makes a start record: 201 fails even with a
  // complete body, and so does a code sent as a number. A 503 is told apart as "offline", so a
  // service that is down looks like one that can't be reached.
  for (const Case& c : std::vector<Case>{{{{"status", 200}, {"body", noUrl}}, "failed"},
                                         {{{"status", 200}, {"body", numberCode}}, "failed"},
                                         {{{"status", 201}, {"body", complete}}, "failed"},
                                         {{{"status", 200}, {"raw", "<html>maintenance</html>"}}, "failed"},
                                         {{{"status", 429}, {"body", {{"error", "rate_limited"}}}}, "failed"},
                                         {{{"status", 503}, {"raw", "down"}}, "offline"}}) {
    service.script("/api/app/device/start", Json::array({c.answer}));
    EXPECT_EQ(shown(signInStart(place_, service.base())), std::string("failure: ") + c.failure) << c.answer.dump();
  }
}

TEST_F(AccountTest, APollEndsOrWaitsAsTheServiceSays) {
  FakeService service;
  struct Case {
    Json answer;
    const char* status;
  };
  // Statuses 400 and 404 end the pairing as "expired", whatever their body. A 200 whose status
  // can't be understood counts as "pending", so one garbled answer doesn't end a pairing the user
  // may still confirm.
  for (const Case& c : std::vector<Case>{{{{"status", 200}, {"body", {{"status", "denied"}}}}, "denied"},
                                         {{{"status", 200}, {"body", {{"status", "expired"}}}}, "expired"},
                                         {{{"status", 404}, {"body", {{"error", "unknown"}}}}, "expired"},
                                         {{{"status", 400}, {"raw", ""}}, "expired"},
                                         {{{"status", 200}, {"body", {{"status", 3}}}}, "pending"},
                                         {{{"status", 200}, {"raw", "not json"}}, "pending"}}) {
    service.script("/api/app/device/poll", Json::array({c.answer}));
    EXPECT_EQ(shown(signInPoll(place_, service.base(), "D")),
              Json({{"status", c.status}, {"state", nullptr}}).dump())
        << c.answer.dump();
  }
  // None of the answers above may leave a session behind, whether they ended the pairing or not.
  EXPECT_FALSE(stored().refreshToken);
  // A server error is a failure and not a status, so it neither ends the pairing nor passes for
  // "pending".
  service.script("/api/app/device/poll", Json::array({{{"status", 502}, {"raw", "bad gateway"}}}));
  EXPECT_EQ(shown(signInPoll(place_, service.base(), "D")), "failure: offline");
}

// ---------------------------------------------------------------- refresh and sign-out

TEST_F(AccountTest, ARefreshWithoutASessionAsksNothing) {
  FakeService service;
  EXPECT_EQ(shown(accessRefresh(place_, service.base())), R"({"signedIn":false,"email":null})");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountTest, ARefreshStoresTheNewTokens) {
  FakeService service;
  storeSignedIn();
  service.script("/api/app/refresh", Json::array({{{"status", 200},
                                                   {"body",
                                                    {{"ok", true},
                                                     {"token", kNewToken},
                                                     {"refresh_token", kNewRefresh},
                                                     {"email", "ann@example.net"}}}}}));
  // Both slashes at the end of the base have to go, as the path checked below shows. The address
  // in the answer replaces the stored one: example.org becomes example.net.
  EXPECT_EQ(shown(seen(accessRefresh(place_, service.base() + "//"))), R"({"signedIn":true,"email":"ann@example.net"})");
  EXPECT_EQ(stored().token, kNewToken);
  EXPECT_EQ(stored().refreshToken, kNewRefresh);
  const Json requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/api/app/refresh");
  // The refresh sends the token held before the answer came, together with the device id the
  // session was stored with.
  EXPECT_EQ(requests[0]["body"], Json({{"refresh_token", kRefresh}, {"device_id", "0123456789abcdef0123456789abcdef"}}));
}

TEST_F(AccountTest, ARefreshKeepsOrEndsTheSessionAsTheAnswerSays) {
  FakeService service;
  // signedIn is what the file must hold afterwards, for both tokens together: they are kept or
  // removed as a pair.
  struct Case {
    Json answer;
    std::string result;
    bool signedIn;
  };
  const std::string in = R"({"signedIn":true,"email":"ann@example.org"})";
  // Of these answers only the 401 ends the session; the failures leave both tokens as they were.
  // Status 500 is "offline" although its body says ok. In the last row the refresh succeeds but
  // its token is the number 5, which is ignored, so the old token stays.
  for (const Case& c : std::vector<Case>{
           // A refused token signs out here, keeping the address; not a failure.
           {{{"status", 401}, {"body", {{"error", "invalid_token"}}}}, R"({"signedIn":false,"email":"ann@example.org"})", false},
           {{{"status", 200}, {"body", {{"ok", false}}}}, "failure: failed", true},
           {{{"status", 200}, {"raw", "{\"ok\": tru"}}, "failure: failed", true},
           {{{"status", 403}, {"body", {{"error", "forbidden"}}}}, "failure: failed", true},
           {{{"status", 500}, {"body", {{"ok", true}}}}, "failure: offline", true},
           {{{"status", 200}, {"body", {{"ok", true}, {"token", 5}}}}, in, true}}) {
    // Signs in again for each row, since the row with the 401 removes the tokens.
    storeSignedIn();
    service.script("/api/app/refresh", Json::array({c.answer}));
    EXPECT_EQ(shown(seen(accessRefresh(place_, service.base()))), c.result) << c.answer.dump();
    EXPECT_EQ(stored().refreshToken.has_value(), c.signedIn) << c.answer.dump();
    EXPECT_EQ(stored().token.has_value(), c.signedIn) << c.answer.dump();
    if (c.signedIn) EXPECT_EQ(stored().token, kToken) << c.answer.dump();
  }
}

TEST_F(AccountTest, ASignOutDuringARefreshIsNotUndoneByItsAnswer) {
  FakeService service;
  storeSignedIn();
  // The delay opens the gap the test needs. The refresh is sent at about 0 ms and answered at 600
  // ms; the sign-out starts at about 200 ms, while that answer is still due.
  service.script("/api/app/refresh",
                 Json::array({{{"status", 200}, {"delayMs", 600}, {"body", {{"ok", true}, {"token", kNewToken}, {"refresh_token", kNewRefresh}}}}}));
  service.script("/api/app/logout", Json::array({{{"status", 200}, {"body", {{"ok", true}}}}}));
  // A value to start from. If the thread never assigned its result, the check below would show
  // "not run".
  Result<Json> refreshed = Failure{"", "not run"};
  std::thread refresh([&] { refreshed = accessRefresh(place_, service.base()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(shown(signOut(place_, service.base())), R"({"signedIn":false,"email":null})");
  // The thread writes to refreshed, so it may be read only after this join.
  refresh.join();
  // The late answer is no failure: the refresh reports the session as it stands now, signed out,
  // and drops the tokens it was given.
  EXPECT_EQ(shown(seen(std::move(refreshed))), R"({"signedIn":false,"email":null})");
  EXPECT_FALSE(stored().refreshToken);
  EXPECT_FALSE(stored().token);
}

// Two refreshes at once with the same refresh token: the service renews the
// session for the first and refuses the second, whose token the first
// replaced. The refusal must not sign out a session the first renewed, however
// the answers cross: the second refresh waits and sends the renewed token.
TEST_F(AccountTest, ARefusalOfAReplacedRefreshTokenDoesNotEndTheSession) {
  FakeService service;
  storeSignedIn();
  constexpr const char* kThirdRefresh = "ref-SECRET-3";
  // "when" ties an answer to a request whose body holds that refresh token. A second request with
  // the old token would get the 401, so that entry is a trap: with correct waiting it is not
  // served, and the renewed token gets the third entry.
  service.script("/api/app/refresh",
                 Json::array({{{"when", {{"refresh_token", kRefresh}}},
                               {"status", 200},
                               {"delayMs", 600},
                               {"body", {{"ok", true}, {"token", kNewToken}, {"refresh_token", kNewRefresh}}}},
                              {{"when", {{"refresh_token", kRefresh}}}, {"status", 401}, {"body", {{"error", "invalid_token"}}}},
                              {{"when", {{"refresh_token", kNewRefresh}}},
                               {"status", 200},
                               {"body", {{"ok", true}, {"token", kNewToken}, {"refresh_token", kThirdRefresh}}}}}));
  Result<Json> slow = Failure{"", "not run"};
  std::thread first([&] { slow = accessRefresh(place_, service.base()); });
  // Lets the first refresh send its request, so that the second one starts while the 600 ms answer
  // is outstanding.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string in = R"({"signedIn":true,"email":"ann@example.org"})";
  EXPECT_EQ(shown(seen(accessRefresh(place_, service.base()))), in);
  first.join();
  EXPECT_EQ(shown(seen(std::move(slow))), in);
  // The third token can come only from a request that sent the second one, so finding it stored
  // shows that the two refreshes ran one after the other.
  EXPECT_EQ(stored().refreshToken, kThirdRefresh);
  EXPECT_EQ(stored().token, kNewToken);
  const Json requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["body"]["refresh_token"], kRefresh);
  EXPECT_EQ(requests[1]["body"]["refresh_token"], kNewRefresh);
  EXPECT_NE(readText(sessionFile()).find(kThirdRefresh), std::string::npos);
}

// An answer too large for one of the service's small objects is refused and
// never stored: a session file too large to read back would lose the session
// and the device id.
TEST_F(AccountTest, AnOversizedAnswerIsRefusedAndNotStored) {
  FakeService service;
  storeSignedIn();
  // 3 << 20 is 3,145,728 characters, about twelve times the 256 kB an answer may have, so the size
  // alone decides although the JSON is well formed.
  const std::string huge(3 << 20, 'T');
  service.script("/api/app/refresh",
                 Json::array({{{"status", 200}, {"body", {{"ok", true}, {"token", huge}, {"refresh_token", huge}}}}}));
  EXPECT_EQ(shown(seen(accessRefresh(place_, service.base()))), "failure: failed: the service's answer is larger than 256 kB");
  service.script("/api/app/device/poll",
                 Json::array({{{"status", 200}, {"body", {{"status", "approved"}, {"token", huge}, {"refresh_token", huge}}}}}));
  EXPECT_EQ(shown(seen(signInPoll(place_, service.base(), "D"))), "failure: failed: the service's answer is larger than 256 kB");
  // Both refusals leave the session as it was: still signed in, with the old tokens and the same
  // device id.
  EXPECT_EQ(shown(accessState(place_)), R"({"signedIn":true,"email":"ann@example.org"})");
  EXPECT_EQ(stored().deviceId, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(stored().token, kToken);
  EXPECT_EQ(stored().refreshToken, kRefresh);
  // Nor is a session saved that could not be read back.
  const std::string before = readText(sessionFile());
  // The address alone is as long as the whole file may be, so with the JSON around it the text
  // must exceed the limit. The update fails as a whole and the file keeps its earlier bytes.
  Result<StoredSession> grown = updateSession(*place_.folder, [&](StoredSession& now) { now.email = std::string(kSessionFileLimit, 'e'); });
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.failure().message, "failed: the session is too large to keep");
  EXPECT_EQ(readText(sessionFile()), before);
}

TEST_F(AccountTest, SignOutTellsTheServiceAndForgetsTheTokensEvenOffline) {
  FakeService service;
  storeSignedIn();
  service.script("/api/app/logout", Json::array({{{"status", 200}, {"body", {{"ok", true}}}}}));
  EXPECT_EQ(shown(seen(signOut(place_, service.base()))), R"({"signedIn":false,"email":null})");
  const Json requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/api/app/logout");
  EXPECT_EQ(requests[0]["body"], Json({{"refresh_token", kRefresh}}));
  // The device id outlasts the sign-out, so a later pairing from here reports the same device. The
  // address goes with the tokens, unlike after a refused refresh.
  EXPECT_EQ(stored().deviceId, "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(stored().email);

  // Nobody listening on the port: still signed out here.
  storeSignedIn();
  // The request fails, yet the result is the signed-out state and not a failure, since forgetting
  // the tokens doesn't depend on the service.
  EXPECT_EQ(shown(signOut(place_, "http://127.0.0.1:9")), R"({"signedIn":false,"email":null})");
  EXPECT_FALSE(stored().refreshToken);
  EXPECT_EQ(stored().deviceId, "0123456789abcdef0123456789abcdef");
}

// ---------------------------------------------------------------- addresses and transport

TEST_F(AccountTest, AnUnusableBaseFailsEveryRequestWithBadUrl) {
  FakeService service;
  // Signed in, so that the refresh and the submission have a token to send and the address is what
  // stops them.
  storeSignedIn();
  // Each entry breaks the address in its own way: no text, a scheme other than HTTP or HTTPS, no
  // scheme, no host, a port without a host, or a space in the host.
  for (const std::string base : {"", "ftp://127.0.0.1", "127.0.0.1:8080", "https://", "http://:8080/x", "https://exa mple.org",
                                 "javascript:alert(1)", "file:///etc/passwd"}) {
    EXPECT_EQ(shown(accessRefresh(place_, base)), "failure: bad-url") << base;
    EXPECT_EQ(shown(signInStart(place_, base)), "failure: bad-url") << base;
    EXPECT_EQ(shown(signInPoll(place_, base, "D")), "failure: bad-url") << base;
    EXPECT_EQ(shown(librarySubmit(place_, base, "a.accproj", "AAAA", "")), "failure: bad-url") << base;
  }
  // The scheme is recognised in any case, but the base is passed on as written: only the three
  // slashes at its end are cut before the path is added.
  EXPECT_EQ(serviceUrl("HTTPS://Example.org///", "/api/app/refresh").value(), "HTTPS://Example.org/api/app/refresh");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountTest, NoConnectionAndNoAnswerAreOffline) {
  storeSignedIn();
  // A port nobody listens on.
  EXPECT_EQ(shown(accessRefresh(place_, "http://127.0.0.1:9")), "failure: offline");
  // A service that never answers within the time.
  FakeService service;
  // The answer would come after 20 s, far beyond the 700 ms set below, so only the time limit can
  // end the request.
  service.script("/api/app/refresh", Json::array({{{"status", 200}, {"delayMs", 20000}, {"body", {{"ok", true}}}}}));
  place_.service.accountTimeout = std::chrono::milliseconds(700);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(shown(accessRefresh(place_, service.base())), "failure: offline");
  const auto waited = std::chrono::steady_clock::now() - t0;
  // The lower bound shows that the command did wait, with 50 ms of slack for the timer. The upper
  // one shows that it gave up long before the 20 s answer.
  EXPECT_GE(waited, std::chrono::milliseconds(650));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(stored().token, kToken);  // network trouble changes nothing
}

TEST_F(AccountTest, ACertificateTheSystemDoesNotTrustIsRefused) {
  FakeService service(&trustTestAuthority());
  service.script("/api/app/device/start", Json::array({{{"status", 200},
                                                        {"body", {{"user_code", "U"}, {"device_code", "D"}, {"verify_url", "https://v"}}}}}));
  // Trusted through the test's own authority, by name and by address.
  ASSERT_TRUE(signInStart(place_, service.base("localhost", true)).ok());
  // The one scripted answer serves this request too: the last answer of a script is repeated. The
  // certificate has to be valid for the address as well as for the name.
  ASSERT_TRUE(signInStart(place_, service.base("127.0.0.1", true)).ok());
  // Neither setting names the authority that signed the service's certificate, so the TLS
  // handshake must fail even though the same request succeeded above.
  for (const std::string ca : {std::string(), certs_->otherCa.string()}) {
    place_.service.caFile = ca;
    Result<Json> start = signInStart(place_, service.base("localhost", true));
    ASSERT_FALSE(start.ok());
    // rfind with position 0 tests for a prefix. The rest of the message is the TLS library's own
    // wording, which differs with the reason.
    EXPECT_EQ(start.failure().message.rfind("failed: SSL certificate problem", 0), 0u) << start.failure().message;
  }
  // Plain HTTP spoken to the TLS port is no answer either.
  EXPECT_FALSE(signInStart(place_, service.base()).ok());
  // Just the two trusted starts arrived. The refused connections ended before any request was sent
  // over them.
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(AccountTest, ARedirectIsNotFollowedWithTheToken) {
  FakeService service, elsewhere;
  storeSignedIn();
  // The target has another host name and another port than the first service, so a followed
  // redirect would show up among the requests of elsewhere.
  const std::string target = elsewhere.base("localhost") + "/api/app/library/submit";
  // A submission refreshes first. This answer lets it go on to the submit step, and as it brings
  // no new token the stored one is used.
  service.script("/api/app/refresh", Json::array({{{"status", 200}, {"body", {{"ok", true}}}}}));
  for (int status : {301, 302, 307, 308}) {
    service.script("/api/app/library/submit", Json::array({{{"status", status}, {"location", target}}}));
    EXPECT_EQ(shown(seen(librarySubmit(place_, service.base(), "a.accproj", "AAAA", ""))), "failure: failed") << status;
  }
  service.script("/api/app/refresh",
                 Json::array({{{"status", 307}, {"location", elsewhere.base("localhost") + "/api/app/refresh"}}}));
  EXPECT_EQ(shown(seen(accessRefresh(place_, service.base()))), "failure: failed");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// ---------------------------------------------------------------- library submission

class Library : public AccountTest {
 protected:
  // The base class has to go first: it sets the folder that storeSignedIn writes to. The refresh
  // is scripted for every test because each submission begins with one.
  void SetUp() override {
    AccountTest::SetUp();
    storeSignedIn();
    service_.script("/api/app/refresh", Json::array({{{"status", 200},
                                                      {"body", {{"ok", true}, {"token", kNewToken}, {"refresh_token", kNewRefresh}}}}}));
  }
  // The spaces and the line break around the default note are there to be trimmed. The result goes
  // through seen(), so all submissions made here are searched for secrets at the end.
  Result<Json> submit(std::string_view data = "UEsDBA==", std::string_view note = "  for the Sunday class \n") {
    return seen(librarySubmit(place_, service_.base(), "Polka.accproj", data, note));
  }
  FakeService service_;
};

TEST_F(Library, AnAcceptedSubmissionSendsTheProjectWithAFreshToken) {
  service_.script("/api/app/library/submit", Json::array({{{"status", 200}, {"body", {{"ok", true}, {"id", 42}}}}}));
  EXPECT_EQ(shown(submit()), "42");
  const Json requests = service_.requests();
  // The order matters: the refresh comes first, and the submission must carry the token it
  // returned and not the one stored before.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/api/app/refresh");
  EXPECT_EQ(requests[1]["path"], "/api/app/library/submit");
  EXPECT_EQ(requests[1]["userAgent"], "Velmora/0.2.0");
  Json body = requests[1]["body"];
  EXPECT_EQ(body["token"], kNewToken);
  EXPECT_EQ(body["name"], "Polka.accproj");
  EXPECT_EQ(body["note"], "for the Sunday class");
  EXPECT_EQ(body["rights"], true);
  // The length is that of the Base64 text, the 8 characters of "UEsDBA==", so the data is passed
  // on as given and not decoded.
  EXPECT_EQ(body["dataLength"], 8);
  EXPECT_EQ(body["dataSha256"], "b6582fdbe01b4cdfc920f409700aadb5ddde8c300c392f0238ba2440ab9391de");
}

TEST_F(Library, EachRefusalReachesTheUserAsItsCode) {
  struct Case {
    Json answer;
    const char* failure;
  };
  // Status 429 becomes "rate_limited" whatever its body says, and 503 becomes "offline" even with
  // a known code in it. A body counts as success only when ok is the boolean true: "yes" fails. A
  // code not in the list below, such as "error_new_kind", is still passed on, while an error that
  // is no text becomes "failed".
  std::vector<Case> cases = {{{{"status", 429}, {"body", {{"error", "slow down"}}}}, "rate_limited"},
                             {{{"status", 200}, {"body", Json::object()}}, "failed"},
                             {{{"status", 200}, {"body", {{"ok", "yes"}}}}, "failed"},
                             {{{"status", 400}, {"raw", "<h1>Bad request</h1>"}}, "failed"},
                             {{{"status", 400}, {"body", {{"error", 17}}}}, "failed"},
                             {{{"status", 400}, {"body", {{"error", "error_new_kind"}}}}, "error_new_kind"},
                             {{{"status", 503}, {"body", {{"error", "error_upload"}}}}, "offline"}};
  for (const char* code : {"error_rights", "error_too_many", "error_duplicate", "error_format", "error_size", "error_title",
                           "error_upload", "forbidden"})
    cases.push_back({{{"status", 400}, {"body", {{"ok", false}, {"error", code}}}}, code});
  for (const Case& c : cases) {
    service_.script("/api/app/library/submit", Json::array({c.answer}));
    EXPECT_EQ(shown(submit()), std::string("failure: ") + c.failure) << c.answer.dump();
  }
  EXPECT_TRUE(stored().refreshToken);  // none of these signs out
}

TEST_F(Library, TheNumberOfTheNewEntryIsZeroUnlessAPositiveWholeNumber) {
  // The submission succeeds in every row, so an odd id must not turn it into a failure: 7.0 counts
  // as 7, while -3, 2.5, the string "9" and a missing id give 0.
  for (const auto& [id, want] : std::vector<std::pair<Json, int>>{{Json(7), 7}, {Json(7.0), 7}, {Json(-3), 0}, {Json("9"), 0},
                                                                  {Json(2.5), 0}, {Json(), 0}}) {
    Json body = {{"ok", true}};
    if (!id.is_null()) body["id"] = id;
    service_.script("/api/app/library/submit", Json::array({{{"status", 200}, {"body", body}}}));
    EXPECT_EQ(shown(submit()), std::to_string(want)) << id.dump();
  }
}

TEST_F(Library, ARefusedTokenSignsOut) {
  service_.script("/api/app/library/submit", Json::array({{{"status", 401}, {"body", {{"error", "invalid_token"}}}}}));
  EXPECT_EQ(shown(submit()), "failure: signed-out");
  EXPECT_FALSE(stored().refreshToken);
  EXPECT_FALSE(stored().token);
  // And a refresh refused with 401 signs out before anything is sent.
  storeSignedIn();
  // requests() hands over the record and empties it. Dropping the earlier requests here makes the
  // count below cover the last submission alone.
  service_.requests();
  service_.script("/api/app/refresh", Json::array({{{"status", 401}, {"body", Json::object()}}}));
  EXPECT_EQ(shown(submit()), "failure: signed-out");
  // That single request is the refresh. Its 401 ends the command before the project goes out.
  EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_F(Library, WithoutAnAccessTokenNothingIsSent) {
  // Only the access token is removed. The refresh token stays, so the command still tries a
  // refresh to get a new one.
  ASSERT_TRUE(updateSession(*place_.folder, [](StoredSession& s) { s.token.reset(); }).ok());
  // Replaces the answer scripted in SetUp. This one succeeds but brings no token, so there is
  // still nothing to submit with.
  service_.script("/api/app/refresh", Json::array({{{"status", 200}, {"body", {{"ok", true}}}}}));
  EXPECT_EQ(shown(submit()), "failure: signed-out");
  const Json requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/api/app/refresh");
  // Signed out altogether: not even a refresh.
  ASSERT_TRUE(updateSession(*place_.folder, [](StoredSession& s) { s.refreshToken.reset(); }).ok());
  EXPECT_EQ(shown(submit()), "failure: signed-out");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(Library, AFailedRefreshIsTheSubmissionsFailure) {
  service_.script("/api/app/refresh", Json::array({{{"status", 502}, {"raw", ""}}}));
  EXPECT_EQ(shown(submit()), "failure: offline");
  service_.script("/api/app/refresh", Json::array({{{"status", 200}, {"body", {{"ok", false}}}}}));
  EXPECT_EQ(shown(submit()), "failure: failed");
  // No submission was sent after either failed refresh, so the command stops at the first step and
  // reports that step's failure.
  for (const Json& r : service_.requests()) EXPECT_EQ(r["path"], "/api/app/refresh");
}

TEST_F(Library, ASubmissionThatGetsNoAnswerInTimeIsOffline) {
  // Only the limit for the submission is lowered. The refresh before it is answered at once and
  // keeps the 3 s limit.
  place_.service.submitTimeout = std::chrono::milliseconds(800);
  service_.script("/api/app/library/submit", Json::array({{{"status", 200}, {"delayMs", 20000}, {"body", {{"ok", true}}}}}));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(shown(submit()), "failure: offline");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(750));
}

TEST_F(Library, ALargeProjectGoesWholeAndOtherTextIsEscaped) {
  service_.script("/api/app/library/submit", Json::array({{{"status", 200}, {"body", {{"ok", true}, {"id", 1}}}}}));
  std::string data(6 << 20, 'A');
  // Puts another character at every seventh place: i = 0, 7, 14, 21, 28 gives i % 5 = 0, 2, 4, 1,
  // 3, so '+', '0', '=', '/' and 'z' take turns. A lost or altered stretch is less likely to go
  // unnoticed than in a run of one letter.
  for (size_t i = 0; i < data.size(); i += 7) data[i] = "+/0z="[i % 5];
  ASSERT_EQ(shown(submit(data)), "1");
  // Not Base64: still sent exactly, as a JSON string.
  ASSERT_EQ(shown(submit("a\"b\\c\n\u00e9", "")), "1");
  const Json requests = service_.requests();
  // Each submission makes two requests, a refresh and then the project, so the submissions stand
  // at 1 and 3.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1]["body"]["dataLength"], data.size());
  // The 7 counts characters: a, the quote, b, the backslash, c, the line break and é. In UTF-8 the
  // last takes two bytes, so a count of bytes would be 8. Escapes added for JSON must be gone
  // again after parsing.
  EXPECT_EQ(requests[3]["body"]["dataLength"], 7);
  EXPECT_EQ(requests[3]["body"]["note"], "");
}

}  // namespace
}  // namespace velmora::account
