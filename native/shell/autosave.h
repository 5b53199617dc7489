#pragma once
// Unsaved work kept beside the user's data, so that a crash or a killed
// process loses at most the last few seconds of editing.
//
// Each running editor writes its copy under an id of its own in the
// autosave folder: ID.accproj (the project file) and ID.json (what the
// editor needs to offer it again: name, path, time). While the editor runs it
// holds an exclusive lock (flock) on ID.lock, which the system releases when
// the process ends however it ends. A copy whose lock nobody holds is left
// over from an editor that is gone: the next editor adopts it (taking its
// lock, so that no other editor offers it too) and offers it for restore.
#include <map>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora::shell {

class AutosaveFolder {
 public:
  explicit AutosaveFolder(std::string folder);
  ~AutosaveFolder();
  AutosaveFolder(const AutosaveFolder&) = delete;
  AutosaveFolder& operator=(const AutosaveFolder&) = delete;

  // Replaces this editor's copy: the project first, then its description,
  // each written whole to a temporary file and renamed over the old one.
  Result<bool> write(ByteView project, std::string_view meta);

  // Copies left by editors that are no longer running, newest first, as
  // [{"id", "meta" (the JSON written with them, or null), "modified" (ms
  // since 1970)}]; each is adopted.
  Result<Json> orphans();

  // The project bytes of an adopted copy.
  Result<Bytes> read(std::string_view id) const;

  // Removes this editor's copy (empty id) or an adopted one.
  Result<bool> remove(std::string_view id);

  const std::string& folder() const { return folder_; }

 private:
  std::string path(std::string_view id, const char* extension) const;
  Result<bool> ensureOwnLock();
  void removeFiles(std::string_view id) const;

  std::string folder_;
  std::string ownId_;
  int ownLock_ = -1;
  std::map<std::string, int, std::less<>> adopted_;  // id -> held lock
};

// The autosave folder in the application's data folder, one per process.
// Failure: why there is none.
Result<AutosaveFolder*> applicationAutosave();

// At start: removes what saves killed part way left in the folders the
// program writes of its own accord, the application's data folder (the
// session file) and its autosave folder (atomic_write.h).
void removeLeftoversOfKilledSaves();

}  // namespace velmora::shell
