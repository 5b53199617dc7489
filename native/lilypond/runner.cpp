#include "native/lilypond/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/text.h"
#include "native/lilypond/include_file.h"

extern char** environ;

namespace velmora::lilypond {

namespace fs = std::filesystem;

namespace {

Failure failed(const std::string& cause) { return Failure{"failed", "failed: " + cause}; }

std::string osError(int error) { return std::strerror(error); }

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool validUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = s[i];
    size_t extra;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A folder of its own for one call, removed with everything in it at the end.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    path_ = base / ("accordion-ly-" + std::to_string(::getpid()) + "-" + std::to_string(ns));
    fs::create_directories(path_, ec);
    if (ec) error_ = ec.message();
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!error_) fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const fs::path& path() const { return path_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  fs::path path_;
  std::optional<std::string> error_;
};

std::optional<std::string> writeWhole(const fs::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return osError(errno);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return osError(error);
    }
    done += size_t(n);
  }
  if (::close(fd) != 0) return osError(errno);
  return std::nullopt;
}

struct Finished {
  std::string errorOutput;
};

// Runs `program` without a shell: stdin from /dev/null, stdout and stderr
// captured, `folder` as working folder, `extraEnv` added to the environment.
Result<Finished> runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder, const std::string& extraEnv) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return failed(osError(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(out[0]), ::close(out[1]);
    return failed(osError(error));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  std::vector<std::string> env;
  const std::string prefix = extraEnv.substr(0, extraEnv.find('=') + 1);
  for (char** e = environ; e && *e; ++e)
    if (!startsWith(*e, prefix)) env.emplace_back(*e);
  env.push_back(extraEnv);
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = args;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& a : argCopy) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawnError != 0) {
    ::close(out[0]), ::close(err[0]);
    return failed(osError(spawnError));
  }

  Finished finished;
  std::string ignoredOutput;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open;
      } else if (p.fd == err[0]) {
        finished.errorOutput.append(buffer, size_t(n));
      }
      // Standard output is read and dropped, so LilyPond never blocks on it.
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failed(osError(errno));
  }
  return finished;
}

}  // namespace

const std::vector<std::string>& fixedFolders() {
  static const std::vector<std::string> kFolders = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin",
                                                    "/Applications/LilyPond.app/Contents/Resources/bin"};
  return kFolders;
}

SearchEnvironment processSearchEnvironment() {
  SearchEnvironment env;
  if (const char* v = std::getenv(kProgramVariable)) env.lilypond = v;
  if (const char* v = std::getenv("PATH")) env.path = v;
  return env;
}

std::optional<std::string> findLilypond(const SearchEnvironment& env) {
  std::vector<std::string> candidates;
  if (env.lilypond) candidates.push_back(*env.lilypond);
  if (env.path) {
    std::string_view path = *env.path;
    size_t from = 0;
    while (true) {
      size_t to = path.find(':', from);
      std::string folder(path.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
      candidates.push_back((fs::path(folder) / kProgramName).string());
      if (to == std::string_view::npos) break;
      from = to + 1;
    }
  }
  for (const std::string& folder : env.folders) candidates.push_back((fs::path(folder) / kProgramName).string());
  for (const std::string& candidate : candidates)
    if (isRegularFile(candidate)) return candidate;
  return std::nullopt;
}

Result<std::string> lilypondEvents(const std::string& lyPath) {
  return lilypondEvents(lyPath, processSearchEnvironment());
}

Result<std::string> lilypondEvents(const std::string& lyPath, const SearchEnvironment& env) {
  std::optional<std::string> program = findLilypond(env);
  if (!program) return Failure{"not-installed", "not-installed"};

  // The .ly file's own folder becomes the working folder, so a relative path
  // would no longer name the file: resolve it first. A file that cannot be
  // read is reported as such rather than as a LilyPond failure.
  std::error_code ec;
  fs::path source = fs::absolute(fs::path(lyPath), ec);
  if (ec) return failed(ec.message());
  {
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(osError(errno));
    struct stat info {};
    bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    if (folder) return failed(osError(EISDIR));
  }

  TemporaryFolder temp;
  if (temp.error()) return failed(*temp.error());
  const fs::path include = temp.path() / kIncludeFileName;
  if (auto error = writeWhole(include, includeFileText())) return failed(*error);
  const fs::path events = temp.path() / kEventsFileName;

  std::vector<std::string> args = {"-dinclude-settings=" + include.string(), "-dno-print-pages", "--loglevel=ERROR",
                                   "-o", (temp.path() / kOutputBaseName).string(), source.string()};
  Result<Finished> run = runProgram(*program, args, source.parent_path().string(),
                                    std::string(kEventsVariable) + "=" + events.string());
  if (!run.ok()) return run.failure();

  std::ifstream in(events, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad() || !validUtf8(text.str())) return failed(std::string(trim(run->errorOutput)));
  return text.str();
}

}  // namespace velmora::lilypond
