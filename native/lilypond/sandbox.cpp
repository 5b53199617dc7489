#include "native/lilypond/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "native/lilypond/control_group.h"
#include "native/lilypond/system_call_filter.h"

namespace velmora::lilypond {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

Failure failed(const std::string& cause) { return Failure{"failed", "failed: " + cause}; }
Failure noSandbox(const std::string& cause) { return Failure{"no-sandbox", "no-sandbox: " + cause}; }
std::string osError(int error) { return std::strerror(error); }

constexpr int kFilterFd = 3;  // where the sandbox reads its seccomp program
constexpr int kStatusFd = 4;  // where it writes the process id of its own init
constexpr int kBlockFd = 5;   // where it waits before it starts the program
constexpr size_t kErrorOutputLimit = size_t(1) << 20;

// ------------------------------------------------------------------ registry

// Every run of the process, so that the end of the program stops them.
struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  std::set<Cancellation*> runs;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every thread that may still use it
  return *r;
}

// ------------------------------------------------------------------ helpers

// A descriptor moved above the numbers the child's own are put at.
int high(int fd) {
  if (fd < 0) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The process id of the sandbox's own init, from its status text.
pid_t initPidOf(const std::string& status) {
  const std::string key = "\"child-pid\":";
  size_t at = status.find(key);
  if (at == std::string::npos) return -1;
  at += key.size();
  while (at < status.size() && status[at] == ' ') ++at;
  pid_t pid = 0;
  bool digits = false;
  for (; at < status.size() && status[at] >= '0' && status[at] <= '9'; ++at, digits = true) pid = pid * 10 + (status[at] - '0');
  // Only a number that is seen to end: the text may still be coming.
  return digits && pid > 0 && at < status.size() ? pid : -1;
}

// Whether the process is gone: no such process, or only its exit status is left.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

// The sandbox's own text for why it could not be set up, when that is why it ended.
std::optional<std::string> setupFailure(int status, const std::string& errorOutput) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return std::nullopt;
  if (errorOutput.rfind("bwrap: ", 0) != 0 || errorOutput.rfind("bwrap: execvp", 0) == 0) return std::nullopt;
  std::string line = errorOutput.substr(7, errorOutput.find('\n') - 7);
  return "bubblewrap could not set up the sandbox: " + line;
}

bool isSymlink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void append(std::vector<std::string>& args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
}

// What a program of the system reads besides /usr: the links of the top
// folder into /usr (or those folders, where they are not links), the parts of
// /etc that the loader, fontconfig, Ghostscript and the C library's time
// read, and the font cache. No passwords, keys or settings of other programs.
void addSystemFolders(std::vector<std::string>& args) {
  append(args, {"--ro-bind", "/usr", "/usr"});
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    std::error_code ec;
    if (isSymlink(top)) {
      const fs::path target = fs::read_symlink(top, ec);
      if (!ec) append(args, {"--symlink", target.string(), top});
    } else if (isFolder(top)) {
      append(args, {"--ro-bind", top, top});
    }
  }
  for (const char* path : {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/fonts",
                           "/etc/alternatives", "/etc/localtime", "/etc/papersize", "/etc/ghostscript",
                           "/var/cache/fontconfig"})
    append(args, {"--ro-bind-try", path, path});
}

// The folders a program outside /usr runs from: its own folder, and where
// that is the "bin" of an installation of its own, the installation (its
// libraries and data beside it), unless that would show the user's home.
std::vector<std::string> programFolders(const std::string& program) {
  std::error_code ec;
  const fs::path real = fs::canonical(program, ec);
  if (ec) return {};
  const fs::path folder = real.parent_path();
  const std::string text = folder.string();
  if (text == "/usr" || text.rfind("/usr/", 0) == 0) return {};
  const fs::path installation = folder.parent_path();
  if (folder.filename() == "bin" && !tooWideToShow(installation.string())) return {installation.string()};
  if (tooWideToShow(text)) return {real.string()};
  return {text};
}

// Which budget a run that has ended reached: told by its control group, or
// else by what the program said when the kernel refused it more.
std::optional<std::string> budgetReached(const RunGroup& group, const std::string& errorOutput) {
  if (group.reachedMemory()) return "memory";
  if (group.reachedProcesses()) return "processes";
  const auto said = [&](std::initializer_list<const char*> texts) {
    for (const char* text : texts)
      if (errorOutput.find(text) != std::string::npos) return true;
    return false;
  };
  if (said({"No space left on device"})) return "disk";
  if (said({"Cannot allocate memory", "Out of memory", "Out of Memory", "out of memory", "out-of-memory",
            "Failed to expand heap", "memory exhausted", "bad_alloc"}))
    return "memory";
  if (said({"Cannot fork", "fork: Resource temporarily unavailable", "fork: Cannot allocate"})) return "processes";
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& sandboxLocations() {
  static const std::vector<std::string> kLocations = {"/usr/bin/bwrap", "/usr/local/bin/bwrap", "/bin/bwrap"};
  return kLocations;
}

std::optional<std::string> findSandbox(const std::vector<std::string>& locations) {
  for (const std::string& candidate : locations)
    if (isRegularFile(candidate)) return candidate;
  return std::nullopt;
}

uint64_t sharedFolderBytes(const SandboxBudget& budget) { return std::max<uint64_t>(budget.diskBytes / 16, 1 << 20); }

bool tooWideToShow(const std::string& folder) {
  const fs::path shown = fs::path(folder).lexically_normal();
  if (shown == shown.root_path()) return true;
  for (const char* variable : {"HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    const std::string hidden = fs::path(value).lexically_normal().string() + "/";
    const std::string within = (shown / "").string();
    if (hidden.rfind(within, 0) == 0) return true;
  }
  return false;
}

std::vector<std::string> sandboxArguments(const SandboxPlan& plan, int filterFd, int statusFd, int blockFd) {
  std::vector<std::string> args = {
      // Gone with the thread that started it; no terminal to type into.
      "--die-with-parent", "--new-session",
      // Namespaces of its own: no network, no other processes to see; no
      // privileges, and no way to make namespaces of its own.
      "--unshare-all", "--unshare-user", "--disable-userns", "--cap-drop", "ALL"};
  addSystemFolders(args);
  append(args, {"--dev", "/dev", "--proc", "/proc"});
  // Empty folders of its own where programs keep what they share with others.
  const std::string small = std::to_string(sharedFolderBytes(plan.budget));
  append(args, {"--size", small, "--tmpfs", "/dev/shm", "--size", small, "--tmpfs", "/tmp",
                "--size", std::to_string(1 << 20), "--tmpfs", "/run"});
  if (isSymlink("/var/run")) append(args, {"--symlink", "../run", "/var/run"});
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    append(args, {"--size", std::to_string(1 << 20), "--tmpfs", runtime});
  // The program's own folder (or, for an installation of its own, the
  // installation), then the folders of the plan.
  for (const std::string& folder : programFolders(plan.program)) append(args, {"--ro-bind", folder, folder});
  for (const std::string& folder : plan.readableFolders) append(args, {"--ro-bind", folder, folder});
  append(args, {"--size", std::to_string(plan.budget.diskBytes), "--tmpfs", plan.writableFolder});
  for (const std::string& file : plan.readableFiles) append(args, {"--ro-bind", file, file});
  for (const std::string& file : plan.writableFiles) append(args, {"--bind", file, file});
  append(args, {"--chdir", plan.workFolder, "--seccomp", std::to_string(filterFd), "--json-status-fd",
                std::to_string(statusFd), "--block-fd", std::to_string(blockFd), "--", plan.program});
  args.insert(args.end(), plan.args.begin(), plan.args.end());
  return args;
}

ActiveRun::ActiveRun() {
  std::lock_guard lock(registry().mutex);
  registry().runs.insert(&stop_);
}

ActiveRun::~ActiveRun() {
  std::lock_guard lock(registry().mutex);
  registry().runs.erase(&stop_);
  registry().ended.notify_all();
}

Result<SandboxRun> runSandboxed(const std::string& bwrap, const SandboxPlan& plan, const RunControl& control,
                                const ActiveRun& active) {
  // Everything the child needs is made before it exists: between fork and
  // exec it may only call what is safe in a copy of a threaded process.
  std::vector<std::string> argStrings = {bwrap};
  for (std::string& a : sandboxArguments(plan, kFilterFd, kStatusFd, kBlockFd)) argStrings.push_back(std::move(a));
  std::vector<char*> argv, envp;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = plan.env;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2], status[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return failed(osError(errno));
  Fd outRead(high(out[0])), outWrite(high(out[1]));
  if (::pipe2(err, O_CLOEXEC) != 0) return failed(osError(errno));
  Fd errRead(high(err[0])), errWrite(high(err[1]));
  if (::pipe2(status, O_CLOEXEC) != 0) return failed(osError(errno));
  Fd statusRead(high(status[0])), statusWrite(high(status[1]));
  int block[2];  // a socket pair rather than a pipe: a write to it never raises SIGPIPE
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, block) != 0) return failed(osError(errno));
  Fd blockRead(high(block[0])), blockWrite(high(block[1]));
  for (int fd : {outRead.get(), errRead.get(), statusRead.get()})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  Fd input(high(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  Fd filter(high(::memfd_create("velmora-seccomp", MFD_CLOEXEC)));
  const Bytes filterBytes = systemCallFilter();
  if (input.get() < 0 || filter.get() < 0 || outRead.get() < 0 || errRead.get() < 0 || statusRead.get() < 0 ||
      blockRead.get() < 0 || blockWrite.get() < 0 ||
      ::write(filter.get(), filterBytes.data(), filterBytes.size()) != ssize_t(filterBytes.size()) ||
      ::lseek(filter.get(), 0, SEEK_SET) != 0)
    return failed(osError(errno ? errno : EIO));
  const rlimit fileSize{rlim_t(plan.fileSizeLimit), rlim_t(plan.fileSizeLimit)};
  const rlimit noCore{0, 0};
  const rlimit memory{rlim_t(plan.budget.memoryBytes), rlim_t(plan.budget.memoryBytes)};
  const rlimit processes{rlim_t(plan.budget.processes), rlim_t(plan.budget.processes)};
  RunGroup group(plan.budget.memoryBytes, plan.budget.processes);

  const Cancellation& stop = active.stop();
  const pid_t pid = ::fork();
  if (pid < 0) return failed(osError(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    joinRunGroup(group.joinFds());
    if (::dup2(input.get(), 0) < 0 || ::dup2(outWrite.get(), 1) < 0 || ::dup2(errWrite.get(), 2) < 0 ||
        ::dup2(filter.get(), kFilterFd) < 0 || ::dup2(statusWrite.get(), kStatusFd) < 0 ||
        ::dup2(blockRead.get(), kBlockFd) < 0)
      ::_exit(127);
    if (::syscall(SYS_close_range, kBlockFd + 1, ~0U, 0) != 0)
      for (int fd = kBlockFd + 1; fd < 65536; ++fd) ::close(fd);
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_AS, &memory);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(bwrap.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here: the group exists whichever runs first
  outWrite.reset();
  errWrite.reset();
  statusWrite.reset();
  blockRead.reset();
  filter.reset();
  input.reset();

  SandboxRun run;
  std::string statusText;
  std::optional<std::string> setupError;
  int exitStatus = 0;
  bool exited = false;
  const auto deadline = Clock::now() + control.timeLimit;
  const int cancelFd = control.cancellation ? control.cancellation->fd() : -1;
  pollfd fds[5] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}, {statusRead.get(), POLLIN, 0},
                   {cancelFd, POLLIN, 0},      {stop.fd(), POLLIN, 0}};
  char buffer[16384];
  while (!exited) {
    const bool cancelled = (control.cancellation && control.cancellation->cancelled()) || stop.cancelled();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (cancelled || left.count() <= 0) {
      run.end = cancelled ? SandboxRun::End::Cancelled : SandboxRun::End::TimedOut;
      break;
    }
    // Once its outputs are closed the program may still run: the limits hold until it ends.
    const bool outputsOpen = fds[0].fd >= 0 || fds[1].fd >= 0;
    int ready = ::poll(fds, 5, int(std::min<int64_t>(left.count(), outputsOpen ? 250 : 20)));
    if (ready < 0 && errno != EINTR) return failed(osError(errno));
    for (int i = 0; i < 3; ++i) {
      pollfd& p = fds[i];
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        p.fd = -1;
      } else if (i == 1 && run.errorOutput.size() < kErrorOutputLimit) {
        run.errorOutput.append(buffer, std::min(size_t(n), kErrorOutputLimit - run.errorOutput.size()));
      } else if (i == 2 && statusText.size() < 4096) {
        statusText.append(buffer, size_t(n));
      }
      // Standard output is read and dropped, so the program never blocks on it.
    }
    // The sandbox waits with the program until its init has the process
    // budget: set from inside its user namespace, the count is of its own
    // processes only (the kernel does not count them for root: there the
    // control group holds the budget).
    if (blockWrite.get() >= 0 && (initPidOf(statusText) > 0 || fds[2].fd < 0)) {
      const pid_t init = initPidOf(statusText);
      if (init > 0 && ::prlimit(init, RLIMIT_NPROC, &processes, nullptr) != 0 && !group.limitsProcesses()) {
        run.end = SandboxRun::End::Cancelled;
        setupError = "the process budget could not be set: " + osError(errno);
        break;
      }
      if (init > 0) (void)!::send(blockWrite.get(), "x", 1, MSG_NOSIGNAL);
      blockWrite.reset();
    }
    if (fds[0].fd < 0 && fds[1].fd < 0) {
      pid_t done = ::waitpid(pid, &exitStatus, WNOHANG);
      if (done < 0 && errno != EINTR) return failed(osError(errno));
      exited = done == pid;
    }
  }

  if (!exited) {
    // Killing the sandbox's init ends every process inside it; the sandbox
    // itself follows. Nothing of the run may outlive this call.
    for (ssize_t n; fds[2].fd >= 0 && (n = ::read(fds[2].fd, buffer, sizeof buffer)) > 0;) statusText.append(buffer, size_t(n));
    const pid_t init = initPidOf(statusText);
    if (init > 0) ::kill(init, SIGKILL);
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &exitStatus, 0) < 0 && errno == EINTR) {
    }
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (init > 0 && !gone(init) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (setupError) return noSandbox(*setupError);
    return run;
  }
  if (std::optional<std::string> why = setupFailure(exitStatus, run.errorOutput)) return noSandbox(*why);
  run.budgetReached = budgetReached(group, run.errorOutput);
  return run;
}

void stopAllRuns(std::chrono::milliseconds limit) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  for (Cancellation* run : r.runs) run->cancel();
  r.ended.wait_for(lock, limit, [&] { return r.runs.empty(); });
}

}  // namespace velmora::lilypond
