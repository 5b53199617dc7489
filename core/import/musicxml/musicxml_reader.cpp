#include "core/import/musicxml/musicxml_reader.h"

namespace velmora {

ImportResult readMusicXml(std::string_view) { return Failure{"unsupported", "MusicXML is not yet supported"}; }
ImportResult readMxl(ByteView) { return Failure{"unsupported", "compressed MusicXML is not yet supported"}; }

}  // namespace velmora
