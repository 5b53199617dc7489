// Raw deflate streams through zlib.
#ifndef __EMSCRIPTEN__
#include <zlib.h>

#include <algorithm>

#include "core/zip/zip.h"

namespace velmora {

Result<Bytes> inflateRaw(ByteView data, size_t expectedSize, size_t maxOutput) {
  z_stream z{};
  // Negative window bits make zlib read raw deflate, with no header or checksum around it.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Failure{"bad-zip", "the inflater could not start"};
  // The expected size is only a hint from the archive: never reserve more
  // than the input could possibly inflate to.
  size_t hint = std::min({expectedSize, maxOutput, data.size() * size_t(1032) + 1024});
  // One byte above the hint, so that an overrun shows: with both sizes at 100 the buffer holds
  // 101, a 100-byte stream ends with room left, and a 101st byte fails the limit below.
  Bytes out(std::max<size_t>(hint, 64) + 1);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  size_t produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (produced == out.size()) {
      if (produced > maxOutput) break;
      // Doubling stops at maxOutput + 1, which is just enough room to prove an overrun.
      out.resize(std::min(out.size() * 2, maxOutput + 1));
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
    size_t before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += before - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended before the stream did
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  // Tested before rc, because a loop stopped by the limit also leaves without Z_STREAM_END and
  // would be reported as damaged.
  if (produced > maxOutput) return Failure{"bad-zip", "inflated data passes the size limit"};
  if (rc != Z_STREAM_END) return Failure{"bad-zip", "the compressed data is damaged or truncated"};
  out.resize(produced);
  return out;
}

Bytes deflateRaw(ByteView data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return storedDeflateBlocks(data);
  // deflateBound covers the worst case, so a single Z_FINISH call can complete the stream.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  size_t produced = out.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return storedDeflateBlocks(data);
  out.resize(produced);
  return out;
}

}  // namespace velmora
#endif
