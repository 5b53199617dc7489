#pragma once
// A left hand written from the chord symbols of a lead sheet: basses on the
// strong beats and chord buttons on the others, in the pattern of the metre
// and the chosen style. The notes written are ordinary project notes of the
// left hand; the arranger gives them their buttons like any others.
#include <optional>
#include <string>
#include <vector>

#include "core/model/chords/chord_symbol.h"
#include "core/model/document/project.h"

namespace velmora {

// The styles a user can choose; "auto" follows the metre of each bar.
extern const std::vector<std::string> ACCOMPANIMENT_STYLES;  // "auto", "march/polka", "waltz", "ballad", "swing"
bool isAccompanimentStyle(const std::string& style);
// The style a bar of this metre is written in.
std::string styleForMetre(const std::string& style, int num, int den);

// How a chord symbol is played on the Stradella buttons.
struct ButtonChord {
  Role role = Role::Major;
  int root = 0;  // pitch class
  bool operator==(const ButtonChord&) const = default;
};
struct StradellaReduction {
  int bass = 0;             // pitch class of the bass on the strong beat (the slash bass when there is one)
  int fifth = 7;            // pitch class of the alternating bass
  int third = 4;            // pitch class of the counterbass third
  ButtonChord chord;        // the chord button of the other beats
  PitchClassSet foreign;    // notes the button adds that the symbol does not name
};
StradellaReduction stradellaReduction(const ChordSymbol& symbol);
// The pitch classes a chord button sounds.
PitchClassSet buttonChordPitchClasses(const ButtonChord& chord);

// The symbols the accompaniment follows: the project's stored ones, else those of its labels.
std::vector<TimedChordSymbol> projectChordSymbols(const Project& project);
// The last bar the piece fills: of the latest note end and the latest symbol.
int64_t lastBarOf(const Project& project);

// The most bars one call writes: a piece stretched far out by a stray late
// note or symbol gets no more than this.
constexpr int64_t kMaxAccompaniedBars = 5000;

// Replaces the left-hand notes whose onset lies in bars fromBar..toBar by
// notes written from the chord symbols, and records the bars and the style.
// The project is not arranged; unknown styles and empty ranges change nothing.
Project accompanyBars(const Project& project, int64_t fromBar, int64_t toBar, const std::string& style);
// Writes the recorded bars again in another style.
Project restyleAccompaniment(const Project& project, const std::string& style);
// Sets, replaces or (text none) removes the chord symbol at a tick and writes
// the recorded bars it governs again. A text that is no chord symbol is refused (none).
std::optional<Project> setChordSymbol(const Project& project, Tick tick, const std::optional<std::string>& text);

// After an import: keeps the chord symbols of the labels in the project and,
// for a lead sheet (one source: all of it goes to the right hand) or a score
// whose left hand would get no notes, writes its left hand from them.
Project accompanyImport(const Project& project, const std::string& style = "auto");

}  // namespace velmora
