#include "core/import/musescore/musescore_reader.h"

namespace velmora {

ImportResult readMuseScore(std::string_view) { return Failure{"unsupported", "MuseScore scores are not yet supported"}; }
ImportResult readMscz(ByteView) { return Failure{"unsupported", "MuseScore scores are not yet supported"}; }

}  // namespace velmora
