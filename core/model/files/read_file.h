#pragma once
// Reading a whole input file the user named: only a regular file (never a
// device, a pipe or a socket, which could block or never end), and only up to
// a size the program can hold.
#ifndef __EMSCRIPTEN__
#include <cstdint>
#include <string>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora {

// The largest input file read: far beyond any score or project.
inline constexpr uint64_t kInputFileLimit = uint64_t(256) << 20;

// The file's bytes. Failure codes, each with its text as message:
// "is-folder" (the system's text), "not-regular" ("not a regular file"),
// "too-large" ("larger than 256 MB"), "read-failed" (the system's text).
Result<Bytes> readRegularFile(const std::string& path, uint64_t limit = kInputFileLimit);

// Everything from an open descriptor of a regular file, from its position,
// with the same failures.
Result<Bytes> readAllFrom(int fd, uint64_t limit = kInputFileLimit);

}  // namespace velmora
#endif
