#pragma once
// Writing a file so that a crash or a full disk never leaves a half-written
// file in place of the user's work.
#ifndef __EMSCRIPTEN__
#include <string>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora {

// Writes the bytes to a temporary file in the same folder (under a short
// name, so that a target of the longest name a folder allows can still be
// written), flushes it to the disk, gives it the permissions (and, where the
// system allows, the owner) of the file it replaces and renames it over
// `path`; the folder is flushed too. A new file gets 0666 less the umask. A
// symbolic link is written through to its target. Where the folder cannot
// take a new file but the file itself is writable, the file is written in
// place. Only a regular file is ever replaced: a folder fails with the
// system's text, a device, a pipe or a socket with "not a regular file".
// On failure the old file is untouched and no temporary file is left; the
// failure's code is "write-failed", its message the system's text.
//
// `OwnerOnly` is for files that hold secrets: the temporary file is created
// readable and writable by its owner alone before the first byte goes in,
// and the file keeps those permissions whatever the one it replaces had (it
// is never written in place).
enum class FileAccess { Usual, OwnerOnly };
Result<bool> writeFileAtomically(const std::string& path, ByteView bytes, FileAccess access = FileAccess::Usual);

}  // namespace velmora
#endif
