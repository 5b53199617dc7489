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
Result<bool> writeFileAtomically(const std::string& path, ByteView bytes);

}  // namespace velmora
#endif
