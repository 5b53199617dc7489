#pragma once
// The drawing surface on cairo: the score drawn natively, for the picture
// pages of the command line's PDF and for tests that look at the pixels. The
// music font is the Leland file the core carries for the vector pages.
#include <cairo.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/notation/drawing/surface.h"

namespace velmora::render {

class CairoSurface : public Surface {
 public:
  // Draws on `cr`, which the caller owns and keeps alive.
  explicit CairoSurface(cairo_t* cr);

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
  double measureText(std::string_view text, const Font& font) override;
  void drawGlyph(char32_t glyph, double x, double y, double size, const Color& c) override;

 private:
  void source(const Color& c);
  void path(const Path& p);
  void textFont(const Font& font);

  cairo_t* cr_;
  std::vector<double> alpha_{1};
};

// An image of whole pixels (RGB on a white or transparent ground) with a surface to draw on it.
class RasterImage {
 public:
  RasterImage(int width, int height, bool white = true);
  ~RasterImage();
  RasterImage(const RasterImage&) = delete;
  RasterImage& operator=(const RasterImage&) = delete;

  Surface& surface() { return *surface_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Red, green, blue and alpha of one pixel (un-premultiplied).
  std::array<uint8_t, 4> pixel(int x, int y);
  Result<bool> writePng(const std::string& path);
  cairo_surface_t* cairo() { return image_; }

  // A PNG file as an image, or a failure.
  static Result<std::unique_ptr<RasterImage>> readPng(const std::string& path);

 private:
  RasterImage(cairo_surface_t* image);
  int width_, height_;
  cairo_surface_t* image_;
  cairo_t* cr_;
  std::unique_ptr<CairoSurface> surface_;
};

}  // namespace velmora::render
