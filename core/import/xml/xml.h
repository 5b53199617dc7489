#pragma once
// A small, lenient XML reader for score files: elements, attributes, text, the
// predefined entities and character references, CDATA; comments, processing
// instructions and document type declarations are skipped. Parsing and every
// walk over the tree are iterative, so a deeply nested document cannot
// exhaust the stack.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora {

struct XmlElement {
  std::string name;  // as written, prefix included
  // Attribute name -> decoded value, in document order; a repeated attribute
  // keeps its first place and its last value.
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<XmlElement> children;
  std::string text;  // own text only, decoded and joined, white space kept

  XmlElement() = default;
  XmlElement(XmlElement&&) noexcept = default;
  XmlElement& operator=(XmlElement&&) noexcept = default;
  // Trees are moved, never copied: a deep copy would recurse.
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;
  ~XmlElement();  // takes the subtree apart without recursion

  // The attribute's value, or null when the element has none of that name.
  const std::string* attr(std::string_view attrName) const;
};

// Failure{code "xml", message}: "unterminated tag", "malformed XML",
// "unexpected </name>", "unclosed <name>", "empty document",
// "bad character reference"; or code "too-large" for a document of more
// than kMaxXmlElements elements.
using XmlError = Failure;

// Each element costs about a hundred bytes in the tree: a document of a few
// bytes per element (an inflated archive of empty tags) would otherwise
// fill memory. Real scores hold a few hundred thousand.
constexpr size_t kMaxXmlElements = 3'000'000;

// The text of an XML file as UTF-8: a file that begins with a UTF-16 byte
// order mark (either byte order) is decoded from UTF-16, anything else as
// UTF-8 (a UTF-8 byte order mark dropped, invalid bytes replaced).
std::string decodeXmlText(ByteView bytes);

// The first top-level element of the text.
Result<XmlElement> parseXml(std::string_view text);

// Accessors: each accepts an absent element (null).
const XmlElement* child(const XmlElement* e, std::string_view name);
std::vector<const XmlElement*> childrenNamed(const XmlElement* e, std::string_view name);
// Every element below e with that name, in document order, each before its own descendants.
std::vector<const XmlElement*> descendants(const XmlElement* e, std::string_view name);
// The attribute's value, or null (also for an absent element).
const std::string* attrOf(const XmlElement* e, std::string_view name);

// Follows the first child of each name in turn; the trimmed text of the
// element reached, or none when a step is missing.
std::optional<std::string> textAtPath(const XmlElement* e, std::initializer_list<std::string_view> path);
// textAtPath, then none when absent or empty, else the text as a decimal
// number (sign, fraction, exponent); text that is not a number gives NaN.
std::optional<double> numberAtPath(const XmlElement* e, std::initializer_list<std::string_view> path);

template <class... Names>
std::optional<std::string> textAt(const XmlElement* e, Names... names) {
  return textAtPath(e, {std::string_view(names)...});
}
template <class... Names>
std::optional<double> numberAt(const XmlElement* e, Names... names) {
  return numberAtPath(e, {std::string_view(names)...});
}

// A decimal number as numberAt reads it: optional blanks around, sign,
// digits, fraction, exponent. NaN for anything else (also empty text).
double parseXmlNumber(std::string_view text);

// Entity decoding of text and attribute values (not CDATA). Returns false
// for a character reference beyond the Unicode range.
bool decodeXmlEntities(std::string_view raw, std::string& out);

}  // namespace velmora
