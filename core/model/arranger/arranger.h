#pragma once
#include "core/model/document/project.h"

namespace velmora {

// Hands, left-hand modes, buttons and fingers for every note, and the issues
// found. A pure function of the project.
//
// Every edit runs it again over the whole project, so the pass remembers, per
// thread, the fingering of each hand from the previous pass: it reuses it
// when that hand's fingering input is unchanged, and otherwise starts the
// hand's search again at its first changed onset. The result is the same as
// without the memory.
Project arrangeProject(const Project& project);

// The same pass with an explicit memory of the previous pass; null arranges
// from scratch.
struct ArrangeMemo;
Project arrangeProject(const Project& project, ArrangeMemo* memo);

}  // namespace velmora
