#include "core/score_pdf/engrave.h"

namespace velmora {

Result<Bytes> imagePdf(const Notation& notation, const ScoreTexts& texts, PageCanvas& canvas, Paper paper,
                       const EngraveProgress& progress) {
  ScoreLayout layout = layoutScore(notation, texts);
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
