#pragma once
// A request to stop long work, given from another thread or from a signal
// handler, that a waiting loop can poll() for beside its other descriptors.
#include <atomic>

namespace velmora::lilypond {

class Cancellation {
 public:
  Cancellation();
  ~Cancellation();
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Safe to call from any thread and from a signal handler; more than once.
  void cancel() noexcept;
  bool cancelled() const noexcept { return cancelled_.load(); }
  // Becomes readable once cancelled; -1 when no pipe could be made (then
  // only cancelled() tells).
  int fd() const noexcept { return fds_[0]; }

 private:
  std::atomic<bool> cancelled_{false};
  int fds_[2] = {-1, -1};
};

}  // namespace velmora::lilypond
