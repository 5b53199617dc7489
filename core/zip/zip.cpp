// The zip container: central directory, local headers, CRC-32. The raw
// deflate codec comes from the platform layer (zip_codec_*.cpp).
#include "core/zip/zip.h"

#include <algorithm>
#include <array>
#include <optional>
#include <ctime>

namespace velmora {

namespace {

// Read as little-endian numbers, the signatures are the letters "PK" followed by two bytes that
// tell the records apart.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// Fixed parts only; name, extra field and comment follow with lengths given in the header.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
// Deflate cannot expand data by more than this factor (258 bytes from a
// 2-bit code, rounded up), so a claimed size beyond it is a lie we need not
// reserve memory for.
constexpr size_t kMaxDeflateRatio = 1032;

using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

// Tables for taking 8 bytes at a time. t[0] is the usual table for one byte, with the bit-reversed
// polynomial; t[s][i] is the effect of byte i once s zero bytes have followed it, each table being
// derived from the one before.
constexpr Crc32Tables makeCrcTables() {
  Crc32Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

// Computed at compile time, so the 8 KiB need no initialisation at run time and no order of
// start-up.
constexpr Crc32Tables kCrcTables = makeCrcTables();

// The get functions do not check bounds: the caller must have made sure that all bytes from `at`
// on exist.
uint16_t get16(ByteView b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t get32(ByteView b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint64_t get64(ByteView b, size_t at) { return get32(b, at) | (static_cast<uint64_t>(get32(b, at + 4)) << 32); }

// Writes the low 16 bits, low byte first, and drops the rest.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// All errors of the reader share one code, and only the message tells them apart.
Failure badZip(std::string message) { return Failure{"bad-zip", std::move(message)}; }

// The end-of-central-directory record: searched backwards, since a comment of
// up to 65535 bytes may follow it.
std::optional<size_t> findEndRecord(ByteView b) {
  // Also keeps the subtraction below from wrapping around.
  if (b.size() < kEndRecordSize) return std::nullopt;
  size_t last = b.size() - kEndRecordSize;
  size_t first = last > 65535 ? last - 65535 : 0;
  // The test comes before the decrement, so the loop visits `last` down to `first` inclusive and
  // ends properly even when `first` is 0.
  for (size_t at = last + 1; at-- > first;) {
    // The comment length must lead exactly to the end of the input, so signature bytes inside a
    // comment are not taken for the record. A record at 100 with a 10-byte comment needs 100 + 22
    // + 10 = 132 bytes.
    if (get32(b, at) == kEndSignature && at + kEndRecordSize + get16(b, at + 20) == b.size()) return at;
  }
  // Tolerate a comment length that does not match the bytes after the record.
  for (size_t at = last + 1; at-- > first;)
    if (get32(b, at) == kEndSignature) return at;
  return std::nullopt;
}

// Sizes and offset are 64 bits wide, since a zip64 field may replace the 32-bit values of the
// header.
struct CentralEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localOffset = 0;
};

// Sizes and offset of 0xFFFFFFFF live in the zip64 extra field, in this order.
bool applyZip64(ByteView extra, CentralEntry& e, bool needSize, bool needCompressed, bool needOffset) {
  // The extra field is a chain of blocks, each with a 2-byte id, a 2-byte length and its payload;
  // blocks with other ids are skipped.
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    uint16_t id = get16(extra, at), len = get16(extra, at + 2);
    // A block that claims more than is left ends the search, and the entry is then refused.
    if (at + 4 + len > extra.size()) break;
    if (id == 0x0001) {
      size_t p = at + 4, end = p + len;
      // Only the values that did not fit the header are present, so a value that is not needed
      // must not use up 8 bytes: if only the offset is missing, it comes first.
      auto take = [&](uint64_t& field) {
        if (p + 8 > end) return false;
        field = get64(extra, p);
        p += 8;
        return true;
      };
      if (needSize && !take(e.size)) return false;
      if (needCompressed && !take(e.compressedSize)) return false;
      if (needOffset && !take(e.localOffset)) return false;
      return true;
    }
    at += 4 + len;
  }
  // Reached when a value is needed but no zip64 block supplies it.
  return false;
}

}  // namespace

uint32_t crc32Of(ByteView data) {
  // The CRC starts with all bits set and is inverted at the end, so empty input gives 0.
  uint32_t c = 0xFFFFFFFFu;
  const uint8_t* p = data.data();
  size_t n = data.size();
  const auto& t = kCrcTables;
  while (n >= 8) {
    // The running CRC is folded into the first four bytes. Each byte then uses the table for the
    // number of bytes after it in the group, 7 for the first and 0 for the last. The bytes are
    // combined by shifts, so the result does not depend on the machine's byte order.
    uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Goes by the central directory and returns either all entries, in directory order, or the first
// error. Each length and offset is checked before it is used to read.
Result<ZipEntries> readZip(ByteView b, const ZipLimits& limits) {
  auto end = findEndRecord(b);
  if (!end) {
    // A local header at the start shows that this was a zip whose end is missing, which deserves a
    // clearer message.
    if (b.size() >= 4 && get32(b, 0) == kLocalSignature) return badZip("the archive is truncated");
    return badZip("not a zip archive");
  }
  size_t count = get16(b, *end + 10);
  uint64_t directorySize = get32(b, *end + 12);
  uint64_t directoryOffset = get32(b, *end + 16);
  // These are the marker values for zip64, whose own end record is not read here.
  if (count == 0xFFFF || directoryOffset == 0xFFFFFFFFu) return badZip("zip64 archives with this many entries are not supported");
  if (count > limits.maxEntries) return badZip("the archive has too many entries");
  // Added in 64 bits, so two large 32-bit values cannot wrap. The directory has to end before the
  // end record.
  if (directoryOffset + directorySize > *end) return badZip("the central directory lies outside the archive");

  ZipEntries entries;
  // Only after the limit check, so the count in the file cannot ask for more than maxEntries.
  entries.reserve(count);
  size_t total = 0;
  size_t at = static_cast<size_t>(directoryOffset);
  const size_t directoryEnd = static_cast<size_t>(directoryOffset + directorySize);
  for (size_t i = 0; i < count; ++i) {
    // Comes before the fields are read, since the get functions rely on all 46 bytes being there.
    if (at + kCentralHeaderSize > directoryEnd || get32(b, at) != kCentralSignature)
      return badZip("the central directory is damaged");
    CentralEntry e;
    e.flags = get16(b, at + 8);
    e.method = get16(b, at + 10);
    e.crc = get32(b, at + 16);
    e.compressedSize = get32(b, at + 20);
    e.size = get32(b, at + 24);
    size_t nameLength = get16(b, at + 28), extraLength = get16(b, at + 30), commentLength = get16(b, at + 32);
    e.localOffset = get32(b, at + 42);
    // The next header follows the three variable parts. Checking it against the directory's end
    // also covers the name and the extra field read below.
    size_t next = at + kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (next > directoryEnd) return badZip("the central directory is damaged");
    e.name.assign(reinterpret_cast<const char*>(&b[at + kCentralHeaderSize]), nameLength);
    // All bits set means that the real value is in the zip64 field.
    bool needSize = e.size == 0xFFFFFFFFu, needCompressed = e.compressedSize == 0xFFFFFFFFu,
         needOffset = e.localOffset == 0xFFFFFFFFu;
    if ((needSize || needCompressed || needOffset) &&
        !applyZip64(b.subspan(at + kCentralHeaderSize + nameLength, extraLength), e, needSize, needCompressed, needOffset))
      return badZip("entry " + e.name + " has a damaged zip64 field");
    at = next;

    if (e.flags & 1) return badZip("entry " + e.name + " is encrypted");
    if (e.method != 0 && e.method != 8) return badZip("entry " + e.name + " uses an unsupported compression method");
    // The local header repeats name and extra field with lengths of its own;
    // data descriptors do not matter, the central directory has the sizes.
    if (b.size() < kLocalHeaderSize || e.localOffset > b.size() - kLocalHeaderSize ||
        get32(b, static_cast<size_t>(e.localOffset)) != kLocalSignature)
      return badZip("entry " + e.name + " has no local header");
    // The check above bounds the offset by the input's size, so the cast loses nothing.
    size_t local = static_cast<size_t>(e.localOffset);
    // The lengths come from the local header, as its extra field may differ from the central one.
    // With a 5-byte name and no extra field, data starts 35 bytes after the header.
    uint64_t dataStart = local + kLocalHeaderSize + get16(b, local + 26) + get16(b, local + 28);
    // Compared by subtraction, because a zip64 size can be so large that adding it to dataStart
    // would wrap.
    if (dataStart > b.size() || e.compressedSize > b.size() - dataStart)
      return badZip("entry " + e.name + " is truncated");
    // `total` never exceeds the limit, so the difference cannot wrap. The stated size is tested
    // before anything is inflated.
    if (e.size > limits.maxTotalBytes - total) return badZip("the archive inflates beyond the size limit");
    ByteView data = b.subspan(static_cast<size_t>(dataStart), static_cast<size_t>(e.compressedSize));
    Bytes content;
    if (e.method == 0) {
      if (e.compressedSize != e.size) return badZip("stored entry " + e.name + " has inconsistent sizes");
      content.assign(data.begin(), data.end());
    } else {
      // Dividing avoids an overflow in the product, and the + 1 leaves room for rounding. A claim
      // of 0xFFFFFFF0 would need about 4.16 million compressed bytes.
      if (e.size / kMaxDeflateRatio > e.compressedSize + 1) return badZip("entry " + e.name + " claims an impossible size");
      // The stated size is both expectation and bound: longer data fails in the codec, shorter
      // data at the length check below.
      auto inflated = inflateRaw(data, static_cast<size_t>(e.size), static_cast<size_t>(e.size));
      if (!inflated) return badZip("entry " + e.name + ": " + inflated.failure().message);
      if (inflated->size() != e.size) return badZip("entry " + e.name + " is shorter than its stated size");
      content = std::move(inflated.value());
    }
    // Runs for stored and deflated entries alike, on the uncompressed bytes.
    if (crc32Of(content) != e.crc) return badZip("entry " + e.name + " fails its CRC check");
    total += content.size();
    entries.emplace_back(std::move(e.name), std::move(content));
  }
  return entries;
}

// Deflates the entries in the order given and stamps all of them with the same current local time.
Bytes writeZip(const ZipEntries& entries) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  int year = local.tm_year + 1900;
  // The format counts years from 1980, so an earlier clock would give a negative field.
  if (year < 1980) year = 1980;
  // Hours, minutes and seconds take 5, 6 and 5 bits. Seconds are therefore halved: 13:45:30
  // becomes 13 << 11 | 45 << 5 | 15 = 28079.
  uint32_t dosTime = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // tm_mon counts from 0, the format from 1.
  uint32_t dosDate = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  constexpr uint32_t kVersion = 20, kUtf8Names = 0x0800, kDeflated = 8;

  // The directory is collected beside the data and appended at the end, so one pass over the
  // entries is enough.
  Bytes out, directory;
  for (const auto& entry : entries) {
    const std::string& name = entry.first;
    const Bytes& content = entry.second;
    Bytes packed = deflateRaw(ByteView(content), 6);
    uint32_t crc = crc32Of(content);
    // Must be read before the local header is appended, as it is where that header starts.
    uint32_t offset = static_cast<uint32_t>(out.size());
    // Writes both kinds of header from the same values, so they cannot disagree. Sizes are known
    // beforehand and no data descriptor is needed.
    auto header = [&](Bytes& b, bool central) {
      put32(b, central ? kCentralSignature : kLocalSignature);
      if (central) put16(b, kVersion);
      put16(b, kVersion);
      put16(b, kUtf8Names);
      put16(b, kDeflated);
      put16(b, dosTime);
      put16(b, dosDate);
      put32(b, crc);
      put32(b, static_cast<uint32_t>(packed.size()));
      put32(b, static_cast<uint32_t>(content.size()));
      put16(b, static_cast<uint32_t>(name.size()));
      put16(b, 0);  // extra field
      if (central) {
        put16(b, 0);  // comment
        put16(b, 0);  // disk
        put16(b, 0);  // internal attributes
        put32(b, 0);  // external attributes
        put32(b, offset);
      }
      b.insert(b.end(), name.begin(), name.end());
    };
    header(out, false);
    out.insert(out.end(), packed.begin(), packed.end());
    header(directory, true);
  }
  // Where the directory will start, so it is taken before the directory is appended.
  uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, kEndSignature);
  // Two disk numbers, both 0, and then the entry count twice: for this disk and in total.
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

// Searches from the front, so the first of several equal names wins. The pointer leads into
// `entries` and holds only as long as that vector is neither changed nor destroyed.
const Bytes* findEntry(const ZipEntries& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.first == name) return &e.second;
  return nullptr;
}

// Wraps data as valid raw deflate without compressing it. Each block has a 5-byte header and at
// most 65535 bytes, the largest length its 16-bit field can state.
Bytes storedDeflateBlocks(ByteView data) {
  Bytes out;
  // Room for one header per block; an exact multiple of 65535 reserves one header too many, which
  // does no harm.
  out.reserve(data.size() + 5 * (data.size() / 65535 + 1));
  size_t at = 0;
  // Runs at least once, because empty input still needs a final block: 01 00 00 FF FF.
  do {
    size_t n = std::min<size_t>(65535, data.size() - at);
    bool last = at + n == data.size();
    // Bit 0 marks the last block and the two type bits stay 0 for "stored"; the lengths then start
    // at the next whole byte.
    out.push_back(last ? 1 : 0);
    put16(out, static_cast<uint32_t>(n));
    // The format repeats the length with its bits inverted, as a check for the decoder.
    put16(out, static_cast<uint32_t>(~n & 0xFFFF));
    out.insert(out.end(), data.begin() + at, data.begin() + at + n);
    at += n;
  } while (at < data.size());
  return out;
}

}  // namespace velmora
