#pragma once
// The PDF of a score: a PDF 1.4 file whose every page is one JPEG image of
// A4 at 300 dpi, scaled to the whole page.
#include <vector>

#include "core/base/text.h"

namespace velmora {

// JPEG images of 2480 x 3508 pixels, one per page, as the bytes of the file.
Bytes writePdf(const std::vector<Bytes>& pages);

}  // namespace velmora
