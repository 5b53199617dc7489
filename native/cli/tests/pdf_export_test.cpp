// The score as a PDF from `velmora convert`: poppler opens the file, counts
// A4 pages and renders every one; on a page of a real score the title, the
// staff lines and the noteheads are where the layout puts them.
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
#include "core/notation/drawing/glyphs.h"
#include "core/notation/staff_input.h"
#include "core/score_pdf/page_layout.h"
#include "core/score_pdf/tests/page_recorder.h"
#include "native/pdf_export/cairo_surface.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

using testing::museScoreDemo;
using testing::runCommand;
using testing::slurpFile;

// Each test gets a scratch folder of its own, and the checks work from outside: convert() runs the
// built program through the shell, then poppler's tools read the PDF it left there.
class PdfExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries running at the same time apart, and the test name keeps
    // tests of one process apart.
    dir_ = fs::temp_directory_path() / ("velmora-pdf-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Converts a score to PDF and returns the path, or fails the test.
  fs::path convert(const fs::path& input, const std::string& name) {
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // conversion the path still comes back and the test goes on, with the failure and the
    // program's output recorded.
    fs::path out = dir_ / (name + ".pdf");
    int status = -1;
    std::string said = runCommand(std::string(VELMORA_BIN) + " convert '" + input.string() + "' -o '" + out.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
    return out;
  }

  // Reads the count from pdfinfo's output, so "Pages:   4" gives 4. Without such a line the result
  // is -1, which no real page count equals.
  static int pages(const std::string& info) {
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
  }

  fs::path dir_;
};

TEST_F(PdfExport, PopplerOpensAndRendersEveryPage) {
  fs::path input = museScoreDemo("Fugue_1.mscx");
  // An empty path means the demo scores are not there; a nonzero status means one of the two tools
  // is missing. Either skips the test instead of failing it.
  if (input.empty() || std::system("command -v pdfinfo >/dev/null && command -v pdftoppm >/dev/null") != 0)
    GTEST_SKIP() << "needs the MuseScore demos and poppler-utils";
  fs::path pdf = convert(input, "fugue");
  int status = -1;
  std::string info = runCommand("pdfinfo '" + pdf.string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("PDF version:\\s+1\\.4\\n"))) << info;
  // A4 in points of 1/72 inch: 210 mm / 25.4 * 72 = 595.28 and 297 mm / 25.4 * 72 = 841.89.
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+595\\.28 x 841\\.89 pts \\(A4\\)"))) << info;
  int count = pages(info);
  // Stops here on -1 too, so the cast to size_t below gets a positive number.
  ASSERT_GE(count, 2);

  // The same page count as the layout of the project the editor would open.
  Bytes bytes = slurpFile(input);
  auto project = api::importProject(input.string(), bytes, {});
  ASSERT_TRUE(project);
  Notation n = projectNotation(*project);
  // The layout is computed in this process from the same input, so the PDF is compared with the
  // layout code and not with a fixed number that changes with every spacing tweak.
  EXPECT_EQ(static_cast<size_t>(count), layoutScore(n, api::scoreTexts(*project, "en", "Fugue_1")).pages.size());

  // Every page renders, without complaint.
  std::string said = runCommand("pdftoppm -r 20 -gray '" + pdf.string() + "' '" + (dir_ / "p").string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << said;
  // Standard error is merged into the output, so a warning about a damaged page fails the test
  // even when the exit status is 0.
  EXPECT_EQ(said, "");
  int rendered = 0;
  // With -gray, pdftoppm writes one .pgm per page. Counting by extension leaves out the PDF, which
  // lies in the same folder.
  for (const auto& e : fs::directory_iterator(dir_)) rendered += e.path().extension() == ".pgm";
  EXPECT_EQ(rendered, count);
}

TEST_F(PdfExport, TitleStaffLinesAndNoteheadsWhereTheLayoutPutsThem) {
  fs::path input = museScoreDemo("Fugue_1.mscx");
  if (input.empty() || std::system("command -v pdftoppm >/dev/null") != 0) GTEST_SKIP() << "needs the MuseScore demos and poppler-utils";
  fs::path pdf = convert(input, "fugue");
  int status = -1;
  // Only the first page, at 300 dots per inch, the resolution at which one layout unit is one
  // pixel.
  std::string said = runCommand("pdftoppm -r 300 -f 1 -l 1 -png '" + pdf.string() + "' '" + (dir_ / "page").string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << said;
  fs::path png;
  // Found by extension because pdftoppm pads the page number in the file name according to the
  // number of pages.
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().extension() == ".png") png = e.path();
  auto image = render::RasterImage::readPng(png.string());
  ASSERT_TRUE(image);
  render::RasterImage& page1 = **image;
  // The image must match the layout's page size to within a pixel, since everything below uses
  // layout coordinates directly as pixel coordinates.
  ASSERT_NEAR(page1.width(), page::kWidth, 1);
  ASSERT_NEAR(page1.height(), page::kHeight, 1);
  // Dark means the three colour channels average below 128: 127 each sums to 381 and counts, 128
  // each sums to 384 and does not.
  auto dark = [&](double x, double y) {
    auto p = page1.pixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    return p[0] + p[1] + p[2] < 3 * 128;
  };
  // Looks up and down only, to forgive the rounding of a thin horizontal line to a pixel row. A
  // reach of 1 tests three rows, a reach of 0 just the one.
  auto darkNear = [&](double x, double y, int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
      if (dark(x, y + dy)) return true;
    return false;
  };

  Bytes bytes = slurpFile(input);
  auto project = api::importProject(input.string(), bytes, {});
  ASSERT_TRUE(project);
  Notation n = projectNotation(*project);
  ScoreTexts texts = api::scoreTexts(*project, "en", "Fugue_1");
  ScoreLayout layout = layoutScore(n, texts);
  ASSERT_FALSE(texts.title.empty());

  // The title: ink on its baseline's band about the centre, none in the margins above it.
  int ink = 0;
  for (int x = 1000; x < 1480; x += 2)
    for (int y = 230; y < 290; y += 2) ink += dark(x, y);
  // Every second pixel both ways in a box of 480 by 60 gives 240 * 30 = 7200 samples, of which
  // more than 200 must be dark.
  EXPECT_GT(ink, 200);
  for (int x = 0; x < page::kWidth; x += 7) EXPECT_FALSE(dark(x, 150)) << x;

  // Staff lines: the five lines of both staves of every system run across the music.
  for (const PageSystem& s : layout.pages[0].systems) {
    // y0 is the top line of the upper staff and yL the bottom line of the lower one: two staves of
    // 4 spaces each plus the gap make 8 + gap. The loop walks down from y0 and up from yL.
    double a = page::kSpace, y0 = s.y + s.margins.above * a, yL = y0 + (8 + s.margins.gap) * a;
    // Sampling begins after the gutter and stops 2.1 staff spaces short of the x that the mapping
    // gives for the system's last tick.
    double from = page::kMargin + layout.gutter, to = s.mapping.tickToX(static_cast<double>(s.to)) - 2.1 * a;
    for (int i = 0; i < 5; ++i)
      for (double y : {y0 + i * a, yL - i * a}) {
        int onLine = 0, samples = 0;
        // One sample every 11 pixels, each of which must hit ink, so a broken line fails as well
        // as a missing one.
        for (double x = from; x < to; x += 11, ++samples) onLine += darkNear(x, y, 1);
        EXPECT_EQ(onLine, samples) << "line at y " << y;
        // Without this check, lines running on to the edge of the paper would pass.
        EXPECT_FALSE(darkNear(to + 0.3 * a + 6, y, 0)) << "the lines stop after the system's end";
      }
  }

  // Noteheads: ink at the centre of every black notehead the page draws.
  testing::PageRecorder drawn;
  // Replays the drawing of page index 0, the page rasterized above, into a recorder that keeps
  // each glyph with its position and size.
  drawScorePage(drawn, n, texts, layout, 0);
  size_t heads = 0, inked = 0;
  // Only full-size black heads count, those set at 4 staff spaces. The sample lies 0.65 of a space
  // right of the glyph's origin, which puts it inside the head.
  for (const auto& g : drawn.glyphs)
    if (g.glyph == glyph::noteheadBlack && g.size == 4 * page::kSpace) {
      ++heads;
      inked += dark(g.x + 0.65 * page::kSpace, g.y);
    }
  // Guards the comparison below, which would hold trivially as 0 == 0 if no glyph matched.
  ASSERT_GT(heads, 20u);
  EXPECT_EQ(inked, heads);

  // The page number at the foot.
  int number = 0;
  for (int x = 1220; x < 1260; ++x)
    for (int y = 3380; y < 3410; ++y) number += dark(x, y);
  // The box is 40 by 30 pixels around the middle of the page's width, sampled in full: more than
  // 20 of 1200 must be dark.
  EXPECT_GT(number, 20);
}

TEST_F(PdfExport, OneBarPieceWithoutTitleGivesOnePage) {
  if (std::system("command -v pdfinfo >/dev/null") != 0) GTEST_SKIP() << "needs poppler-utils";
  fs::path input = fs::path(VELMORA_SOURCE_DIR) / "native/cli/tests/one_bar.musicxml";
  // The input belongs to the source tree, so its absence is a failure and not a reason to skip.
  ASSERT_TRUE(fs::exists(input));
  fs::path pdf = convert(input, "one");
  std::string info = runCommand("pdfinfo '" + pdf.string() + "' 2>&1");
  // No exit status is asked for here: if pdfinfo fails, its message has no page count and pages()
  // gives -1.
  EXPECT_EQ(pages(info), 1) << info;
}

// pdftotext finds only characters stored as text, so words drawn as bare outlines would fail here.
// The "-" sends the result to standard output.
TEST_F(PdfExport, WordsOfTheScoreAreTextOfThePage) {
  if (std::system("command -v pdftotext >/dev/null") != 0) GTEST_SKIP() << "needs poppler-utils";
  fs::path input = fs::path(VELMORA_SOURCE_DIR) / "native/cli/tests/expression_words.musicxml";
  ASSERT_TRUE(fs::exists(input));
  fs::path pdf = convert(input, "words");
  std::string text = runCommand("pdftotext '" + pdf.string() + "' - 2>&1");
  for (const char* word : {"dolce", "cresc.", "rit."}) EXPECT_NE(text.find(word), std::string::npos) << word << " in:\n" << text;
}

TEST_F(PdfExport, UnwritableOutputFailsCleanly) {
  fs::path input = fs::path(VELMORA_SOURCE_DIR) / "native/cli/tests/one_bar.musicxml";
  int status = -1;
  std::string said = runCommand(std::string(VELMORA_BIN) + " convert '" + input.string() + "' -o '" + (dir_ / "no/such/folder/x.pdf").string() + "' 2>&1", &status);
  EXPECT_NE(status, 0);
  // The prefix shows that the program itself reported the error, as opposed to a crash or a
  // message from the shell.
  EXPECT_NE(said.find("velmora: "), std::string::npos) << said;
  // A failed conversion must not leave the missing parent folders behind.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

}  // namespace
}  // namespace velmora
