#pragma once
// A .ly file as an imported score: LilyPond runs over it with the accordion
// include file and the events table it writes is read.
#include <string>

#include "core/model/document/imported_score.h"
#include "native/lilypond/sandbox.h"

namespace velmora::lilypond {

// ImportError codes: the runner's ("not-installed", "no-sandbox", "timed-out",
// "cancelled", "over-budget", "failed"; message: its failure text), or the
// reader's own ("no-notes"; "failed" for a line before the start of the piece).
ImportResult importLilypondFile(const std::string& path, const RunControl& control = {});

}  // namespace velmora::lilypond
