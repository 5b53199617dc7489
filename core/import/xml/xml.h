#pragma once
// A small, lenient XML reader for score files: elements, attributes, text, the
// predefined entities and character references, CDATA; comments, processing
// instructions and document type declarations are skipped. Parsing and every
// walk over the tree are iterative, so a deeply nested document cannot
// exhaust the stack. The tree copies no name or text that it can take from
// the parsed text as it stands: an element costs its 64 bytes and little
// more.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora {

struct XmlAttr {
  std::string_view name;
  std::string_view value;  // decoded
  bool operator==(const XmlAttr&) const = default;
};

// One element of a parsed document. Names, texts and values are views: into
// the text that was parsed where they stand there as they read, else into
// the document's own storage. A tree lives as long as its XmlDocument and
// the text it was parsed from.
struct XmlElement {
  std::string_view name;  // as written, prefix included
  // Attributes in document order; a repeated attribute keeps its first place
  // and its last value.
  std::span<const XmlAttr> attrs;
  std::span<const XmlElement> children;
  std::string_view text;  // own text only, decoded and joined, white space kept

  // The attribute's value, or null when the element has none of that name.
  const std::string_view* attr(std::string_view attrName) const;
};

// Where a tree's elements, attributes and decoded texts are kept: blocks
// that are filled one after the other and freed together.
class XmlArena {
 public:
  XmlArena() = default;
  XmlArena(XmlArena&&) noexcept = default;
  XmlArena& operator=(XmlArena&&) noexcept = default;

  template <class T>
  std::span<const T> copy(const T* items, size_t count) {
    if (count == 0) return {};
    T* place = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    for (size_t i = 0; i < count; ++i) new (place + i) T(items[i]);
    return {place, count};
  }
  std::string_view copy(std::string_view text);
  size_t bytes() const { return reserved_; }

 private:
  void* allocate(size_t size, size_t align);
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  size_t reserved_ = 0;
};

// A parsed document: its root element, and the storage of its tree.
class XmlDocument : public XmlElement {
 public:
  XmlDocument() = default;
  XmlDocument(XmlDocument&&) noexcept = default;
  XmlDocument& operator=(XmlDocument&&) noexcept = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

 private:
  friend Result<XmlDocument> parseXml(std::string_view text);
  XmlArena arena_;
};

// Failure{code "xml", message}: "unterminated tag", "malformed XML",
// "unexpected </name>", "unclosed <name>", "empty document",
// "bad character reference"; or code "too-large" for a document of more
// than kMaxXmlElements elements.
using XmlError = Failure;

// Each element costs some sixty bytes in the tree: a document of a few
// bytes per element (an inflated archive of empty tags) would otherwise
// fill memory. Real scores hold a few hundred thousand.
constexpr size_t kMaxXmlElements = 3'000'000;

// The text of an XML file as UTF-8: a file that begins with a UTF-16 byte
// order mark (either byte order) is decoded from UTF-16, anything else as
// UTF-8 (a UTF-8 byte order mark dropped, invalid bytes replaced).
std::string decodeXmlText(ByteView bytes);
// The same text without a copy where the bytes already are it (UTF-8
// without a byte order mark): a view of the bytes, else of `storage`, which
// then holds the decoded text.
std::string_view xmlTextOf(ByteView bytes, std::string& storage);

// The first top-level element of the text. The tree refers to `text`, which
// must outlive it.
Result<XmlDocument> parseXml(std::string_view text);

// Accessors: each accepts an absent element (null).
const XmlElement* child(const XmlElement* e, std::string_view name);
std::vector<const XmlElement*> childrenNamed(const XmlElement* e, std::string_view name);
// Every element below e with that name, in document order, each before its own descendants.
std::vector<const XmlElement*> descendants(const XmlElement* e, std::string_view name);
// The attribute's value, or null (also for an absent element).
const std::string_view* attrOf(const XmlElement* e, std::string_view name);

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
