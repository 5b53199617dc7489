/*
 * Exercises the XML reader from text to tree, then the accessors that walk the tree and the number
 * parser. Most reader tests go through one helper that records a failed parse; the tests of
 * failures and of deep nesting call parseXml themselves to look at its result. Tables of cases
 * print the input of the case that fails.
 */
#include "core/import/xml/xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velmora {
namespace {

// A failed parse is recorded with its message and an empty document is returned, so the calling
// test goes on. The tree holds views of `text`, which therefore has to outlive it; the callers
// pass string literals.
XmlDocument parsed(std::string_view text) {
  auto r = parseXml(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.failure().message);
  return r.ok() ? std::move(r.value()) : XmlDocument{};
}

TEST(XmlReader, DecodesEntitiesInTextAndAttributes) {
  // Entity names are case sensitive, so &AMP; stays as written, like the unknown &nbsp; and the
  // digitless &#x;. The marker of a hexadecimal reference may be x or X.
  auto root = parsed(R"(<a title="Rock &amp; Roll">F&#x266F; &#65;&#X42; &nbsp; &AMP; &lt;b&gt; &quot;&apos; &#x; &</a>)");
  ASSERT_NE(root.attr("title"), nullptr);
  EXPECT_EQ(*root.attr("title"), "Rock & Roll");
  EXPECT_EQ(root.text, "F\u266F AB &nbsp; &AMP; <b> \"' &#x; &");
}

TEST(XmlReader, KeepsCdataAsWrittenAndJoinsSplitText) {
  // The text around <b> is joined into one string on the parent, and the &amp; inside CDATA is not
  // decoded.
  auto root = parsed("<p>x <b>bold</b>\n y<![CDATA[ &amp; <raw> ]]></p>");
  EXPECT_EQ(root.text, "x \n y &amp; <raw> ");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].text, "bold");
}

TEST(XmlReader, JoinsEveryRunOfTextBetweenChildrenAsWritten) {
  // The cases cover both ways of joining: repeated indentation whose last run may differ is only
  // counted, while a differing run in the middle, visible text or a reference forces a buffer.
  struct Case {
    const char* text;
    const char* joined;
  } cases[] = {
      {"<a>\n  <b/>\n  <b/>\n</a>", "\n  \n  \n"},
      {"<a>\n  <b/>\n    <b/>\n  <b/>\n</a>", "\n  \n    \n  \n"},
      {"<a>\n  <b/>\n  <b/>x</a>", "\n  \n  x"},
      {"<a>x<b/>\n  <b/>\n</a>", "x\n  \n"},
      {"<a> <b/>&amp;<b/> </a>", " & "},
      {"<a>\t<b/><![CDATA[ ]]><b/>\t</a>", "\t \t"},
  };
  for (const auto& c : cases) {
    auto root = parsed(c.text);
    EXPECT_EQ(root.text, c.joined) << c.text;
  }
  // The same indentation in many elements reads the same everywhere.
  auto many = parsed("<r><a>\n <b/>\n</a><a>\n <b/>\n</a><a>\n <b/>\n <b/>\n</a></r>");
  EXPECT_EQ(many.children[0].text, "\n \n");
  EXPECT_EQ(many.children[1].text, "\n \n");
  EXPECT_EQ(many.children[2].text, "\n \n \n");
}

TEST(XmlReader, SkipsPrologueCommentsAndDoctypeWithInternalSubset) {
  // The ">" inside the brackets does not end the doctype. Of the two top-level elements the first
  // is returned, and the text after them is dropped.
  auto root = parsed(R"(<?xml version="1.0"?>
<!DOCTYPE score [ <!ENTITY a "x>y"> <!ELEMENT b (#PCDATA)> ]>
<!-- a comment with <tags> -->
<score-partwise version="4.0"><?proc ignored?><part id="P1"/></score-partwise>
<second/> trailing text)");
  EXPECT_EQ(root.name, "score-partwise");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(*root.children[0].attr("id"), "P1");
}

TEST(XmlReader, ReadsTagsAndAttributes) {
  auto root = parsed(R"(<m:note a='1' b = "two" a="3" data-x.y="z" bare c=">"><chord/><pitch><step>C</step></pitch></m:note>)");
  // A ">" inside a value ends the tag: the rest is text.
  EXPECT_EQ(root.name, "m:note");
  EXPECT_EQ(*root.attr("a"), "3");  // the last of a repeated attribute
  EXPECT_EQ(root.attrs[0].name, "a");
  EXPECT_EQ(*root.attr("b"), "two");
  EXPECT_EQ(*root.attr("data-x.y"), "z");
  // A name without a value is dropped, and so is c, whose closing quote lies beyond the end of the
  // tag.
  EXPECT_EQ(root.attr("bare"), nullptr);
  EXPECT_EQ(root.attr("c"), nullptr);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].name, "chord");
  EXPECT_TRUE(root.children[0].children.empty());
  EXPECT_EQ(root.text, "\">");
}

TEST(XmlReader, ReportsEachFailure) {
  // A closing tag must match the innermost open element. 110000 is the first hexadecimal value
  // past the last code point, and the twenty-digit reference shows that a huge number does not
  // wrap around into a valid one.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"<a><b></a>", "unexpected </a>"},
      {"</a>", "unexpected </a>"},
      {"<a><b>", "unclosed <b>"},
      {"<a", "unterminated tag"},
      {"<a><!-- never closed </a>", "malformed XML"},
      {"<a><![CDATA[ x </a>", "malformed XML"},
      {"<?xml version='1.0'", "malformed XML"},
      {"<!DOCTYPE x [ <!ENTITY a 'b'> ", "malformed XML"},
      {"<a></a", "malformed XML"},
      {"just text", "empty document"},
      {"", "empty document"},
      {"<!-- only a comment -->", "empty document"},
      {"<a>&#x110000;</a>", "bad character reference"},
      {"<a v='&#99999999999999999999;'/>", "bad character reference"},
  };
  for (const auto& c : cases) {
    auto r = parseXml(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.failure().message, c.message) << c.text;
  }
}

TEST(XmlReader, SurvivesVeryDeepNesting) {
  const int depth = 100000;
  std::string text;
  // Each level takes seven bytes, three for <a> and four for </a>.
  text.reserve(depth * 7);
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += "<leaf/>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  {
    auto r = parseXml(text);
    ASSERT_TRUE(r.ok());
    auto leaves = descendants(&r.value(), "leaf");
    ASSERT_EQ(leaves.size(), 1u);
    // The root is itself an <a> but not its own descendant, hence one less than the depth.
    EXPECT_EQ(descendants(&r.value(), "a").size(), size_t(depth - 1));
    XmlElement moved = std::move(r.value());  // destroyed at scope end, without recursion
  }
  // The first three bytes of each level are the opening tags, so this prefix closes nothing.
  std::string unclosed(text.begin(), text.begin() + depth * 3);
  auto bad = parseXml(unclosed);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.failure().message, "unclosed <a>");
}

TEST(XmlAccessors, AcceptAbsentElementsAndFollowPaths) {
  auto root = parsed(R"(<r><n> 3 </n><n>4</n><e></e><l>x</l><w><t> deep </t></w><w><t>second</t></w></r>)");
  EXPECT_EQ(child(nullptr, "n"), nullptr);
  EXPECT_TRUE(childrenNamed(nullptr, "n").empty());
  EXPECT_TRUE(descendants(nullptr, "n").empty());
  EXPECT_EQ(textAt(nullptr, "n"), std::nullopt);
  EXPECT_EQ(attrOf(nullptr, "id"), nullptr);

  EXPECT_EQ(child(&root, "n")->text, " 3 ");
  EXPECT_EQ(childrenNamed(&root, "n").size(), 2u);
  // Each step takes the first child of that name, so the path leads to "deep" and not to the
  // second <w>.
  EXPECT_EQ(textAt(&root, "w", "t"), "deep");
  EXPECT_EQ(textAt(&root, "w", "missing"), std::nullopt);
  EXPECT_EQ(textAt(&root, "e"), "");

  EXPECT_EQ(numberAt(&root, "n"), 3.0);
  // An empty element counts as no number, but text that cannot be read as one gives NaN, as for
  // <l> below.
  EXPECT_EQ(numberAt(&root, "e"), std::nullopt);
  EXPECT_EQ(numberAt(&root, "missing"), std::nullopt);
  auto letter = numberAt(&root, "l");
  ASSERT_TRUE(letter.has_value());
  EXPECT_TRUE(std::isnan(*letter));
}

TEST(XmlAccessors, DescendantsComeInDocumentOrderParentsFirst) {
  // The nested x checks that an element comes before its own descendants, and the one under y that
  // the search passes through other names.
  auto root = parsed("<r><x id='1'><x id='2'/></x><y><x id='3'/></y></r>");
  auto xs = descendants(&root, "x");
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(*xs[0]->attr("id"), "1");
  EXPECT_EQ(*xs[1]->attr("id"), "2");
  EXPECT_EQ(*xs[2]->attr("id"), "3");
}

TEST(XmlNumbers, ReadDecimalNotationOnly) {
  // Digits may be missing on one side of the point but not on both, an exponent needs a digit, and
  // a value too large for a double becomes infinity.
  struct Case {
    const char* text;
    double value;  // NaN: not a number
  } cases[] = {
      {"3", 3},        {" -2.5 ", -2.5}, {"+4", 4},     {".5", 0.5},     {"5.", 5},         {"1e3", 1000},
      {"2.5E-1", 0.25}, {"0.1", 0.1},    {"-0", 0},     {"007", 7},      {"12345678901234567890123", 1.2345678901234568e22},
      {"1e400", HUGE_VAL}, {"abc", NAN}, {"0x10", NAN}, {"1e", NAN},     {"1.2.3", NAN},    {"Infinity", NAN},
      {"-", NAN},      {".", NAN},       {"3 4", NAN},  {"", NAN},
  };
  for (const auto& c : cases) {
    double v = parseXmlNumber(c.text);
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(v)) << c.text;
    else EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace velmora
