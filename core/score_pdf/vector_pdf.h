#pragma once
// The score as a vector PDF: each page of the layout drawn by the engraving
// on a PDF surface and written out at once (its content deflated), so that
// the memory does not grow with the number of pages; at the end the fonts,
// subset to the glyphs drawn, and the page tree. The editor's engine and the
// command line write the same file.
#include <memory>

#include "core/base/result.h"
#include "core/score_pdf/engrave.h"
#include "core/score_pdf/pdf_resources.h"
#include "core/score_pdf/pdf_surface.h"
#include "core/score_pdf/pdf_writer.h"

namespace velmora {

// The file written a page at a time, for a caller that does something
// between pages (the editor answers its user and shows the progress). The
// notation, texts, layout and sink must outlive the writer.
class VectorPdfWriter {
 public:
  // Writes the start of the file; fails when a carried font is damaged.
  static Result<std::unique_ptr<VectorPdfWriter>> begin(const Notation& notation, const ScoreTexts& texts,
                                                        const ScoreLayout& layout, Paper paper, ByteSink& out);
  size_t pageCount() const { return layout_.pages.size(); }
  size_t pagesWritten() const { return next_; }
  // Draws and writes the next page; false when every page is written.
  bool nextPage();
  // The fonts, the page tree and the cross-references, once every page is written.
  Result<bool> finish();

 private:
  VectorPdfWriter(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper, ByteSink& out);
  const Notation& notation_;
  const ScoreTexts& texts_;
  const ScoreLayout& layout_;
  PagePlacement place_;
  PdfFile file_;
  uint32_t catalog_ = 0, tree_ = 0, info_ = 0, resources_ = 0;
  std::string box_, kids_;
  PdfResources shared_;
  PdfSurface surface_;
  size_t next_ = 0;
  bool finished_ = false;
};

Result<bool> writeVectorPdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper,
                            ByteSink& out, const EngraveProgress& progress = {});

// The same as the bytes of the file, laid out here or by the caller.
Result<Bytes> vectorPdf(const Notation& notation, const ScoreTexts& texts, Paper paper = Paper::A4,
                        const EngraveProgress& progress = {});
Result<Bytes> vectorPdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper,
                        const EngraveProgress& progress = {});

}  // namespace velmora
