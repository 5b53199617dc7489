#include "core/score_pdf/engrave.h"

#include <string>

namespace velmora {

Result<Bytes> imagePdf(const Notation& notation, const ScoreTexts& texts, PageCanvas& canvas, Paper paper,
                       const EngraveProgress& progress) {
  return imagePdf(notation, texts, layoutScore(notation, texts), canvas, paper, progress);
}

Result<Bytes> imagePdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout,
                       PageCanvas& canvas, Paper paper, const EngraveProgress& progress) {
  // Every page is held as JPEG until the file is written: past the budget the
  // score is refused before a page is drawn.
  if (layout.pages.size() > page::kMaxPages)
    return Failure{"too-large", "the score takes " + std::to_string(layout.pages.size()) + " pages; at most " +
                                    std::to_string(page::kMaxPages) + " can be printed as images"};
  MemorySink sink;
  ImagePdf pdf(sink, layout.pages.size(), paper);
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    drawScorePage(canvas.beginPage(), notation, texts, layout, i);
    auto jpeg = canvas.encodePage();
    if (!jpeg) return jpeg.failure();
    pdf.page(*jpeg);
    if (progress) progress(i + 1, layout.pages.size());
  }
  pdf.finish();
  return sink.take();
}

}  // namespace velmora
