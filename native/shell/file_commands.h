#pragma once
// Whole-file reads and writes for the page, which never touches the disk itself.
#include <string>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora::shell {

// The file's bytes; failure message: the operating system's error text.
Result<Bytes> readWholeFile(const std::string& path);

// Everything from an open descriptor, from its current position.
Result<Bytes> readAll(int fd);
// Writes all of `bytes` at the descriptor's position.
Result<bool> writeAll(int fd, ByteView bytes);

// Creates or replaces the file with `bytes`. The bytes go to a temporary file
// in the same folder, are flushed to disk and then renamed over the target,
// so a failed write leaves the previous file as it was. A replaced file keeps
// its permissions; a new one gets 0666 less the process's umask; a symbolic
// link is written through to its target. Failure message: the operating
// system's error text.
Result<bool> writeWholeFile(const std::string& path, ByteView bytes);

}  // namespace velmora::shell
