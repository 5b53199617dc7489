#pragma once
// A device that records the drawing as a compact list of commands, which a
// small painter in the page replays on a canvas (and `replayCommands` on any
// other surface). Numbers go into one array of 32-bit floats: an operation
// code followed by its arguments; colours, fonts and texts into a table of
// strings that the numbers refer to by index.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"
#include "core/notation/drawing/surface.h"

namespace velmora {

// Operation codes and their arguments (s: index into the string table).
enum class DrawOp : uint8_t {
  Save = 1,       // -
  Restore,        // -
  Translate,      // dx dy
  Scale,          // sx sy
  Clip,           // x y w h
  Alpha,          // alpha (multiplies)
  FillRect,       // s:colour x y w h
  BeginPath,      // -
  MoveTo,         // x y
  LineTo,         // x y
  QuadTo,         // cx cy x y
  CubicTo,        // c1x c1y c2x c2y x y
  Arc,            // cx cy r a0 a1
  ClosePath,      // -
  Fill,           // s:colour
  Stroke,         // s:colour width
  Text,           // s:text s:font s:colour align x y
  Glyph,          // codepoint size s:colour x y
};

struct DrawingCommands {
  std::vector<float> numbers;
  std::vector<std::string> strings;
};

class CommandRecorder : public Surface {
 public:
  void save() override;
  void restore() override;
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  void clip(const Rect& r) override;
  void setAlpha(double alpha) override;
  void fillRect(const Rect& r, const Color& c) override;
  void fillPath(const Path& p, const Color& c) override;
  void strokePath(const Path& p, const Color& c, double width) override;
  void fillText(std::string_view text, double x, double y, const Font& font, const Color& c, TextAlign align) override;
  // An estimate (the page measures its own fonts): 0.55 em per character.
  double measureText(std::string_view text, const Font& font) override;
  void drawGlyph(char32_t glyph, double x, double y, double size, const Color& c) override;

  const DrawingCommands& commands() const { return out_; }
  // The commands so far; the recorder starts over empty.
  DrawingCommands take() {
    DrawingCommands taken = std::move(out_);
    out_ = {};
    index_.clear();
    colours_.clear();
    return taken;
  }

 private:
  void op(DrawOp o) { out_.numbers.push_back(static_cast<float>(o)); }
  void num(double v) { out_.numbers.push_back(static_cast<float>(v)); }
  float string(const std::string& s);
  float colour(const Color& c);
  void path(const Path& p);

  DrawingCommands out_;
  std::unordered_map<std::string, float> index_;
  // A drawing uses a handful of colours thousands of times: each is written
  // out as CSS once and found again by value.
  std::vector<std::pair<Color, float>> colours_;
};

// The numbers as little-endian bytes, as they cross to the page.
Bytes commandBytes(const DrawingCommands& commands);
DrawingCommands commandsFromBytes(ByteView numbers, std::vector<std::string> strings);

// Draws a list on a surface; a list that is cut short or refers to strings it
// does not have fails without drawing the rest.
Result<bool> replayCommands(const DrawingCommands& commands, Surface& surface);

}  // namespace velmora
