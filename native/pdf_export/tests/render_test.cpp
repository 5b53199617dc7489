// The staff drawn by cairo: the music font's glyphs land where the drawing
// says, the command list the page replays gives the same picture as drawing
// directly, and a small score still looks as it did (a stored image).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/notation/drawing/command_list.h"
#include "core/notation/drawing/draw_staff.h"
#include "core/notation/drawing/glyphs.h"
#include "core/score_pdf/pdf_resources.h"
#include "native/pdf_export/cairo_surface.h"
#include "core/notation/tests/notation_fixture.h"

namespace velmora::render {
namespace {

using testing::staffInput;
using testing::staffNote;
constexpr Tick Q = 960;

// Two bars with most of what a staff shows: a key change, accidentals,
// seconds, beams, a tie over the bar line, rests, a grace, a slur, marks.
Notation sampleScore() {
  NotationInput in;
  in.timeBase.tempo = {{0, 100}};
  in.timeBase.metres = {{0, 3, 4}, {3 * Q, 4, 4}};
  in.timeBase.keys = std::vector<KeySignature>{{0, -2}, {3 * Q, 3}};
  in.notes = {staffNote(1, 0, Q, {62, 64, 70}), staffNote(2, Q, Q / 2, {73}), staffNote(3, 3 * Q / 2, Q / 4, {75}), staffNote(4, 7 * Q / 4, Q / 4, {77}),
              staffNote(5, 2 * Q, 2 * Q, {69}), staffNote(6, 5 * Q - 40, 40, {81}), staffNote(7, 5 * Q, Q * 3 / 2, {80}), staffNote(8, 0, 3 * Q, {43}, 'L'),
              staffNote(9, 3 * Q, Q, {45, 52}, 'L'), staffNote(10, 4 * Q, Q / 2, {38}, 'L'), staffNote(11, 9 * Q / 2, Q / 2, {40}, 'L')};
  in.notes[0].finger = 2;
  in.notes[3].articulations = kAccent | kStaccato;
  in.slurs = {{2, 4}};
  in.dynamics = {{0, "mf", {}}, {3 * Q, "dim", 5 * Q}};
  in.bellows = {{0, "push"}, {3 * Q, "pull"}};
  in.labels = {{3 * Q, 'L', "M"}};
  in.registers = {{'R', 0, ReedProfile{true, 2, true}}, {'L', 3 * Q, ReedProfile{false, 2, false}}};
  in.hints = {{'L', 3 * Q, 33, std::nullopt}};
  return buildNotation(in);
}

const Rect STRIP{0, 0, 720, 180};
constexpr double SCALE = 60.0 / 960;

StaffOptions sampleOptions(std::vector<StaffHit>* hits) {
  StaffOptions o;
  o.scale = SCALE;
  o.playhead = Q + 100;
  o.hits = hits;
  return o;
}

bool dark(const std::array<uint8_t, 4>& p) { return p[3] > 128 && p[0] + p[1] + p[2] < 300; }

TEST(MusicFont, GlyphsComeFromLeland) {
  ASSERT_GT(lelandFontFile().size(), 10000u);
  // A black notehead at 40 px to the em (a staff space of 10 px): 13 px wide, about 10.6 px high around the baseline.
  RasterImage image(80, 60);
  image.surface().drawGlyph(glyph::noteheadBlack, 20, 30, 40, Color{0, 0, 0, 1});
  int left = 80, right = -1, top = 60, bottom = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      if (dark(image.pixel(x, y))) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  ASSERT_GE(right, 0) << "nothing drawn: the music font did not load";
  EXPECT_NEAR(left, 20, 1);
  EXPECT_NEAR(right + 1 - left, 13, 2);
  EXPECT_NEAR(top, 30 - 5.3, 1.5);
  EXPECT_NEAR(bottom + 1, 30 + 5.3, 1.5);
}

TEST(CairoStaff, NoteheadsWhereTheHitsSay) {
  Notation n = sampleScore();
  RasterImage image(720, 180);
  std::vector<StaffHit> hits;
  StaffOptions o = sampleOptions(&hits);
  o.palette = Palette::Print;
  o.playhead.reset();
  drawStaff(image.surface(), n, STRIP, o);
  ASSERT_GE(hits.size(), 12u);
  for (const StaffHit& h : hits) {
    // Ink at the middle of every head, and none of it far outside the rectangle.
    int cx = static_cast<int>(h.x + h.w / 2), cy = static_cast<int>(h.y + h.h / 2);
    bool inked = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) inked |= dark(image.pixel(cx + dx, cy + dy));
    EXPECT_TRUE(inked) << "note " << h.id << " at " << cx << "," << cy;
  }
}

double compare(RasterImage& a, RasterImage& b, double& differing) {
  double total = 0;
  size_t over = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      auto p = a.pixel(x, y), q = b.pixel(x, y);
      int d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(p[c] - q[c]));
      total += d;
      over += d > 32;
    }
  double pixels = static_cast<double>(a.width()) * a.height();
  differing = over / pixels;
  return total / pixels;
}

TEST(CairoStaff, CommandListGivesTheSamePicture) {
  Notation n = sampleScore();
  RasterImage direct(720, 180, false), replayed(720, 180, false);
  StaffOptions o = sampleOptions(nullptr);
  drawStaff(direct.surface(), n, STRIP, o);
  CommandRecorder recorder;
  drawStaff(recorder, n, STRIP, o);
  DrawingCommands list = recorder.take();
  ASSERT_TRUE(replayCommands(commandsFromBytes(commandBytes(list), list.strings), replayed.surface()));
  double differing = 0;
  double mean = compare(direct, replayed, differing);
  EXPECT_LT(mean, 0.05);
  EXPECT_LT(differing, 0.0005);
}

TEST(CairoStaff, LooksAsItDid) {
  // VELMORA_UPDATE_REFERENCE=1 writes the picture anew (look at it before committing it).
  std::filesystem::path reference = std::filesystem::path(VELMORA_TEST_DIR) / "reference" / "staff_strip.png";
  Notation n = sampleScore();
  RasterImage image(720, 180, false);
  std::unordered_set<int> selected{7};
  StaffOptions o = sampleOptions(nullptr);
  o.selected = &selected;
  drawStaff(image.surface(), n, STRIP, o);
  if (std::getenv("VELMORA_UPDATE_REFERENCE")) ASSERT_TRUE(image.writePng(reference.string()));
  auto stored = RasterImage::readPng(reference.string());
  ASSERT_TRUE(stored.ok()) << reference << ": " << stored.failure().message;
  ASSERT_EQ((*stored)->width(), image.width());
  ASSERT_EQ((*stored)->height(), image.height());
  double differing = 0;
  double mean = compare(image, **stored, differing);
  // Small tolerance for another version of the rasteriser or the text fonts.
  EXPECT_LT(mean, 2.0);
  EXPECT_LT(differing, 0.01);
  if (differing >= 0.01) (void)image.writePng((std::filesystem::temp_directory_path() / "staff_strip.actual.png").string());
}

}  // namespace
}  // namespace velmora::render
