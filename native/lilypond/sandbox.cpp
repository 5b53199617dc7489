#include "native/lilypond/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace velmora::lilypond {

namespace {

using Clock = std::chrono::steady_clock;

Failure failed(const std::string& cause) { return Failure{"failed", "failed: " + cause}; }
Failure noSandbox(const std::string& cause) { return Failure{"no-sandbox", "no-sandbox: " + cause}; }
std::string osError(int error) { return std::strerror(error); }

constexpr int kFilterFd = 3;  // where the sandbox reads its seccomp program
constexpr int kStatusFd = 4;  // where it writes the process id of its own init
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
  return digits && pid > 0 ? pid : -1;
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

std::vector<std::string> sandboxArguments(const SandboxPlan& plan, int filterFd, int statusFd) {
  std::vector<std::string> args = {
      // Gone with the thread that started it; no terminal to type into.
      "--die-with-parent", "--new-session",
      // Namespaces of its own: no network, no other processes to see; no
      // privileges, and no way to make namespaces of its own.
      "--unshare-all", "--unshare-user", "--disable-userns", "--cap-drop", "ALL",
      // The file system read-only, its folder writable.
      "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
      "--bind", plan.writableFolder, plan.writableFolder, "--chdir", plan.workFolder,
      "--seccomp", std::to_string(filterFd), "--json-status-fd", std::to_string(statusFd),
      "--", plan.program};
  args.insert(args.end(), plan.args.begin(), plan.args.end());
  return args;
}

Bytes socketFilter() {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the socket filter knows x86-64 and AArch64"
#endif
  const sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
      // The x32 calls of the same architecture.
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(program);
  return Bytes(bytes, bytes + sizeof program);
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
  for (std::string& a : sandboxArguments(plan, kFilterFd, kStatusFd)) argStrings.push_back(std::move(a));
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
  for (int fd : {outRead.get(), errRead.get(), statusRead.get()})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  Fd input(high(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  Fd filter(high(::memfd_create("velmora-seccomp", MFD_CLOEXEC)));
  const Bytes filterBytes = socketFilter();
  if (input.get() < 0 || filter.get() < 0 || outRead.get() < 0 || errRead.get() < 0 || statusRead.get() < 0 ||
      ::write(filter.get(), filterBytes.data(), filterBytes.size()) != ssize_t(filterBytes.size()) ||
      ::lseek(filter.get(), 0, SEEK_SET) != 0)
    return failed(osError(errno ? errno : EIO));
  const rlimit fileSize{rlim_t(plan.fileSizeLimit), rlim_t(plan.fileSizeLimit)};
  const rlimit noCore{0, 0};

  const Cancellation& stop = active.stop();
  const pid_t pid = ::fork();
  if (pid < 0) return failed(osError(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::dup2(input.get(), 0) < 0 || ::dup2(outWrite.get(), 1) < 0 || ::dup2(errWrite.get(), 2) < 0 ||
        ::dup2(filter.get(), kFilterFd) < 0 || ::dup2(statusWrite.get(), kStatusFd) < 0)
      ::_exit(127);
    if (::syscall(SYS_close_range, kStatusFd + 1, ~0U, 0) != 0)
      for (int fd = kStatusFd + 1; fd < 65536; ++fd) ::close(fd);
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    ::setrlimit(RLIMIT_CORE, &noCore);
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
  filter.reset();
  input.reset();

  SandboxRun run;
  std::string statusText;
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
    return run;
  }
  if (std::optional<std::string> why = setupFailure(exitStatus, run.errorOutput)) return noSandbox(*why);
  return run;
}

void stopAllRuns(std::chrono::milliseconds limit) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  for (Cancellation* run : r.runs) run->cancel();
  r.ended.wait_for(lock, limit, [&] { return r.runs.empty(); });
}

}  // namespace velmora::lilypond
