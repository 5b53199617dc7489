#ifndef __EMSCRIPTEN__
#include "core/model/files/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

namespace velmora {

namespace {

constexpr std::string_view kTemporaryPrefix = ".velmora-";
constexpr size_t kTemporaryLetters = 6;  // mkostemp's XXXXXX

Failure writeFailed(int error) { return Failure{"write-failed", std::strerror(error)}; }

Failure folderNotWritable(const std::string& folder, int error) {
  return Failure{"folder-not-writable", "cannot make a new file in the folder " + folder + " (" +
                                            std::strerror(error) +
                                            "); a file is only ever replaced whole, so nothing was written"};
}

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Saving through a link replaces the file it points to, not the link.
std::string targetOf(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target = resolved;
      ::free(resolved);
      return target;
    }
  }
  return path;
}

bool isTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters || !name.starts_with(kTemporaryPrefix)) return false;
  for (char c : name.substr(kTemporaryPrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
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

std::string folderWrittenIn(const std::string& path) { return folderOf(targetOf(path)); }

void removeSaveLeftovers(const std::string& folder, std::chrono::seconds unchangedFor) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  const int dir = ::dirfd(listing);
  const time_t before = std::time(nullptr) - time_t(unchangedFor.count());
  while (const dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (!isTemporaryName(name)) continue;
    struct stat found {};
    if (::fstatat(dir, name, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode)) continue;
    if (found.st_uid != ::geteuid() || found.st_mtime > before) continue;
    int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A save that is still writing holds the lock; the file is removed only
    // while this holds it and is still the one looked at.
    struct stat opened {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == found.st_ino &&
        opened.st_dev == found.st_dev)
      ::unlinkat(dir, name, 0);
    ::close(fd);
  }
  ::closedir(listing);
}

Result<bool> writeFileAtomically(const std::string& givenPath, ByteView bytes, FileAccess access) {
  if (givenPath.empty() || givenPath.back() == '/') return writeFailed(EISDIR);
  const std::string path = targetOf(givenPath);
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return writeFailed(EISDIR);
  // A device, a pipe or a socket is never replaced by a regular file.
  if (replacing && !S_ISREG(old.st_mode)) return Failure{"write-failed", "not a regular file"};

  const std::string folder = folderOf(path);
  removeSaveLeftovers(folder);
  // The temporary file is made readable by its owner alone (mkostemp's 0600).
  const bool ownerOnly = access == FileAccess::OwnerOnly;
  std::string temp = folder + "/" + std::string(kTemporaryPrefix) + std::string(kTemporaryLetters, 'X');
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EROFS || error == EPERM) return folderNotWritable(folder, error);
    return writeFailed(error);
  }
  // Held until the file has its name, so that no other save takes it for a leftover.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    ::close(fd);
    return writeFailed(error);
  };
  // The permissions of the file replaced, or the usual ones of a new file.
  const mode_t mode = ownerOnly ? 0600 : replacing ? old.st_mode & 07777 : 0666 & ~currentUmask();
  if (replacing && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Owner and group are kept only where the system allows it.
  }
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (int error = writeAll(fd, bytes)) return fail(error);
  if (::fsync(fd) != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  ::close(fd);
  // The rename itself reaches the disk with the folder.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace velmora
#endif
