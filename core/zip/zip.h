#pragma once
// Zip archives: read every entry (stored or deflated) into name -> bytes, and
// build an archive from named entries with deflate at level 6.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora {

using ZipEntries = std::vector<std::pair<std::string, Bytes>>;

struct ZipLimits {
  size_t maxEntries = 10000;
  size_t maxTotalBytes = size_t(1) << 30;  // inflated, all entries together
};

// Failure code "bad-zip" with a message saying what is wrong.
Result<ZipEntries> readZip(ByteView archive, const ZipLimits& limits = {});
Bytes writeZip(const ZipEntries& entries);

const Bytes* findEntry(const ZipEntries& entries, const std::string& name);

// The platform layer: raw deflate streams (no zlib header).
// inflateRaw fails when the output would pass maxOutput bytes.
Result<Bytes> inflateRaw(ByteView data, size_t expectedSize, size_t maxOutput);
Bytes deflateRaw(ByteView data, int level);

// CRC-32 with the zip polynomial.
uint32_t crc32Of(ByteView data);
// A raw deflate stream made of stored blocks: valid deflate, no compression
// (what deflateRaw falls back to when no compressor is at hand).
Bytes storedDeflateBlocks(ByteView data);

}  // namespace velmora
