#include "native/shell/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora::shell {

namespace {

Failure osFailure(int error) { return Failure{"", std::strerror(error)}; }

mode_t processUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Writes everything; the error number, or 0.
int writeEverything(int fd, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += size_t(n);
  }
  return 0;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder cannot take a new file, but the file itself may be writable:
// write it in place, as a plain create-or-truncate would.
Result<bool> writeInPlace(const std::string& path, ByteView bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return osFailure(errno);
  int error = writeEverything(fd, bytes);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) return osFailure(error);
  return true;
}

}  // namespace

Result<Bytes> readAll(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return osFailure(errno);
  if (S_ISDIR(info.st_mode)) return osFailure(EISDIR);
  // Straight into a buffer of the file's size; what lies beyond it (a file
  // that grew, or one without a size such as a pipe) is read on in blocks.
  Bytes bytes(S_ISREG(info.st_mode) && info.st_size > 0 ? size_t(info.st_size) : 0);
  size_t filled = 0;
  uint8_t block[1 << 16];
  while (true) {
    const bool inBuffer = filled < bytes.size();
    ssize_t n = inBuffer ? ::read(fd, bytes.data() + filled, bytes.size() - filled) : ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return osFailure(errno);
    if (n == 0) break;
    if (!inBuffer) bytes.insert(bytes.end(), block, block + n);
    filled += size_t(n);
  }
  bytes.resize(filled);
  return bytes;
}

Result<bool> writeAll(int fd, ByteView bytes) {
  if (int error = writeEverything(fd, bytes)) return osFailure(error);
  return true;
}

Result<Bytes> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osFailure(errno);
  Result<Bytes> bytes = readAll(fd);
  ::close(fd);
  return bytes;
}

Result<bool> writeWholeFile(const std::string& requested, ByteView bytes) {
  std::string path = requested;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* target = ::realpath(path.c_str(), nullptr)) {
      path = target;
      std::free(target);
    }
  }
  struct stat existing {};
  const bool replacing = ::stat(path.c_str(), &existing) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) return osFailure(EISDIR);

  std::string temp = folderOf(path) + "/.velmora-write-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    if (error == EACCES && replacing) return writeInPlace(path, bytes);
    return osFailure(error);
  }
  const mode_t mode = replacing ? (existing.st_mode & 07777) : (0666 & ~processUmask());
  int error = 0;
  if (::fchmod(fd, mode) != 0) error = errno;
  if (!error) error = writeEverything(fd, bytes);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return osFailure(error);
  }
  // The rename itself is durable once the folder is flushed.
  int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace velmora::shell
