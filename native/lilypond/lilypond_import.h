#pragma once
// A .ly file as an imported score: LilyPond runs over it with the accordion
// include file and the events table it writes is read.
#include <string>

#include "core/model/document/imported_score.h"

namespace velmora::lilypond {

// ImportError codes: "not-installed" or "failed" (message: the runner's
// failure text), or the reader's own ("no-notes").
ImportResult importLilypondFile(const std::string& path);

}  // namespace velmora::lilypond
