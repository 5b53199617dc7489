// Reading the tables of an OpenType font that a PDF needs, and subsets:
// TrueType outlines keep the glyf data of the glyphs drawn (and of the
// glyphs they are built from); a CFF program keeps the charstrings of the
// glyphs drawn and the subroutines they call, the others become empty.
#include "core/score_pdf/open_type.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velmora {

namespace {

// A read past the end of a table or the file: the font is damaged.
struct BadFont : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every read of font data goes through these checks, so a damaged offset ends in BadFont and not
// in a read past the buffer. The multi-byte reads are big-endian and built on u8, so each byte is
// checked by itself.
struct Reader {
  ByteView d;
  uint8_t u8(size_t o) const {
    if (o >= d.size()) throw BadFont("a table runs past the end of the font");
    return d[o];
  }
  uint16_t u16(size_t o) const { return static_cast<uint16_t>(u8(o) << 8 | u8(o + 1)); }
  int16_t i16(size_t o) const { return static_cast<int16_t>(u16(o)); }
  uint32_t u32(size_t o) const { return static_cast<uint32_t>(u16(o)) << 16 | u16(o + 2); }
  ByteView span(size_t o, size_t n) const {
    // The size is compared with what is left after o, because o + n could wrap around for huge
    // values and pass the test.
    if (o > d.size() || n > d.size() - o) throw BadFont("a table runs past the end of the font");
    return d.subspan(o, n);
  }
};

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
void append(Bytes& b, ByteView v) { b.insert(b.end(), v.begin(), v.end()); }

// ------------------------------------------------------------------ CFF

// An INDEX: a count, offsets and the data of each entry.
struct CffIndex {
  // Views into the bytes that were read, not copies, so those bytes must outlive the index.
  std::vector<ByteView> items;
  size_t end = 0;  // the offset just after it
};

CffIndex readIndex(const Reader& r, size_t at) {
  CffIndex index;
  uint16_t count = r.u16(at);
  // An empty INDEX is only its two-byte count, with no offset size and no offsets.
  if (count == 0) {
    index.end = at + 2;
    return index;
  }
  uint8_t offSize = r.u8(at + 2);
  if (offSize < 1 || offSize > 4) throw BadFont("a CFF index has a bad offset size");
  auto offset = [&](size_t i) {
    uint32_t v = 0;
    for (size_t k = 0; k < offSize; ++k) v = v << 8 | r.u8(at + 3 + i * offSize + k);
    return v;
  };
  // Offsets count from the byte before the data, so the first entry has offset 1. With two entries
  // and one-byte offsets at position 0, the offsets fill bytes 3 to 5, data becomes 5 and the
  // first entry starts at 5 + 1 = 6.
  size_t data = at + 3 + (count + 1) * static_cast<size_t>(offSize) - 1;
  for (size_t i = 0; i < count; ++i) {
    uint32_t a = offset(i), b = offset(i + 1);
    // Without this test b - a would wrap around to a huge unsigned size.
    if (b < a) throw BadFont("a CFF index goes backwards");
    index.items.push_back(r.span(data + a, b - a));
  }
  index.end = data + offset(count);
  return index;
}

// Offsets are written four bytes wide whatever the data, so the size of an INDEX follows from its
// item count and item sizes alone. One item of 5 bytes takes 2 + 1 + 8 + 5 = 16 bytes, with the
// offsets 1 and 6. subsetCff relies on this when it works out positions before the contents are
// final.
void writeIndex(Bytes& out, const std::vector<ByteView>& items) {
  put16(out, static_cast<uint32_t>(items.size()));
  if (items.empty()) return;
  out.push_back(4);
  uint32_t offset = 1;
  put32(out, offset);
  for (ByteView item : items) put32(out, offset += static_cast<uint32_t>(item.size()));
  for (ByteView item : items) append(out, item);
}

// One DICT entry: its operator (escaped ones as 1200 + the second byte),
// its operands' bytes as written, and the operands read as integers.
struct DictEntry {
  int op;
  // The operands without the operator, so that an entry can be written out again byte for byte
  // with putOperator after it. Reals survive this way although numbers does not hold their value.
  ByteView raw;
  std::vector<int64_t> numbers;
};

// Operands come before their operator in a DICT, so numbers are collected until a byte of at most
// 21 closes the entry. Operands left at the end without an operator are dropped.
std::vector<DictEntry> readDict(ByteView d) {
  std::vector<DictEntry> entries;
  size_t i = 0, start = 0;
  std::vector<int64_t> numbers;
  Reader r{d};
  while (i < d.size()) {
    uint8_t b = d[i];
    if (b <= 21) {
      int op = b;
      size_t next = i + 1;
      if (b == 12) {
        // The operator 12 30 becomes 1230, which cannot clash with a one-byte operator, since
        // those end at 21.
        op = 1200 + r.u8(i + 1);
        next = i + 2;
      }
      entries.push_back({op, d.subspan(start, i - start), numbers});
      numbers.clear();
      i = start = next;
    } else if (b == 28) {
      numbers.push_back(r.i16(i + 1));
      i += 3;
    } else if (b == 29) {
      numbers.push_back(static_cast<int32_t>(r.u32(i + 1)));
      i += 5;
    } else if (b == 30) {  // a real: nibbles up to an 0xf
      ++i;
      while (i < d.size() && (d[i] & 0x0F) != 0x0F && (d[i] >> 4) != 0x0F) ++i;
      ++i;
      // A zero stands in for the real, so that the operands after it keep their positions in
      // numbers.
      numbers.push_back(0);
    } else if (b >= 32 && b <= 246) {
      numbers.push_back(b - 139);
      ++i;
    } else if (b >= 247 && b <= 250) {
      // Two-byte integers: 247 followed by 0 gives 108, and 250 followed by 255 gives 3 * 256 +
      // 255 + 108 = 1131. The branch for 251 to 254 mirrors this for -108 to -1131.
      numbers.push_back((b - 247) * 256 + r.u8(i + 1) + 108);
      i += 2;
    } else if (b >= 251 && b <= 254) {
      numbers.push_back(-(b - 251) * 256 - r.u8(i + 1) - 108);
      i += 2;
    } else {
      throw BadFont("a CFF dictionary holds a reserved byte");
    }
  }
  return entries;
}

// The reverse of the numbering in readDict: 1230 goes out as the bytes 12 and 30.
void putOperator(Bytes& out, int op) {
  if (op >= 1200) {
    out.push_back(12);
    out.push_back(static_cast<uint8_t>(op - 1200));
  } else {
    out.push_back(static_cast<uint8_t>(op));
  }
}

// An integer as five bytes, so that a dictionary's size does not depend on the offsets in it.
void putInt29(Bytes& out, int64_t v) {
  out.push_back(29);
  put32(out, static_cast<uint32_t>(static_cast<int32_t>(v)));
}

// Charstrings store a subroutine's number less this bias, which depends on how many subroutines
// there are. With 100 of them the bias is 107, so the operand -107 calls subroutine 0. A subset
// must therefore keep the count as it was, or every call would land elsewhere.
int subrBias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Follows the charstrings of the kept glyphs through their subroutine calls
// (Type 2 charstrings share one operand stack with the subroutines they call).
class SubrUse {
 public:
  // The two lists are held by reference and must outlive this object. The used flags start out
  // false and add up over all calls of glyph.
  SubrUse(const std::vector<ByteView>& global, const std::vector<ByteView>& local)
      : global_(global), local_(local), usedGlobal(global.size()), usedLocal(local.size()) {}

  void glyph(ByteView charstring) {
    // Stack, stem count and end mark belong to one glyph; a stem count left from the glyph before
    // would make the mask bytes come out at the wrong length.
    stack_.clear();
    stems_ = 0;
    ended_ = false;
    run(charstring, 0);
  }

 private:
  const std::vector<ByteView>& global_;
  const std::vector<ByteView>& local_;

 public:
  std::vector<bool> usedGlobal, usedLocal;

 private:
  std::vector<double> stack_;
  size_t stems_ = 0;
  bool ended_ = false;

  // Takes the subroutine number off the shared stack, marks the subroutine as used and runs it at
  // once. The operands below the number stay on the stack, since the subroutine may consume them
  // or add to them.
  void call(const std::vector<ByteView>& subrs, std::vector<bool>& used, int depth) {
    if (stack_.empty()) throw BadFont("a charstring calls a subroutine without its number");
    int64_t index = static_cast<int64_t>(stack_.back()) + subrBias(subrs.size());
    stack_.pop_back();
    if (index < 0 || static_cast<size_t>(index) >= subrs.size()) throw BadFont("a charstring calls a missing subroutine");
    used[static_cast<size_t>(index)] = true;
    run(subrs[static_cast<size_t>(index)], depth + 1);
  }

  // Reads the charstring only as far as needed to find calls: numbers are pushed, since one of
  // them may be a subroutine number, and drawing operators just clear the stack. The glyph itself
  // runs at depth 0, so ten nested calls pass and the eleventh throws, which also stops a
  // subroutine that calls itself.
  void run(ByteView cs, int depth) {
    if (depth > 10) throw BadFont("charstring subroutines nest too deeply");
    Reader r{cs};
    size_t i = 0;
    while (i < cs.size() && !ended_) {
      uint8_t b = cs[i];
      if (b == 28) {
        stack_.push_back(r.i16(i + 1));
        i += 3;
      } else if (b >= 32 && b <= 246) {
        stack_.push_back(b - 139);
        ++i;
      } else if (b >= 247 && b <= 250) {
        stack_.push_back((b - 247) * 256 + r.u8(i + 1) + 108);
        i += 2;
      } else if (b >= 251 && b <= 254) {
        stack_.push_back(-(b - 251) * 256 - r.u8(i + 1) - 108);
        i += 2;
      } else if (b == 255) {
        // A 16.16 fixed-point number: the bytes 00 01 80 00 give 1.5.
        stack_.push_back(static_cast<int32_t>(r.u32(i + 1)) / 65536.0);
        i += 5;
      } else {
        ++i;
        switch (b) {
          case 1: case 3: case 18: case 23:  // stem hints
            // Each stem takes two operands. The first hint operator may carry the glyph's width as
            // an extra operand, which the integer division drops: five operands are two stems.
            stems_ += stack_.size() / 2;
            stack_.clear();
            break;
          case 19: case 20:  // hintmask, cntrmask: an implicit vstem, then the mask bytes
            stems_ += stack_.size() / 2;
            stack_.clear();
            // The mask has one bit for each stem, rounded up to whole bytes: nine stems take (9 +
            // 7) / 8 = 2 bytes. With a wrong count the mask bytes would be read as operators and
            // the rest of the charstring misunderstood.
            i += (stems_ + 7) / 8;
            break;
          case 10: call(local_, usedLocal, depth); break;
          case 29: call(global_, usedGlobal, depth); break;
          // Leaves only this subroutine; the caller goes on after its call with the stack as it
          // now is.
          case 11: return;
          // The end mark stops the callers' loops as well, since a glyph may end inside a
          // subroutine.
          case 14: ended_ = true; return;
          // Operators after 12 have a second byte, which is stepped over so that it is not taken
          // for an operator or a number.
          case 12: ++i; stack_.clear(); break;
          default: stack_.clear(); break;
        }
      }
    }
  }
};

// The smallest valid charstring, an endchar, for glyphs left out, and a lone return for
// subroutines left out. Both have static storage, so views of them can be kept in the lists of
// entries.
const uint8_t kEndChar[] = {14};
const uint8_t kReturn[] = {11};

// The charset's bytes (format 0, 1 or 2) for `glyphs` glyphs.
ByteView charsetBytes(const Reader& r, size_t at, size_t glyphs) {
  uint8_t format = r.u8(at);
  // Glyph 0 is never listed in a charset, hence one two-byte entry fewer than there are glyphs.
  if (format == 0) return r.span(at, 1 + 2 * (glyphs - 1));
  if (format != 1 && format != 2) throw BadFont("a CFF charset of an unknown format");
  // Each range is a two-byte first id and the number of ids that follow it, in one byte (format 1)
  // or two (format 2). A range with 4 left covers 5 glyphs. Counting starts at 1 for the unlisted
  // glyph 0.
  size_t i = at + 1, covered = 1;
  while (covered < glyphs) {
    size_t left = format == 1 ? r.u8(i + 2) : r.u16(i + 2);
    covered += left + 1;
    i += format == 1 ? 3 : 4;
  }
  return r.span(at, i - at);
}

}  // namespace

// Reads everything the accessors need up front, while the outlines stay in the font's bytes until
// subset is called. Reads past the end throw BadFont inside the try block and come out as a
// Failure, so damaged data does not reach the caller as that exception.
Result<OpenTypeFont> OpenTypeFont::read(ByteView bytes) {
  OpenTypeFont f;
  // Only a view is kept, and subset reads from it again: the font's bytes must stay alive as long
  // as this object is used for subsets.
  f.data_ = bytes;
  Reader r{bytes};
  try {
    uint32_t version = r.u32(0);
    if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */)
      return Failure{"bad-font", "not an OpenType or TrueType font"};
    uint16_t count = r.u16(4);
    for (size_t i = 0; i < count; ++i) {
      // The table records follow the 12-byte header, 16 bytes each: tag, checksum, offset and
      // length.
      size_t at = 12 + 16 * i;
      std::string tag(reinterpret_cast<const char*>(r.span(at, 4).data()), 4);
      Span s{r.u32(at + 8), r.u32(at + 12)};
      // Called only for its check that the table lies within the file. The subsets later copy
      // whole tables by iterator and depend on it.
      r.span(s.offset, s.size);
      f.tables_.emplace_back(tag, s);
    }
    Span head = f.table("head"), hhea = f.table("hhea"), maxp = f.table("maxp"), hmtx = f.table("hmtx");
    if (!head.size || !hhea.size || !maxp.size || !hmtx.size) return Failure{"bad-font", "the font lacks a table every font has"};
    f.unitsPerEm_ = r.u16(head.offset + 18);
    if (f.unitsPerEm_ == 0) return Failure{"bad-font", "the font has no units per em"};
    for (int k = 0; k < 4; ++k) f.box_[static_cast<size_t>(k)] = r.i16(head.offset + 36 + 2 * static_cast<size_t>(k));
    f.longLoca_ = r.i16(head.offset + 50) == 1;
    f.glyphs_ = r.u16(maxp.offset + 4);
    f.ascent_ = r.i16(hhea.offset + 4);
    f.descent_ = r.i16(hhea.offset + 6);
    // The ascent stands in for the capital height unless the OS/2 table is of version 2 or later
    // and long enough to hold that field at byte 88.
    f.capHeight_ = f.ascent_;
    if (Span os2 = f.table("OS/2"); os2.size >= 90 && r.u16(os2.offset) >= 2) f.capHeight_ = r.i16(os2.offset + 88);
    uint16_t metrics = r.u16(hhea.offset + 34);
    // At least one metric is needed for metrics - 1 below. As the count may not exceed the glyph
    // count, this also refuses a font without glyphs, so glyph 0 exists from here on.
    if (metrics == 0 || metrics > f.glyphs_) return Failure{"bad-font", "the font's horizontal metrics do not fit its glyphs"};
    f.advances_.resize(f.glyphs_);
    // Glyphs past the last full metric share its advance. With 3 metrics glyph 7 reads entry 2, at
    // byte 8 of hmtx.
    for (size_t g = 0; g < f.glyphs_; ++g) f.advances_[g] = r.u16(hmtx.offset + 4 * std::min<size_t>(g, metrics - 1u));
    f.cff_ = f.table("CFF ");
    if (!f.cff_.size && !f.table("glyf").size) return Failure{"bad-font", "the font has neither TrueType nor CFF outlines"};

    if (Span name = f.table("name"); name.size) {
      uint16_t n = r.u16(name.offset + 2), strings = r.u16(name.offset + 4);
      for (size_t i = 0; i < n && f.psName_.empty(); ++i) {
        size_t at = name.offset + 6 + 12 * i;
        // Name id 6 is the PostScript name. The loop ends at the first such record that yields any
        // text.
        if (r.u16(at + 6) != 6) continue;
        uint16_t platform = r.u16(at), length = r.u16(at + 8), offset = r.u16(at + 10);
        ByteView text = r.span(name.offset + strings + offset, length);
        if (platform == 3 || platform == 0) {
          // These platforms store UTF-16 in big-endian order, so the odd bytes are the low halves,
          // which are the characters themselves for an ASCII name.
          for (size_t k = 1; k < text.size(); k += 2) f.psName_.push_back(static_cast<char>(text[k]));
        } else {
          f.psName_.assign(text.begin(), text.end());
        }
      }
    }
    // PDF names take no spaces or delimiters.
    f.psName_.erase(std::remove_if(f.psName_.begin(), f.psName_.end(),
                                   [](char c) { return c <= ' ' || c > '~' || std::strchr("()<>[]{}/%#", c); }),
                    f.psName_.end());
    // Nothing may be left after the filter, or there was no name record at all; the name is never
    // empty.
    if (f.psName_.empty()) f.psName_ = "Font";

    Span cmap = f.table("cmap");
    if (!cmap.size) return Failure{"bad-font", "the font has no character map"};
    // Picks one subtable: format 12, which reaches beyond U+FFFF, wins over format 4, and among
    // equals the first one listed stays. Rank 0 means a subtable that is not read here.
    size_t best = 0;
    int bestRank = 0;
    for (size_t i = 0, n = r.u16(cmap.offset + 2); i < n; ++i) {
      size_t at = cmap.offset + 4 + 8 * i;
      uint16_t platform = r.u16(at), encoding = r.u16(at + 2);
      size_t sub = cmap.offset + r.u32(at + 4);
      uint16_t format = r.u16(sub);
      int rank = format == 12 && (platform == 3 || platform == 0) ? 3
                 : format == 4 && (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 0))) ? 2
                                                                                                        : 0;
      if (rank > bestRank) bestRank = rank, best = sub;
    }
    if (!bestRank) return Failure{"bad-font", "the font has no Unicode character map"};
    if (r.u16(best) == 12) {
      for (size_t i = 0, n = r.u32(best + 12); i < n; ++i) {
        size_t at = best + 16 + 12 * i;
        // A group maps a run of characters to a run of glyphs: with first 0x41, last 0x43 and
        // glyph 10, the character 0x43 gets glyph 12.
        uint32_t first = r.u32(at), last = r.u32(at + 4), glyph = r.u32(at + 8);
        if (last < first || last - first > 0x10FFFF) throw BadFont("a character map group runs backwards");
        for (uint32_t c = first; c <= last; ++c)
          if (glyph + (c - first) < f.glyphs_) f.chars_.emplace_back(c, static_cast<uint16_t>(glyph + (c - first)));
      }
    } else {
      size_t segments = r.u16(best + 6) / 2;
      // Format 4 keeps four parallel arrays of two-byte values, one entry for each segment. The
      // extra 2 before starts skips a padding field that follows the end codes.
      size_t ends = best + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
      for (size_t s = 0; s < segments; ++s) {
        uint16_t end = r.u16(ends + 2 * s), start = r.u16(starts + 2 * s), rangeOffset = r.u16(ranges + 2 * s);
        int16_t delta = r.i16(deltas + 2 * s);
        // The format closes with a segment for 0xFFFF, which is no character. The counter is 32
        // bits wide, so that it can pass an end of 0xFFFF.
        for (uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
          uint16_t g = 0;
          if (rangeOffset == 0) {
            // The sum is taken modulo 65536: character 0x41 (65) with a delta of -29 gives glyph
            // 36.
            g = static_cast<uint16_t>(c + static_cast<uint16_t>(delta));
          } else {
            // The range offset counts in bytes from the place where it is stored itself, so the
            // address starts at this segment's entry in the ranges array.
            uint16_t v = r.u16(ranges + 2 * s + rangeOffset + 2 * (c - start));
            // A stored 0 means the glyph is missing; adding the delta to it would turn it into
            // some other glyph.
            g = v ? static_cast<uint16_t>(v + static_cast<uint16_t>(delta)) : 0;
          }
          if (g && g < f.glyphs_) f.chars_.emplace_back(c, g);
        }
      }
    }
    // glyphOf searches this list by halves, so it must be in order. Groups and segments of a
    // damaged font need not be.
    std::sort(f.chars_.begin(), f.chars_.end());
  } catch (const BadFont& e) {
    return Failure{"bad-font", e.what()};
  }
  return f;
}

// A missing table gives a span of size 0, which callers test for. The tag must have all four
// characters, including the blank in "CFF " and "cvt ".
OpenTypeFont::Span OpenTypeFont::table(const char* tag) const {
  for (const auto& [t, s] : tables_)
    if (t == tag) return s;
  return {};
}

uint16_t OpenTypeFont::glyphOf(char32_t c) const {
  // Glyph 0 is the smallest partner a character can have, so the search lands on the first entry
  // for c, or on the next character when c is not there.
  auto it = std::lower_bound(chars_.begin(), chars_.end(), std::make_pair(c, uint16_t{0}));
  return it != chars_.end() && it->first == c ? it->second : 0;
}

// A glyph number outside the font has no width and is not an error.
int OpenTypeFont::advance(uint16_t glyph) const { return glyph < advances_.size() ? advances_[glyph] : 0; }

Result<Bytes> OpenTypeFont::subset(const std::set<uint16_t>& keep) const {
  try {
    return postScriptOutlines() ? subsetCff(keep) : subsetTrueType(keep);
  } catch (const BadFont& e) {
    return Failure{"bad-font", e.what()};
  }
}

// ------------------------------------------------------------ TrueType

Result<Bytes> OpenTypeFont::subsetTrueType(const std::set<uint16_t>& keep) const {
  Reader r{data_};
  Span loca = table("loca"), glyf = table("glyf");
  auto glyphSpan = [&](size_t g) {
    // The short form of loca stores half of each offset: 50 stands for byte 100. A glyph ends
    // where the next one starts, so loca has one entry more than there are glyphs.
    size_t a = longLoca_ ? r.u32(loca.offset + 4 * g) : 2u * r.u16(loca.offset + 2 * g);
    size_t b = longLoca_ ? r.u32(loca.offset + 4 * g + 4) : 2u * r.u16(loca.offset + 2 * g + 2);
    if (b < a || b > glyf.size) throw BadFont("a glyph lies outside the glyf table");
    return r.span(glyf.offset + a, b - a);
  };

  // The glyphs kept, with the parts of composite glyphs.
  std::vector<bool> kept(glyphs_);
  // Glyph 0 is always kept. The list works as a stack: parts of composite glyphs are pushed as
  // they are found, and the kept test skips what was already seen, which also ends a cycle of
  // composites that name one another.
  std::vector<uint16_t> todo{0};
  for (uint16_t g : keep)
    if (g < glyphs_) todo.push_back(g);
  while (!todo.empty()) {
    uint16_t g = todo.back();
    todo.pop_back();
    if (kept[g]) continue;
    kept[g] = true;
    ByteView data = glyphSpan(g);
    // A negative contour count marks a composite glyph. Data shorter than the 10-byte glyph
    // header, such as that of an empty glyph, has no parts to follow.
    if (data.size() < 10 || Reader{data}.i16(0) >= 0) continue;
    Reader c{data};
    size_t at = 10;
    for (;;) {
      uint16_t flags = c.u16(at), part = c.u16(at + 2);
      if (part < glyphs_) todo.push_back(part);
      // The flags tell how long the component record is: word arguments take 4 bytes and byte
      // arguments 2, then one scale takes 2, separate x and y scales 4, and a full matrix 8. Flags
      // 0x0029 give 4 + 4 + 2 = 10 bytes. Flag 0x0020 says another component follows.
      at += 4 + (flags & 0x0001 ? 4 : 2) + (flags & 0x0008 ? 2 : flags & 0x0040 ? 4 : flags & 0x0080 ? 8 : 0);
      if (!(flags & 0x0020)) break;
    }
  }

  Bytes newGlyf, newLoca;
  for (size_t g = 0; g < glyphs_; ++g) {
    // The offset is written for every glyph, kept or not. A glyph left out gets the same offset as
    // the one after it, which means an empty outline, so the glyph numbers do not move.
    put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
    if (!kept[g]) continue;
    append(newGlyf, glyphSpan(g));
    while (newGlyf.size() % 4) newGlyf.push_back(0);
  }
  // The closing entry gives the last glyph its end.
  put32(newLoca, static_cast<uint32_t>(newGlyf.size()));

  Span headSpan = table("head"), hmtxSpan = table("hmtx"), hheaSpan = table("hhea");
  Bytes head(data_.begin() + static_cast<std::ptrdiff_t>(headSpan.offset),
             data_.begin() + static_cast<std::ptrdiff_t>(headSpan.offset + headSpan.size));
  if (head.size() < 54) throw BadFont("the head table is too short");
  // This field was computed over the whole source file and does not hold for the new one.
  std::fill(head.begin() + 8, head.begin() + 12, 0);  // checkSumAdjustment
  // The new loca is written with put32, so the head table must announce the long form even if the
  // font used the short one.
  head[50] = 0, head[51] = 1;                          // long offsets in loca
  // Metrics of glyphs left out are zero: they compress to nothing.
  Bytes hmtx(data_.begin() + static_cast<std::ptrdiff_t>(hmtxSpan.offset),
             data_.begin() + static_cast<std::ptrdiff_t>(hmtxSpan.offset + hmtxSpan.size));
  size_t metrics = r.u16(hheaSpan.offset + 34);
  for (size_t g = 0; g < glyphs_; ++g) {
    if (kept[g]) continue;
    // Full metrics of 4 bytes come first, then only side bearings of 2 bytes. With 3 metrics glyph
    // 5 lies at 4 * 3 + 2 * 2 = 16.
    size_t at = g < metrics ? 4 * g : 4 * metrics + 2 * (g - metrics);
    size_t n = g < metrics ? 4 : 2;
    if (at + n <= hmtx.size()) std::fill(hmtx.begin() + static_cast<std::ptrdiff_t>(at), hmtx.begin() + static_cast<std::ptrdiff_t>(at + n), 0);
  }

  std::vector<std::pair<std::string, Bytes>> out;
  auto copy = [&](const char* tag) {
    Span s = table(tag);
    if (s.size) out.emplace_back(tag, Bytes(data_.begin() + static_cast<std::ptrdiff_t>(s.offset),
                                            data_.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size)));
  };
  // The control values and the two programs fpgm and prep are carried over because the
  // instructions inside the kept glyphs may use them. A table the font lacks is simply not
  // written.
  copy("cvt ");
  copy("fpgm");
  out.emplace_back("glyf", std::move(newGlyf));
  out.emplace_back("head", std::move(head));
  copy("hhea");
  out.emplace_back("hmtx", std::move(hmtx));
  out.emplace_back("loca", std::move(newLoca));
  copy("maxp");
  copy("prep");
  // A TrueType directory lists its tables in ascending order of tag.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  Bytes file;
  auto n = static_cast<uint16_t>(out.size());
  // The header holds search values derived from the largest power of two not above the table
  // count. For nine tables that is 8 with log 3, so the header gets 128, 3 and 144 - 128 = 16.
  uint16_t power = 1, log = 0;
  while (power * 2 <= n) power *= 2, ++log;
  put32(file, 0x00010000);
  put16(file, n);
  put16(file, power * 16u);
  put16(file, log);
  put16(file, n * 16u - power * 16u);
  // The data starts right after the directory: with nine tables at 12 + 144 = 156.
  size_t offset = 12 + 16 * out.size();
  for (const auto& [tag, bytes] : out) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
      // A table's checksum is the wrapping sum of its big-endian 32-bit words, the last one filled
      // up with zeros.
      uint32_t word = 0;
      for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < bytes.size() ? bytes[i + k] : 0);
      sum += word;
    }
    file.insert(file.end(), tag.begin(), tag.end());
    put32(file, sum);
    put32(file, static_cast<uint32_t>(offset));
    put32(file, static_cast<uint32_t>(bytes.size()));
    // The directory gives the true length, but the offset moves on by the length rounded up to
    // four: 54 bytes take 56. The loop that writes the data must pad in the same way, or the
    // offsets would be wrong.
    offset += (bytes.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, bytes] : out) {
    append(file, bytes);
    while (file.size() % 4) file.push_back(0);
  }
  return file;
}

// ----------------------------------------------------------------- CFF

Result<Bytes> OpenTypeFont::subsetCff(const std::set<uint16_t>& keep) const {
  // Offsets in a CFF program count from its own start, so the reader covers just that table.
  Reader r{data_.subspan(cff_.offset, cff_.size)};
  size_t headerSize = r.u8(2);
  // Only the name INDEX is found through the header; the other three follow back to back, so each
  // starts where the one before ended.
  CffIndex names = readIndex(r, headerSize);
  CffIndex tops = readIndex(r, names.end);
  CffIndex strings = readIndex(r, tops.end);
  CffIndex globals = readIndex(r, strings.end);
  if (tops.items.size() != 1) throw BadFont("a CFF table of more than one font");
  std::vector<DictEntry> top = readDict(tops.items[0]);
  // Operand k of the first entry with this operator, or nothing when the entry or the operand is
  // missing.
  auto number = [&](int op, size_t k) -> std::optional<int64_t> {
    for (const DictEntry& e : top)
      if (e.op == op && e.numbers.size() > k) return e.numbers[k];
    return std::nullopt;
  };
  for (const DictEntry& e : top)
    if (e.op == 1230) return Failure{"bad-font", "CID-keyed CFF fonts are not subset"};
  // Operator 17 gives the offset of the charstrings, and 18 gives the size and then the offset of
  // the private dictionary.
  auto charStringsAt = number(17, 0);
  auto privateSize = number(18, 0), privateAt = number(18, 1);
  if (!charStringsAt || !privateSize || !privateAt || *privateAt < 0 || *privateSize < 0)
    throw BadFont("the CFF font lacks its charstrings or private dictionary");
  CffIndex charStrings = readIndex(r, static_cast<size_t>(*charStringsAt));
  // Glyph numbers are checked against glyphs_ only; equal counts make them valid indexes into the
  // charstrings too.
  if (charStrings.items.size() != glyphs_) throw BadFont("the CFF font's glyph count differs from maxp");
  // The values 0 to 2 name predefined charsets; only larger ones are offsets.
  int64_t charsetAt = number(15, 0).value_or(0);
  // Read only to find a damaged font: the subset numbers its glyphs itself.
  if (charsetAt > 2) charsetBytes(r, static_cast<size_t>(charsetAt), glyphs_);

  ByteView privateDict = r.span(static_cast<size_t>(*privateAt), static_cast<size_t>(*privateSize));
  std::vector<DictEntry> priv = readDict(privateDict);
  // Operator 19 holds the offset of the local subroutines counted from the start of the private
  // dictionary, not of the table. A font without it has none.
  CffIndex locals;
  for (const DictEntry& e : priv)
    if (e.op == 19 && !e.numbers.empty()) locals = readIndex(r, static_cast<size_t>(*privateAt + e.numbers[0]));

  // The kept glyphs' charstrings and the subroutines they call; the rest
  // empty, and none after the last glyph kept.
  SubrUse use(globals.items, locals.items);
  // One more than the highest glyph kept, and at least 1 for glyph 0: keeping 5 and 9 gives 10
  // charstrings, of which 0, 5 and 9 are drawn.
  size_t count = 1;
  for (uint16_t g : keep)
    if (g < glyphs_) count = std::max<size_t>(count, g + size_t{1});
  std::vector<ByteView> newCharStrings(count, ByteView(kEndChar));
  for (size_t g = 0; g < count; ++g)
    if (g == 0 || keep.count(static_cast<uint16_t>(g))) {
      newCharStrings[g] = charStrings.items[g];
      // All kept glyphs must have been followed before keptSubrs reads the flags, or subroutines
      // they need would be emptied.
      use.glyph(charStrings.items[g]);
    }
  // An unused subroutine shrinks to a single return but stays in the list, because the charstrings
  // are copied unchanged and their calls depend on both the position and the count.
  auto keptSubrs = [](const CffIndex& index, const std::vector<bool>& used) {
    std::vector<ByteView> out;
    for (size_t i = 0; i < index.items.size(); ++i) out.push_back(used[i] ? index.items[i] : ByteView(kReturn));
    return out;
  };

  // The private dictionary with its subroutines right after it.
  Bytes newPrivate;
  for (const DictEntry& e : priv) {
    // The old subroutine offset no longer holds; a new one is added below.
    if (e.op == 19) continue;
    append(newPrivate, e.raw);
    putOperator(newPrivate, e.op);
  }
  if (!locals.items.empty()) {
    // The offset points just past this last entry, which itself takes 5 bytes for the number and 1
    // for the operator. After 40 bytes it is 46, exactly where the INDEX is appended.
    putInt29(newPrivate, static_cast<int64_t>(newPrivate.size()) + 6);
    putOperator(newPrivate, 19);
  }
  // Taken before the subroutines are appended, since the size stored in the font dictionary covers
  // the dictionary alone.
  size_t privateDictSize = newPrivate.size();
  writeIndex(newPrivate, keptSubrs(locals, use.usedLocal));

  // The subset is written CID-keyed, its glyph numbers standing for
  // themselves (as the PDF's Identity encoding reads them): so it needs no
  // glyph names, which in a large music font outweigh the glyphs drawn.
  // The top dictionary keeps what is not a name or an offset, after the
  // registry, ordering and supplement (the strings "Adobe" and "Identity").
  constexpr int64_t kAdobe = 391, kIdentity = 392;
  // Operators whose operands are string numbers. The string INDEX is replaced by one of two
  // entries, so the old numbers would point nowhere. The standard strings end at 390, which makes
  // the two new ones 391 and 392.
  auto isString = [](int op) { return (op >= 0 && op <= 4) || op == 1200 || op == 1221 || op == 1222 || op == 1238; };
  // Called once with zeros to learn the size and once with the real offsets; both results have the
  // same length because each offset goes through putInt29.
  auto topDict = [&](size_t charsetOffset, size_t fdSelectOffset, size_t charStringsOffset, size_t fdArrayOffset) {
    Bytes d;
    putInt29(d, kAdobe);
    putInt29(d, kIdentity);
    putInt29(d, 0);
    putOperator(d, 1230);
    for (const DictEntry& e : top) {
      // Charset, charstrings and private dictionary move, and the encoding is dropped; the new
      // offsets are added after the loop, while the private dictionary is reached through the font
      // dictionary.
      if (isString(e.op) || e.op == 15 || e.op == 16 || e.op == 17 || e.op == 18) continue;
      append(d, e.raw);
      putOperator(d, e.op);
    }
    putInt29(d, static_cast<int64_t>(count));
    putOperator(d, 1234);  // CIDCount
    putInt29(d, static_cast<int64_t>(charsetOffset));
    putOperator(d, 15);
    putInt29(d, static_cast<int64_t>(charStringsOffset));
    putOperator(d, 17);
    putInt29(d, static_cast<int64_t>(fdArrayOffset));
    putOperator(d, 1236);
    putInt29(d, static_cast<int64_t>(fdSelectOffset));
    putOperator(d, 1237);
    return d;
  };
  // The one font dictionary, holding the private dictionary.
  auto fontDict = [&](size_t privateOffset) {
    Bytes d;
    putInt29(d, static_cast<int64_t>(privateDictSize));
    putInt29(d, static_cast<int64_t>(privateOffset));
    putOperator(d, 18);
    return d;
  };
  // Hides the function of the same name from here on and takes a size_t, so that counts and
  // offsets need no cast.
  auto put16 = [](Bytes& out, size_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };

  // Version 1.0, a header of 4 bytes and an offset size of 4.
  Bytes head{1, 0, 4, 4};
  writeIndex(head, names.items);
  size_t topIndexSize = 0;
  {
    // The top dictionary stands before everything it points to, so its size must be known before
    // the offsets in it can be. A trial run with zeros gives that size.
    Bytes probe;
    Bytes d = topDict(0, 0, 0, 0);
    writeIndex(probe, {ByteView(d)});
    topIndexSize = probe.size();
  }
  Bytes rest;
  static const uint8_t kRegistry[] = {'A', 'd', 'o', 'b', 'e'};
  static const uint8_t kOrdering[] = {'I', 'd', 'e', 'n', 't', 'i', 't', 'y'};
  writeIndex(rest, {ByteView(kRegistry), ByteView(kOrdering)});
  writeIndex(rest, keptSubrs(globals, use.usedGlobal));
  // The position in the finished table at which rest will begin; each offset below is base plus
  // what rest holds at that moment, so it must be taken just before its part is appended.
  size_t base = head.size() + topIndexSize;
  // Glyph g is CID g: one range from glyph 1 on.
  size_t charsetOffset = base + rest.size();
  // Format 2 with one range: first id 1 and count - 2 more after it. For 10 glyphs that is 8,
  // covering 1 to 9. With glyph 0 alone there is nothing to list and the format byte is enough.
  rest.push_back(2);
  if (count > 1) {
    put16(rest, 1);
    put16(rest, count - 2);
  }
  // Every glyph in the one font dictionary.
  size_t fdSelectOffset = base + rest.size();
  // Format 3 with a single range: it starts at glyph 0, uses font dictionary 0 and is closed by
  // the glyph count as the end mark.
  rest.push_back(3);
  put16(rest, 1);
  put16(rest, 0);
  rest.push_back(0);
  put16(rest, count);
  size_t charStringsOffset = base + rest.size();
  writeIndex(rest, newCharStrings);
  size_t fdArrayOffset = base + rest.size();
  size_t fdArraySize = 0;
  {
    Bytes probe;
    Bytes d = fontDict(0);
    writeIndex(probe, {ByteView(d)});
    fdArraySize = probe.size();
  }
  // The private dictionary is appended right after the font dictionary INDEX, whose size comes
  // from another trial run.
  size_t privateOffset = fdArrayOffset + fdArraySize;
  Bytes fd = fontDict(privateOffset);
  writeIndex(rest, {ByteView(fd)});
  append(rest, newPrivate);

  // With the real offsets the dictionary is as long as in the trial, so rest lands exactly at
  // base.
  Bytes d = topDict(charsetOffset, fdSelectOffset, charStringsOffset, fdArrayOffset);
  writeIndex(head, {ByteView(d)});
  append(head, rest);
  return head;
}

}  // namespace velmora
