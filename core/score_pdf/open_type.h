#pragma once
// An OpenType font read for embedding in a PDF: its character map, advance
// widths and vertical metrics, and a subset of it that keeps only the glyphs
// a document draws. Both outline kinds are handled: TrueType outlines (glyf)
// and PostScript outlines in a CFF table.
//
// A subset keeps every glyph number where it was (the glyphs not kept become
// empty), so that the numbers the pages use stay valid and the font needs no
// character map of its own; what is left out costs almost nothing once the
// file is compressed.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"

namespace velmora {

class OpenTypeFont {
 public:
  // Failure code "bad-font" when the bytes are not a font this reads.
  static Result<OpenTypeFont> read(ByteView bytes);

  bool postScriptOutlines() const { return cff_.size > 0; }
  uint16_t glyphCount() const { return glyphs_; }
  int unitsPerEm() const { return unitsPerEm_; }
  // The glyph of a character, 0 (.notdef) when the font has none.
  uint16_t glyphOf(char32_t c) const;
  // Advance width in font units.
  int advance(uint16_t glyph) const;
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }  // negative, below the baseline
  int capHeight() const { return capHeight_; }
  const std::array<int, 4>& box() const { return box_; }  // xMin, yMin, xMax, yMax
  const std::string& postScriptName() const { return psName_; }

  // The font with only `keep` (and .notdef) drawn: a bare CFF program for
  // PostScript outlines, a TrueType file for TrueType outlines.
  Result<Bytes> subset(const std::set<uint16_t>& keep) const;

 private:
  struct Span {
    size_t offset = 0, size = 0;
  };
  Span table(const char* tag) const;
  Result<Bytes> subsetTrueType(const std::set<uint16_t>& keep) const;
  Result<Bytes> subsetCff(const std::set<uint16_t>& keep) const;

  ByteView data_;
  std::vector<std::pair<std::string, Span>> tables_;
  Span cff_;
  uint16_t glyphs_ = 0;
  int unitsPerEm_ = 1000;
  int ascent_ = 0, descent_ = 0, capHeight_ = 0;
  std::array<int, 4> box_{};
  std::string psName_;
  std::vector<uint16_t> advances_;
  // Characters and their glyphs in the order of the characters, from the
  // font's Unicode character map.
  std::vector<std::pair<char32_t, uint16_t>> chars_;
  bool longLoca_ = false;
};

}  // namespace velmora
