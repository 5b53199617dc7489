/*
 * Confines one run through the kernel's cgroup files. The constructor finds out which hierarchy
 * layout is mounted, and make() creates the folder, writes the limit and opens cgroup.procs. The
 * child passes those descriptors to joinRunGroup() before it starts the sandbox, so that its later
 * children are counted with it. After the run, reached() reads the kernel's event counters, which
 * has to happen while the object lives, since the destructor removes the folders. A step that
 * fails leaves the limit's made flag false instead of throwing.
 */
#include "native/lilypond/control_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace velmora::lilypond {

namespace {

constexpr const char* kRoot = "/sys/fs/cgroup";

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Opens without O_CREAT, so a control file the kernel does not offer counts as failure. The value
// goes out in a single write, because the kernel parses each write to such a file as a whole
// value. The descriptor is closed even after a failed write.
bool writeFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  return ::close(fd) == 0 && ok;
}

// This process's group for `controller` ("" for the unified hierarchy),
// from /proc/self/cgroup: the folder under the controller's mount.
std::string ownGroup(const std::string& controller) {
  // Lines read "id:controllers:path". "4:memory:/user.slice" gives the controller "memory" and the
  // path "/user.slice"; the unified hierarchy's line "0::/init.scope" has an empty controller
  // list.
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // The added commas make the match a whole name: "cpu" is found in "cpu,cpuacct" but not in
    // "cpuacct" alone. The root path becomes "" so that callers can append "/" and a name without
    // doubling the slash.
    if (controller.empty() ? controllers.empty() : ("," + controllers + ",").find("," + controller + ",") != std::string::npos)
      return path == "/" ? "" : path;
  }
  return "";
}

// Gives names such as "velmora-ly-4321-0". removeLeftovers() reads the process id back out of
// them, so prefix and order must stay in step with it. The atomic counter separates runs of one
// process, even from several threads.
std::string groupName() {
  static std::atomic<unsigned> counter{0};
  return "velmora-ly-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Empty groups of earlier runs whose process is gone (killed before it could
// remove them), beside the one about to be made.
void removeLeftovers(const std::string& parent) {
  DIR* folder = ::opendir(parent.c_str());
  if (!folder) return;
  const std::string prefix = "velmora-ly-";
  while (dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    // strtol stops at the next hyphen, so "velmora-ly-4321-0" gives 4321.
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    // Signal 0 only asks whether the process exists. Only ESRCH means it is gone; EPERM means it
    // lives under another user, and its group stays. rmdir refuses a group that still holds
    // processes.
    if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::rmdir((parent + "/" + name).c_str());
  }
  ::closedir(folder);
}

}  // namespace

RunGroup::RunGroup(uint64_t memoryBytes, uint64_t processes) {
  const std::string name = groupName();
  const std::string root = kRoot;
  // A cgroup.procs directly below a controller's name marks the layout with separate mounts. Each
  // limit then gets its own folder, and either one can succeed without the other.
  if (exists(root + "/pids/cgroup.procs") || exists(root + "/memory/cgroup.procs")) {
    // One hierarchy per controller.
    make(processes_, root + "/pids" + ownGroup("pids") + "/" + name, "pids.max", std::to_string(processes));
    processes_.eventsFile = processes_.folder + "/pids.events", processes_.eventKeys = {"max"};
    make(memory_, root + "/memory" + ownGroup("memory") + "/" + name, "memory.limit_in_bytes", std::to_string(memoryBytes));
    memory_.eventsFile = memory_.folder + "/memory.oom_control", memory_.eventKeys = {"oom_kill"};
    // Caps memory and swap together at the same figure, so swap adds nothing to the budget. It
    // must follow the plain limit, because the kernel refuses a combined limit below it. The
    // result is ignored, as the file exists only where swap accounting is on.
    if (memory_.made) writeFile(memory_.folder + "/memory.memsw.limit_in_bytes", std::to_string(memoryBytes));
  } else if (exists(root + "/cgroup.controllers")) {
    // One hierarchy for all, where the parent hands both controllers down.
    const std::string folder = root + ownGroup("") + "/" + name;
    // Both limits share one folder and one join descriptor here, so the memory limit is written
    // directly and only once make() has set up the folder.
    if (make(processes_, folder, "pids.max", std::to_string(processes))) {
      processes_.eventsFile = folder + "/pids.events", processes_.eventKeys = {"max"};
      memory_.folder = folder;
      memory_.made = writeFile(folder + "/memory.max", std::to_string(memoryBytes));
      writeFile(folder + "/memory.swap.max", "0");
      // The "max" key counts the times usage ran into memory.max, so the limit can count as
      // reached without a process having been killed.
      memory_.eventsFile = folder + "/memory.events", memory_.eventKeys = {"max", "oom_kill"};
    }
  }
}

// Sets made only after every step has worked. A new folder is recorded right after mkdir, so the
// destructor removes it even if a later step fails; a folder already recorded is neither created
// nor joined twice. The limit is written before cgroup.procs is opened, so no process can join an
// unlimited group.
bool RunGroup::make(Limit& limit, const std::string& folder, const std::string& limitFile, const std::string& value) {
  limit.folder = folder;
  removeLeftovers(folder.substr(0, folder.rfind('/')));
  bool fresh = true;
  for (const std::string& known : folders_) fresh = fresh && known != folder;
  if (fresh) {
    if (::mkdir(folder.c_str(), 0700) != 0) return false;
    folders_.push_back(folder);
  }
  if (!writeFile(folder + "/" + limitFile, value)) return false;
  if (fresh) {
    // Kept open for the child to write to after fork; O_CLOEXEC closes its copy when it starts the
    // sandbox.
    int fd = ::open((folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    joinFds_.push_back(fd);
  }
  return limit.made = true;
}

// The file holds pairs of key and count: with the wanted key "max", "max 3" gives true and "max 0"
// false. An unreadable file or a malformed count also ends in false.
bool RunGroup::reached(const Limit& limit) {
  if (!limit.made) return false;
  std::ifstream in(limit.eventsFile);
  for (std::string key; in >> key;) {
    uint64_t count = 0;
    if (!(in >> count)) break;
    for (const std::string& wanted : limit.eventKeys)
      if (key == wanted && count > 0) return true;
  }
  return false;
}

bool RunGroup::reachedProcesses() const { return reached(processes_); }
bool RunGroup::reachedMemory() const { return reached(memory_); }

RunGroup::~RunGroup() {
  // Each folder then gets up to 200 attempts 5 ms apart, about a second. Only EBUSY, meaning
  // processes are still inside, is worth waiting for; another error ends the attempts at once. A
  // folder that remains is left to removeLeftovers() of a later process.
  for (int fd : joinFds_) ::close(fd);
  // The last processes of the run may take a moment to leave the group.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
    for (int attempt = 0; attempt < 200 && ::rmdir(it->c_str()) != 0 && errno == EBUSY; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Formats the process id by hand in stack buffers, because after fork in a threaded program
// another thread may have held the allocator's lock. Digits come out lowest first, 4321 as "1234",
// and the second loop turns them round.
void joinRunGroup(const std::vector<int>& fds) {
  char digits[24];
  size_t n = 0;
  for (pid_t pid = ::getpid(); pid > 0 && n < sizeof digits; pid /= 10) digits[n++] = char('0' + pid % 10);
  char text[24];
  for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  for (int fd : fds) (void)!::write(fd, text, n);
}

}  // namespace velmora::lilypond
