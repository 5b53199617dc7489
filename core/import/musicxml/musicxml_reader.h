/*
 * Reads plain or zipped MusicXML text into a score or an error.
 */
#pragma once
#include <string_view>

#include "core/base/text.h"
#include "core/model/document/imported_score.h"

namespace velmora {

ImportResult readMusicXml(std::string_view text);
ImportResult readMxl(ByteView bytes);

}  // namespace velmora
