/*
 * Wraps the core's file readers and writers so that a failure reaches the caller as a message with
 * an empty code. The read and write functions do not check their path; checkPagePath is a separate
 * step.
 */
#include "native/shell/file_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/model/files/atomic_write.h"
#include "core/model/files/read_file.h"

namespace velmora::shell {

Result<Bytes> readAll(int fd) {
  Result<Bytes> bytes = readAllFrom(fd, kBlobLimit);
  if (!bytes.ok()) return Failure{"", bytes.failure().message};
  return bytes;
}

Result<bool> writeAll(int fd, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{"", std::strerror(errno)};
    // write may take fewer bytes than asked: of 10 bytes it takes 4, and the next round offers the
    // 6 from offset 4.
    done += size_t(n);
  }
  return true;
}

Result<Bytes> readWholeFile(const std::string& path) {
  Result<Bytes> bytes = readRegularFile(path, kInputFileLimit);
  if (!bytes.ok()) return Failure{"", bytes.failure().message};
  return bytes;
}

Result<bool> writeWholeFile(const std::string& path, ByteView bytes) {
  Result<bool> written = writeFileAtomically(path, bytes);
  if (written.ok()) return true;
  // The code is dropped here, so this case must be told apart by the message's prefix.
  if (written.failure().code == "folder-not-writable") return Failure{"", "folder-not-writable: " + folderWrittenIn(path)};
  return Failure{"", written.failure().message};
}

Result<bool> checkPagePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Failure{"", "the path holds a NUL character"};
  if (path.empty() || path.front() != '/') return Failure{"", "not an absolute path"};
  return true;
}

}  // namespace velmora::shell
