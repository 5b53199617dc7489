#pragma once
#include "core/model/document/project.h"

namespace velmora {

// Hands, left-hand modes, buttons and fingers for every note, and the issues
// found. A pure function of the project.
Project arrangeProject(const Project& project);

}  // namespace velmora
