/*
 * Checks the scan for full-path values on bare strings, then the archive lookup on small entry
 * lists built in memory, with the container in UTF-8, in UTF-16 or absent.
 */
#include "core/import/xml/container.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The single-quoted value is passed over without stopping the scan, so the double-quoted one after
// it is still found.
TEST(ContainerFullPaths, EveryQuotedFullPathInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"<rootfile full-path=\"a.mscx\"/><rootfile full-path = \"b/c.xml\"/>", {"a.mscx", "b/c.xml"}},
      {"<rootfile full-path='single.xml' full-path=\"x\"/>", {"x"}},
      {"full-path=\"unterminated", {}},
      {"full-path", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(containerFullPaths(c.text), c.want) << c.text;
}

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// UTF-16 with a byte order mark, as some exporters write the container.
Bytes utf16le(std::string_view ascii) {
  // FF FE marks little endian: each ASCII character follows as its own byte and a zero high byte,
  // '<' as 3C 00.
  Bytes out = {0xFF, 0xFE};
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

TEST(ContainerRootFiles, ReadsTheContainerInItsEncoding) {
  const std::string container = "<container><rootfiles><rootfile full-path=\"score.musicxml\"/>"
                                "<rootfile full-path=\"parts/p1.xml\"/></rootfiles></container>";
  const std::vector<std::string> both = {"score.musicxml", "parts/p1.xml"};
  // A container that names nothing gives an empty list, a missing one nullopt, even if another
  // entry holds container text.
  struct Case {
    const char* what;
    ZipEntries entries;
    std::optional<std::vector<std::string>> want;
  } cases[] = {
      {"UTF-8", {{"META-INF/container.xml", bytesOf(container)}}, both},
      {"UTF-16 with a byte order mark", {{"a.xml", bytesOf("x")}, {"META-INF/container.xml", utf16le(container)}}, both},
      {"a container naming nothing", {{"META-INF/container.xml", bytesOf("<container/>")}}, std::vector<std::string>{}},
      {"no container", {{"score.musicxml", bytesOf(container)}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(containerRootFiles(c.entries), c.want) << c.what;
}

}  // namespace
}  // namespace velmora
