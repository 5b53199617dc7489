#pragma once
#include <string_view>

#include "core/base/text.h"
#include "core/model/document/imported_score.h"

namespace velmora {

ImportResult readMuseScore(std::string_view text);
ImportResult readMscz(ByteView bytes);

}  // namespace velmora
