// A tag of hundreds of thousands of attributes is read in linear time, with
// the rule for repeated names kept.
#include <gtest/gtest.h>

#include <string>

#include "core/import/xml/xml.h"

namespace velmora {
namespace {

// The two repeats reach both ways a name enters the index: a5 is among the first sixteen, indexed
// together, and a599999 is added on its own.
TEST(XmlAttributes, ATagOfManyAttributesKeepsTheirOrderAndTheLastValueOfARepeat) {
  std::string tag = "<note";
  for (int i = 0; i < 600000; ++i) tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  tag += " a5=\"again\" a599999='last'/>";
  auto doc = parseXml(tag);
  ASSERT_TRUE(doc.ok());
  // The repeats replace values and add no entries.
  ASSERT_EQ(doc->attrs.size(), 600000u);
  EXPECT_EQ(doc->attrs[5], (XmlAttr{"a5", "again"}));
  EXPECT_EQ(*doc->attr("a599999"), "last");
  EXPECT_EQ(*doc->attr("a123456"), "123456");
}

// Three attributes stay below the size at which the index takes over, so the linear search finds
// the repeated x.
TEST(XmlAttributes, FewAttributesRepeatedAsBefore) {
  auto doc = parseXml("<a x='1' y='2' x='3'/>");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(std::vector<XmlAttr>(doc->attrs.begin(), doc->attrs.end()), (std::vector<XmlAttr>{{"x", "3"}, {"y", "2"}}));
}

// The pair D834 DD1E joins to U+1D11E. A lone D834 becomes U+FFFD, and so does the odd last byte,
// while the x between them is kept.
TEST(XmlText, Utf16WithAByteOrderMarkIsDecoded) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"little endian", {0xFF, 0xFE, '<', 0, 'a', 0, '/', 0, '>', 0}, "<a/>"},
      {"big endian, a sharp sign", {0xFE, 0xFF, 0, '<', 0, 'a', 0, '>', 0x26, 0x6F, 0, '<', 0, '/', 0, 'a', 0, '>'},
       "<a>\xE2\x99\xAF</a>"},
      {"a surrogate pair", {0xFF, 0xFE, 0x34, 0xD8, 0x1E, 0xDD}, "\xF0\x9D\x84\x9E"},
      {"a lone surrogate and half a unit", {0xFF, 0xFE, 0x34, 0xD8, 'x', 0, 'y'}, "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {"UTF-8 with its mark", {0xEF, 0xBB, 0xBF, '<', 'b', '/', '>'}, "<b/>"},
      {"no mark: UTF-8", {'<', 'c', '/', '>'}, "<c/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeXmlText(c.bytes), c.want) << c.what;
}

}  // namespace
}  // namespace velmora
