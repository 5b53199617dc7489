#pragma once
// Writing a file so that a crash or a full disk never leaves a half-written
// file in place of the user's work.
#ifndef __EMSCRIPTEN__
#include <string>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora {

// Writes the bytes to a temporary file in the same folder, flushes it to the
// disk, gives it the permissions of the file it replaces (if any) and renames
// it over `path`. On failure the old file is untouched and the temporary file
// removed; the failure's code is "write-failed", its message the system's.
//
// `OwnerOnly` is for files that hold secrets: the temporary file is created
// readable and writable by its owner alone before the first byte goes in,
// and the file keeps those permissions whatever the one it replaces had.
enum class FileAccess { Usual, OwnerOnly };
Result<bool> writeFileAtomically(const std::string& path, ByteView bytes, FileAccess access = FileAccess::Usual);

}  // namespace velmora
#endif
