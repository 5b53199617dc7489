#pragma once
// Whole-file reads and writes for the page, which never touches the disk itself.
#include <cstdint>
#include <string>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora::shell {

// The most bytes a blob between the page and the shell may hold.
inline constexpr uint64_t kBlobLimit = uint64_t(1) << 30;

// A regular file's bytes, up to the input size limit (read_file.h); failure
// message: the operating system's error text, "not a regular file" or
// "larger than 256 MB".
Result<Bytes> readWholeFile(const std::string& path);

// Everything from an open descriptor of a regular file (a memory file of a
// blob), from its current position, up to kBlobLimit.
Result<Bytes> readAll(int fd);
// Writes all of `bytes` at the descriptor's position.
Result<bool> writeAll(int fd, ByteView bytes);

// Creates or replaces the file with `bytes` without ever leaving a half
// written file (atomic_write.h): a failed write leaves the previous file as
// it was, a replaced file keeps its permissions, a link is written through,
// and a device, a pipe or a socket is refused ("not a regular file"), never
// replaced. Where the folder cannot take a new file the file is not written
// over in place: the failure is "folder-not-writable: " and the folder.
// Other failures: the operating system's error text.
Result<bool> writeWholeFile(const std::string& path, ByteView bytes);

// A path the page gives `read_file` or `write_file`: it must be absolute
// (the program's working folder means nothing to the user) and hold no NUL
// character (the system would take only the part before it). Failure: "not
// an absolute path" or "the path holds a NUL character".
Result<bool> checkPagePath(const std::string& path);

}  // namespace velmora::shell
