#include "core/score_pdf/vector_pdf.h"

#include "core/score_pdf/pdf_surface.h"

namespace velmora {

Result<bool> writeVectorPdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper,
                            ByteSink& out, const EngraveProgress& progress) {
  for (size_t f = 0; f < kFaceCount; ++f)
    if (auto font = faceFont(static_cast<Face>(f)); !font) return font.failure();
  PagePlacement place = pagePlacement(paper);

  PdfFile file(out);
  uint32_t catalog = file.reserve(), tree = file.reserve(), info = file.reserve(), resources = file.reserve();
  file.object(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  std::string title = printableText(texts.title);
  file.object(info, "<< /Title " + pdfTextString(title) + " /Producer (Velmora) >>");

  std::string box = "[0 0 ";
  appendPdfNumber(box, place.width);
  box += " ";
  appendPdfNumber(box, place.height);
  box += "]";
  PdfResources shared;
  PdfSurface surface(shared, place);
  std::string kids;
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    drawScorePage(surface, notation, texts, layout, i);
    std::string content = surface.take();
    uint32_t page = file.reserve(), stream = file.reserve();
    file.object(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox " + box + " /Resources " +
                          std::to_string(resources) + " 0 R /Contents " + std::to_string(stream) + " 0 R >>");
    file.deflatedStream(stream, "", ByteView(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    if (i) kids += " ";
    kids += std::to_string(page) + " 0 R";
    if (progress) progress(i + 1, layout.pages.size());
  }
  file.object(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(layout.pages.size()) + " >>");
  auto written = shared.write(file, resources);
  if (!written) return written.failure();
  file.finish(catalog, info);
  return true;
}

namespace {

Result<Bytes> bytesOf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper,
                      const EngraveProgress& progress) {
  MemorySink sink;
  auto done = writeVectorPdf(notation, texts, layout, paper, sink, progress);
  if (!done) return done.failure();
  return sink.take();
}

}  // namespace

Result<Bytes> vectorPdf(const Notation& notation, const ScoreTexts& texts, Paper paper, const EngraveProgress& progress) {
  return bytesOf(notation, texts, layoutScore(notation, texts), paper, progress);
}

Result<Bytes> vectorPdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper) {
  return bytesOf(notation, texts, layout, paper, {});
}

}  // namespace velmora
