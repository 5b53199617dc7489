// Run inside the LilyPond sandbox by the tests: tries the system calls that
// would reach outside it, and some ordinary work, and writes one line per
// attempt to standard error: "name=ok", "name=" and the error's name, or
// "name=killed" when the attempt ended the process.
#include <fcntl.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* errorName(int error) {
  switch (error) {
    case EPERM: return "EPERM";
    case EACCES: return "EACCES";
    case ENOSYS: return "ENOSYS";
    case EBADF: return "EBADF";
    case EINVAL: return "EINVAL";
    case EFAULT: return "EFAULT";
    case ENOSPC: return "ENOSPC";
    case ENOENT: return "ENOENT";
    case EROFS: return "EROFS";
    default: return "other";
  }
}

void report(const char* name, long result) {
  std::fprintf(stderr, "%s=%s\n", name, result < 0 ? errorName(errno) : "ok");
}

// In a child of its own, for attempts that may end the process.
void reportInChild(const char* name, long (*attempt)()) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(attempt() < 0 ? 100 + errno % 100 : 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) std::fprintf(stderr, "%s=killed\n", name);
  else if (WEXITSTATUS(status) == 0) std::fprintf(stderr, "%s=ok\n", name);
  else std::fprintf(stderr, "%s=%s\n", name, errorName(WEXITSTATUS(status) - 100));
}

long thirtyTwoBitCall() {
  long result = 20;  // getpid in the 32-bit table
  asm volatile("int $0x80" : "+a"(result) : : "memory");
  return result;
}

}  // namespace

int main() {
  char params[256] = {};
  report("io_uring_setup", ::syscall(__NR_io_uring_setup, 4, params));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/any.sock");
  report("connect", ::connect(-1, reinterpret_cast<sockaddr*>(&address), sizeof address));
  report("socket", ::socket(AF_UNIX, SOCK_STREAM, 0));
  report("ptrace", ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
  report("personality", ::personality(PER_LINUX32));
  report("unshare", ::unshare(CLONE_NEWUSER));
  report("clone_newns", ::syscall(SYS_clone, CLONE_NEWNS | SIGCHLD, 0, 0, 0, 0));
  report("clone3", ::syscall(__NR_clone3, nullptr, 0));
  report("bpf", ::syscall(__NR_bpf, 0, nullptr, 0));
  report("keyctl", ::syscall(__NR_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0));
  report("mount", ::mount("none", "/tmp", "tmpfs", 0, nullptr));
  report("perf_event_open", ::syscall(__NR_perf_event_open, nullptr, 0, -1, -1, 0));
  report("userfaultfd", ::syscall(__NR_userfaultfd, 0));
  report("memfd_create", ::syscall(__NR_memfd_create, "x", 0));
#if defined(__x86_64__)
  reportInChild("i386", thirtyTwoBitCall);
#endif
  // Ordinary work goes on.
  reportInChild("fork", [] { return 0L; });
  const std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/probe";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  report("write", fd < 0 ? -1 : ::write(fd, "x", 1));
  return 0;
}
