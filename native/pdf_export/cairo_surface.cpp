/*
 * Carries out the drawing calls of the notation code on a cairo context, and holds pixel images
 * that can be drawn on, read back and exchanged as PNG. A shape becomes the context's current
 * path, takes its colour through source(), and is then filled or stroked. Opacity is kept beside
 * cairo in a stack that save() and restore() move in step with the context's own state. Text uses
 * a family found through fontconfig, while music signs are single glyphs from faces loaded with
 * FreeType.
 */
#include "native/pdf_export/cairo_surface.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <mutex>

#include "core/base/text.h"
#include "core/score_pdf/pdf_resources.h"

namespace velmora::render {

namespace {

// A music face, loaded once from the bytes the program carries: Leland, and
// the face of the accordion's signs that Leland lacks.
struct MusicFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* cairoFace = nullptr;

  // FreeType reads the face from these bytes as long as it exists and makes no copy, so they must
  // outlive the object. If either step fails, cairoFace stays null and drawGlyph() draws nothing.
  explicit MusicFont(std::span<const uint8_t> bytes) {
    if (FT_Init_FreeType(&library) != 0) return;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
      face = nullptr;
      return;
    }
    cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  }
  unsigned long glyphIndex(char32_t codepoint) const { return face ? FT_Get_Char_Index(face, codepoint) : 0; }
};

// The face that has the glyph: Leland first.
const MusicFont& musicFont(char32_t glyph) {
  static const MusicFont leland(lelandFontFile());
  static const MusicFont accordion(accordionFontFile());
  // A sign that neither face has also ends at Leland, where its index is 0.
  return leland.glyphIndex(glyph) || !accordion.glyphIndex(glyph) ? leland : accordion;
}

// The first family of a CSS font list that fontconfig has, else the list's
// generic family ("system-ui" reads as "sans-serif").
std::string resolveFamily(const std::string& list) {
  static std::mutex mutex;
  static std::map<std::string, std::string> resolved;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = resolved.find(list); it != resolved.end()) return it->second;
  std::string chosen = "sans-serif";
  size_t from = 0;
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    std::string family(trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    // In "Arial, serif" the comma is at 5, so the next search starts at 6 and leaves the blank to
    // trim(). The last entry sets from to 13, one past the size of 12, which ends the loop.
    from = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'')) family = family.substr(1, family.size() - 2);
    if (family == "system-ui") family = "sans-serif";
    // Generic names are aliases rather than installed families, so the listing below is not asked
    // about them.
    if (family == "serif" || family == "sans-serif" || family == "monospace") {
      chosen = family;
      break;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (found) {
      chosen = family;
      break;
    }
  }
  resolved[list] = chosen;
  return chosen;
}

}  // namespace

CairoSurface::CairoSurface(cairo_t* cr) : cr_(cr) {}

void CairoSurface::save() {
  cairo_save(cr_);
  alpha_.push_back(alpha_.back());
}

void CairoSurface::restore() {
  cairo_restore(cr_);
  // The bottom entry stays, because source() and setAlpha() use back() without looking whether the
  // stack is empty.
  if (alpha_.size() > 1) alpha_.pop_back();
}

void CairoSurface::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void CairoSurface::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }

void CairoSurface::clip(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
  cairo_clip(cr_);
}

// Multiplies into the current level: two calls with 0.5 leave 0.25, and only restore() brings the
// earlier value back.
void CairoSurface::setAlpha(double alpha) { alpha_.back() *= alpha; }

void CairoSurface::source(const Color& c) {
  cairo_set_source_rgba(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a * alpha_.back());
}

void CairoSurface::fillRect(const Rect& r, const Color& c) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
  source(c);
  cairo_fill(cr_);
}

void CairoSurface::path(const Path& p) {
  cairo_new_path(cr_);
  const std::vector<double>& n = p.points();
  for (const Path::Element& e : p.elements()) {
    const double* v = n.data() + e.first;
    switch (e.verb) {
      case Path::Verb::Move: cairo_move_to(cr_, v[0], v[1]); break;
      case Path::Verb::Line: cairo_line_to(cr_, v[0], v[1]); break;
      case Path::Verb::Quad: {
        // The quadratic curve is raised to a cubic, whose control points lie two thirds of the way
        // from each end to the quadratic one. From (0,0) over (3,3) to (6,0) they are (2,2) and
        // (4,2). Without a current point the curve starts at its control point.
        double x0 = v[0], y0 = v[1];
        if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
        cairo_curve_to(cr_, x0 + 2.0 / 3 * (v[0] - x0), y0 + 2.0 / 3 * (v[1] - y0), v[2] + 2.0 / 3 * (v[0] - v[2]),
                       v[3] + 2.0 / 3 * (v[1] - v[3]), v[2], v[3]);
        break;
      }
      case Path::Verb::Cubic: cairo_curve_to(cr_, v[0], v[1], v[2], v[3], v[4], v[5]); break;
      case Path::Verb::Arc: cairo_arc(cr_, v[0], v[1], v[2], v[3], v[4]); break;
      case Path::Verb::Close: cairo_close_path(cr_); break;
    }
  }
}

void CairoSurface::fillPath(const Path& p, const Color& c) {
  path(p);
  source(c);
  cairo_fill(cr_);
}

void CairoSurface::strokePath(const Path& p, const Color& c, double width) {
  path(p);
  source(c);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
}

void CairoSurface::textFont(const Font& font) {
  cairo_select_font_face(cr_, resolveFamily(font.family).c_str(), font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, font.size);
}

double CairoSurface::measureText(std::string_view text, const Font& font) {
  textFont(font);
  std::string s(text);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, s.c_str(), &extents);
  return extents.x_advance;
}

void CairoSurface::fillText(std::string_view text, double x, double y, const Font& font, const Color& c, TextAlign align) {
  // Left-aligned text needs no width. With a width of 30 at x = 100, centred text starts at 85 and
  // right-aligned text at 70.
  double width = align == TextAlign::Left ? 0 : measureText(text, font);
  textFont(font);
  cairo_new_path(cr_);
  cairo_move_to(cr_, align == TextAlign::Center ? x - width / 2 : align == TextAlign::Right ? x - width : x, y);
  source(c);
  std::string s(text);
  cairo_show_text(cr_, s.c_str());
}

void CairoSurface::drawGlyph(char32_t glyph, double x, double y, double size, const Color& c) {
  const MusicFont& font = musicFont(glyph);
  if (!font.cairoFace) return;
  cairo_set_font_face(cr_, font.cairoFace);
  cairo_set_font_size(cr_, size);
  // Glyph numbers differ between fonts, so the index must come from the face that was just set.
  cairo_glyph_t g{font.glyphIndex(glyph), x, y};
  source(c);
  cairo_show_glyphs(cr_, &g, 1);
}

// ------------------------------------------------------------------ images

RasterImage::RasterImage(int width, int height, bool white)
    : RasterImage(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
  if (white) {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
}

// Takes over the caller's reference to the image, which the destructor gives up.
RasterImage::RasterImage(cairo_surface_t* image)
    : width_(cairo_image_surface_get_width(image)),
      height_(cairo_image_surface_get_height(image)),
      image_(image),
      cr_(cairo_create(image)),
      surface_(std::make_unique<CairoSurface>(cr_)) {}

RasterImage::~RasterImage() {
  // The surface holds a bare pointer to cr_, so it goes before the context does.
  surface_.reset();
  cairo_destroy(cr_);
  cairo_surface_destroy(image_);
}

std::array<uint8_t, 4> RasterImage::pixel(int x, int y) {
  cairo_surface_flush(image_);
  const unsigned char* data = cairo_image_surface_get_data(image_);
  int stride = cairo_image_surface_get_stride(image_);
  // A pixel is one 32-bit number in native byte order with alpha on top. x and y must lie inside
  // the image.
  uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  uint8_t a = v >> 24;
  // Colours are stored multiplied by alpha, and this divides it out with rounding: with a = 128, a
  // stored 64 gives (16320 + 64) / 128 = 128. Alpha 0 gives 0 instead of a division by zero.
  auto un = [&](uint32_t c) { return static_cast<uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
  return {un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a};
}

Result<bool> RasterImage::writePng(const std::string& path) {
  cairo_surface_flush(image_);
  cairo_status_t status = cairo_surface_write_to_png(image_, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) return Failure{"write-failed", cairo_status_to_string(status)};
  return true;
}

Result<std::unique_ptr<RasterImage>> RasterImage::readPng(const std::string& path) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  // On failure cairo returns a surface in an error state, not null, so it is destroyed on this
  // path too.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    Failure f{"read-failed", cairo_status_to_string(cairo_surface_status(image))};
    cairo_surface_destroy(image);
    return f;
  }
  if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) {
    // Draw it onto an ARGB32 image so that pixels read alike.
    auto copy = std::unique_ptr<RasterImage>(new RasterImage(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image))));
    cairo_set_source_surface(copy->cr_, image, 0, 0);
    cairo_paint(copy->cr_);
    // copy->cr_ keeps its own reference to this surface as its source, so this gives up just the
    // local one.
    cairo_surface_destroy(image);
    return copy;
  }
  return std::unique_ptr<RasterImage>(new RasterImage(image));
}

}  // namespace velmora::render
