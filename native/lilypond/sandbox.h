#pragma once
// Running an outside program that must not be trusted (LilyPond runs the
// Scheme code of any .ly file) in a bubblewrap sandbox:
// - it sees the whole file system read-only, except one folder of its own;
// - it has no network (a network namespace of its own with nothing in it)
//   and cannot open sockets at all, so neither the session's services nor
//   the display are within reach; it cannot gain privileges;
// - it runs in a process group and session of its own and dies with the
//   thread that started it (and so with Velmora);
// - no file it writes grows beyond a limit;
// - it is stopped at a time limit or when cancelled, and every process it
//   started is gone before the run returns.
// Where the sandbox cannot be set up the program is not run at all.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"
#include "native/lilypond/cancellation.h"

namespace velmora::lilypond {

// Where bubblewrap is looked for.
const std::vector<std::string>& sandboxLocations();
// The first of `locations` that is a regular file.
std::optional<std::string> findSandbox(const std::vector<std::string>& locations = sandboxLocations());

struct SandboxPlan {
  std::string program;               // absolute path
  std::vector<std::string> args;     // after the program's name
  std::string workFolder;            // the working folder inside
  std::string writableFolder;        // the one folder it may write
  std::vector<std::string> env;      // NAME=VALUE, the whole environment
  uint64_t fileSizeLimit = uint64_t(1) << 30;
};

// bubblewrap's arguments for `plan` (after the bwrap program itself), with
// the seccomp filter read from `filterFd` and the status written to `statusFd`.
std::vector<std::string> sandboxArguments(const SandboxPlan& plan, int filterFd, int statusFd);

// The seccomp program (struct sock_filter[]) that refuses socket() and
// system calls of another architecture.
Bytes socketFilter();

struct RunControl {
  std::chrono::milliseconds timeLimit{std::chrono::minutes(3)};
  const Cancellation* cancellation = nullptr;  // may be null
};

struct SandboxRun {
  enum class End { Exited, TimedOut, Cancelled };
  End end = End::Exited;
  std::string errorOutput;  // standard error, whole
};

// One piece of work of the process that runs sandboxed programs, from its
// start until everything it made is cleaned up: stopAllRuns() cancels it
// through stop() and waits until it is destroyed.
class ActiveRun {
 public:
  ActiveRun();
  ~ActiveRun();
  ActiveRun(const ActiveRun&) = delete;
  ActiveRun& operator=(const ActiveRun&) = delete;
  const Cancellation& stop() const { return stop_; }

 private:
  Cancellation stop_;
};

// Runs `plan` in the sandbox `bwrap` until it ends, the control's time
// limit passes, or the control's cancellation or `active`'s stop is given.
// Failure codes: "no-sandbox" (message "no-sandbox: " and why: bubblewrap
// unable to set up), "failed" (message "failed: " and the system's error text).
Result<SandboxRun> runSandboxed(const std::string& bwrap, const SandboxPlan& plan, const RunControl& control,
                                const ActiveRun& active);

// Cancels every active run of the process and waits (at most `limit`) until
// each has ended and cleaned up. For the end of the program.
void stopAllRuns(std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace velmora::lilypond
