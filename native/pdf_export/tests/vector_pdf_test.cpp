// The score's PDF read back by poppler: the vector pages give their texts to
// pdftotext and list their fonts embedded as subsets with a Unicode map,
// come on A4 and US Letter, and render like the picture pages; the picture
// pages stay what they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "core/api/import_project.h"
#include "core/testing/files_and_commands.h"
#include "core/api/score_export.h"
#include "core/notation/staff_input.h"
#include "core/notation/tests/notation_fixture.h"
#include "native/pdf_export/pdf_export.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

using testing::museScoreDemo;
using testing::runCommand;
using testing::slurpFile;

// The && chain gives status 0 only when the shell finds all three tools.
bool havePoppler() {
  return std::system("command -v pdftotext >/dev/null && command -v pdffonts >/dev/null && command -v pdftoppm >/dev/null") == 0;
}

// A grey image as pdftoppm writes it (binary PGM).
struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

Grey readPgm(const fs::path& p) {
  Bytes b = slurpFile(p);
  std::string head(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), 40)));
  Grey g;
  int max = 0, used = 0;
  // %n is not counted among the results, hence 3. For a header "P5 4 2 255" used is 10, one
  // whitespace byte follows, and the pixels begin at 11.
  if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &g.width, &g.height, &max, &used) != 3) return g;
  g.pixels.assign(b.begin() + used + 1, b.end());
  // Pixels that do not fit the header's size leave a picture of width 0, which the width check of
  // the page comparison catches.
  if (g.pixels.size() != static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) g.width = g.height = 0;
  return g;
}

// The share of dark pixels of `a` with no ink at all in `b` within one pixel:
// drawings that agree up to antialiasing and half-pixel placement give ~0.
double unmatchedInk(const Grey& a, const Grey& b) {
  size_t dark = 0, unmatched = 0;
  // The outermost pixels are left out so that the 3 by 3 neighbourhood stays inside the picture. b
  // must be at least as large as a.
  for (int y = 1; y + 1 < a.height; ++y)
    for (int x = 1; x + 1 < a.width; ++x) {
      if (a.at(x, y) >= 128) continue;
      ++dark;
      bool near = false;
      // Ink is dark below 128 in a but counts below 224 in b, so a line that antialiasing has
      // paled to 200 still matches.
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = b.at(x + dx, y + dy) < 224;
      unmatched += !near;
    }
  // A page with nothing dark counts as wholly unmatched, so a blank page cannot pass. With 1000
  // dark pixels, 4 unmatched ones give 0.004, just under the limit of 0.005.
  return dark ? static_cast<double>(unmatched) / static_cast<double>(dark) : 1;
}

// Gives each test a folder of its own, named after the process and the test so that parallel runs
// do not meet, and removes it afterwards even when the test failed or was skipped.
class VectorPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-vector-pdf-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The PDF of a demo score written to a file, or an empty path.
  fs::path write(const char* demoName, const render::PdfOptions& options, const std::string& file) {
    fs::path input = museScoreDemo(demoName);
    // The empty path makes callers skip. It also comes back when the import or the export fails,
    // but then an EXPECT has already marked the test as failed.
    if (input.empty()) return {};
    Bytes bytes = slurpFile(input);
    auto project = api::importProject(input.string(), bytes, {});
    EXPECT_TRUE(project);
    if (!project) return {};
    auto pdf = render::projectPdf(*project, "en", "score", options);
    EXPECT_TRUE(pdf) << pdf.failure().message;
    if (!pdf) return {};
    fs::path out = dir_ / file;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before poppler opens it.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), static_cast<std::streamsize>(pdf->size()));
    return out;
  }

  fs::path dir_;
};

TEST_F(VectorPdf, TextsCanBeFoundAndFontsAreEmbeddedSubsets) {
  if (!havePoppler()) GTEST_SKIP() << "needs poppler-utils";
  fs::path pdf = write("Fugue_1.mscx", {}, "fugue.pdf");
  if (pdf.empty()) GTEST_SKIP() << "needs the MuseScore demos";
  int status = -1;
  std::string text = runCommand("pdftotext '" + pdf.string() + "' - 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  for (const char* expected : {"Fugue #1", "Marc Sabatella", "Allegretto", "= 84", "Copyright \u00a9 2012 Marc Sabatella"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;

  std::string fonts = runCommand("pdffonts '" + pdf.string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << fonts;
  // name, type, encoding, embedded, subset, Unicode map
  for (const char* face : {"Leland +CID Type 0C", "DejaVuSerif +CID TrueType", "DejaVuSerif-Bold +CID TrueType", "DejaVuSans +CID TrueType"})
    EXPECT_TRUE(std::regex_search(fonts, std::regex(std::string("[A-Z]{6}\\+") + face + " +Identity-H +yes +yes +yes"))) << face << "\n" << fonts;
  // pdffonts prints two heading lines and then one line for each font, so a fifth font fails here
  // although the four searches above succeed.
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 2 + 4) << fonts;
  // Nothing that poppler complains about while it draws every page.
  std::string said = runCommand("pdftoppm -r 20 -gray '" + pdf.string() + "' '" + (dir_ / "p").string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  // The pictures go to files and stderr is joined to stdout, so whatever is read here is a
  // message.
  EXPECT_EQ(said, "");
}

TEST_F(VectorPdf, PaperSizesForVectorAndPicturePages) {
  if (!havePoppler()) GTEST_SKIP() << "needs poppler-utils";
  struct Case {
    Paper paper;
    bool images;
    const char* size;
  };
  for (const Case& c : {Case{Paper::A4, false, "595.28 x 841.89 pts (A4)"}, Case{Paper::Letter, false, "612 x 792 pts (letter)"},
                        Case{Paper::A4, true, "595.28 x 841.89 pts (A4)"}, Case{Paper::Letter, true, "612 x 792 pts (letter)"}}) {
    SCOPED_TRACE(c.size + std::string(c.images ? " as images" : ""));
    render::PdfOptions options{c.paper, c.images};
    fs::path pdf = write("Unclaimed_Gift.mscx", options, "gift.pdf");
    // Skipping leaves the whole test, not just this case.
    if (pdf.empty()) GTEST_SKIP() << "needs the MuseScore demos";
    std::string info = runCommand("pdfinfo '" + pdf.string() + "' 2>&1");
    // A point is 1/72 inch: Letter, 8.5 by 11 inches, comes to 612 by 792.
    EXPECT_NE(info.find(std::string("Page size:       ") + c.size), std::string::npos) << info;
    EXPECT_NE(info.find("PDF version:     1.4"), std::string::npos) << info;
    std::string fonts = runCommand("pdffonts '" + pdf.string() + "' 2>&1");
    // The picture pages hold no text; the vector pages hold all of it.
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), c.images ? 2 : 6) << fonts;
    std::string text = runCommand("pdftotext '" + pdf.string() + "' - 2>&1");
    // Checks both directions: the title must be found in the vector pages and must be absent from
    // the picture pages.
    EXPECT_EQ(text.find("Unclaimed Gift") != std::string::npos, !c.images) << text;
  }
}

TEST_F(VectorPdf, PagesLookLikeThePicturePages) {
  if (!havePoppler()) GTEST_SKIP() << "needs poppler-utils";
  fs::path vector = write("Fugue_1.mscx", {}, "vector.pdf");
  if (vector.empty()) GTEST_SKIP() << "needs the MuseScore demos";
  fs::path images = write("Fugue_1.mscx", render::PdfOptions{Paper::A4, true}, "images.pdf");
  for (const auto& [pdf, prefix] : {std::pair{vector, "v"}, std::pair{images, "i"}}) {
    int status = -1;
    std::string said = runCommand("pdftoppm -r 150 -gray '" + pdf.string() + "' '" + (dir_ / prefix).string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
  }
  int pages = 0;
  // pdftoppm pads page numbers to the width of the last one, so the names "v-1" and "i-1" hold for
  // documents of fewer than ten pages.
  for (int p = 1; fs::exists(dir_ / ("v-" + std::to_string(p) + ".pgm")); ++p, ++pages) {
    SCOPED_TRACE(p);
    Grey v = readPgm(dir_ / ("v-" + std::to_string(p) + ".pgm")), i = readPgm(dir_ / ("i-" + std::to_string(p) + ".pgm"));
    // A4 is 595.28 points wide, about 1240 pixels at 150 to the inch.
    ASSERT_GT(v.width, 1000);
    ASSERT_EQ(v.width, i.width);
    ASSERT_EQ(v.height, i.height);
    // The measure looks one way only, so it is taken twice: first for ink that the picture page
    // lacks, then for ink that the vector page lacks.
    EXPECT_LT(unmatchedInk(v, i), 0.005);
    EXPECT_LT(unmatchedInk(i, v), 0.005);
  }
  // Without this the test would pass when the loop found no page at all.
  EXPECT_GE(pages, 5);
}

TEST_F(VectorPdf, TextsInOtherScriptsAreCopiedBack) {
  if (!havePoppler()) GTEST_SKIP() << "needs poppler-utils";
  std::vector<NotationNote> notes;
  // Four notes with ids 1 to 4 at ticks 0, 960, 1920 and 2880. The score is built here, so this
  // test needs no demo file.
  for (int q = 0; q < 4; ++q) notes.push_back(testing::staffNote(q + 1, q * 960, 960, {72}));
  Notation n = buildNotation(testing::staffInput(std::move(notes)));
  ScoreTexts texts;
  texts.title = "Калинка — Ärger über Ŝtonon";
  texts.composer = "Ελληνικά";
  texts.tempo.words = "Très vite";
  // The default options give the vector pages, where pdftotext depends on the fonts' Unicode maps
  // to turn glyphs back into these letters.
  auto pdf = render::scorePdf(n, texts);
  ASSERT_TRUE(pdf);
  fs::path file = dir_ / "scripts.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), static_cast<std::streamsize>(pdf->size()));
  std::string text = runCommand("pdftotext '" + file.string() + "' - 2>&1");
  for (const std::string& t : {texts.title, *texts.composer, texts.tempo.words}) EXPECT_NE(text.find(t), std::string::npos) << t << " in\n" << text;
}

}  // namespace
}  // namespace velmora
