// What a page that is not the app's own can do with the window: nothing. The
// real window runs on a display of the test's own (Xvfb, large enough for a
// second window beside it); a small program offers addresses for dragging as
// a browser or a file manager does, and xdotool drags them onto the window
// and clicks. A hostile page served on 127.0.0.1 tries the bridge.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/base/json.h"
#include "native/shell/tests/host/run_host.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readText;

// A web server on 127.0.0.1 (a free port) that serves one page and notes
// every path asked for.
class HostileServer {
 public:
  explicit HostileServer(std::string page) : page_(std::move(page)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HostileServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(client, buffer, sizeof buffer - 1, 0);
      std::string request(buffer, n > 0 ? size_t(n) : 0);
      std::string path = request.substr(0, request.find("\r\n"));
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
      }
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
      [[maybe_unused]] ssize_t sent = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }
  std::string page_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// An X server of the test's own; its display name, or "" when it cannot start.
class OwnDisplay {
 public:
  OwnDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = testing::spawnProgram({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24",
                                  "-nolisten", "tcp"},
                                 testing::environmentWith({}));
    ::close(fds[1]);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~OwnDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      testing::waitForProgram(pid_, 5s);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

bool haveTools() { return std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") == 0; }

class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTools()) GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup.sh installs them)";
    dir_ = fs::temp_directory_path() / ("vm-drop-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "www");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs a command on the test's display; its exit status.
  int onDisplay(const std::string& display, std::vector<std::string> argv, std::chrono::milliseconds limit = 30s) {
    return testing::waitForProgram(testing::spawnProgram(std::move(argv), testing::environmentWith({"DISPLAY=" + display})),
                                   limit);
  }

  // Drags `uri` from a window at the right of the screen to the middle of the
  // app's window, as a user would; whether the window took the drop. A drop
  // let go before the window answered the drag's first moves is not taken:
  // on a busy machine it is tried again.
  bool drag(const std::string& display, const std::string& uri) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      pid_t source = testing::spawnProgram({VELMORA_DRAG_SOURCE, "1600", "50", uri},
                                           testing::environmentWith({"DISPLAY=" + display}));
      if (source <= 0) return false;
      std::this_thread::sleep_for(1500ms);
      const std::vector<std::vector<std::string>> steps = {
          {"mousemove", "1700", "150"}, {"mousedown", "1"},           {"mousemove", "1690", "160"},
          {"mousemove", "1500", "300"}, {"mousemove", "1000", "400"}, {"mousemove", "700", "400"},
          {"mousemove", "705", "405"},  {"mousemove", "710", "410"},  {"mouseup", "1"}};
      for (const auto& step : steps) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), step.begin(), step.end());
        onDisplay(display, argv);
        std::this_thread::sleep_for(step[0] == "mouseup" ? 100ms : 400ms);
      }
      if (testing::waitForProgram(source, 20s) == 0) return true;
    }
    return false;
  }

  bool waitForFile(const fs::path& path, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  fs::path dir_;
};

TEST_F(DropTest, NothingButTheAppsOwnPageEverHasTheBridge) {
  OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  const fs::path marker = dir_ / "written-by-a-hostile-page";
  // Writes a file through the bridge however a page might reach it, and
  // reports to its server whether it could.
  const std::string hostile =
      "<!doctype html><title>hostile</title><script>(async () => {"
      "  const args = { path: " + Json(marker.string()).dump() + ", bytes: [112, 119, 110] };"
      "  const message = JSON.stringify({ op: 'invoke', cmd: 'write_file', args });"
      "  const ways = [window.velmoraBridge && ((m) => window.velmoraBridge.post(m)),"
      "    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora &&"
      "      ((m) => window.webkit.messageHandlers.velmora.postMessage(m))].filter(Boolean);"
      "  fetch('/ways-' + ways.length).catch(() => {});"
      "  for (const post of ways) await post(message).catch(() => {});"
      "})();</script>";
  HostileServer server(hostile);
  ASSERT_GT(server.port(), 0);
  std::ofstream(dir_ / "www" / "hostile.html") << hostile;
  std::ofstream(dir_ / "song.mid") << "MThd";

  const Json settings = {{"ready", (dir_ / "ready").string()},
                         {"finish", (dir_ / "finish").string()},
                         {"result", (dir_ / "result.json").string()}};
  std::ofstream(dir_ / "settings.json") << settings.dump();
  const fs::path opened = dir_ / "opened-in-browser.txt";
  pid_t host = testing::startHost(dir_, (dir_ / "settings.json").string(), std::string(VELMORA_TEST_DIR) + "/drop_page.js",
                                  {"DISPLAY=" + display.name(), "VELMORA_TEST_OPENED=" + opened.string()});
  ASSERT_GT(host, 0);
  ASSERT_TRUE(waitForFile(dir_ / "ready", 60s)) << "the page never became ready (did it leave the app?)";

  // A link from a browser, a hostile page on the disk, and a score.
  for (const std::string& uri : {"http://127.0.0.1:" + std::to_string(server.port()) + "/hostile.html",
                                 "file://" + (dir_ / "www" / "hostile.html").string(),
                                 "file://" + (dir_ / "song.mid").string()})
    EXPECT_TRUE(drag(display.name(), uri)) << "the window did not take the drop of " << uri;
  // The user clicks the help link at the top of the page.
  ASSERT_EQ(onDisplay(display.name(), {"xdotool", "mousemove", "300", "60", "click", "1"}), 0);
  std::this_thread::sleep_for(2s);

  std::ofstream(dir_ / "finish") << "1";
  EXPECT_EQ(testing::waitForProgram(host, 30s), 0);
  EXPECT_FALSE(fs::exists(marker)) << "a page other than the app's wrote through the bridge";
  const std::vector<std::string> requests = server.requests();
  EXPECT_TRUE(requests.empty()) << "the view went to the hostile server: " << requests.front();
  ASSERT_TRUE(fs::exists(dir_ / "result.json")) << "the app's page did not finish: the view left it";
  const Json seen = Json::parse(readText(dir_ / "result.json"));

  EXPECT_EQ(seen["location"], "velmora://app/index.html");
  EXPECT_EQ(seen["afterScript"], "velmora://app/index.html") << "the page sent itself away";
  EXPECT_EQ(seen["title"], "Velmora");
  // Dropped files are open requests for the page; the dropped link is not followed.
  EXPECT_EQ(seen["opened"], Json::array({(dir_ / "www" / "hostile.html").string(), (dir_ / "song.mid").string()}));
  EXPECT_EQ(seen["dragEvents"], 0);
  // Only the link the user clicked went to the browser.
  EXPECT_EQ(readText(opened), "https://example.invalid/help\n");
}

}  // namespace
}  // namespace velmora::shell
