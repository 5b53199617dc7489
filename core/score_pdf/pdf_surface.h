#pragma once
// The drawing surface as a PDF page: every call of the engraving becomes
// operators of the page's content stream (paths, fills, strokes, clips,
// glyphs of the embedded fonts), in the page's pixels, which the stream's
// first transform maps onto the paper.
#include <string>
#include <vector>

#include "core/notation/drawing/surface.h"
#include "core/score_pdf/pdf_resources.h"
#include "core/score_pdf/pdf_writer.h"

namespace velmora {

class PdfSurface : public Surface {
 public:
  PdfSurface(PdfResources& resources, const PagePlacement& place);

  // The content stream drawn since the last take (a fresh page begins).
  std::string take();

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
  // What the stream has set so far, saved and restored with q and Q.
  struct State {
    double alpha = 1;          // asked for by setAlpha
    double opacity = 1;        // set in the stream
    std::string fill, stroke;  // colour operands set
    double lineWidth = 1;
  };
  void begin();
  void number(double v);
  void point(double x, double y);
  void fillColour(const Color& c);
  void strokeColour(const Color& c);
  void opacity(double a);
  void path(const Path& p);
  // `slant` leans the glyphs to the right (italic from a roman face: there is no italic face embedded).
  void glyphs(const std::vector<FaceGlyph>& run, double x, double y, double size, const Color& c, double slant = 0);

  PdfResources& resources_;
  PagePlacement place_;
  std::string out_;
  std::vector<State> states_;
};

}  // namespace velmora
