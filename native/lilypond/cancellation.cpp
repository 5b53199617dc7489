/*
 * Records a stop request both as a flag and as a byte in a pipe, so a loop blocked in poll() wakes
 * as well as one that checks the flag.
 */
#include "native/lilypond/cancellation.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmora::lilypond {

Cancellation::Cancellation() {
  // The non-blocking mode keeps cancel() from ever waiting on the pipe, and close-on-exec keeps
  // both ends out of programs started later.
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

Cancellation::~Cancellation() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void Cancellation::cancel() noexcept {
  // The flag is set before the byte is written, so whoever the pipe wakes already sees cancelled()
  // as true. Later calls return here, so at most one byte is written, and nothing here reads it
  // back: the descriptor stays readable.
  if (cancelled_.exchange(true)) return;
  if (fds_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fds_[1], &byte, 1);
  }
}

}  // namespace velmora::lilypond
