/*
 * Lays the score out once, then draws, encodes and stores one page at a time; the first page that
 * fails to encode ends the run with its failure, and the finished pages are dropped.
 */
#include "core/score_pdf/engrave.h"

namespace velmora {

Result<std::vector<Bytes>> engravePages(const Notation& notation, const ScoreTexts& texts, PageCanvas& canvas,
                                        const EngraveProgress& progress) {
  ScoreLayout layout = layoutScore(notation, texts);
  std::vector<Bytes> pages;
  pages.reserve(layout.pages.size());
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    drawScorePage(canvas.beginPage(), notation, texts, layout, i);
    auto jpeg = canvas.encodePage();
    if (!jpeg) return jpeg.failure();
    pages.push_back(std::move(*jpeg));
    if (progress) progress(i + 1, layout.pages.size());
  }
  return pages;
}

}  // namespace velmora
