#pragma once
// Starting the host program (the desktop as `velmora FILE` runs it) with a
// page script, for the window tests and the benchmark.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::shell::testing {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process's environment with the NAME=VALUE entries of `extra` in place
// of its own entries of those names (getenv() takes the first of a name, so
// an inherited DISPLAY would otherwise win over the test's own).
inline std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts `argv[0]` (searched in PATH) with `env`; the process id, or -1.
inline pid_t spawnProgram(std::vector<std::string> argv, std::vector<std::string> env) {
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// Waits for `pid`; its exit status, -2 when it outlives `limit` (it is then
// killed), -3 when a signal ended it.
inline int waitForProgram(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Starts the host on `file` (none when empty) with `script` in the page and
// its data folders in `dir`; the process id, or -1.
inline pid_t startHost(const std::filesystem::path& dir, const std::string& file, const std::string& script,
                       const std::vector<std::string>& extraEnv) {
  std::vector<std::string> extra = {"VELMORA_TEST_SCRIPT=" + script, "XDG_DATA_HOME=" + (dir / "data").string(),
                                    "XDG_CACHE_HOME=" + (dir / "cache").string()};
  extra.insert(extra.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> argv = {VELMORA_SHELL_HOST};
  if (!file.empty()) argv.push_back(file);
  return spawnProgram(std::move(argv), environmentWith(extra));
}

// Runs the host on `file` (none when empty) with `script` in the page and its
// data folders in `dir`; the exit status, -1 when it cannot start, -2 when it outlives `limit`.
inline int runHost(const std::filesystem::path& dir, const std::string& file, const std::string& script,
                   const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
  pid_t pid = startHost(dir, file, script, extraEnv);
  return pid < 0 ? -1 : waitForProgram(pid, limit);
}

}  // namespace velmora::shell::testing
