#pragma once
// The score of a project as a PDF, engraved natively: each page drawn with
// cairo, encoded as JPEG and let go before the next one is drawn.
#include <memory>
#include <string>

#include "core/base/result.h"
#include "core/model/document/project.h"
#include "core/score_pdf/engrave.h"
#include "native/render/cairo_surface.h"

namespace velmora::render {

// One page image at a time, white, encoded by libjpeg-turbo.
class CairoPageCanvas : public PageCanvas {
 public:
  Surface& beginPage() override;
  Result<Bytes> encodePage() override;

 private:
  std::unique_ptr<RasterImage> page_;
};

// The PDF file of a notation with its texts.
Result<Bytes> scorePdf(const Notation& notation, const ScoreTexts& texts, const EngraveProgress& progress = {});

// The PDF file of a project, its title in `language` (else `name`), as the editor's "Export score" makes it.
Result<Bytes> projectPdf(const Project& project, const std::string& language, const std::string& name,
                         const EngraveProgress& progress = {});

}  // namespace velmora::render
