#pragma once
#include "core/model/document/project.h"

namespace velmora {

// Chord labels of the left hand's chord buttons and root hints.
Project addChordLabelsAndHints(const Project& project);

}  // namespace velmora
