/*
 * Keeps a running editor's unsaved project on disk and finds the copies that ended editors left
 * behind. A copy is a project, a description and a lock file that share one random id. The editor
 * holds an flock on its lock file, and the system drops that when the process ends, so a lock that
 * can be taken marks an orphan. write() serves the editor's own copy, while orphans() must run
 * before read() or remove() accept the id of another one.
 */
#include "native/shell/autosave.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/model/files/atomic_write.h"
#include "native/account/session.h"
#include "native/shell/blobs.h"
#include "native/shell/file_commands.h"

namespace velmora::shell {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = ".accproj";
constexpr const char* kMeta = ".json";
constexpr const char* kLock = ".lock";

Failure osFailure(int error) { return Failure{"", std::strerror(error)}; }

// The lock file opened and locked without waiting; -1 when another process
// holds it (or it cannot be opened).
int takeLock(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise go on
  // holding the lock after the editor ended.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Gives 0 when the file cannot be examined, which sorts it last. 2 s and 500000000 ns make 2500.
double modifiedMs(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  return double(info.st_mtim.tv_sec) * 1000.0 + double(info.st_mtim.tv_nsec) / 1e6;
}

}  // namespace

AutosaveFolder::AutosaveFolder(std::string folder) : folder_(std::move(folder)) {}

// Closing releases the locks but leaves the files, so copies not removed can be found again by a
// later run.
AutosaveFolder::~AutosaveFolder() {
  if (ownLock_ >= 0) ::close(ownLock_);
  for (auto& [id, fd] : adopted_) ::close(fd);
}

std::string AutosaveFolder::path(std::string_view id, const char* extension) const {
  return folder_ + "/" + std::string(id) + extension;
}

Result<bool> AutosaveFolder::ensureOwnLock() {
  if (ownLock_ >= 0) return true;
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) return Failure{"", error.message()};
  ::chmod(folder_.c_str(), 0700);
  std::optional<std::string> id = newBlobToken();
  if (!id) return Failure{"", "failed: no random source for an autosave id"};
  int fd = takeLock(path(*id, kLock));
  if (fd < 0) return osFailure(errno ? errno : EAGAIN);
  // The id and the lock are set together once the lock is held, so a failed attempt leaves nothing
  // set and the next write() tries a new id.
  ownId_ = *id;
  ownLock_ = fd;
  return true;
}

Result<bool> AutosaveFolder::write(ByteView project, std::string_view meta) {
  Result<bool> locked = ensureOwnLock();
  if (!locked.ok()) return locked;
  // The project is written first. If the description then fails, orphans() can still offer the
  // project.
  Result<bool> written = writeWholeFile(path(ownId_, kProject), project);
  if (!written.ok()) return written;
  const auto* text = reinterpret_cast<const uint8_t*>(meta.data());
  return writeWholeFile(path(ownId_, kMeta), ByteView(text, meta.size()));
}

Result<Json> AutosaveFolder::orphans() {
  Json found = Json::array();
  std::error_code error;
  if (!fs::is_directory(folder_, error)) return found;
  // Names are gathered before any lock is tried, because takeLock() may create files in the folder
  // being listed.
  std::vector<std::string> projects, locks;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
    const fs::path& file = entry.path();
    const std::string id = file.stem().string();
    // Copies adopted by an earlier call are passed over, so each call reports just the newly found
    // ones.
    if (!isBlobToken(id) || id == ownId_ || adopted_.count(id)) continue;
    if (file.extension() == kProject) projects.push_back(id);
    else if (file.extension() == kLock) locks.push_back(id);
  }
  if (error) return Failure{"", error.message()};
  for (const std::string& id : projects) {
    int fd = takeLock(path(id, kLock));
    if (fd < 0) continue;  // its editor is still running
    // The lock stays held from here on, so another editor does not offer the same copy.
    adopted_.emplace(id, fd);
    Json meta = nullptr;
    if (Result<Bytes> text = readWholeFile(path(id, kMeta)); text.ok()) {
      // With exceptions off, broken text gives a discarded value, which becomes null so that the
      // copy is still listed.
      meta = Json::parse(text->begin(), text->end(), nullptr, false);
      if (meta.is_discarded()) meta = nullptr;
    }
    found.push_back({{"id", id}, {"meta", meta}, {"modified", modifiedMs(path(id, kProject))}});
  }
  // A lock without a project: an editor that ended before it kept anything.
  for (const std::string& id : locks) {
    if (std::find(projects.begin(), projects.end(), id) != projects.end()) continue;
    int fd = takeLock(path(id, kLock));
    if (fd < 0) continue;
    removeFiles(id);
    ::close(fd);
  }
  std::sort(found.begin(), found.end(),
            [](const Json& a, const Json& b) { return a["modified"].get<double>() > b["modified"].get<double>(); });
  return found;
}

Result<Bytes> AutosaveFolder::read(std::string_view id) const {
  // ownId_ is empty before the first write(), and the extra test stops an empty id from matching
  // it.
  if (!adopted_.count(id) && !(id == ownId_ && !ownId_.empty())) return Failure{"", "no such autosave"};
  return readWholeFile(path(id, kProject));
}

void AutosaveFolder::removeFiles(std::string_view id) const {
  // The project goes first, so that a copy the user let go is never offered
  // again, and the lock last: a lock left alone is cleared with whatever else
  // is left of its copy.
  ::unlink(path(id, kProject).c_str());
  ::unlink(path(id, kMeta).c_str());
  ::unlink(path(id, kLock).c_str());
}

Result<bool> AutosaveFolder::remove(std::string_view id) {
  // An empty id means the editor's own copy. Its files go while the lock is still held, and
  // clearing the id makes the next write() start a new copy.
  if (id.empty()) {
    if (ownLock_ < 0) return true;
    removeFiles(ownId_);
    ::close(ownLock_);
    ownLock_ = -1;
    ownId_.clear();
    return true;
  }
  auto adopted = adopted_.find(id);
  if (adopted == adopted_.end()) return Failure{"", "no such autosave"};
  removeFiles(id);
  ::close(adopted->second);
  adopted_.erase(adopted);
  return true;
}

namespace {

Result<std::string> autosaveFolder() {
  Result<std::string> data = account::applicationDataFolder();
  if (!data.ok()) return data.failure();
  return *data + "/autosave";
}

}  // namespace

void removeLeftoversOfKilledSaves() {
  if (Result<std::string> data = account::applicationDataFolder(); data.ok()) removeSaveLeftovers(*data);
  if (Result<std::string> folder = autosaveFolder(); folder.ok()) removeSaveLeftovers(*folder);
}

Result<AutosaveFolder*> applicationAutosave() {
  static std::map<std::string, std::unique_ptr<AutosaveFolder>> folders;
  Result<std::string> found = autosaveFolder();
  if (!found.ok()) return found.failure();
  const std::string& folder = *found;
  // The object has to survive between calls because it holds the locks and the adopted ids. The
  // map owns it, so callers must not delete the pointer.
  auto& kept = folders[folder];
  if (!kept) kept = std::make_unique<AutosaveFolder>(folder);
  return kept.get();
}

}  // namespace velmora::shell
