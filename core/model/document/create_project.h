#pragma once
#include <string>
#include <vector>

#include "core/model/document/imported_score.h"
#include "core/model/document/project.h"

namespace velmora {

// A new, not yet arranged project of an imported score. `title` is the
// score's title or, without one, the file name without folder and extension.
Project createProject(const ImportedScore& score, InstrumentPtr instrument, const std::string& title);

std::vector<Slur> pairSlurs(const std::vector<ImportedNote>& notes);

}  // namespace velmora
