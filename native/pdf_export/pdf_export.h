#pragma once
// The score of a project as a PDF, engraved natively: by default the vector
// pages of the core (the file the editor writes too); "as images", for
// printers that need them, each page drawn with cairo, encoded as JPEG and
// written out before the next one is drawn.
#include <memory>
#include <string>

#include "core/base/result.h"
#include "core/model/document/project.h"
#include "core/score_pdf/engrave.h"
#include "core/score_pdf/pdf_writer.h"
#include "native/pdf_export/cairo_surface.h"

namespace velmora::render {

// One page image at a time, white, encoded by libjpeg-turbo.
class CairoPageCanvas : public PageCanvas {
 public:
  Surface& beginPage() override;
  Result<Bytes> encodePage() override;

 private:
  std::unique_ptr<RasterImage> page_;
};

struct PdfOptions {
  Paper paper = Paper::A4;
  bool asImages = false;  // the picture pages: one JPEG image of each page
  PrintMarks marks;       // the marks of the arrangement the pages show
};

// The PDF file of a notation with its texts.
Result<Bytes> scorePdf(const Notation& notation, const ScoreTexts& texts, const PdfOptions& options = {},
                       const EngraveProgress& progress = {});

// The PDF file of a project, its title in `language` (else `name`), as the editor's "Export score" makes it.
Result<Bytes> projectPdf(const Project& project, const std::string& language, const std::string& name,
                         const PdfOptions& options = {}, const EngraveProgress& progress = {});

}  // namespace velmora::render
