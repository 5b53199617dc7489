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
  void fillPath(const Path& p, const Color&) override { paths.push_back(bounds(p)); }
  void strokePath(const Path& p, const Color&, double) override { paths.push_back(bounds(p)); }
  std::vector<Rect> paths;  // the bounds of every path drawn (ties, slurs, hairpins)

  // The bounds of a path's points (control points of curves included: x pairs
  // with y in order).
  static Rect bounds(const Path& p) {
    const std::vector<double>& v = p.points();
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Path::Element& e : p.elements()) {
      if (e.verb == Path::Verb::Arc || e.verb == Path::Verb::Close) continue;
      for (int k = 0; k + 1 < Path::arity(e.verb); k += 2) {
        x0 = std::min(x0, v[e.first + k]), x1 = std::max(x1, v[e.first + k]);
        y0 = std::min(y0, v[e.first + k + 1]), y1 = std::max(y1, v[e.first + k + 1]);
      }
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }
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
