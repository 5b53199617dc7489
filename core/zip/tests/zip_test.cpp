/*
 * Tests the zip reader and writer, the raw deflate codec beneath them and the CRC. Archives from
 * writeZip cover the round trip, while makeArchive assembles archives byte by byte so that a
 * header can state a size or CRC its data does not have, or leave them to a data descriptor.
 * Damaged input must come back as a failure with the code "bad-zip". The limits on entries and
 * inflated bytes are tested with small values, and the defaults with an archive they must accept.
 */
#include "core/zip/zip.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Zip numbers are little-endian, so the low byte goes first; higher bits than 16 are dropped.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first: 0x04034b50 is written as 50 4B 03 04, the "PK" that opens a local header.
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// One entry of a hand-made archive, with the means to lie about it.
struct RawEntry {
  // The tests fill this by position, so the order of the fields matters: {"a", bytes, true, false,
  // 5000} is a deflated entry without a descriptor that claims 5000 bytes.
  std::string name;
  Bytes content;
  bool deflate = true;
  bool descriptor = false;               // sizes and CRC after the data, zero in the local header
  std::optional<uint32_t> claimedSize;   // uncompressed size written in the central directory
  std::optional<uint32_t> claimedCrc;
};

Bytes makeArchive(const std::vector<RawEntry>& entries) {
  // Local headers and data go straight to `out`, the central headers gather in `directory`, which
  // is appended once the data is complete.
  Bytes out, directory;
  for (const auto& e : entries) {
    Bytes data = e.deflate ? deflateRaw(e.content, 6) : e.content;
    uint32_t crc = e.claimedCrc.value_or(crc32Of(e.content));
    uint32_t size = e.claimedSize.value_or(static_cast<uint32_t>(e.content.size()));
    // Taken before the local header is appended, because the central header must point at its
    // start.
    uint32_t offset = static_cast<uint32_t>(out.size());
    // Both kinds of header share most fields in the same order. The central one adds a version
    // after the signature and 14 bytes before the name, which makes its fixed part 46 bytes
    // against 30.
    auto header = [&](Bytes& b, bool central) {
      put32(b, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(b, 20);
      put16(b, 20);
      // Flag bit 3 announces a data descriptor after the data.
      put16(b, e.descriptor ? 8 : 0);
      put16(b, e.deflate ? 8 : 0);
      put32(b, 0);  // time and date
      // With a descriptor the local header holds zeros, and only the central directory and the
      // descriptor carry the values.
      bool zero = e.descriptor && !central;
      put32(b, zero ? 0 : crc);
      put32(b, zero ? 0 : static_cast<uint32_t>(data.size()));
      put32(b, zero ? 0 : size);
      put16(b, static_cast<uint32_t>(e.name.size()));
      put16(b, 0);
      if (central) {
        for (int i = 0; i < 3; ++i) put16(b, 0);
        put32(b, 0);
        put32(b, offset);
      }
      b.insert(b.end(), e.name.begin(), e.name.end());
    };
    header(out, false);
    out.insert(out.end(), data.begin(), data.end());
    if (e.descriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      put32(out, static_cast<uint32_t>(data.size()));
      put32(out, size);
    }
    header(directory, true);
  }
  uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  // End record: signature, two disk numbers, the entry count twice, size and offset of the
  // directory, and an empty comment, 22 bytes in all.
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

TEST(Zip, WritesAndReadsBackEveryEntryInOrder) {
  std::string big;
  // 30 bytes a line make 150000 in all, so the archive must stay below 15000.
  for (int i = 0; i < 5000; ++i) big += "<note><pitch>C</pitch></note>\n";
  // Includes an entry without content and a name outside ASCII, both of which must survive
  // unchanged.
  ZipEntries entries = {{"META-INF/container.xml", bytesOf("<container/>")},
                        {"score.musicxml", bytesOf(big)},
                        {"empty", {}},
                        {"\xC3\xA9t\xC3\xA9.xml", bytesOf("unicode name")}};
  Bytes archive = writeZip(entries);
  EXPECT_LT(archive.size(), big.size() / 10);  // deflated
  auto back = readZip(archive);
  ASSERT_TRUE(back.ok()) << back.failure().message;
  EXPECT_EQ(*back, entries);
  ASSERT_NE(findEntry(*back, "score.musicxml"), nullptr);
  EXPECT_EQ(findEntry(*back, "missing"), nullptr);
}

TEST(Zip, ReadsStoredAndDeflatedEntriesWithDataDescriptors) {
  // The last entry is stored and has a descriptor, so nothing in its data marks where it ends; it
  // can be read only with the size from the central directory.
  Bytes archive = makeArchive({{"a.txt", bytesOf("stored text"), false, false},
                               {"b.txt", bytesOf("deflated text, deflated text, deflated text"), true, true},
                               {"c.txt", bytesOf("stored with a descriptor"), false, true}});
  auto back = readZip(archive);
  ASSERT_TRUE(back.ok()) << back.failure().message;
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0].second, bytesOf("stored text"));
  EXPECT_EQ((*back)[1].second, bytesOf("deflated text, deflated text, deflated text"));
  EXPECT_EQ((*back)[2].second, bytesOf("stored with a descriptor"));
}

TEST(Zip, RejectsDamagedOrHostileArchivesWithBadZip) {
  Bytes zeros(4 << 20, 0);  // 4 MiB of zeros deflate to a few kilobytes
  Bytes good = makeArchive({{"a.xml", bytesOf("<a>some text of the score</a>")}});
  Bytes truncated(good.begin(), good.begin() + good.size() / 2);
  // The end record is 22 bytes, so without the last 5 it no longer fits behind its own signature.
  Bytes cutEnd(good.begin(), good.end() - 5);
  Bytes flipped = good;
  // The data begins at 35, after the 30-byte header and the 5 bytes of "a.xml".
  flipped[40] ^= 0xFF;  // inside the deflated data

  // The central directory entry's field at `offset` set to `value`.
  auto patched = [&](size_t offset, uint32_t value) {
    Bytes b = good;
    // `good` has one entry, so one central header is changed. In it, offset 20 is the compressed
    // size and 42 the offset of the local header.
    for (size_t i = 0; i + 4 <= b.size(); ++i)
      if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2)
        for (int k = 0; k < 4; ++k) b[i + offset + k] = static_cast<uint8_t>(value >> (8 * k));
    return b;
  };

  // The cases fail at different checks. Claiming 5000 bytes for 12 is still a possible deflate
  // ratio, so only the inflated length shows it, and claiming 3 stops the inflation at its bound.
  // The limits are entries first, then total bytes: 4 MiB of zeros against 1 MiB, and three
  // entries against two.
  struct Case {
    const char* what;
    Bytes archive;
    ZipLimits limits;
  } cases[] = {
      {"local header offset past the end", patched(42, 0xFFFFFF00u), {}},
      {"zip64 offset without its extra field", patched(42, 0xFFFFFFFFu), {}},
      {"compressed size past the end", patched(20, 0x7FFFFFFFu), {}},
      {"not a zip at all", bytesOf("hello, this is plain text"), {}},
      {"empty input", {}, {}},
      {"truncated in the middle", truncated, {}},
      {"end record cut", cutEnd, {}},
      {"damaged data", flipped, {}},
      {"claims a larger size", makeArchive({{"a", bytesOf("abcabcabcabc"), true, false, 5000}}), {}},
      {"claims a smaller size", makeArchive({{"a", bytesOf("abcabcabcabc"), true, false, 3}}), {}},
      {"claims an impossible size", makeArchive({{"a", bytesOf("abc"), true, false, 0xFFFFFFF0u}}), {}},
      {"stored size differs", makeArchive({{"a", bytesOf("abc"), false, false, 10}}), {}},
      {"wrong CRC", makeArchive({{"a", bytesOf("abc"), true, false, std::nullopt, 1234}}), {}},
      {"inflates beyond the limit", makeArchive({{"zeros", zeros}}), ZipLimits{10, 1 << 20}},
      {"too many entries", makeArchive({{"a", bytesOf("1")}, {"b", bytesOf("2")}, {"c", bytesOf("3")}}),
       ZipLimits{2, 1 << 20}},
  };
  for (const auto& c : cases) {
    auto r = readZip(c.archive, c.limits);
    // ASSERT, because failure() below is meant for a failed result.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.failure().code, "bad-zip") << c.what;
  }
  // The bomb is fine within default limits.
  auto r = readZip(makeArchive({{"zeros", zeros}}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[0].second.size(), zeros.size());
}

TEST(Zip, EveryPrefixOfAnArchiveFailsCleanly) {
  Bytes good = writeZip({{"a.xml", bytesOf("<a>text</a>")}, {"b.xml", bytesOf("<b>more text</b>")}});
  // Stops one short of the full length, which is a valid archive. The end record comes last, so
  // any cut damages it.
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes prefix(good.begin(), good.begin() + n);
    auto r = readZip(prefix);
    EXPECT_FALSE(r.ok()) << n;
  }
}

TEST(ZipCodec, InflateIsBoundedAndDeflateRoundTrips) {
  Bytes text = bytesOf(std::string(100000, 'x'));
  Bytes packed = deflateRaw(text, 6);
  // The second argument is the expected size and the third the bound. The stored case below passes
  // 0 as expected size and still gets 100000 bytes, so only the third limits the output.
  auto back = inflateRaw(packed, text.size(), text.size());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, text);
  // One byte less than the 100000 needed must be an error, not a shortened result.
  auto over = inflateRaw(packed, 10, 99999);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.failure().code, "bad-zip");
  // 100000 bytes need two stored blocks, 65535 and 34465, so the join between blocks is tested
  // too.
  Bytes stored = storedDeflateBlocks(text);
  auto fromStored = inflateRaw(stored, 0, text.size());
  ASSERT_TRUE(fromStored.ok());
  EXPECT_EQ(*fromStored, text);
  // Input that breaks off must fail rather than return what was inflated so far.
  EXPECT_FALSE(inflateRaw(Bytes(packed.begin(), packed.begin() + 5), 0, 1000).ok());
}

TEST(ZipCodec, Crc32OfKnownValues) {
  // The lengths exercise both loops of crc32Of: none for the empty input, one step of 8 bytes plus
  // 1 single byte for the digits, and five steps plus 3 bytes for the sentence of 43.
  EXPECT_EQ(crc32Of(bytesOf("")), 0u);
  EXPECT_EQ(crc32Of(bytesOf("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32Of(bytesOf("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

}  // namespace
}  // namespace velmora
