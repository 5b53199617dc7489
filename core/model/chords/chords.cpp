#include "core/model/chords/chords.h"

namespace velmora {

Project addChordLabelsAndHints(const Project& project) { return project; }

}  // namespace velmora
