#ifndef __EMSCRIPTEN__
#include "core/model/files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace velmora {

namespace {

Failure writeFailed(int error) { return Failure{"write-failed", std::strerror(error)}; }

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes everything; the error number, or 0.
int writeAll(int fd, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Writes, flushes and closes; the error number, or 0.
int writeAndClose(int fd, ByteView bytes) {
  int error = writeAll(fd, bytes);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  return error;
}

// The folder cannot take a new file, but the file itself may be writable:
// it is written in place, as a plain create-or-truncate would.
Result<bool> writeInPlace(const std::string& path, ByteView bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return writeFailed(errno);
  if (int error = writeAndClose(fd, bytes)) return writeFailed(error);
  return true;
}

// The process's file-creation mask, read without changing it (another
// thread may be making a file meanwhile).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

Result<bool> writeFileAtomically(const std::string& givenPath, ByteView bytes, FileAccess access) {
  if (givenPath.empty() || givenPath.back() == '/') return writeFailed(EISDIR);
  // Saving through a link replaces the file it points to, not the link.
  std::string path = givenPath;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      ::free(resolved);
    }
  }
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return writeFailed(EISDIR);
  // A device, a pipe or a socket is never replaced by a regular file.
  if (replacing && !S_ISREG(old.st_mode)) return Failure{"write-failed", "not a regular file"};

  // The temporary file is made readable by its owner alone (mkostemp's 0600).
  const bool ownerOnly = access == FileAccess::OwnerOnly;
  std::string temp = folderOf(path) + "/.velmora-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if ((error == EACCES || error == EROFS || error == EPERM) && replacing && !ownerOnly) return writeInPlace(path, bytes);
    return writeFailed(error);
  }
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    return writeFailed(error);
  };
  // The permissions of the file replaced, or the usual ones of a new file.
  const mode_t mode = ownerOnly ? 0600 : replacing ? old.st_mode & 07777 : 0666 & ~currentUmask();
  if (replacing && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Owner and group are kept only where the system allows it.
  }
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  if (int error = writeAndClose(fd, bytes)) return fail(error);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the folder.
  int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace velmora
#endif
