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

// Runs `program` (on `file`, when not empty) with `script` in the page and its
// data folders in `dir`; the exit status, -1 when it cannot start, -2 when it
// outlives `limit`.
inline int runProgram(const std::string& program, const std::filesystem::path& dir, const std::string& file,
                      const std::string& script, const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("VELMORA_TEST_SCRIPT=" + script);
  env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (dir / "cache").string());
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string name = program, argument = file;
  char* argv[] = {name.data(), file.empty() ? nullptr : argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, name.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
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

// The host program: the desktop as `velmora FILE` runs it.
inline int runHost(const std::filesystem::path& dir, const std::string& file, const std::string& script,
                   const std::vector<std::string>& extraEnv, std::chrono::seconds limit) {
  return runProgram(VELMORA_SHELL_HOST, dir, file, script, extraEnv, limit);
}

}  // namespace velmora::shell::testing
