/*
 * Translates drawing calls into the operators of a PDF page's content stream, collected in one
 * string. A stack of states mirrors what the PDF graphics state holds at each save level, so
 * colour, opacity and line width are written only when they change. Glyphs and opacities are
 * registered with the shared PdfResources as they are drawn, which is how the fonts later learn
 * what to embed. take closes the page, returns its stream and starts the next one, so a surface
 * can draw pages one after another.
 */
#include "core/score_pdf/pdf_surface.h"

#include <cmath>

namespace velmora {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Four digits per glyph, because the fonts are written with a two-byte encoding.
void hexGlyph(std::string& out, uint16_t g) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(g >> shift) & 0xF]);
}

// The text also serves as the key for skipping repeated colours, so two colours that round to the
// same three decimals count as equal.
std::string colourOperands(const Color& c) {
  std::string s;
  appendPdfNumber(s, c.r / 255.0, 3);
  s += " ";
  appendPdfNumber(s, c.g / 255.0, 3);
  s += " ";
  appendPdfNumber(s, c.b / 255.0, 3);
  return s;
}

// Glyph advance in the units of size: 1024 of 2048 units at size 40 is 20. A face that failed to
// load counts as zero width.
double advanceOf(const FaceGlyph& g, double size) {
  auto f = faceFont(g.face);
  return f ? (*f)->advance(g.glyph) * size / (*f)->unitsPerEm() : 0;
}

}  // namespace

PdfSurface::PdfSurface(PdfResources& resources, const PagePlacement& place) : resources_(resources), place_(place) { begin(); }

void PdfSurface::begin() {
  out_.clear();
  states_.assign(1, State{});
  // Pixels of the page, y downwards, onto points of the paper, y upwards.
  out_ += "q ";
  number(place_.sx);
  out_ += " 0 0 ";
  // The negative factor turns the y axis over: with height 842, dy 0 and sy 0.24, row 1000 lands
  // at 842 - 240 = 602 points.
  number(-place_.sy);
  out_ += " ";
  number(place_.dx);
  out_ += " ";
  number(place_.height - place_.dy);
  out_ += " cm\n";
}

std::string PdfSurface::take() {
  // Closes saves still open, and the line after the loop closes the q written by begin; a content
  // stream must balance its q and Q.
  for (size_t i = 1; i < states_.size(); ++i) out_ += "Q\n";
  out_ += "Q\n";
  std::string page = std::move(out_);
  begin();
  return page;
}

// Small values are mostly factors, whose rounding error grows with the coordinates: 0.2419 cut to
// 0.24 would shift x = 2480 by nearly 5 points.
void PdfSurface::number(double v) { appendPdfNumber(out_, v, std::abs(v) < 10 ? 6 : 2); }

void PdfSurface::point(double x, double y) {
  appendPdfNumber(out_, x, 2);
  out_ += " ";
  appendPdfNumber(out_, y, 2);
  out_ += " ";
}

void PdfSurface::save() {
  out_ += "q\n";
  // The new level starts as a copy, since q leaves the current PDF state unchanged.
  states_.push_back(states_.back());
}

void PdfSurface::restore() {
  // The bottom state belongs to begin. Letting a surplus restore through would write a Q that
  // drops the page's matrix.
  if (states_.size() < 2) return;
  out_ += "Q\n";
  states_.pop_back();
}

void PdfSurface::translate(double dx, double dy) {
  if (dx == 0 && dy == 0) return;
  out_ += "1 0 0 1 ";
  point(dx, dy);
  out_ += "cm\n";
}

void PdfSurface::scale(double sx, double sy) {
  number(sx);
  out_ += " 0 0 ";
  number(sy);
  out_ += " 0 0 cm\n";
}

void PdfSurface::clip(const Rect& r) {
  point(r.x, r.y);
  point(r.w, r.h);
  // W narrows the existing clip and n ends the path without painting it. The clip can only be
  // widened again by restoring an earlier save.
  out_ += "re W n\n";
}

// Factors multiply: 0.5 set inside 0.5 gives 0.25, until restore. Nothing is written until the
// next colour is used.
void PdfSurface::setAlpha(double alpha) { states_.back().alpha *= alpha; }

void PdfSurface::opacity(double a) {
  State& s = states_.back();
  // Rounded as in PdfResources::opacity, so the comparison is made on the value the named state
  // really carries.
  a = std::round(a * 1000) / 1000;
  if (a == s.opacity) return;
  out_ += "/";
  out_ += resources_.opacity(a);
  out_ += " gs\n";
  s.opacity = a;
}

void PdfSurface::fillColour(const Color& c) {
  // Opacity comes before the early return below, because the same colour may be used again under
  // another alpha.
  opacity(states_.back().alpha * c.a);
  std::string operands = colourOperands(c);
  if (operands == states_.back().fill) return;
  out_ += operands + " rg\n";
  states_.back().fill = std::move(operands);
}

void PdfSurface::strokeColour(const Color& c) {
  opacity(states_.back().alpha * c.a);
  std::string operands = colourOperands(c);
  if (operands == states_.back().stroke) return;
  out_ += operands + " RG\n";
  states_.back().stroke = std::move(operands);
}

void PdfSurface::fillRect(const Rect& r, const Color& c) {
  fillColour(c);
  point(r.x, r.y);
  point(r.w, r.h);
  out_ += "re f\n";
}

// Follows the current point and the start of the subpath alongside the output, because PDF has
// neither quadratic curves nor arcs and both are converted from the current point. A segment
// without a current point first becomes, or is preceded by, a move.
void PdfSurface::path(const Path& p) {
  const std::vector<double>& n = p.points();
  double cx = 0, cy = 0, sx = 0, sy = 0;
  bool current = false;
  for (const Path::Element& e : p.elements()) {
    const double* v = n.data() + e.first;
    switch (e.verb) {
      case Path::Verb::Move:
        point(v[0], v[1]);
        out_ += "m\n";
        cx = sx = v[0], cy = sy = v[1], current = true;
        break;
      case Path::Verb::Line:
        point(v[0], v[1]);
        out_ += current ? "l\n" : "m\n";
        if (!current) sx = v[0], sy = v[1];
        cx = v[0], cy = v[1], current = true;
        break;
      case Path::Verb::Quad: {
        if (!current) {
          point(v[0], v[1]);
          out_ += "m\n";
          cx = sx = v[0], cy = sy = v[1], current = true;
        }
        // The cubic's control points lie two thirds of the way from each end to the quadratic's:
        // for 0, 30, 60 they are 20 and 40.
        point(cx + 2.0 / 3 * (v[0] - cx), cy + 2.0 / 3 * (v[1] - cy));
        point(v[2] + 2.0 / 3 * (v[0] - v[2]), v[3] + 2.0 / 3 * (v[1] - v[3]));
        point(v[2], v[3]);
        out_ += "c\n";
        cx = v[2], cy = v[3];
        break;
      }
      case Path::Verb::Cubic:
        if (!current) {
          point(v[0], v[1]);
          out_ += "m\n";
          sx = v[0], sy = v[1], current = true;
        }
        point(v[0], v[1]);
        point(v[2], v[3]);
        point(v[4], v[5]);
        out_ += "c\n";
        cx = v[4], cy = v[5];
        break;
      case Path::Verb::Arc: {
        // As cairo draws an arc: a line from the current point to its start,
        // then Bézier segments of at most a quarter turn.
        double ox = v[0], oy = v[1], r = v[2], a0 = v[3], a1 = v[4];
        while (a1 < a0) a1 += 2 * kPi;
        double x0 = ox + r * std::cos(a0), y0 = oy + r * std::sin(a0);
        point(x0, y0);
        out_ += current ? "l\n" : "m\n";
        if (!current) sx = x0, sy = y0;
        current = true;
        // The small subtraction keeps rounding noise from adding a segment to an exact quarter
        // turn, and max gives an empty sweep one segment, so step never divides by zero.
        int parts = std::max(1, static_cast<int>(std::ceil((a1 - a0) / (kPi / 2) - 1e-9)));
        // k is the length of the control arms relative to the radius, about 0.5523 for a quarter
        // turn.
        double step = (a1 - a0) / parts, k = 4.0 / 3 * std::tan(step / 4);
        for (int i = 0; i < parts; ++i) {
          double t0 = a0 + i * step, t1 = t0 + step;
          double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
          point(ox + r * (c0 - k * s0), oy + r * (s0 + k * c0));
          point(ox + r * (c1 + k * s1), oy + r * (s1 - k * c1));
          point(ox + r * c1, oy + r * s1);
          out_ += "c\n";
        }
        cx = ox + r * std::cos(a1), cy = oy + r * std::sin(a1);
        break;
      }
      case Path::Verb::Close:
        out_ += "h\n";
        // After closing, the current point is the subpath's start, and a following curve is
        // converted from there.
        cx = sx, cy = sy;
        break;
    }
  }
}

void PdfSurface::fillPath(const Path& p, const Color& c) {
  if (p.elements().empty()) return;
  fillColour(c);
  path(p);
  // Fills by the nonzero winding rule, so a hole needs a contour running the opposite way.
  out_ += "f\n";
}

void PdfSurface::strokePath(const Path& p, const Color& c, double width) {
  if (p.elements().empty()) return;
  strokeColour(c);
  if (width != states_.back().lineWidth) {
    appendPdfNumber(out_, width, 3);
    out_ += " w\n";
    states_.back().lineWidth = width;
  }
  path(p);
  out_ += "S\n";
}

// Draws glyphs from the baseline point x, y. x is moved along only to place the next run; inside a
// run the reader advances by the widths PdfResources::write stores, which come from the same font
// advances.
void PdfSurface::glyphs(const std::vector<FaceGlyph>& run, double x, double y, double size, const Color& c,
                        double slant) {
  fillColour(c);
  for (size_t i = 0; i < run.size();) {
    // One text object per run of glyphs of one face.
    size_t end = i;
    while (end < run.size() && run[end].face == run[i].face) ++end;
    out_ += "BT /";
    out_ += resources_.use(run[i]);
    out_ += " ";
    appendPdfNumber(out_, size, 3);
    out_ += " Tf 1 0 ";
    appendPdfNumber(out_, slant, 3);
    // The -1 turns the glyphs upright again under the page's flipped y axis. With slant 0.21, a
    // point 100 above the baseline moves 21 to the right.
    out_ += " -1 ";
    point(x, y);
    out_ += "Tm <";
    for (size_t k = i; k < end; ++k) {
      resources_.use(run[k]);
      hexGlyph(out_, run[k].glyph);
      x += advanceOf(run[k], size);
    }
    out_ += "> Tj ET\n";
    i = end;
  }
}

// Sums the same glyphs and advances that fillText draws, so alignment by this width agrees with
// the result.
double PdfSurface::measureText(std::string_view text, const Font& font) {
  double width = 0;
  for (const FaceGlyph& g : textGlyphs(text, textFace(font))) width += advanceOf(g, font.size);
  return width;
}

void PdfSurface::fillText(std::string_view text, double x, double y, const Font& font, const Color& c, TextAlign align) {
  std::vector<FaceGlyph> run = textGlyphs(text, textFace(font));
  if (run.empty()) return;
  double width = 0;
  if (align != TextAlign::Left)
    for (const FaceGlyph& g : run) width += advanceOf(g, font.size);
  // An oblique of about 12 degrees stands for italic.
  glyphs(run, align == TextAlign::Center ? x - width / 2 : align == TextAlign::Right ? x - width : x, y, font.size, c,
         font.italic ? 0.21 : 0);
}

void PdfSurface::drawGlyph(char32_t glyph, double x, double y, double size, const Color& c) {
  FaceGlyph g = musicGlyph(glyph);
  // A sign neither music face has is left out, whereas fillText still draws glyph 0 for a missing
  // character.
  if (!g.glyph) return;
  glyphs({g}, x, y, size, c);
}

}  // namespace velmora
