#ifndef __EMSCRIPTEN__
#include "core/model/files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmora {

namespace {

Failure writeFailed(const std::string& what) { return Failure{"write-failed", what + ": " + std::strerror(errno)}; }

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Result<bool> writeFileAtomically(const std::string& givenPath, ByteView bytes, FileAccess access) {
  if (givenPath.empty() || givenPath.back() == '/') {
    errno = EISDIR;
    return writeFailed(givenPath);
  }
  // Saving through a link replaces the file it points to, not the link.
  std::string path = givenPath;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved) {
      path = resolved;
      ::free(resolved);
    }
  }
  // A replaced file keeps its permissions; a new one gets the usual 0666 less the umask.
  struct stat old {};
  bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) {
    errno = EISDIR;
    return writeFailed(path);
  }
  // Created with 0666 so that the kernel applies the umask to a new file;
  // an owner-only file is never readable by others, not even while empty.
  const bool ownerOnly = access == FileAccess::OwnerOnly;
  std::string temp;
  int fd = -1;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return writeFailed(path);

  auto fail = [&](const std::string& what) {
    Failure f = writeFailed(what);
    ::close(fd);
    ::unlink(temp.c_str());
    return f;
  };
  // The umask may have taken more than the group's and others' rights.
  if (ownerOnly && ::fchmod(fd, 0600) != 0) return fail(path);
  if (!writeAll(fd, bytes)) return fail(path);
  if (replacing) {
    // Owner and group can only be kept where the system allows it.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
    if (!ownerOnly && ::fchmod(fd, old.st_mode & 07777) != 0) return fail(path);
  }
  if (::fsync(fd) != 0) return fail(path);
  if (::close(fd) != 0) {
    Failure f = writeFailed(path);
    ::unlink(temp.c_str());
    return f;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    Failure f = writeFailed(path);
    ::unlink(temp.c_str());
    return f;
  }
  // The rename itself reaches the disk with the folder.
  int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace velmora
#endif
