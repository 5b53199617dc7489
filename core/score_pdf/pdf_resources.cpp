/*
 * Resolves characters to glyphs of the five carried faces, tallies the ones drawn, and writes them
 * out as embedded subset fonts. Drawing code gets glyphs from textGlyphs or musicGlyph and passes
 * each to PdfResources::use, which names the font and notes the glyph; opacity keeps a similar
 * tally of transparency values. write turns both tallies into PDF objects, so it has to follow the
 * last page's drawing: a glyph noted afterwards would lack its outline, width and character
 * mapping. The parsed fonts sit in static storage behind faceFont and are shared by every caller.
 */
#include "core/score_pdf/pdf_resources.h"

#include <algorithm>
#include <mutex>

namespace velmora {

namespace {

std::span<const uint8_t> faceFile(Face face) {
  switch (face) {
    case Face::Music: return lelandFontFile();
    case Face::Serif: return serifFontFile();
    case Face::SerifBold: return serifBoldFontFile();
    case Face::Sans: return sansFontFile();
    case Face::Accordion: return accordionFontFile();
  }
  return {};
}

// Characters of UTF-8 text; a broken sequence reads as U+FFFD.
std::vector<char32_t> characters(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow: 0xE2 gives 2. A stray continuation
    // byte (0x80 to 0xBF) in this place gives -1 and becomes one U+FFFD by itself.
    int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    ++i;
    if (extra < 0) {
      out.push_back(0xFFFD);
      continue;
    }
    // The mask keeps the payload bits of the lead byte. For E2 99 AD, extra is 2 and the mask
    // 0x0F, so cp goes 0x2, 0x99, 0x266D, the flat sign.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool broken = false;
    for (int k = 0; k < extra; ++k, ++i) {
      // The byte that breaks a sequence is not consumed, so the outer loop reads it as a new lead:
      // E2 41 gives U+FFFD and then "A".
      if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
        broken = true;
        break;
      }
      cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    out.push_back(broken ? 0xFFFD : cp);
  }
  return out;
}

// Folds ASCII letters only, so the bytes of other UTF-8 characters stay intact.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void hex4(std::string& out, uint32_t v) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 0xF]);
}

// Characters above U+FFFF need a surrogate pair, since hex4 writes just 16 bits: U+1D12A leaves
// 0xD12A after the subtraction and comes out as D834DD2A.
void utf16Hex(std::string& out, char32_t c) {
  if (c >= 0x10000) {
    hex4(out, 0xD800 + ((c - 0x10000) >> 10));
    hex4(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    hex4(out, c);
  }
}

// Six capitals naming a subset, the same for the same glyphs.
std::string subsetTag(Face face, const std::map<uint16_t, char32_t>& glyphs) {
  // The face seeds the hash, so equal glyph numbers in two faces start from different values. The
  // map iterates in glyph order, so the order of drawing does not change the tag.
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(face);
  for (const auto& [g, c] : glyphs) h = (h ^ g) * 16777619u;
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag.push_back(static_cast<char>('A' + h % 26));
  return tag;
}

std::string toUnicodeCMap(const std::map<uint16_t, char32_t>& glyphs) {
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<uint16_t, char32_t>> list(glyphs.begin(), glyphs.end());
  // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
  // and 50.
  for (size_t i = 0; i < list.size(); i += 100) {
    size_t n = std::min<size_t>(100, list.size() - i);
    s += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) {
      s += "<";
      hex4(s, list[k].first);
      s += "> <";
      utf16Hex(s, list[k].second);
      s += ">\n";
    }
    s += "endbfchar\n";
  }
  return s + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Borrows the string's bytes without copying; the string must outlive the use of the view.
ByteView view(const std::string& s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

}  // namespace

// Walks the comma-separated family list and stops at the first name it knows. Unknown names are
// passed over, and a list with no known name stays Sans.
Face textFace(const Font& font) {
  Face face = Face::Sans;
  size_t from = 0;
  const std::string& list = font.family;
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    std::string family = lower(trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    // Without a further comma, from moves past the end of the list, which is what stops the loop.
    from = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'')) family = family.substr(1, family.size() - 2);
    if (family == "serif" || family == "georgia" || family == "times new roman" || family == "times" || family == "dejavu serif") {
      face = Face::Serif;
      break;
    }
    if (family == "sans-serif" || family == "system-ui" || family == "-apple-system" || family == "arial" ||
        family == "helvetica" || family == "dejavu sans") {
      face = Face::Sans;
      break;
    }
  }
  // Weight matters for the serif alone: sans at 700 is still printed in Sans.
  return face == Face::Serif && font.weight >= 600 ? Face::SerifBold : face;
}

Result<const OpenTypeFont*> faceFont(Face face) {
  // The first call parses all five faces under call_once, so simultaneous callers wait for it.
  // Results stay in static storage, which keeps the returned pointers valid, and a face that
  // failed to parse reports the same failure on each call.
  static std::once_flag once;
  static std::array<std::optional<Result<OpenTypeFont>>, kFaceCount> fonts;
  std::call_once(once, [] {
    for (size_t i = 0; i < kFaceCount; ++i) fonts[i].emplace(OpenTypeFont::read(faceFile(static_cast<Face>(i))));
  });
  const Result<OpenTypeFont>& f = *fonts[static_cast<size_t>(face)];
  if (!f) return f.failure();
  return &*f;
}

std::vector<FaceGlyph> textGlyphs(std::string_view utf8, Face face) {
  std::vector<FaceGlyph> out;
  static const Face kFallbacks[] = {Face::Serif, Face::Sans, Face::SerifBold};
  for (char32_t c : characters(utf8)) {
    FaceGlyph g{face, 0, c};
    // A face that cannot be loaded leaves glyph 0 here, just like a missing character, so the
    // fallbacks are tried in both cases.
    if (auto f = faceFont(face)) g.glyph = (*f)->glyphOf(c);
    for (size_t k = 0; !g.glyph && k < std::size(kFallbacks); ++k)
      if (auto f = faceFont(kFallbacks[k]); f && (*f)->glyphOf(c)) g = FaceGlyph{kFallbacks[k], (*f)->glyphOf(c), c};
    // A character no face has is kept as glyph 0 of the requested face, so the result has one
    // entry per character.
    out.push_back(g);
  }
  return out;
}

namespace {

// What a sign of the music font reads as in text, for the character map back
// to Unicode: the accidentals as the flat, natural and sharp signs (so that
// "B♭7" of a chord symbol is found as it is typed); other signs as themselves.
char32_t textMeaning(char32_t c) {
  switch (c) {
    case 0xE260: return 0x266D;   // accidentalFlat
    case 0xE261: return 0x266E;   // accidentalNatural
    case 0xE262: return 0x266F;   // accidentalSharp
    case 0xE263: return 0x1D12A;  // accidentalDoubleSharp
    case 0xE264: return 0x1D12B;  // accidentalDoubleFlat
    default: return c;
  }
}

}  // namespace

// Looks up the sign by its own code but records its textual meaning, so only the character map
// sees the replacement.
FaceGlyph musicGlyph(char32_t c) {
  for (Face face : {Face::Music, Face::Accordion})
    if (auto f = faceFont(face))
      if (uint16_t g = (*f)->glyphOf(c)) return FaceGlyph{face, g, textMeaning(c)};
  return FaceGlyph{Face::Music, 0, c};
}

std::string_view PdfResources::use(const FaceGlyph& g) {
  static const char* const kNames[] = {"F0", "F1", "F2", "F3", "F4"};
  // emplace keeps the first character noted for a glyph; if two characters share one glyph, both
  // read back as the first. The names returned must match the "/F" plus index that write puts in
  // the font dictionary.
  used_[static_cast<size_t>(g.face)].glyphs.emplace(g.glyph, g.character);
  return kNames[static_cast<size_t>(g.face)];
}

std::string PdfResources::opacity(double alpha) {
  // Rounding lets nearly equal values share one entry and makes the exact comparison in find
  // reliable: 0.3331 and 0.3334 both become 0.333. Entries are only appended, so a name already
  // written on a page keeps its index.
  alpha = std::round(alpha * 1000) / 1000;
  auto it = std::find(opacities_.begin(), opacities_.end(), alpha);
  if (it == opacities_.end()) it = opacities_.insert(opacities_.end(), alpha);
  std::string name = "A";
  name += std::to_string(it - opacities_.begin());
  return name;
}

// Writes five objects per used face, then the dictionary naming them. It can fail midway, with
// objects of earlier faces already written and the dictionary not, so the result has to be
// checked.
Result<bool> PdfResources::write(PdfFile& file, uint32_t resources) const {
  std::string fonts;
  for (size_t i = 0; i < kFaceCount; ++i) {
    const Used& used = used_[i];
    if (used.glyphs.empty()) continue;
    auto face = static_cast<Face>(i);
    auto font = faceFont(face);
    if (!font) return font.failure();
    const OpenTypeFont& f = **font;
    std::set<uint16_t> keep;
    for (const auto& [g, c] : used.glyphs) keep.insert(g);
    auto program = f.subset(keep);
    if (!program) return program.failure();

    // The numbers are reserved up front because these objects refer to one another before their
    // targets are written.
    uint32_t type0 = file.reserve(), cid = file.reserve(), descriptor = file.reserve(), fontFile = file.reserve(),
             unicode = file.reserve();
    std::string name = subsetTag(face, used.glyphs) + "+" + f.postScriptName();
    // PDF measures fonts in thousandths of the em: in a font of 2048 units, an advance of 1024 is
    // written as 500.
    double unit = 1000.0 / f.unitsPerEm();
    auto units = [&](std::string& out, double v) { appendPdfNumber(out, v * unit, 2); };
    bool cff = f.postScriptOutlines();

    file.object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" +
                           std::to_string(cid) + " 0 R] /ToUnicode " + std::to_string(unicode) + " 0 R >>");
    std::string widths = "[";
    // Starts beyond any 16-bit glyph number, so the first glyph always opens a group. Consecutive
    // glyphs share one: 5, 6 and 9 give "[5 [w w] 9 [w]]". This relies on the map's ascending
    // order.
    uint32_t previous = 0x10000;
    for (const auto& [g, c] : used.glyphs) {
      if (g != previous + 1) {
        if (previous != 0x10000) widths += "] ";
        widths += std::to_string(g) + " [";
      } else {
        widths += " ";
      }
      units(widths, f.advance(g));
      previous = g;
    }
    widths += "]]";
    // Pages hold the font's original glyph numbers as codes, and the identity encoding passes them
    // on unchanged, so the widths are keyed by those same numbers.
    file.object(cid, std::string("<< /Type /Font /Subtype /") + (cff ? "CIDFontType0" : "CIDFontType2") + " /BaseFont /" + name +
                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                         std::to_string(descriptor) + " 0 R /DW 0 /W " + widths + (cff ? "" : " /CIDToGIDMap /Identity") + " >>");
    std::string d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [";
    for (size_t k = 0; k < 4; ++k) {
      if (k) d += " ";
      units(d, f.box()[k]);
    }
    d += "] /ItalicAngle 0 /Ascent ";
    units(d, f.ascent());
    d += " /Descent ";
    units(d, f.descent());
    d += " /CapHeight ";
    units(d, f.capHeight());
    d += std::string(" /StemV 80 ") + (cff ? "/FontFile3 " : "/FontFile2 ") + std::to_string(fontFile) + " 0 R >>";
    file.object(descriptor, d);
    // PostScript outlines and TrueType outlines are embedded under different keys. Length1 is the
    // size of the program before deflating.
    if (cff)
      file.deflatedStream(fontFile, "/Subtype /CIDFontType0C", *program);
    else
      file.deflatedStream(fontFile, "/Length1 " + std::to_string(program->size()), *program);
    file.deflatedStream(unicode, "", view(toUnicodeCMap(used.glyphs)));
    fonts += "/F" + std::to_string(i) + " " + std::to_string(type0) + " 0 R ";
  }
  std::string r = "<< /ProcSet [/PDF /Text]";
  if (!fonts.empty()) r += " /Font << " + fonts + ">>";
  if (!opacities_.empty()) {
    r += " /ExtGState <<";
    for (size_t k = 0; k < opacities_.size(); ++k) {
      std::string a;
      appendPdfNumber(a, opacities_[k], 3);
      // One value serves fills (ca) and strokes (CA), so a page needs a single state name for
      // either.
      r += " /A" + std::to_string(k) + " << /ca " + a + " /CA " + a + " >>";
    }
    r += " >>";
  }
  file.object(resources, r + " >>");
  return true;
}

}  // namespace velmora
