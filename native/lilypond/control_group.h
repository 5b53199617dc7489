#pragma once
// A control group of its own for one sandboxed run, made where this process
// may make one (root, or a tree handed to the user): the run's whole process
// tree then shares one memory budget and one process budget, and the group
// tells afterwards which of them the run reached. Where no group can be made
// the run goes on under the per-process limits alone (sandbox.h).
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::lilypond {

class RunGroup {
 public:
  RunGroup(uint64_t memoryBytes, uint64_t processes);
  ~RunGroup();  // removes the group once its processes are gone
  RunGroup(const RunGroup&) = delete;
  RunGroup& operator=(const RunGroup&) = delete;

  // Open "cgroup.procs" files: the child writes its process id into each
  // (joinRunGroup) before it starts the sandbox.
  const std::vector<int>& joinFds() const { return joinFds_; }
  bool limitsProcesses() const { return processes_.made; }
  bool limitsMemory() const { return memory_.made; }
  bool reachedProcesses() const;
  bool reachedMemory() const;

 private:
  struct Limit {
    std::string folder;      // the group's folder for this controller
    std::string eventsFile;  // where the controller counts refusals
    std::vector<std::string> eventKeys;
    bool made = false;
  };
  bool make(Limit& limit, const std::string& controllerFolder, const std::string& limitFile,
            const std::string& value);
  static bool reached(const Limit& limit);

  Limit processes_, memory_;
  std::vector<std::string> folders_;
  std::vector<int> joinFds_;
};

// Moves the calling process into the groups; only what is safe between fork and exec.
void joinRunGroup(const std::vector<int>& fds);

}  // namespace velmora::lilypond
