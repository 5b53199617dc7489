/*
 * Colours and fonts pass here between CSS text and the drawing's own structs, and paths are
 * recorded as data. Text that can't be read as a colour gives a default Color instead of an error,
 * and a font keeps its defaults for the parts its text leaves out. A path holds its verbs in one
 * list and all their numbers in a second, flat one, so the order of the calls is the order of the
 * path.
 */
#include "core/notation/drawing/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/base/text.h"

namespace velmora {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rounds first, then clamps: 254.6 gives 255 and -3 gives 0, where the bare cast could wrap round.
uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Color parseColor(std::string_view css) {
  css = trim(css);
  if (css.size() == 7 && css[0] == '#') {
    int v[6];
    for (int i = 0; i < 6; ++i)
      if ((v[i] = hexDigit(css[i + 1])) < 0) return Color{};
    return Color{static_cast<uint8_t>(v[0] * 16 + v[1]), static_cast<uint8_t>(v[2] * 16 + v[3]),
                 static_cast<uint8_t>(v[4] * 16 + v[5]), 1};
  }
  bool rgba = startsWith(css, "rgba(");
  if (!rgba && !startsWith(css, "rgb(")) return Color{};
  std::string inside(css.substr(rgba ? 5 : 4));
  // Alpha starts at 1, so the three-number form comes out opaque.
  double n[4] = {0, 0, 0, 1};
  const char* p = inside.c_str();
  for (int i = 0; i < (rgba ? 4 : 3); ++i) {
    char* end = nullptr;
    n[i] = std::strtod(p, &end);
    // strtod leaves end at p when no number stands there, so a missing number or a percent sign
    // after one rejects the whole colour.
    if (end == p) return Color{};
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return Color{channel(n[0]), channel(n[1]), channel(n[2]), std::clamp(n[3], 0.0, 1.0)};
}

std::string cssColor(const Color& c) {
  char buf[64];
  if (c.a >= 1) {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "rgba(%d, %d, %d, ", c.r, c.g, c.b);
  return buf + formatNumber(std::round(c.a * 1000) / 1000) + ")";
}

std::string cssFont(const Font& f) {
  std::string weight = f.weight == 400 ? "" : std::to_string(f.weight) + " ";
  return (f.italic ? "italic " : "") + weight + formatNumber(std::round(f.size * 100) / 100) + "px " + f.family;
}

Font parseCssFont(std::string_view css) {
  Font f;
  css = trim(css);
  if (startsWith(css, "italic ")) {
    f.italic = true;
    css = trim(css.substr(7));
  }
  // An optional weight, then the size in pixels, then the family list.
  if (!css.empty() && css[0] >= '1' && css[0] <= '9') {
    size_t space = css.find(' ');
    std::string_view first = css.substr(0, space);
    // In "700 12px Arial" the first word is the weight; in "12px Arial" it ends in px and is left
    // for the size below.
    if (!endsWith(first, "px") && space != std::string_view::npos) {
      f.weight = std::atoi(std::string(first).c_str());
      css = trim(css.substr(space));
    }
  }
  size_t px = css.find("px");
  if (px != std::string_view::npos) {
    f.size = std::atof(std::string(css.substr(0, px)).c_str());
    css = trim(css.substr(px + 2));
  }
  f.family = std::string(css);
  return f;
}

// These counts must match what the builders below pass to add, since an element stores only where
// its numbers start.
int Path::arity(Verb v) {
  switch (v) {
    case Verb::Move:
    case Verb::Line: return 2;
    case Verb::Quad: return 4;
    case Verb::Cubic: return 6;
    case Verb::Arc: return 5;
    case Verb::Close: return 0;
  }
  return 0;
}

Path& Path::add(Verb v, std::initializer_list<double> numbers) {
  // The start index is taken before the numbers go in: after a moveTo and a lineTo, the next verb
  // starts at 4.
  elements_.push_back(Element{v, static_cast<uint32_t>(points_.size())});
  points_.insert(points_.end(), numbers);
  return *this;
}

Path& Path::moveTo(double x, double y) { return add(Verb::Move, {x, y}); }
Path& Path::lineTo(double x, double y) { return add(Verb::Line, {x, y}); }
Path& Path::quadTo(double cx, double cy, double x, double y) { return add(Verb::Quad, {cx, cy, x, y}); }
Path& Path::cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  return add(Verb::Cubic, {c1x, c1y, c2x, c2y, x, y});
}
Path& Path::arc(double cx, double cy, double r, double a0, double a1) { return add(Verb::Arc, {cx, cy, r, a0, a1}); }
Path& Path::close() { return add(Verb::Close, {}); }

}  // namespace velmora
