#pragma once
// Chord symbols as lead sheets set them: "B♭⁷⁽♭⁹⁾" for the text "Bb7b9". The
// root and the chord's kind (m, dim, aug) at full size, the flats and sharps
// as the music font's signs, the extensions and alterations smaller and
// raised, a slash bass at full size. The stored text is not changed; any
// text that is no chord symbol is set as it is.
#include <string>
#include <string_view>
#include <vector>

#include "core/notation/drawing/surface.h"

namespace velmora {

// One piece of a set chord symbol: a text, or an accidental sign.
struct ChordSymbolPart {
  std::string text;  // empty for a sign
  int alter = 0;     // the sign's alteration (-2 … 2) when text is empty
  bool raised = false;
  bool operator==(const ChordSymbolPart&) const = default;
};

// The pieces of a label as a score shows it: a chord role ("M", "зм" …) in
// the chord symbol style; a chord symbol with a root taken apart (its
// diminished kind named as the style names it); any other text whole.
std::vector<ChordSymbolPart> chordSymbolParts(std::string_view text, const std::string& chordStyle);

// Where the pieces go, from the label's left edge, for a font of `font.size` px.
struct SetChordSymbol {
  struct Run {
    ChordSymbolPart part;
    double x = 0;     // from the left edge
    double rise = 0;  // above the baseline
    double size = 0;  // text px; a sign's staff space
  };
  std::vector<Run> runs;
  double width = 0;
  double height = 0;  // above the baseline, of its tallest piece
};
SetChordSymbol setChordSymbol(Surface& surface, const std::vector<ChordSymbolPart>& parts, const Font& font);
// Draws it centred on cx, on the baseline y.
void drawChordSymbol(Surface& surface, const SetChordSymbol& symbol, double cx, double y, const Font& font, const Color& c);

}  // namespace velmora
