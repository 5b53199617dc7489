/*
 * Gives tests a local HTTP or HTTPS server in a child process. makeCertificates writes keys and
 * certificates to a folder, and a FakeService built with them is started in TLS mode. Control runs
 * over two pipes as JSON, one line per message: the service first reports its port, then every
 * command is answered by one line. The child lives as long as the object: the destructor stops it
 * and waits for it.
 */
#pragma once
// Runs fake_service.mjs (Node) on 127.0.0.1 and talks to it over its
// standard input and output, and makes certificates with openssl.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/json.h"

extern char** environ;

namespace velmora::account::testing {

// Waits for the program and returns its exit code, or -1 when it could not be started or was ended
// by a signal. posix_spawn does not search PATH, so the first argument must be a path.
inline int runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A certificate authority and a server certificate for localhost and
// 127.0.0.1 signed by it, and a second authority that signed nothing here.
struct Certificates {
  std::filesystem::path ca, otherCa, serverKey, serverCert;
};

inline Certificates makeCertificates(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  const std::string openssl = VELMORA_OPENSSL;
  const auto path = [&](const char* name) { return (dir / name).string(); };
  const auto makeCa = [&](const char* key, const char* cert, const char* name) {
    return runProgram({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", path(key), "-out", path(cert), "-days", "2", "-subj", std::string("/CN=") + name,
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
  };
  // The unnamed stream closes at the end of this statement, so the file is complete before openssl
  // reads it.
  std::ofstream(dir / "server.ext") << "basicConstraints=CA:FALSE\n"
                                       "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                       "extendedKeyUsage=serverAuth\n";
  // The order matters, and || stops at the first failure: signing server.csr needs the key and
  // certificate of the first authority and the request made just before.
  if (makeCa("ca.key", "ca.pem", "Velmora Test CA") != 0 || makeCa("other.key", "other.pem", "Another Test CA") != 0 ||
      runProgram({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  path("server.key"), "-out", path("server.csr"), "-subj", "/CN=localhost"}) != 0 ||
      runProgram({openssl, "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                  "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("server.ext")}) != 0)
    throw std::runtime_error("openssl could not make the test certificates");
  return {dir / "ca.pem", dir / "other.pem", dir / "server.key", dir / "server.pem"};
}

class FakeService {
 public:
  // Plain HTTP, or HTTPS with the given key and certificate.
  explicit FakeService(const Certificates* tls = nullptr) {
    int in[2], out[2];
    // `in` carries commands to the child and `out` its replies. O_CLOEXEC keeps the parent's ends
    // out of the child, while the dup2 copies at 0 and 1 stay open there.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    std::vector<std::string> args = {VELMORA_NODE, std::string(VELMORA_TEST_DIR) + "/fake_service.mjs"};
    if (tls) args.insert(args.end(), {"--tls", tls->serverKey.string(), tls->serverCert.string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent has closed its copies of the child's ends by now; with out[1] still open here,
    // reading would never see end of file after the child exits.
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
    if (spawned != 0) throw std::runtime_error("node did not start");
    // Waits for the service's first line, an object such as {"port": 40123}, so the port is known
    // once the constructor returns.
    port_ = readLine().at("port").get<int>();
  }
  ~FakeService() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    // The check matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  // The scheme follows `tls`, not how the service was started, so the caller must pass true for
  // one with certificates.
  std::string base(const char* host = "127.0.0.1", bool tls = false) const {
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port_);
  }

  // Answers for `path`, used in order, the last one again and again.
  void script(const std::string& path, const Json& answers) {
    // The reply is read and dropped; left in the pipe, it would be taken for the answer to the
    // next command.
    command({{"op", "script"}, {"path", path}, {"answers", answers}});
  }
  // The requests since the last call.
  Json requests() { return command({{"op", "requests"}}).at("requests"); }

 private:
  Json command(const Json& c) {
    const std::string line = c.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), to_);
    // Without the flush the line could stay in the stdio buffer while readLine waits for a reply
    // that never comes.
    std::fflush(to_);
    return readLine();
  }
  Json readLine() {
    char* text = nullptr;
    size_t size = 0;
    ssize_t n = ::getline(&text, &size, from_);
    // The text is copied before getline's buffer is freed, and freed before the throw. End of file
    // gives an empty line and so an exception.
    std::string line = n > 0 ? std::string(text, size_t(n)) : std::string();
    std::free(text);
    if (line.empty()) throw std::runtime_error("the fake service said nothing");
    return Json::parse(line);
  }

  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  int port_ = 0;
};

}  // namespace velmora::account::testing
