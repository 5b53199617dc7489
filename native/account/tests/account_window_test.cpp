// The account commands in the real window under a display (xvfb-run), with
// the editor driven as a user would: pairing through the browser, the
// library submission and sign-out, against a slow fake service. The window's
// main loop is watched meanwhile; a 20 MB project is sent to measure memory.
#ifdef VELMORA_SHELL_HOST
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "native/account/tests/fake_service.h"
#include "native/shell/tests/host/run_host.h"

namespace velmora::account {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;

constexpr int kDelayMs = 1000;  // how long the service takes over every answer
constexpr size_t kBigProject = size_t(20) << 20;

Json slow(int status, Json body) { return {{"status", status}, {"delayMs", kDelayMs}, {"body", std::move(body)}}; }

// The MIDI file the window opens at start: one track of eight quarter notes.
std::string smallMidi() {
  std::string track;
  for (int i = 0; i < 8; ++i) {
    const char pitch = char(60 + i);
    track += std::string("\x00\x90", 2) + pitch + '\x50' + std::string("\x83\x60\x80", 3) + pitch + '\x40';
  }
  track += std::string("\x00\xff\x2f\x00", 4);
  std::string file = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0", 14) + "MTrk";
  const uint32_t n = uint32_t(track.size());
  file += char(n >> 24);
  file += char(n >> 16);
  file += char(n >> 8);
  file += char(n);
  return file + track;
}

TEST(AccountWindow, PairsSendsAndSignsOutWithoutBlockingTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
  const fs::path dir = fs::temp_directory_path() / ("vm-account-window-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data" / "applications");
  fs::create_directories(dir / "config");

  // The system browser is a script that notes the addresses it is given.
  std::ofstream(dir / "browser.sh") << "#!/bin/sh\necho \"$1\" >> '" << (dir / "opened.txt").string() << "'\n";
  fs::permissions(dir / "browser.sh", fs::perms(0755));
  std::ofstream(dir / "data" / "applications" / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << (dir / "browser.sh").string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(dir / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n";

  FakeService service;
  const std::string base = service.base();
  const std::string verify = base + "/device?code=WDJB-MJHT";
  service.script("/api/app/device/start", Json::array({slow(200, {{"user_code", "WDJB-MJHT"},
                                                                  {"device_code", "dev-1"},
                                                                  {"verify_url", verify},
                                                                  {"expires_in", 120},
                                                                  {"interval", 2}})}));
  const Json approved = {{"status", "approved"}, {"token", "tok-SECRET"}, {"refresh_token", "ref-SECRET"}, {"email", "ann@example.org"}};
  service.script("/api/app/device/poll", Json::array({slow(200, {{"status", "pending"}}), slow(200, approved)}));
  service.script("/api/app/refresh", Json::array({slow(200, {{"ok", true}, {"token", "tok-SECRET-2"}})}));
  service.script("/api/app/library/submit", Json::array({slow(200, {{"ok", true}, {"id", 7}}),
                                                        slow(400, {{"ok", false}, {"error", "error_title"}}),
                                                        slow(200, {{"ok", true}, {"id", 8}})}));
  service.script("/api/app/logout", Json::array({slow(200, {{"ok", true}})}));

  std::ofstream(dir / "tune.mid", std::ios::binary) << smallMidi();
  const fs::path result = dir / "result.json", gaps = dir / "gaps.jsonl";
  const Json settings = {{"result", result.string()}, {"base", base}, {"bigBytes", kBigProject}};
  std::ofstream(dir / "script.js") << "const SETTINGS = " << settings.dump() << ";\n"
                                   << velmora::shell::testing::readText(std::string(VELMORA_TEST_DIR) + "/account_page.js");
  const int status = velmora::shell::testing::runHost(
      dir, (dir / "tune.mid").string(), (dir / "script.js").string(),
      {"XDG_CONFIG_HOME=" + (dir / "config").string(), "VELMORA_LOOP_GAPS=" + gaps.string(), "LANG=en_US.UTF-8"},
      std::chrono::seconds(240));
  ASSERT_EQ(status, 0);
  const std::string text = velmora::shell::testing::readText(result);
  ASSERT_FALSE(text.empty());
  const Json out = Json::parse(text);
  EXPECT_FALSE(out.contains("error")) << out.dump();

  // What the user saw.
  EXPECT_EQ(out["signInHeading"], "Sign in to the library");
  EXPECT_EQ(out["pairingTitle"], "Confirm the sign-in in the browser");
  EXPECT_EQ(out["userCode"], "WDJB-MJHT");
  EXPECT_EQ(out["userCodeStyle"], Json({{"fontSize", "30px"}, {"fontWeight", "600"}, {"letterSpacing", "3.6px"}, {"textAlign", "center"}}));
  EXPECT_EQ(out["dialogWidth"], 480);
  EXPECT_EQ(out["accountLabel"], "ann@example.org ▾");
  EXPECT_EQ(out["pairingDialogClosed"], true);
  EXPECT_EQ(out["exportEntries"], Json({"Save as file", "Upload to the library (for approval)"}));
  EXPECT_EQ(out["sendDisabledUnticked"], true);
  EXPECT_EQ(out["sendEnabledTicked"], true);
  EXPECT_EQ(out["libraryClosed"], true);
  EXPECT_EQ(out["refusal"], "The project has no title.");
  EXPECT_EQ(out["refusalKeepsDialog"], true);
  EXPECT_EQ(out["steps"], Json({"opened", "signed in", "sent", "refused", "signed out"}));
  // The verification page went to the system browser.
  EXPECT_EQ(velmora::shell::testing::readText(dir / "opened.txt"), verify + "\n");

  // The commands over the bridge.
  const Json& bridge = out["bridge"];
  EXPECT_EQ(bridge["state"]["value"], Json({{"signedIn", false}, {"email", nullptr}}));
  EXPECT_EQ(bridge["start"]["value"]["userCode"], "WDJB-MJHT");
  EXPECT_EQ(bridge["poll"]["value"]["status"], "approved");
  EXPECT_EQ(bridge["refresh"]["value"], Json({{"signedIn", true}, {"email", "ann@example.org"}}));
  EXPECT_EQ(bridge["badUrl"]["failure"], "bad-url");
  EXPECT_EQ(bridge["submitText"]["value"], 8);
  EXPECT_EQ(bridge["submitBig"]["value"], 8) << bridge["submitBig"].dump();
  EXPECT_EQ(bridge["signOut"]["value"], Json({{"signedIn", false}, {"email", nullptr}}));

  // What the service received.
  const Json requests = service.requests();
  std::vector<Json> submissions;
  for (const Json& r : requests) {
    EXPECT_EQ(r["userAgent"], "Velmora/0.2.0");
    if (r["path"] == "/api/app/library/submit") submissions.push_back(r["body"]);
  }
  ASSERT_EQ(submissions.size(), 4u);
  EXPECT_EQ(submissions[0]["name"], "tune.accproj");
  EXPECT_EQ(submissions[0]["note"], "from the window test");
  EXPECT_EQ(submissions[0]["rights"], true);
  EXPECT_EQ(submissions[0]["token"], "tok-SECRET-2");
  EXPECT_GT(submissions[0]["dataLength"].get<int>(), 100);
  EXPECT_EQ(submissions[3]["dataLength"], out["bigBase64Length"]);

  // The session file: private, signed out, and no token in anything the page saw.
  const fs::path session = dir / "data" / "com.velmora.editor" / "access.json";
  struct stat info {};
  ASSERT_EQ(::stat(session.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(text.find("SECRET"), std::string::npos);

  // The main loop while each account command ran, and memory while the 20 MB project went out.
  std::vector<Json> marks;
  {
    std::ifstream in(gaps);
    for (std::string line; std::getline(in, line);) marks.push_back(Json::parse(line));
  }
  double bridgeWorst = 0, editorWorst = 0, bridgeBusiest = 0, baseline = 0, peak = 0;
  for (const Json& w : out["windows"]) {
    const double start = w["start"].get<double>(), end = w["end"].get<double>();
    const bool inEditor = w["name"].get<std::string>().find("in the editor") != std::string::npos;
    for (const Json& m : marks) {
      if (!m.contains("ms")) continue;
      const double at = m["at"].get<double>(), ms = m["ms"].get<double>();
      // A gap counts for a window when it overlaps it.
      if (at < start || at - ms > end) continue;
      (inEditor ? editorWorst : bridgeWorst) = std::max(inEditor ? editorWorst : bridgeWorst, ms);
      if (!inEditor) bridgeBusiest = std::max(bridgeBusiest, m["cpuMs"].get<double>());
    }
    if (w["name"] == "library_submit 20 MB") {
      for (const Json& m : marks) {
        if (!m.contains("rssMb")) continue;
        const double at = m["at"].get<double>();
        if (at <= start) baseline = m["rssMb"].get<double>();
        else if (at <= end + 50) peak = std::max(peak, m["rssMb"].get<double>());
      }
    }
  }
  const double projectMb = double(kBigProject) / (1 << 20);
  std::printf("[ figures  ] main loop, worst gap during the commands over the bridge: %.1f ms (of which the main thread "
              "worked at most %.1f ms); during the editor's pairing and library steps (page drawing included): %.1f ms\n",
              bridgeWorst, bridgeBusiest, editorWorst);
  std::printf("[ figures  ] 20 MB submission: resident memory %.1f MB before, peak %.1f MB (+%.1f MB = %.2fx the project)\n",
              baseline, peak, peak - baseline, (peak - baseline) / projectMb);
  // Waiting on a request would show as a gap of the service's delay; the rest
  // is the machine's noise. The editor's steps are reported only: there WebKit
  // also waits on the page's drawing, whatever the command.
  EXPECT_LT(bridgeWorst, kDelayMs / 2.0);
  EXPECT_LT(peak - baseline, 4 * projectMb);
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::account
#endif
