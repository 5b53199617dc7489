/*
 * Turns a laid-out score into PDF objects on a byte sink, one page at a time. A writer comes from
 * begin, nextPage is called until it returns false, and finish then closes the file. The pages
 * share one surface and one resources object, so what they drew with is written once, after the
 * last of them. The free functions run that sequence for callers with nothing to do between pages.
 */
#include "core/score_pdf/vector_pdf.h"

#include "core/score_pdf/pdf_surface.h"

namespace velmora {

VectorPdfWriter::VectorPdfWriter(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper,
                                 ByteSink& out)
    : notation_(notation), texts_(texts), layout_(layout), place_(pagePlacement(paper)), file_(out), surface_(shared_, place_) {
  // Numbers are reserved before the objects exist, because the catalog and the pages name the tree
  // and resources that finish writes last.
  catalog_ = file_.reserve(), tree_ = file_.reserve(), info_ = file_.reserve(), resources_ = file_.reserve();
  file_.object(catalog_, "<< /Type /Catalog /Pages " + std::to_string(tree_) + " 0 R >>");
  file_.object(info_, "<< /Title " + pdfTextString(printableText(texts.title)) + " /Producer (Velmora) >>");
  // For A4 this gives "[0 0 595.28 841.89]", reused by every page.
  box_ = "[0 0 ";
  appendPdfNumber(box_, place_.width);
  box_ += " ";
  appendPdfNumber(box_, place_.height);
  box_ += "]";
}

Result<std::unique_ptr<VectorPdfWriter>> VectorPdfWriter::begin(const Notation& notation, const ScoreTexts& texts,
                                                                const ScoreLayout& layout, Paper paper, ByteSink& out) {
  // Checked before the writer exists, so a damaged font fails here and not after pages have gone
  // to the sink.
  for (size_t f = 0; f < kFaceCount; ++f)
    if (auto font = faceFont(static_cast<Face>(f)); !font) return font.failure();
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<VectorPdfWriter>(new VectorPdfWriter(notation, texts, layout, paper, out));
}

bool VectorPdfWriter::nextPage() {
  if (next_ >= layout_.pages.size()) return false;
  drawScorePage(surface_, notation_, texts_, layout_, next_);
  std::string content = surface_.take();
  uint32_t page = file_.reserve(), stream = file_.reserve();
  file_.object(page, "<< /Type /Page /Parent " + std::to_string(tree_) + " 0 R /MediaBox " + box_ + " /Resources " +
                         std::to_string(resources_) + " 0 R /Contents " + std::to_string(stream) + " 0 R >>");
  file_.deflatedStream(stream, "", ByteView(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
  // No space before the first entry: pages 5 and 7 give "5 0 R 7 0 R".
  if (next_) kids_ += " ";
  kids_ += std::to_string(page) + " 0 R";
  ++next_;
  return true;
}

Result<bool> VectorPdfWriter::finish() {
  if (finished_) return Failure{"pdf-finished", "the PDF is already finished"};
  if (next_ < layout_.pages.size()) return Failure{"pdf-unfinished", "pages of the PDF are still to be written"};
  // Set before the writing, so after a failure in the resources a second call gets "pdf-finished"
  // and never writes the tree twice.
  finished_ = true;
  file_.object(tree_, "<< /Type /Pages /Kids [" + kids_ + "] /Count " + std::to_string(layout_.pages.size()) + " >>");
  auto written = shared_.write(file_, resources_);
  if (!written) return written.failure();
  file_.finish(catalog_, info_);
  return true;
}

Result<bool> writeVectorPdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper,
                            ByteSink& out, const EngraveProgress& progress) {
  auto writer = VectorPdfWriter::begin(notation, texts, layout, paper, out);
  if (!writer) return writer.failure();
  // nextPage has already advanced the count, so the first report for three pages is 1 of 3.
  while ((*writer)->nextPage())
    if (progress) progress((*writer)->pagesWritten(), (*writer)->pageCount());
  return (*writer)->finish();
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
  // The temporary layout lives until the full expression ends, which outlasts the writer that
  // refers to it.
  return bytesOf(notation, texts, layoutScore(notation, texts), paper, progress);
}

Result<Bytes> vectorPdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper,
                        const EngraveProgress& progress) {
  return bytesOf(notation, texts, layout, paper, progress);
}

}  // namespace velmora
