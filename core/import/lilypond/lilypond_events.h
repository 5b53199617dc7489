#pragma once
// Reads the events table that LilyPond writes through the accordion include
// file (one tab-separated line per note, mark and bar, repeats unfolded) into
// an ImportedScore. Pure: text in, score or ImportError out.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/document/imported_score.h"

namespace velmora {

// Articulation names that LilyPond reports for ornaments.
extern const std::vector<std::pair<std::string, Ornament>> LILYPOND_ORNAMENTS;
// LilyPond's names for articulations the length and accent tables know otherwise.
extern const std::vector<std::pair<std::string, std::string>> LILYPOND_ARTICULATION_ALIASES;

// "no-notes" ("LilyPond produced no notes") when the table holds no note,
// played or bracketed (bracketed notes are kept as hints); "failed" ("failed:
// the events table puts line N before the start of the piece ...") for a line
// at a negative main moment.
ImportResult readLilyPondEvents(std::string_view text);

}  // namespace velmora
