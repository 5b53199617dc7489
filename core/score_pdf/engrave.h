#pragma once
// The picture pages: every page of the layout drawn on a page image, encoded
// as JPEG and written into the PDF file before the next page is drawn, so
// that only one page's pixels exist at a time. The page image and its
// encoder come from the caller (cairo and libjpeg natively).
#include <functional>

#include "core/base/result.h"
#include "core/base/text.h"
#include "core/score_pdf/page_layout.h"
#include "core/score_pdf/pdf_writer.h"

namespace velmora {

// A white page image of page::kWidth x page::kHeight to draw on, and its encoder.
class PageCanvas {
 public:
  virtual ~PageCanvas() = default;
  // A fresh white page.
  virtual Surface& beginPage() = 0;
  // The page drawn since beginPage as JPEG at page::kJpegQuality.
  virtual Result<Bytes> encodePage() = 0;
};

// Called after each page with the pages done and the page count.
using EngraveProgress = std::function<void(size_t done, size_t count)>;

// The PDF file of the picture pages; fails as soon as a page cannot be encoded.
Result<Bytes> imagePdf(const Notation& notation, const ScoreTexts& texts, PageCanvas& canvas, Paper paper = Paper::A4,
                       const EngraveProgress& progress = {});
// The same for pages already laid out (with the marks the layout was made for).
Result<Bytes> imagePdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout,
                       PageCanvas& canvas, Paper paper, const EngraveProgress& progress);

}  // namespace velmora
