#pragma once
// What every project must be for each part of the program to hold it: the
// time base (a metre, a tempo it can turn into seconds), the note model
// (ids, pitches, ticks a sum of which cannot overflow) and the project file
// (saved, it must load again). One rule serves a new import, which is refused
// when it breaks it, and the loading of a file.
#include <cstddef>
#include <optional>
#include <string>

#include "core/model/document/project.h"

namespace velmora {

// No piece comes near this many ticks (about 9,000 years at 120 bpm).
inline constexpr Tick kTickLimit = Tick(1) << 50;
// Tempi in quarter notes a minute.
inline constexpr double kSlowestTempo = 0.001;
inline constexpr double kFastestTempo = 1e6;
// The most a project file's documents may hold once inflated, together.
inline constexpr size_t kProjectDataLimit = size_t(256) << 20;

struct RuleOptions {
  // Whether the project file's size is checked too (a loaded file has
  // passed the size limit already). `dataLimit` is the limit's value.
  bool checkSize = true;
  size_t dataLimit = kProjectDataLimit;
};

// The first rule the project breaks, as an English sentence, or none.
std::optional<std::string> projectProblem(const Project& project, const RuleOptions& options = {});

// A bound of the length of the project's documents in a project file, what
// arranging adds (buttons, fingers, chord labels, issues) included, found
// without writing the notes: their own fields are counted at their longest,
// what notes share (sources, written notes) is written once to measure it.
size_t projectDataBound(const Project& project);

}  // namespace velmora
