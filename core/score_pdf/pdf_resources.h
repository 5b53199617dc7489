#pragma once
// What the pages of a vector PDF share: the fonts (the music font and the
// text faces), with the glyphs the pages have drawn and the characters they
// stand for, and the opacities. At the end of the file each font used is
// written once as a subset with its widths and a character map back to
// Unicode, so that the text can be searched and copied.
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/notation/drawing/surface.h"
#include "core/score_pdf/open_type.h"
#include "core/score_pdf/pdf_writer.h"

namespace velmora {

// The font files the program carries.
std::span<const uint8_t> lelandFontFile();
// The music face of the signs Leland does not have (the accordion's).
std::span<const uint8_t> accordionFontFile();
std::span<const uint8_t> serifFontFile();
std::span<const uint8_t> serifBoldFontFile();
std::span<const uint8_t> sansFontFile();

enum class Face : uint8_t { Music, Serif, SerifBold, Sans, Accordion };
constexpr size_t kFaceCount = 5;

// The face a text font of the drawing is printed in: the first family of the
// list that names a serif or a sans-serif face decides ("Georgia" and "Times
// New Roman" read as serif, "system-ui" as sans-serif), as does a weight of
// 600 or more for the serif's bold face.
Face textFace(const Font& font);

// The font file of a face, read once. Failure when the carried file is damaged.
Result<const OpenTypeFont*> faceFont(Face face);

// A glyph of a face, and the glyphs a text is drawn with: each character in
// the face, else in the first text face that has it.
struct FaceGlyph {
  Face face;
  uint16_t glyph;
  char32_t character;
};
std::vector<FaceGlyph> textGlyphs(std::string_view utf8, Face face);
// A glyph of the music font: Leland's, else the accordion face's; glyph 0 when neither has it.
FaceGlyph musicGlyph(char32_t character);

class PdfResources {
 public:
  // The resource name of a face ("F0" …) once a glyph of it is used.
  std::string_view use(const FaceGlyph& g);
  // The name of the graphics state with this opacity ("A0" …).
  std::string opacity(double alpha);

  // Writes the fonts and the resource dictionary as `resources`.
  Result<bool> write(PdfFile& file, uint32_t resources) const;

 private:
  struct Used {
    std::map<uint16_t, char32_t> glyphs;  // glyph -> the character it shows
  };
  std::array<Used, kFaceCount> used_;
  std::vector<double> opacities_;
};

}  // namespace velmora
