#pragma once
// Running an outside program that must not be trusted (LilyPond runs the
// Scheme code of any .ly file) in a bubblewrap sandbox:
// - it sees only the system's read-only folders (/usr, the parts of /etc a
//   program reads, the font cache), its own program folder, the folders and
//   files its plan names, and empty folders of its own at /tmp, /run, /dev/shm
//   and the folder it may write; not the user's home nor the rest of the
//   file system, so no socket of the session (display, bus, sound, agents);
// - it has no network (a network namespace of its own with nothing in it)
//   and runs under an allow-list of system calls (system_call_filter.h): no
//   sockets, io_uring, tracing, namespaces or mounts; it cannot gain privileges;
// - it runs in a process group and session of its own and dies with the
//   thread that started it (and so with Velmora);
// - it has budgets: the bytes of its writable folders, the memory of each of
//   its processes and the number of its processes (and, where a control group
//   can be made, the memory of them all); no file it writes grows beyond a limit;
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

struct SandboxBudget {
  uint64_t diskBytes = uint64_t(128) << 20;   // its writable folder
  uint64_t memoryBytes = uint64_t(2) << 30;   // address space of each process, and of all where a group is made
  uint64_t processes = 64;                    // processes and threads at once
};

// The size of each of its empty folders /tmp and /dev/shm.
uint64_t sharedFolderBytes(const SandboxBudget& budget);

struct SandboxPlan {
  std::string program;                      // absolute path
  std::vector<std::string> args;            // after the program's name
  std::string workFolder;                   // the working folder inside
  std::string writableFolder;               // inside: an empty folder of its own, of `budget.diskBytes`
  std::vector<std::string> readableFolders; // shown read-only where they are
  std::vector<std::string> readableFiles;   // files shown read-only where they are (also in the writable folder)
  std::vector<std::string> writableFiles;   // files of the writable folder, written through to outside
  std::vector<std::string> env;             // NAME=VALUE, the whole environment
  uint64_t fileSizeLimit = uint64_t(1) << 30;
  SandboxBudget budget;
};

// Whether showing `folder` would show the user's home or runtime folder (or
// the whole file system): such a folder is never shown whole.
bool tooWideToShow(const std::string& folder);

// bubblewrap's arguments for `plan` (after the bwrap program itself), with
// the seccomp filter read from `filterFd`, the status written to `statusFd`,
// and the program held back until a byte arrives on `blockFd`.
std::vector<std::string> sandboxArguments(const SandboxPlan& plan, int filterFd, int statusFd, int blockFd);

struct RunControl {
  std::chrono::milliseconds timeLimit{std::chrono::minutes(3)};
  const Cancellation* cancellation = nullptr;  // may be null
};

struct SandboxRun {
  enum class End { Exited, TimedOut, Cancelled };
  End end = End::Exited;
  std::string errorOutput;  // standard error, whole
  // The budget the run reached, when it reached one: "disk", "memory" or "processes".
  std::optional<std::string> budgetReached;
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
// unable to set up, or the process budget unable to be set), "failed"
// (message "failed: " and the system's error text).
Result<SandboxRun> runSandboxed(const std::string& bwrap, const SandboxPlan& plan, const RunControl& control,
                                const ActiveRun& active);

// Cancels every active run of the process and waits (at most `limit`) until
// each has ended and cleaned up. For the end of the program.
void stopAllRuns(std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace velmora::lilypond
