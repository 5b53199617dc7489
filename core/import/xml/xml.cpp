/*
 * Turns XML bytes into a tree of elements and reads values out of it. xmlTextOf brings the bytes
 * to UTF-8, without a copy when they already are valid UTF-8 with no mark. parseXml then makes one
 * forward pass with a stack of open elements and a list of finished ones, and copies attributes
 * and children into the document's arena as elements open and close. Names and values that need no
 * decoding stay views of the source text, so that text must outlive the tree. The lookup functions
 * accept a null element, so their calls can be chained.
 */
#include "core/import/xml/xml.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace velmora {

namespace {

// Direct comparisons keep these tests independent of the locale and defined for negative char
// values, which bytes beyond ASCII have where char is signed.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isAttrNameChar(char c) { return isWordChar(c) || c == ':' || c == '.' || c == '-'; }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result is a view of the same text, empty when there is nothing but white space.
std::string_view trimXml(std::string_view s) {
  size_t a = 0, e = s.size();
  while (a < e && isSpace(s[a])) ++a;
  while (e > a && isSpace(s[e - 1])) --e;
  return s.substr(a, e - a);
}

// Values below 0x80, 0x800 and 0x10000 take one, two and three bytes, the rest four: U+266F
// becomes E2 99 AF. The caller keeps cp at or below 0x10FFFF.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate cannot be written in UTF-8
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads one reference after the "&" at s[i]. Returns the index after the ";"
// and writes the replacement, or returns i when the text there is not a
// reference this reader replaces. Sets `bad` for a code point past U+10FFFF.
size_t decodeReference(std::string_view s, size_t i, std::string& out, bool& bad) {
  size_t n = s.size();
  size_t j = i + 1;
  if (j < n && s[j] == '#') {
    ++j;
    bool hex = j < n && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    size_t start = j;
    uint64_t cp = 0;
    bool overflow = false;
    while (j < n && (hex ? hexValue(s[j]) >= 0 : isDigit(s[j]))) {
      cp = cp * (hex ? 16 : 10) + static_cast<uint64_t>(hex ? hexValue(s[j]) : s[j] - '0');
      // Holding the value just past the limit keeps further digits from wrapping it around to a
      // small, valid one.
      if (cp > 0x10FFFF) overflow = true, cp = 0x110000;
      ++j;
    }
    // Checked before the overflow, so digits without a closing ";" are plain text however large
    // they are.
    if (j == start || j >= n || s[j] != ';') return i;
    if (overflow) {
      bad = true;
      return i;
    }
    appendUtf8(out, static_cast<uint32_t>(cp));
    return j + 1;
  }
  size_t start = j;
  while (j < n && isWordChar(s[j])) ++j;
  if (j == start || j >= n || s[j] != ';') return i;
  std::string_view name = s.substr(start, j - start);
  char c;
  if (name == "amp") c = '&';
  else if (name == "lt") c = '<';
  else if (name == "gt") c = '>';
  else if (name == "quot") c = '"';
  else if (name == "apos") c = '\'';
  else return i;  // any other entity stays as written
  out.push_back(c);
  return j + 1;
}

XmlError xmlError(std::string message) { return XmlError{"xml", std::move(message)}; }

// Eight bytes at a time: the WebAssembly build has no vector search of its
// own, and most of a score file is plain ASCII markup.
uint64_t load8(const void* p) {
  uint64_t v;
  // memcpy reads from any alignment; the caller makes sure that eight bytes are there.
  std::memcpy(&v, p, 8);
  return v;
}
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The first `c` in s from `from` on, or npos.
size_t findByte(std::string_view s, size_t from, char c) {
  const size_t n = s.size();
  // The multiplication repeats the byte in all eight places, so the XOR below turns each matching
  // byte into zero.
  const uint64_t pattern = kOnes * static_cast<uint8_t>(c);
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    const uint64_t x = load8(s.data() + i) ^ pattern;
    // Borrows can also mark a byte above the real match, but no mark appears without a zero byte.
    // It is therefore enough to stop here and let the byte loop find the first match.
    if ((x - kOnes) & ~x & kHighs) break;  // a zero byte: c is among these eight
  }
  for (; i < n; ++i)
    if (s[i] == c) return i;
  return std::string_view::npos;
}

// Attributes of an opening tag: every name followed by "=" and a quoted value.
// A repeated name keeps its first place and takes the last value; past a few
// attributes the names are looked up in an index, so that a tag of many
// attributes is read in linear time. Values that need no decoding are views
// of the text; the others are decoded into the arena.
void readAttributes(std::string_view body, std::vector<XmlAttr>& attrs, XmlArena& arena, std::string& scratch,
                    bool& bad) {
  constexpr size_t kIndexFrom = 16;
  std::unordered_map<std::string_view, size_t> index;
  auto placeOf = [&](std::string_view name) -> std::optional<size_t> {
    // Both this test and the filling of the index below use kIndexFrom: the index is empty until
    // that many attributes exist and must be complete from then on.
    if (attrs.size() >= kIndexFrom) {
      auto it = index.find(name);
      return it == index.end() ? std::nullopt : std::optional<size_t>(it->second);
    }
    for (size_t k = 0; k < attrs.size(); ++k)
      if (attrs[k].name == name) return k;
    return std::nullopt;
  };
  size_t i = 0, n = body.size();
  while (i < n) {
    // Skips white space, a final "/" and stray characters between attributes.
    if (!isAttrNameChar(body[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && isAttrNameChar(body[j])) ++j;
    size_t k = j;
    while (k < n && isSpace(body[k])) ++k;
    if (k < n && body[k] == '=') {
      ++k;
      while (k < n && isSpace(body[k])) ++k;
      if (k < n && (body[k] == '"' || body[k] == '\'')) {
        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside.
        size_t close = findByte(body, k + 1, body[k]);
        if (close != std::string_view::npos) {
          std::string_view name = body.substr(i, j - i);
          std::string_view raw = body.substr(k + 1, close - k - 1);
          std::string_view value = raw;
          if (raw.find('&') != std::string_view::npos) {
            scratch.clear();
            if (!decodeXmlEntities(raw, scratch)) bad = true;
            // The scratch buffer is overwritten by the next decoded value, so this one needs a
            // copy that lasts.
            value = arena.copy(scratch);
          }
          if (auto place = placeOf(name)) {
            attrs[*place].value = value;
          } else {
            attrs.push_back({name, value});
            // The sixteenth attribute brings in all the names so far; after that each new one is
            // added as it comes.
            if (attrs.size() == kIndexFrom)
              for (size_t a = 0; a < attrs.size(); ++a) index.emplace(attrs[a].name, a);
            else if (attrs.size() > kIndexFrom)
              index.emplace(attrs.back().name, attrs.size() - 1);
          }
          i = close + 1;
          continue;
        }
      }
    }
    // A name without a quoted value is dropped, and the scan resumes right after it: in `bare
    // c="1"` the c is still read.
    i = j;
  }
}

// True when the bytes can serve as text just as they are. A byte order mark gives false, as do
// overlong forms, surrogates, values past U+10FFFF and sequences cut off at the end.
bool isUtf8WithoutMark(ByteView b) {
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return false;
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return false;
  size_t i = 0;
  const size_t n = b.size();
  while (i < n) {
    while (i + 8 <= n && !(load8(b.data() + i) & kHighs)) i += 8;
    if (i >= n) break;
    uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The leading bits of the first byte give the length; a continuation byte in this place gives
    // 0 and is refused.
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // The smallest code point that needs each length. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool allSpace(std::string_view s) {
  for (char c : s)
    if (!isSpace(c)) return false;
  return true;
}

// Near the end of s the comparison sees a shorter piece and fails; i must not be past the end,
// where compare would throw.
bool startsAt(std::string_view s, size_t i, std::string_view prefix) { return s.compare(i, prefix.size(), prefix) == 0; }

}  // namespace

// The pointer leads into this element's attributes, and null means that the name is absent, as
// opposed to an empty value.
const std::string_view* XmlElement::attr(std::string_view attrName) const {
  for (const auto& a : attrs)
    if (a.name == attrName) return &a.value;
  return nullptr;
}

// Hands out memory by moving a pointer through the current block. Single pieces are not given
// back, so what is allocated lives as long as the arena's blocks.
void* XmlArena::allocate(size_t size, size_t align) {
  constexpr size_t kBlock = size_t(256) << 10;
  // The distance to the next multiple of align: an address 5 past a multiple of 8 needs (8 - 5) %
  // 8 = 3 bytes.
  size_t pad = next_ ? (align - reinterpret_cast<uintptr_t>(next_) % align) % align : 0;
  if (!next_ || pad + size > left_) {
    // A large request gets a block of its own; the block being filled stays.
    if (size > kBlock / 4) {
      blocks_.emplace_back(new std::byte[size]);  // filled by the caller: no need to clear it
      reserved_ += size;
      return blocks_.back().get();
    }
    // What is left of the previous block stays unused, at most 64 KiB apart from padding, since
    // larger requests were dealt with above.
    blocks_.emplace_back(new std::byte[kBlock]);
    reserved_ += kBlock;
    next_ = blocks_.back().get();
    left_ = kBlock;
    pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
  }
  std::byte* place = next_ + pad;
  next_ = place + size;
  left_ -= pad + size;
  return place;
}

std::string_view XmlArena::copy(std::string_view text) {
  if (text.empty()) return {};
  char* place = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(place, text.data(), text.size());
  return {place, text.size()};
}

// Appends to `out` without clearing it, so a caller can join several runs. A bad code point is
// left as written and the rest is still decoded; the result tells the caller.
bool decodeXmlEntities(std::string_view raw, std::string& out) {
  bool bad = false;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t amp = raw.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(pos));
      break;
    }
    out.append(raw.substr(pos, amp - pos));
    size_t next = decodeReference(raw, amp, out, bad);
    // An unchanged index means nothing was replaced: the "&" itself is kept and the scan moves
    // past it, so the loop advances.
    if (next == amp) {
      out.push_back('&');
      pos = amp + 1;
    } else {
      pos = next;
    }
  }
  return !bad;
}

std::string decodeXmlText(ByteView b) {
  const bool little = b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE;
  const bool big = b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF;
  if (!little && !big) return decodeUtf8(b);
  auto unit = [&](size_t i) -> uint32_t { return little ? b[i] | uint32_t(b[i + 1]) << 8 : uint32_t(b[i]) << 8 | b[i + 1]; };
  std::string out;
  out.reserve(b.size());
  size_t i = 2;
  for (; i + 1 < b.size(); i += 2) {
    uint32_t u = unit(i);
    // The bound on i + 3 makes sure that both bytes of the second unit exist before they are read.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E.
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Skips the second half of the pair; the loop's own step skips the first.
        i += 2;
        continue;
      }
    }
    appendUtf8(out, u);  // a lone surrogate becomes the replacement character
  }
  if (i < b.size()) appendUtf8(out, 0xFFFD);  // half a code unit at the end
  return out;
}

// The view leads into `bytes` or, after decoding, into `storage`, so the caller must keep both
// unchanged while it is in use. `storage` is written only when decoding is needed.
std::string_view xmlTextOf(ByteView bytes, std::string& storage) {
  if (isUtf8WithoutMark(bytes)) return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  storage = decodeXmlText(bytes);
  return storage;
}

namespace {

// An element being read: its children wait in the parser's list of finished
// elements from `firstChild` on until it closes and they move to the arena
// in one piece.
struct OpenElement {
  XmlElement element;
  size_t firstChild = 0;
  // Its runs of text as written, while they need no joining yet: one run, or
  // runs of white space that repeat the first but for the last (the
  // indentation between children), `runs` of them.
  std::string_view firstText;
  std::string_view lastText;
  uint32_t runs = 0;
  // Kept from the first run so that later runs need not test it again.
  bool firstIsSpace = false;
  bool joined = false;  // its text is being joined in the buffer of its depth
};

// Joined indentation, kept once: the first run, the last and how many.
struct SpaceRuns {
  std::string_view first, last;
  uint32_t runs;
  bool operator==(const SpaceRuns& o) const { return runs == o.runs && first == o.first && last == o.last; }
};
struct SpaceRunsHash {
  size_t operator()(const SpaceRuns& k) const {
    std::hash<std::string_view> h;
    return (h(k.first) * 31 + h(k.last)) * 31 + k.runs;
  }
};

// Keeps the nesting in its own stack rather than in recursive calls, so deep documents do not use
// up the call stack. An element leaves open_ when its closing tag is read and joins finished_,
// from where its parent collects it on closing in turn. Text is held as views for as long as
// possible and copied only when it has to be joined or decoded.
class Parser {
 public:
  // The document node stays at the bottom, so back() is valid throughout and a size of 1 means
  // that no element is open.
  Parser(std::string_view text, XmlArena& arena) : s_(text), arena_(arena) { open_.push_back({}); }

  Result<XmlElement> run();

 private:
  void addText(std::string_view raw, bool decode);
  // The open element's joined text buffer, started from its first run.
  std::string& joinedText(OpenElement& e);
  void openElement(std::string_view body, bool empty);
  // The innermost element is complete: it becomes a finished child of its parent.
  void close();

  std::string_view s_;
  XmlArena& arena_;
  std::vector<OpenElement> open_;     // the document node first, innermost last
  std::vector<XmlElement> finished_;  // children of the open elements, in order
  // A buffer is used again by the next element at its depth and keeps its capacity.
  std::vector<std::string> buffers_;  // joined texts by depth
  std::vector<XmlAttr> attrs_;
  // Shared by attribute decoding and by the joining in close(); each copies its result to the
  // arena before the next use.
  std::string scratch_;
  // Texts of white space only, as each element joins them (the indentation
  // between children): kept once each.
  std::unordered_map<std::string_view, std::string_view> spaces_;
  // The keys are views of the source text, which stays in place during the parse; the values lie
  // in the arena.
  std::unordered_map<SpaceRuns, std::string_view, SpaceRunsHash> spaceRuns_;
  size_t elements_ = 0;
  // Once set it stays set. The steps that decode go on to their end, and run() reports the failure
  // afterwards.
  bool badReference_ = false;
};

std::string& Parser::joinedText(OpenElement& e) {
  // The depth is that of the innermost element, so `e` must be open_.back().
  const size_t depth = open_.size() - 1;
  if (buffers_.size() <= depth) buffers_.resize(depth + 1);
  std::string& buffer = buffers_[depth];
  if (!e.joined) {
    // The buffer may still hold the text of an earlier element at this depth.
    buffer.clear();
    for (uint32_t k = 0; k + 1 < e.runs; ++k) buffer.append(e.firstText);
    if (e.runs > 0) buffer.append(e.lastText);
    e.joined = true;
  }
  return buffer;
}

// Takes one run of text for the innermost element. CDATA comes with `decode` false, so an "&" in
// it is ordinary text.
void Parser::addText(std::string_view raw, bool decode) {
  if (open_.size() == 1 || raw.empty()) return;  // text outside the root is ignored
  OpenElement& e = open_.back();
  const bool plain = !decode || findByte(raw, 0, '&') == std::string_view::npos;
  if (plain && !e.joined) {
    if (e.runs == 0) {
      e.firstText = e.lastText = raw;
      e.firstIsSpace = allSpace(raw);
      e.runs = 1;
      return;
    }
    // A run that differs from the first can only be the last. After "\n  " and "\n    " a third
    // run finds last and first unequal and goes to the buffer, because a count could no longer
    // describe the text.
    if (e.firstIsSpace && (e.runs == 1 || e.lastText == e.firstText) && allSpace(raw)) {
      e.lastText = raw;
      ++e.runs;
      return;
    }
  }
  std::string& buffer = joinedText(e);
  if (plain) buffer.append(raw);
  else if (!decodeXmlEntities(raw, buffer)) badReference_ = true;
}

void Parser::openElement(std::string_view body, bool empty) {
  // The name also ends at "/", so the body "chord/" gives "chord".
  size_t nameEnd = 0;
  while (nameEnd < body.size() && !isSpace(body[nameEnd]) && body[nameEnd] != '/') ++nameEnd;
  OpenElement e;
  e.element.name = body.substr(0, nameEnd);
  // Whatever is finished from here on, until this element closes, belongs to it.
  e.firstChild = finished_.size();
  if (nameEnd < body.size()) {
    attrs_.clear();
    readAttributes(body.substr(nameEnd), attrs_, arena_, scratch_, badReference_);
    e.element.attrs = arena_.copy(attrs_.data(), attrs_.size());
  }
  // A self-closing tag takes the same path as a pair of tags: it is opened and closed at once.
  open_.push_back(std::move(e));
  if (empty) close();
}

void Parser::close() {
  OpenElement& e = open_.back();
  XmlElement done = e.element;
  // The children are the tail of the finished list. They are copied out and cut off before this
  // element is appended, so that it takes their place in its parent's range.
  done.children = arena_.copy(finished_.data() + e.firstChild, finished_.size() - e.firstChild);
  finished_.resize(e.firstChild);
  if (e.joined) {
    // The index is the depth joinedText used, so this has to come before the element is popped.
    const std::string& text = buffers_[open_.size() - 1];
    if (allSpace(text)) {
      auto it = spaces_.find(text);
      if (it == spaces_.end()) {
        std::string_view kept = arena_.copy(text);
        // The key must be the arena copy: the buffer behind `text` is overwritten by later
        // elements.
        it = spaces_.emplace(kept, kept).first;
      }
      done.text = it->second;
    } else {
      done.text = arena_.copy(text);
    }
  } else if (e.runs <= 1) {
    // A single run stays a view of the source; without one the text is empty.
    done.text = e.firstText;
  } else {
    // Elements with the same indentation share one joined string. Three runs "\n " with the last
    // "\n" are stored once as "\n \n \n".
    const SpaceRuns key{e.firstText, e.lastText, e.runs};
    auto it = spaceRuns_.find(key);
    if (it == spaceRuns_.end()) {
      scratch_.clear();
      for (uint32_t k = 0; k + 1 < e.runs; ++k) scratch_.append(e.firstText);
      scratch_.append(e.lastText);
      it = spaceRuns_.emplace(key, arena_.copy(scratch_)).first;
    }
    done.text = it->second;
  }
  // The reference `e` ends with this call; from here on only `done` is used.
  open_.pop_back();
  finished_.push_back(done);
}

// Each turn handles the text up to the next "<" and then the markup that starts there, and sets
// pos past both. Errors end the parse at once.
Result<XmlElement> Parser::run() {
  const std::string_view s = s_;
  const size_t n = s.size();
  size_t pos = 0;
  while (pos < n) {
    size_t lt = findByte(s, pos, '<');
    if (lt == std::string_view::npos) {
      addText(s.substr(pos), true);
      break;
    }
    addText(s.substr(pos, lt - pos), true);
    if (badReference_) return xmlError("bad character reference");
    // A "<" as the last character gets '\0', which matches no special markup and ends as an
    // unterminated tag.
    const char next = lt + 1 < n ? s[lt + 1] : '\0';
    // Comments and CDATA begin with "<!" too, so they have to be told apart before the general
    // case for declarations.
    if (next == '!' && startsAt(s, lt, "<!--")) {
      size_t end = s.find("-->", lt + 4);
      if (end == std::string_view::npos) return xmlError("malformed XML");
      pos = end + 3;
    } else if (next == '!' && startsAt(s, lt, "<![CDATA[")) {
      size_t end = s.find("]]>", lt + 9);
      if (end == std::string_view::npos) return xmlError("malformed XML");
      addText(s.substr(lt + 9, end - lt - 9), false);
      pos = end + 3;
    } else if (next == '?') {
      size_t end = s.find("?>", lt + 2);
      if (end == std::string_view::npos) return xmlError("malformed XML");
      pos = end + 2;
    } else if (next == '!') {
      // A ">" inside the brackets of an internal subset does not end the declaration, so the
      // nesting of brackets is counted.
      int depth = 0;
      size_t i = lt + 2;
      for (; i < n; ++i) {
        char c = s[i];
        if (c == '[') ++depth;
        else if (c == ']') --depth;
        else if (c == '>' && depth <= 0) break;
      }
      if (i >= n) return xmlError("malformed XML");
      pos = i + 1;
    } else if (next == '/') {
      size_t gt = findByte(s, lt + 2, '>');
      if (gt == std::string_view::npos) return xmlError("malformed XML");
      std::string_view name = trimXml(s.substr(lt + 2, gt - lt - 2));
      // The size is tested first: with no element open, a closing tag is an error whatever its
      // name.
      if (open_.size() == 1 || open_.back().element.name != name)
        return xmlError("unexpected </" + std::string(name) + ">");
      close();
      pos = gt + 1;
    } else {
      size_t gt = findByte(s, lt + 1, '>');
      if (gt == std::string_view::npos) return xmlError("unterminated tag");
      std::string_view body = s.substr(lt + 1, gt - lt - 1);
      bool empty = !body.empty() && body.back() == '/';
      // Counted before the element is built, so a file over the limit stops here without storing
      // the one too many.
      if (++elements_ > kMaxXmlElements)
        return XmlError{"too-large", "the file holds more than " + std::to_string(kMaxXmlElements) + " elements"};
      openElement(body, empty);
      if (badReference_) return xmlError("bad character reference");
      pos = gt + 1;
    }
  }
  // Text after the last "<" leaves the loop without a check, so a bad reference in it is reported
  // here, ahead of an unclosed element.
  if (badReference_) return xmlError("bad character reference");
  if (open_.size() > 1) return xmlError("unclosed <" + std::string(open_.back().element.name) + ">");
  if (finished_.empty()) return xmlError("empty document");
  // Later top-level elements have been parsed, and must be well formed, but only the first is
  // returned.
  return finished_.front();
}

}  // namespace

// The parser writes into the arena of the document that is returned, so decoded values and child
// lists live with it. The other views need `text` to stay alive.
Result<XmlDocument> parseXml(std::string_view text) {
  XmlDocument document;
  Parser parser(text, document.arena_);
  auto root = parser.run();
  if (!root) return root.failure();
  // Assigns only the element part, leaving the arena that holds its data in place.
  static_cast<XmlElement&>(document) = *root;
  return document;
}

// Looks at direct children only and returns the first match; null goes in and out, so calls can be
// nested.
const XmlElement* child(const XmlElement* e, std::string_view name) {
  if (!e) return nullptr;
  for (const auto& c : e->children)
    if (c.name == name) return &c;
  return nullptr;
}

std::vector<const XmlElement*> childrenNamed(const XmlElement* e, std::string_view name) {
  std::vector<const XmlElement*> out;
  if (!e) return out;
  for (const auto& c : e->children)
    if (c.name == name) out.push_back(&c);
  return out;
}

// Collects the matches below `e`, without `e` itself, in document order. An explicit stack
// replaces recursion, so depth is limited by memory alone.
std::vector<const XmlElement*> descendants(const XmlElement* e, std::string_view name) {
  std::vector<const XmlElement*> out;
  if (!e) return out;
  std::vector<const XmlElement*> stack;
  for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const XmlElement* x = stack.back();
    stack.pop_back();
    if (x->name == name) out.push_back(x);
    // Pushed in reverse so that the first child is popped next, before its siblings.
    for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

const std::string_view* attrOf(const XmlElement* e, std::string_view name) { return e ? e->attr(name) : nullptr; }

namespace {
// Takes the first match at each step and does not go back to try a later sibling. An empty path
// gives `e` itself.
const XmlElement* follow(const XmlElement* e, std::initializer_list<std::string_view> path) {
  for (std::string_view step : path) {
    e = child(e, step);
    if (!e) return nullptr;
  }
  return e;
}
}  // namespace

// Returns nullopt when the path leads nowhere and an empty string when the element is there
// without text.
std::optional<std::string> textAtPath(const XmlElement* e, std::initializer_list<std::string_view> path) {
  const XmlElement* x = follow(e, path);
  if (!x) return std::nullopt;
  return std::string(trimXml(x->text));
}

// A missing element and an empty one both give nullopt; other text that is not a number gives NaN,
// so callers must be ready for it.
std::optional<double> numberAtPath(const XmlElement* e, std::initializer_list<std::string_view> path) {
  const XmlElement* x = follow(e, path);
  if (!x) return std::nullopt;
  std::string_view t = trimXml(x->text);
  if (t.empty()) return std::nullopt;
  return parseXmlNumber(t);
}

// Collects the digits as an integer and the position of the point as a power of ten, then combines
// them. For "2.5E-1" the mantissa is 25 and the scale -2, which gives 25 / 100 = 0.25.
double parseXmlNumber(std::string_view text) {
  const double nan = std::nan("");
  std::string_view t = trimXml(text);
  size_t i = 0, n = t.size();
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint64_t mantissa = 0;
  int digits = 0, scale = 0;
  bool any = false, exact = true;
  auto takeDigit = [&](char c, bool fraction) {
    any = true;
    // Leading zeros do not use up the digits that can be kept, but after the point they still
    // count for the scale: ".05" is 5 with scale -2.
    if (mantissa == 0 && c == '0') {
      if (fraction) --scale;
      return;
    }
    // Nineteen digits fit in 64 bits whatever they are. Further ones are dropped, and those before
    // the point raise the scale instead: 23 digits leave a scale of 4.
    if (digits < 19) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      if (fraction) --scale;
    } else {
      exact = false;
      if (!fraction) ++scale;
    }
  };
  while (i < n && isDigit(t[i])) takeDigit(t[i++], false);
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && isDigit(t[i])) takeDigit(t[i++], true);
  }
  if (!any) return nan;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
    if (i >= n || !isDigit(t[i])) return nan;
    int exponent = 0;
    while (i < n && isDigit(t[i])) {
      // Stops growing once it has six digits, which keeps the int from overflowing while the
      // remaining digits are still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
      ++i;
    }
    scale += expNegative ? -exponent : exponent;
  }
  // Anything left over makes the whole text invalid: "0x10" stops at the x, "3 4" at the space.
  if (i != n) return nan;
  double value;
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Handled apart because a zero with a huge exponent would otherwise multiply zero by infinity
  // and give NaN.
  if (mantissa == 0) {
    value = 0;
  } else if (exact && mantissa < (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
    // Both operands are exact, so one multiplication or division rounds correctly.
    double m = static_cast<double>(mantissa);
    value = scale >= 0 ? m * kPow10[scale] : m / kPow10[-scale];
  } else {
    // Long or extreme numbers: close enough in extended precision.
    value = static_cast<double>(static_cast<long double>(mantissa) * std::pow(10.0L, static_cast<long double>(scale)));
  }
  // Negating at the end also keeps the sign of "-0".
  return negative ? -value : value;
}

}  // namespace velmora
