#pragma once
// A surface for tests that records where a page puts its texts, rectangles
// and glyphs.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/score_pdf/page_layout.h"

namespace velmora::testing {

// Records texts, rectangles and glyphs: where a page puts things.
class PageRecorder : public Surface {
 public:
  struct Text {
    std::string text;
    double x, y, size;
    int weight;
    TextAlign align;
    size_t rectsBefore;  // rectangles drawn before it
  };
  struct Glyph {
    char32_t glyph;
    double x, y, size;
  };
  std::vector<Text> texts;
  std::vector<Rect> rects;
  std::vector<Glyph> glyphs;

  void save() override {}
  void restore() override {}
  void translate(double, double) override {}
  void scale(double, double) override {}
  void clip(const Rect&) override {}
  void setAlpha(double) override {}
  void fillRect(const Rect& r, const Color&) override { rects.push_back(r); }
  void fillPath(const Path&, const Color&) override {}
  void strokePath(const Path&, const Color&, double) override {}
  void fillText(std::string_view t, double x, double y, const Font& f, const Color&, TextAlign align) override {
    texts.push_back({std::string(t), x, y, f.size, f.weight, align, rects.size()});
  }
  double measureText(std::string_view t, const Font& f) override { return static_cast<double>(t.size()) * f.size * 0.5; }
  void drawGlyph(char32_t g, double x, double y, double size, const Color&) override { glyphs.push_back({g, x, y, size}); }

  const Text* text(const std::string& t) const {
    for (const Text& x : texts)
      if (x.text == t) return &x;
    return nullptr;
  }
  size_t count(char32_t g) const {
    return static_cast<size_t>(std::count_if(glyphs.begin(), glyphs.end(), [&](const Glyph& x) { return x.glyph == g; }));
  }
  // Rectangles spanning both staves of a system that start at x (bar lines and closing lines).
  std::vector<Rect> barsAt(double x, const PageSystem& s) const {
    double top = s.y + s.margins.above * page::kSpace, span = (8 + s.margins.gap) * page::kSpace;
    std::vector<Rect> out;
    for (const Rect& r : rects)
      if (std::abs(r.x - x) < 0.01 && std::abs(r.y - top) < 0.01 && std::abs(r.h - span) < 0.01) out.push_back(r);
    return out;
  }
};

}  // namespace velmora::testing
