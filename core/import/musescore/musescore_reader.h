#pragma once
// MuseScore 3 and 4 scores: the XML document (.mscx) and the zip archive
// that holds it (.mscz).
#include <string_view>

#include "core/base/text.h"
#include "core/model/document/imported_score.h"

namespace velmora {

// ImportErrors: "not-musescore", "old-version" (readMscx), "bad-mscz" (readMscz).
ImportResult readMscx(std::string_view text);
ImportResult readMscz(ByteView bytes);

// The same as readMscx.
ImportResult readMuseScore(std::string_view text);

}  // namespace velmora
