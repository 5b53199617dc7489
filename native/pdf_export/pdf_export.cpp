#include "native/pdf_export/pdf_export.h"

#include "core/api/score_export.h"
#include "core/notation/staff_input.h"
#include "core/score_pdf/pdf_writer.h"
#include "core/score_pdf/vector_pdf.h"
#include "native/pdf_export/jpeg_encoder.h"

namespace velmora::render {

// One image serves every page in turn (each page is painted white first), so
// only one page's pixels exist and the memory is not mapped anew for each page.
Surface& CairoPageCanvas::beginPage() {
  if (!page_) page_ = std::make_unique<RasterImage>(page::kWidth, page::kHeight);
  return page_->surface();
}

Result<Bytes> CairoPageCanvas::encodePage() {
  if (!page_) return Failure{"no-page", "no page was drawn"};
  cairo_surface_t* image = page_->cairo();
  cairo_surface_flush(image);
  auto jpeg = encodeJpeg(cairo_image_surface_get_data(image), page_->width(), page_->height(),
                         cairo_image_surface_get_stride(image), page::kJpegQuality);
  return jpeg;
}

Result<Bytes> scorePdf(const Notation& notation, const ScoreTexts& texts, const PdfOptions& options,
                       const EngraveProgress& progress) {
  ScoreLayout layout = layoutScore(notation, texts, options.marks);
  if (options.asImages) {
    CairoPageCanvas canvas;
    return imagePdf(notation, texts, layout, canvas, options.paper, progress);
  }
  return vectorPdf(notation, texts, layout, options.paper, progress);
}

Result<Bytes> projectPdf(const Project& project, const std::string& language, const std::string& name,
                         const PdfOptions& options, const EngraveProgress& progress) {
  return scorePdf(projectNotation(project), api::scoreTexts(project, language, name), options, progress);
}

}  // namespace velmora::render
