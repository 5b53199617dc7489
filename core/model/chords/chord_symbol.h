#pragma once
// Reading chord symbols as lead sheets write them: "G7", "BMaj7", "G♯m9",
// "Cm7♭5", "F/A", "Bbmaj7", "Cdim", "C+", "D7(♭9)", "Am6/9", "E7sus4"…
// and the notes each one names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/chords/chords.h"
#include "core/model/document/chord_symbols.h"

namespace velmora {

// The symbol a text spells, or none (no root, "N.C.", or words that are no chord).
std::optional<ChordSymbol> parseChordSymbol(std::string_view text);

// The symbol written without root and bass, the same for every spelling of
// one chord kind: "" (major), "m", "7", "maj7", "m7b5", "9", "7b9", "6/9", "sus4"…
std::string chordKindText(const ChordSymbol& symbol);

// The pitch classes the symbol names above its root (0 = the root), slash bass left out.
PitchClassSet chordIntervals(const ChordSymbol& symbol);
// The pitch classes the symbol sounds, slash bass included.
PitchClassSet chordPitchClasses(const ChordSymbol& symbol);

// The symbol of a chord given by its notes, as LilyPond's chord mode spells it:
// the root's name ("Bb"), the pitch classes above the root (0 = the root) and
// a bass name for a slash chord. The plainest name of those notes ("7" rather
// than "9(no 9)"); none when no chord kind has exactly those notes.
std::optional<ChordSymbol> chordSymbolOfNotes(std::string_view rootName, PitchClassSet intervals, std::string_view bassName = {});

// The symbols among the labels, by tick; of two at one tick the later one.
std::vector<TimedChordSymbol> chordSymbolsOfLabels(const std::vector<ChordLabel>& labels);

// The index of the symbol in force at a tick (the last at or before it), or -1.
int symbolIndexAt(const std::vector<TimedChordSymbol>& symbols, Tick tick);

// The spelled name of a pitch class with a sharp or a flat: 1 -> "C#" or "Db".
std::string pitchClassName(int pitchClass, bool flats);

}  // namespace velmora
