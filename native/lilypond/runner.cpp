#include "native/lilypond/runner.h"

#include <fcntl.h>
#include <signal.h>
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

// Accepts empty text. For the bytes C3 A9, extra is 1 and code starts as 3; the second byte makes
// it (3 << 6) | 0x29 = 0xE9, which passes the checks below.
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
    // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
    // text is refused before it is read.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 decodes to 0,
    // below the 0x80 a two-byte sequence must reach.
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A folder of its own for one call, removed with everything in it at the end.
// It is made new (never one that exists already: another user could have
// put it in the shared temporary folder) and only its owner may enter it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    fs::create_directories(base, ec);
    for (int attempt = 0; attempt < 100; ++attempt) {
      // The process id in the name is what removeLeftovers reads back; the time tells calls of one
      // process apart, and a retry after EEXIST gets a fresh value.
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
      path_ = base / ("accordion-ly-" + std::to_string(::getpid()) + "-" + std::to_string(ns));
      if (::mkdir(path_.c_str(), 0700) == 0) return;
      if (errno != EEXIST) break;
    }
    error_ = osError(errno);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // With an error set, this object made no folder, and whatever stands at path_ belongs to
    // someone else.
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
      // Saved first, because close may overwrite errno.
      int error = errno;
      ::close(fd);
      return osError(error);
    }
    done += size_t(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return osError(errno);
  return std::nullopt;
}

// What LilyPond gets of the environment: how to find programs and speak the
// user's language, its own settings, and nothing else (no session tokens).
std::vector<std::string> lilypondEnvironment(const fs::path& folder, const fs::path& events) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry = *e;
    // LILYPOND itself does not match the LILYPOND_ prefix below and is not passed on; nor is the
    // caller's TMPDIR, which is replaced after the loop.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "PATH" || name == "HOME" || name == "LANG" || name == "LANGUAGE" || name == "TZ" ||
        startsWith(name, "LC_") || startsWith(name, "LILYPOND_") || startsWith(name, "GUILE_") ||
        startsWith(name, "FONTCONFIG_"))
      env.emplace_back(entry);
  }
  env.push_back("TMPDIR=" + folder.string());
  env.push_back(std::string(kEventsVariable) + "=" + events.string());
  return env;
}

// Folders of earlier runs whose process is gone (it was killed before it
// could clean up) are removed on the next run.
void removeLeftovers(const fs::path& base) {
  std::error_code ec;
  const std::string prefix = "accordion-ly-";
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!startsWith(name, prefix)) continue;
    // For "accordion-ly-4242-17" the prefix is 13 characters long and this dash is at 17, which
    // gives the process id "4242".
    const size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos) continue;
    const std::string pid = name.substr(prefix.size(), dash - prefix.size());
    // At most nine digits, so that the number fits pid_t and stol cannot throw.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
    // Signal 0 only asks whether the process exists. Any answer but ESRCH, such as EPERM for
    // another user's process, keeps the folder.
    if (::kill(pid_t(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// The events file, when it is no larger than the limit.
Result<std::string> readEvents(const fs::path& events) {
  // The sandboxed program can write in this folder, so a link left under the table's name is not
  // followed. The code "missing" stays inside this file: lilypondEvents replaces it with
  // LilyPond's error output.
  int fd = ::open(events.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Failure{"missing", osError(errno)};
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Failure{"missing", "not a file"};
  }
  if (uint64_t(info.st_size) > kEventsLimit) {
    ::close(fd);
    return failed("the events table is larger than " + std::to_string(kEventsLimit >> 20) + " MB");
  }
  text.resize(size_t(info.st_size));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file before the expected size means the file shrank; the text is then cut to what was
    // read.
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  text.resize(done);
  return text;
}

std::string megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

Failure overBudget(const std::string& budget, const SandboxBudget& limits) {
  std::string what;
  if (budget == "disk")
    what = "more disk space than it is given (" + megabytes(limits.diskBytes) + " in its temporary folder, " +
           megabytes(sharedFolderBytes(limits)) + " each in /tmp and /dev/shm)";
  else if (budget == "memory") what = "more memory than the " + megabytes(limits.memoryBytes) + " it is given";
  else what = "more processes than the " + std::to_string(limits.processes) + " it is given";
  return Failure{"over-budget", "over-budget: LilyPond needed " + what};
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

// Candidates are tried in the order they are added, so LILYPOND wins over PATH, and PATH over the
// fixed folders. An empty LILYPOND fails the file test and the search goes on.
std::optional<std::string> findLilypond(const SearchEnvironment& env) {
  std::vector<std::string> candidates;
  if (env.lilypond) candidates.push_back(*env.lilypond);
  if (env.path) {
    std::string_view path = *env.path;
    size_t from = 0;
    while (true) {
      size_t to = path.find(':', from);
      // An empty PATH entry yields the relative name "lilypond": "/a::/b" gives "/a/lilypond",
      // "lilypond" and "/b/lilypond". The caller makes the result absolute.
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

Result<std::string> lilypondEvents(const std::string& lyPath, const RunControl& control) {
  return lilypondEvents(lyPath, processSearchEnvironment(), control);
}

Result<std::string> lilypondEvents(const std::string& lyPath, const SearchEnvironment& env, const RunControl& control) {
  std::optional<std::string> program = findLilypond(env);
  if (!program) return Failure{"not-installed", "not-installed"};
  // LilyPond runs the Scheme code of the file it reads: never outside its sandbox.
  std::optional<std::string> sandbox = findSandbox(env.sandboxes);
  if (!sandbox) return Failure{"no-sandbox", "no-sandbox: bubblewrap (bwrap) is not installed"};

  // The .ly file's own folder becomes the working folder, so a relative path
  // would no longer name the file: resolve it first. A file that cannot be
  // read is reported as such rather than as a LilyPond failure.
  std::error_code ec;
  fs::path source = fs::absolute(fs::path(lyPath), ec);
  if (ec) return failed(ec.message());
  {
    // Without waiting: opening a pipe would wait for a writer that may never come.
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed(osError(errno));
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (known && S_ISDIR(info.st_mode)) return failed(osError(EISDIR));
    if (!known || !S_ISREG(info.st_mode)) return failed("not a regular file");
  }
  fs::path programPath = fs::absolute(*program, ec);
  if (ec || ::access(programPath.c_str(), X_OK) != 0) return failed(osError(ec ? EINVAL : errno));

  ActiveRun active;  // until the folder is gone
  TemporaryFolder temp;
  if (temp.error()) return failed(*temp.error());
  removeLeftovers(temp.path().parent_path());
  const fs::path include = temp.path() / kIncludeFileName;
  if (auto error = writeWhole(include, includeFileText())) return failed(*error);
  // Made here, so that what LilyPond writes to it reaches this side of the sandbox.
  const fs::path events = temp.path() / kEventsFileName;
  if (auto error = writeWhole(events, "")) return failed(*error);

  SandboxPlan plan;
  plan.program = programPath.string();
  plan.args = {"-dinclude-settings=" + include.string(), "-dno-print-pages", "--loglevel=ERROR",
               "-o", (temp.path() / kOutputBaseName).string(), source.string()};
  // LilyPond sees the .ly file's folder (for its relative includes), or
  // only the file where that folder would show the user's home.
  const std::string folder = source.parent_path().string();
  plan.workFolder = folder;
  if (tooWideToShow(folder)) plan.readableFiles.push_back(source.string());
  else plan.readableFolders.push_back(folder);
  plan.writableFolder = temp.path().string();
  plan.readableFiles.push_back(include.string());
  plan.writableFiles.push_back(events.string());
  plan.env = lilypondEnvironment(temp.path(), events);
  plan.fileSizeLimit = kEventsLimit + 1;
  Result<SandboxRun> run = runSandboxed(*sandbox, plan, control, active);
  if (!run.ok()) return run.failure();
  if (run->end == SandboxRun::End::TimedOut) return Failure{"timed-out", "timed-out"};
  if (run->end == SandboxRun::End::Cancelled) return Failure{"cancelled", "cancelled"};
  if (run->budgetReached) return overBudget(*run->budgetReached, plan.budget);

  Result<std::string> text = readEvents(events);
  if (!text.ok() && text.failure().code == "failed") return text.failure();
  // Nothing written while LilyPond reported errors: the errors are the answer.
  const std::string errors(trim(run->errorOutput));
  if (!text.ok() || !validUtf8(*text) || (text->empty() && !errors.empty())) return failed(errors);
  return text;
}

}  // namespace velmora::lilypond
