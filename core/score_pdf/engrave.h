#pragma once
// Engraving: every page of the layout drawn on a page image and encoded as
// JPEG at once, so that only one page's pixels exist at a time.
#include <functional>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"
#include "core/score_pdf/page_layout.h"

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

Result<std::vector<Bytes>> engravePages(const Notation& notation, const ScoreTexts& texts, PageCanvas& canvas,
                                        const EngraveProgress& progress = {});

}  // namespace velmora
