#pragma once
// Writing a file so that a crash, a killed process or a full disk never
// leaves a half-written file in place of the user's work.
#ifndef __EMSCRIPTEN__
#include <chrono>
#include <string>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora {

// Writes the bytes to a temporary file in the same folder (under a short
// name, so that a target of the longest name a folder allows can still be
// written), flushes it to the disk, gives it the permissions (and, where the
// system allows, the owner) of the file it replaces and renames it over
// `path`; the folder is flushed too. A new file gets 0666 less the umask. A
// symbolic link is written through to its target. Only a regular file is
// ever replaced: a folder fails with the system's text, a device, a pipe or a
// socket with "not a regular file".
//
// The file is never written over in place: where its folder cannot take a
// new file (a folder the user may not write, a read-only file system) the
// write fails with the code "folder-not-writable" and a message that names
// the folder, and the old file stays as it was. On any failure the old file
// is untouched and no temporary file is left; the code is "write-failed"
// and the message the system's text, unless said otherwise above.
//
// The temporary file is locked (flock) while it is written, and a save
// removes what earlier saves in the same folder left behind when they were
// killed part way (removeSaveLeftovers).
//
// `OwnerOnly` is for files that hold secrets: the temporary file is created
// readable and writable by its owner alone before the first byte goes in,
// and the file keeps those permissions whatever the one it replaces had.
enum class FileAccess { Usual, OwnerOnly };
Result<bool> writeFileAtomically(const std::string& path, ByteView bytes, FileAccess access = FileAccess::Usual);

// The folder a write of `path` makes its temporary file in: the folder of
// the file a link points to, else of `path` itself ("." for a bare name).
std::string folderWrittenIn(const std::string& path);

// Removes the temporary files of saves that were killed between their steps
// (".velmora-" and six letters or digits): those of this user that nobody
// is writing (their lock is free) and that have not changed for
// `unchangedFor`. Anything else in the folder is left alone.
inline constexpr std::chrono::seconds kSaveLeftoverAge{60};
void removeSaveLeftovers(const std::string& folder, std::chrono::seconds unchangedFor = kSaveLeftoverAge);

}  // namespace velmora
#endif
