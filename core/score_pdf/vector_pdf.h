#pragma once
// The score as a vector PDF: each page of the layout drawn by the engraving
// on a PDF surface and written out at once (its content deflated), so that
// the memory does not grow with the number of pages; at the end the fonts,
// subset to the glyphs drawn, and the page tree. The editor's engine and the
// command line write the same file.
#include "core/base/result.h"
#include "core/score_pdf/engrave.h"
#include "core/score_pdf/pdf_writer.h"

namespace velmora {

Result<bool> writeVectorPdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper,
                            ByteSink& out, const EngraveProgress& progress = {});

// The same as the bytes of the file, laid out here or by the caller.
Result<Bytes> vectorPdf(const Notation& notation, const ScoreTexts& texts, Paper paper = Paper::A4,
                        const EngraveProgress& progress = {});
Result<Bytes> vectorPdf(const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout, Paper paper);

}  // namespace velmora
