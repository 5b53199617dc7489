#ifndef __EMSCRIPTEN__
#include "core/model/files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace velmora {

namespace {

Failure systemFailure(int error) { return Failure{"read-failed", std::strerror(error)}; }

Failure tooLarge(uint64_t limit) { return Failure{"too-large", "larger than " + std::to_string(limit >> 20) + " MB"}; }

// Why a file of this kind is not read, if it is not.
std::optional<Failure> refusal(const struct stat& info, uint64_t limit) {
  if (S_ISDIR(info.st_mode)) return Failure{"is-folder", std::strerror(EISDIR)};
  if (!S_ISREG(info.st_mode)) return Failure{"not-regular", "not a regular file"};
  if (uint64_t(info.st_size) > limit) return tooLarge(limit);
  return std::nullopt;
}

}  // namespace

Result<Bytes> readAllFrom(int fd, uint64_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return systemFailure(errno);
  if (std::optional<Failure> refused = refusal(info, limit)) return *refused;
  // Straight into a buffer of the file's size; a file that grows meanwhile
  // is read on in blocks, up to the limit.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  Bytes bytes(size_t(info.st_size > at && at >= 0 ? info.st_size - at : 0));
  size_t filled = 0;
  uint8_t block[1 << 16];
  while (true) {
    const bool inBuffer = filled < bytes.size();
    ssize_t n = inBuffer ? ::read(fd, bytes.data() + filled, bytes.size() - filled) : ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure(errno);
    if (n == 0) break;
    if (filled + size_t(n) > limit) return tooLarge(limit);
    if (!inBuffer) bytes.insert(bytes.end(), block, block + n);
    filled += size_t(n);
  }
  bytes.resize(filled);
  return bytes;
}

Result<Bytes> readRegularFile(const std::string& path, uint64_t limit) {
  // Looked at before it is opened: opening a pipe waits for a writer, and
  // opening some devices does something.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return systemFailure(errno);
  if (std::optional<Failure> refused = refusal(info, limit)) return *refused;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return systemFailure(errno);
  Result<Bytes> bytes = readAllFrom(fd, limit);  // checks again what was opened
  ::close(fd);
  return bytes;
}

}  // namespace velmora
#endif
