// The vector PDF: the carried fonts and their subsets, damaged fonts,
// numbers as the file writes them, which face a text is printed in, and the
// file's structure (objects, cross-references, deflated page contents).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/notation/tests/notation_fixture.h"
#include "core/score_pdf/open_type.h"
#include "core/score_pdf/pdf_resources.h"
#include "core/score_pdf/pdf_surface.h"
#include "core/score_pdf/vector_pdf.h"
#include "core/notation/drawing/accordion_glyphs.h"
#include "core/notation/drawing/glyphs.h"
#include "core/zip/zip.h"

namespace velmora {
namespace {

using testing::staffInput;
using testing::staffNote;
constexpr Tick Q = 960;

Notation quarters(int bars) {
  std::vector<NotationNote> notes;
  int id = 1;
  for (int b = 0; b < bars; ++b)
    for (int q = 0; q < 4; ++q) {
      Tick t = (b * 4 + q) * Q;
      notes.push_back(staffNote(id++, t, Q, {67 + q % 3}));
      notes.push_back(staffNote(id++, t, Q, {48}, 'L'));
    }
  return buildNotation(staffInput(std::move(notes)));
}

std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(CarriedFonts, EveryFaceReadsWithItsGlyphs) {
  struct Case {
    Face face;
    char32_t character;
    bool postScript;
  };
  for (const Case& c : {Case{Face::Music, glyph::noteheadBlack, true}, Case{Face::Serif, U'A', false},
                        Case{Face::SerifBold, U'\u0436', false}, Case{Face::Sans, U'7', false},
                        Case{Face::Accordion, glyph::accdnPush, true}}) {
    SCOPED_TRACE(static_cast<int>(c.face));
    auto font = faceFont(c.face);
    ASSERT_TRUE(font) << font.failure().message;
    EXPECT_EQ((*font)->postScriptOutlines(), c.postScript);
    uint16_t g = (*font)->glyphOf(c.character);
    EXPECT_NE(g, 0);
    EXPECT_GT((*font)->advance(g), 0);
    EXPECT_EQ((*font)->glyphOf(U'\U0010FFFD'), 0);
  }
}

TEST(CarriedFonts, SubsetsKeepOnlyWhatIsDrawn) {
  for (Face face : {Face::Music, Face::Sans}) {
    SCOPED_TRACE(static_cast<int>(face));
    const OpenTypeFont& f = **faceFont(face);
    std::set<uint16_t> few, more;
    for (char32_t c : {U'0', U'1', U'2', char32_t{glyph::noteheadBlack}, char32_t{glyph::gClef}})
      if (f.glyphOf(c)) few.insert(f.glyphOf(c));
    for (char32_t c = 0x20; c < 0x7F; ++c) more.insert(f.glyphOf(c));
    for (char32_t c = 0xE000; c < 0xE300; ++c) more.insert(f.glyphOf(c));
    auto small = f.subset(few), larger = f.subset(more), whole = f.subset({});
    ASSERT_TRUE(small && larger && whole);
    size_t file = face == Face::Music ? lelandFontFile().size() : sansFontFile().size();
    // Compressed as the PDF holds them, the glyphs left out cost little.
    size_t packed = zlibDeflate(*small).size();
    EXPECT_LT(packed, file / 4) << packed;
    EXPECT_LT(packed, zlibDeflate(*larger).size());
    // The same glyphs give the same bytes.
    EXPECT_EQ(*f.subset(few), *small);
  }
}

// The accordion's signs, which Leland has none of, come from the accordion
// face; everything Leland has stays Leland's.
TEST(CarriedFonts, MusicGlyphsFromLelandElseTheAccordionFace) {
  struct Case {
    char32_t glyph;
    Face face;
  } cases[] = {{glyph::noteheadBlack, Face::Music}, {glyph::gClef, Face::Music}, {glyph::accdnPush, Face::Accordion},
               {glyph::accdnPull, Face::Accordion}, {0xE8A1, Face::Accordion}, {0xE8C0, Face::Accordion}};
  for (const Case& c : cases) {
    FaceGlyph g = musicGlyph(c.glyph);
    EXPECT_EQ(g.face, c.face) << int(c.glyph);
    EXPECT_NE(g.glyph, 0) << int(c.glyph);
  }
  EXPECT_EQ(musicGlyph(0xF8FF).glyph, 0);
  // The accordion face's subset for a few signs is small beside the whole file (its glyph names stay).
  const OpenTypeFont& f = **faceFont(Face::Accordion);
  auto few = f.subset({f.glyphOf(glyph::accdnPush), f.glyphOf(0xE8A1)});
  ASSERT_TRUE(few);
  EXPECT_LT(zlibDeflate(*few).size(), accordionFontFile().size() / 8);
}

TEST(CarriedFonts, DamagedFontsFailWithoutHarm) {
  std::span<const uint8_t> leland = lelandFontFile(), sans = sansFontFile();
  std::vector<Bytes> cases{
      {},
      Bytes{'O', 'T', 'T', 'O'},
      Bytes(64, 0xFF),
      Bytes(leland.begin(), leland.begin() + 2000),
      Bytes(sans.begin(), sans.begin() + 5000),
      Bytes(leland.begin(), leland.end() - 20000),
      Bytes(sans.begin(), sans.end() - 300000),
  };
  // A table directory that points past the end.
  Bytes lying(sans.begin(), sans.begin() + 400);
  lying[12 + 8] = 0x7F;
  cases.push_back(lying);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto font = OpenTypeFont::read(cases[i]);
    if (!font) {
      EXPECT_EQ(font.failure().code, "bad-font");
      continue;
    }
    auto subset = font->subset({1, 2, 3, 40, 60});
    if (!subset) EXPECT_EQ(subset.failure().code, "bad-font");
  }
}

TEST(PdfNumbers, AsTheFileWritesThem) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  for (const Case& c : {Case{2480, 2, "2480"}, Case{-0.5, 2, "-0.5"}, Case{0.240032258, 6, "0.240032"},
                        Case{207.604, 2, "207.6"}, Case{-0.001, 2, "0"}, Case{1.005, 0, "1"}, Case{841.89, 2, "841.89"}}) {
    std::string s;
    appendPdfNumber(s, c.v, c.decimals);
    EXPECT_EQ(s, c.text) << c.v;
  }
}

TEST(TextFaces, TheFamilyListAndWeightChooseTheFace) {
  struct Case {
    const char* family;
    int weight;
    Face face;
  };
  for (const Case& c : {Case{"Georgia, \"Times New Roman\", serif", 400, Face::Serif},
                        Case{"Georgia, \"Times New Roman\", serif", 600, Face::SerifBold},
                        Case{"system-ui, -apple-system, sans-serif", 400, Face::Sans},
                        Case{"system-ui, sans-serif", 700, Face::Sans}, Case{"'Times New Roman'", 400, Face::Serif},
                        Case{"Unknown Face", 400, Face::Sans}}) {
    EXPECT_EQ(textFace(Font{c.family, 12, c.weight}), c.face) << c.family << " " << c.weight;
  }
  // A character the chosen face lacks comes from a face that has it.
  auto glyphs = textGlyphs("A\u2669", Face::Serif);
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].face, Face::Serif);
  EXPECT_NE(glyphs[1].glyph, 0);
}

TEST(PdfSurfaceDrawing, ArcsBecomeCurvesAndStateComesBack) {
  PdfResources resources;
  PdfSurface s(resources, pagePlacement(Paper::A4));
  s.take();
  s.save();
  s.setAlpha(0.5);
  s.fillPath(Path().arc(100, 100, 10, 0, 6.283185307179586), parseColor("#ff0000"));
  s.restore();
  s.fillRect(Rect{0, 0, 1, 1}, parseColor("#ff0000"));
  std::string content = s.take();
  // A full circle in four quarter curves, from its start on the right.
  EXPECT_NE(content.find("110 100 m\n"), std::string::npos) << content;
  EXPECT_EQ(std::count(content.begin(), content.end(), 'c'), 4 + 1 /* the page's cm */) << content;
  EXPECT_NE(content.find("/A0 gs"), std::string::npos);
  // After the restore the colour is set again: the Q dropped it.
  size_t first = content.find("1 0 0 rg"), second = content.find("1 0 0 rg", first + 1);
  EXPECT_NE(second, std::string::npos) << content;
  EXPECT_EQ(content.substr(content.size() - 2), "Q\n");
}

// Italic text (the words of the score: "cresc.", "rit.") leans, upright text does not.
TEST(PdfSurfaceDrawing, ItalicTextLeans) {
  PdfResources resources;
  PdfSurface s(resources, pagePlacement(Paper::A4));
  s.take();
  Font upright = parseCssFont("14px serif");
  Font italic = parseCssFont("italic 14px serif");
  ASSERT_TRUE(italic.italic);
  s.fillText("dolce", 10, 20, upright, parseColor("#000000"), TextAlign::Left);
  s.fillText("cresc.", 10, 40, italic, parseColor("#000000"), TextAlign::Left);
  std::string content = s.take();
  size_t first = content.find(" Tf 1 0 0 -1 "), second = content.find(" Tf 1 0 0.21 -1 ");
  EXPECT_NE(first, std::string::npos) << content;
  EXPECT_NE(second, std::string::npos) << content;
  EXPECT_LT(first, second) << content;
}

TEST(VectorPdfFile, ObjectsCrossReferencesAndPages) {
  for (Paper paper : {Paper::A4, Paper::Letter}) {
    SCOPED_TRACE(static_cast<int>(paper));
    Notation n = quarters(120);
    ScoreTexts texts;
    texts.title = "Долгий путь";
    texts.composer = "Anon.";
    ScoreLayout layout = layoutScore(n, texts);
    ASSERT_GT(layout.pages.size(), 2u);
    std::vector<size_t> progress;
    auto bytes = vectorPdf(n, texts, paper, [&](size_t done, size_t) { progress.push_back(done); });
    ASSERT_TRUE(bytes) << bytes.failure().message;
    std::string pdf = asText(*bytes);
    EXPECT_EQ(progress.size(), layout.pages.size());

    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
    // Every object once, and the cross-reference table points at each.
    std::map<size_t, size_t> objects;
    std::regex obj("\n(\\d+) 0 obj\n");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), obj); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(objects.emplace(std::stoul((*it)[1]), static_cast<size_t>(it->position()) + 1).second);
    size_t xref = pdf.rfind("\nxref\n") + 1;
    std::smatch m;
    std::string tail = pdf.substr(xref);
    ASSERT_TRUE(std::regex_search(tail, m, std::regex("^xref\n0 (\\d+)\n")));
    ASSERT_EQ(std::stoul(m[1]), objects.size() + 1);
    for (size_t i = 1; i <= objects.size(); ++i)
      EXPECT_EQ(std::stoul(tail.substr(m.length(0) + 20 * i, 10)), objects[i]) << i;
    EXPECT_NE(pdf.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);

    std::string box = paper == Paper::A4 ? "/MediaBox [0 0 595.28 841.89]" : "/MediaBox [0 0 612 792]";
    size_t pages = 0;
    for (size_t at = pdf.find(box); at != std::string::npos; at = pdf.find(box, at + 1)) ++pages;
    EXPECT_EQ(pages, layout.pages.size());
    EXPECT_NE(pdf.find("/Count " + std::to_string(layout.pages.size())), std::string::npos);
    // The title in the document's information, as UTF-16.
    EXPECT_NE(pdf.find("/Title <FEFF0414043E043B0433043804390020043F04430442044C>"), std::string::npos);

    // Each page's content inflates to drawing that starts and ends balanced.
    std::regex content("/Filter /FlateDecode /Length (\\d+) >>\nstream\n");
    size_t inflated = 0;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), content); it != std::sregex_iterator(); ++it) {
      size_t start = static_cast<size_t>(it->position() + it->length()), length = std::stoul((*it)[1]);
      ByteView z(bytes->data() + start, length);
      ASSERT_GT(z.size(), 6u);
      auto raw = inflateRaw(z.subspan(2, z.size() - 6), 0, size_t(1) << 26);
      ASSERT_TRUE(raw);
      std::string text = asText(*raw);
      if (text.rfind("q ", 0) != 0) continue;  // fonts and character maps
      ++inflated;
      size_t saves = 0, restores = 0;
      for (size_t at = text.find("\nq\n"); at != std::string::npos; at = text.find("\nq\n", at + 1)) ++saves;
      for (size_t at = text.find("\nQ\n"); at != std::string::npos; at = text.find("\nQ\n", at + 1)) ++restores;
      EXPECT_EQ(restores, saves + 1);
      EXPECT_NE(text.find(" Tj ET"), std::string::npos);
      EXPECT_EQ(text.substr(text.size() - 2), "Q\n");
    }
    EXPECT_EQ(inflated, layout.pages.size());
  }
}

// Bellows and register signs are drawn from a subset of the accordion face
// embedded beside Leland's, as glyphs, not as pictures or paths.
TEST(VectorPdfFile, AccordionSignsFromTheirOwnFace) {
  NotationInput in = staffInput({staffNote(1, 0, 4 * Q, {72}), staffNote(2, 0, 4 * Q, {48}, 'L')});
  in.bellows = {{0, "push"}, {2 * Q, "pull"}};
  in.registers = {{'R', 0, ReedProfile{false, 1, false}}, {'L', 0, ReedProfile{true, 1, false}}};
  Notation n = buildNotation(in);
  auto bytes = vectorPdf(n, {}, Paper::A4);
  ASSERT_TRUE(bytes) << bytes.failure().message;
  std::string pdf = asText(*bytes);
  EXPECT_NE(pdf.find("+Bravura /Encoding /Identity-H"), std::string::npos);
  EXPECT_NE(pdf.find("+Leland /Encoding /Identity-H"), std::string::npos);
  EXPECT_NE(pdf.find("/F4 "), std::string::npos);
  auto none = vectorPdf(n, {}, layoutScore(n, {}, noPrintMarks()), Paper::A4);
  ASSERT_TRUE(none);
  EXPECT_EQ(asText(*none).find("+Bravura"), std::string::npos);  // nothing drawn from it, nothing embedded
}

}  // namespace
}  // namespace velmora
