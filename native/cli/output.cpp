#include "native/cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/import/dispatch/import_score_file.h"
#include "native/cli/load.h"

namespace velmora::cli {

Result<bool> saveFile(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return Failure{"write-failed", std::strerror(errno)};
  struct stat st {};
  fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      close(fd);
      unlink(tmp.c_str());
      return Failure{"write-failed", std::strerror(e)};
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return Failure{"write-failed", std::strerror(e)};
  }
  return true;
}

int writeOutput(const Project& project, const std::string& path, const Args&) {
  std::string ext = fileExtension(path);
  std::string bytes;
  if (ext == "json") {
    bytes = projectToJson(project, true).dump() + "\n";
  } else {
    return usageError("writing ." + ext + " files is not yet supported");
  }
  auto saved = saveFile(path, bytes);
  if (!saved) {
    printFailure(path, saved.failure());
    return kImportFailed;
  }
  return kOk;
}

}  // namespace velmora::cli
