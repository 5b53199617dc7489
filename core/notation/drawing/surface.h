#pragma once
// A small 2D drawing surface: the calls the score needs and nothing more.
// The staff drawing and the pages are written against it; each output has
// its own device (a list of commands for the page's canvas, cairo natively).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  double a = 1;
  bool operator==(const Color&) const = default;
};

// "#rrggbb" or "rgba(r, g, b, a)"; black for anything else.
Color parseColor(std::string_view css);
// "rgba(r, g, b, a)", or "#rrggbb" when opaque.
std::string cssColor(const Color& c);

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  bool operator==(const Rect&) const = default;
};

// A text font as a CSS font list ("Georgia, \"Times New Roman\", serif"), a
// size in pixels, a weight (400 normal, 600 semi-bold, 700 bold) and a slant.
struct Font {
  std::string family;
  double size = 12;
  int weight = 400;
  bool italic = false;
  bool operator==(const Font&) const = default;
};

// The CSS shorthand of a font: "italic 600 12px Georgia, serif"; and back.
std::string cssFont(const Font& f);
Font parseCssFont(std::string_view css);

enum class TextAlign : uint8_t { Left, Center, Right };

// A path of lines and curves, in surface coordinates.
class Path {
 public:
  enum class Verb : uint8_t { Move, Line, Quad, Cubic, Arc, Close };
  Path& moveTo(double x, double y);
  Path& lineTo(double x, double y);
  Path& quadTo(double cx, double cy, double x, double y);
  Path& cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  // A circular arc around (cx, cy) from angle a0 to a1 (radians, clockwise on screen).
  Path& arc(double cx, double cy, double r, double a0, double a1);
  Path& close();

  struct Element {
    Verb verb;
    uint32_t first;  // index of its first number in points()
  };
  const std::vector<Element>& elements() const { return elements_; }
  const std::vector<double>& points() const { return points_; }
  static int arity(Verb v);  // numbers an element takes

 private:
  Path& add(Verb v, std::initializer_list<double> numbers);
  std::vector<Element> elements_;
  std::vector<double> points_;
};

class Surface {
 public:
  virtual ~Surface() = default;
  // State: transform, clip and alpha are saved and restored together.
  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void translate(double dx, double dy) = 0;
  virtual void scale(double sx, double sy) = 0;
  virtual void clip(const Rect& r) = 0;
  // Multiplies the opacity of everything drawn until the next restore.
  virtual void setAlpha(double alpha) = 0;

  virtual void fillRect(const Rect& r, const Color& c) = 0;
  virtual void fillPath(const Path& p, const Color& c) = 0;
  virtual void strokePath(const Path& p, const Color& c, double width) = 0;
  // Text on a baseline at y; x is its left edge, centre or right edge.
  virtual void fillText(std::string_view text, double x, double y, const Font& font, const Color& c,
                        TextAlign align = TextAlign::Left) = 0;
  virtual double measureText(std::string_view text, const Font& font) = 0;
  // A glyph of the music font, `size` pixels to the em, its origin on (x, y).
  virtual void drawGlyph(char32_t glyph, double x, double y, double size, const Color& c) = 0;
};

}  // namespace velmora
