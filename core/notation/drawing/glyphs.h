#pragma once
// The symbols of the music font (SMuFL code points) and the widths the
// drawing needs, in staff spaces (from the Leland font's metadata).
namespace velmora::glyph {

constexpr char32_t gClef = 0xE050;
constexpr char32_t fClef = 0xE062;
constexpr char32_t noteheadWhole = 0xE0A2;
constexpr char32_t noteheadHalf = 0xE0A3;
constexpr char32_t noteheadBlack = 0xE0A4;
constexpr char32_t augmentationDot = 0xE1E7;
constexpr char32_t parenthesisLeft = 0xE0F5;
constexpr char32_t parenthesisRight = 0xE0F6;
constexpr char32_t accidentalFlat = 0xE260;
constexpr char32_t accidentalNatural = 0xE261;
constexpr char32_t accidentalSharp = 0xE262;
constexpr char32_t accidentalDoubleSharp = 0xE263;
constexpr char32_t accidentalDoubleFlat = 0xE264;
constexpr char32_t restWhole = 0xE4E3;  // then half, quarter, eighth, sixteenth, thirty-second
constexpr char32_t flag8thUp = 0xE240;
constexpr char32_t flag8thDown = 0xE241;
constexpr char32_t flag16thUp = 0xE242;
constexpr char32_t flag16thDown = 0xE243;
constexpr char32_t flag32ndUp = 0xE244;
constexpr char32_t flag32ndDown = 0xE245;
constexpr char32_t timeSig0 = 0xE080;
constexpr char32_t articAccentAbove = 0xE4A0;
constexpr char32_t articAccentBelow = 0xE4A1;
constexpr char32_t articStaccatoAbove = 0xE4A2;
constexpr char32_t articStaccatoBelow = 0xE4A3;
constexpr char32_t dynamicPiano = 0xE520;
constexpr char32_t dynamicMezzo = 0xE521;
constexpr char32_t dynamicForte = 0xE522;
constexpr char32_t metNoteQuarterUp = 0xECA5;
constexpr char32_t brace = 0xE000;
constexpr double BRACE_WIDTH = 0.082;  // in ems: the brace is one em (four spaces) high
constexpr char32_t tuplet0 = 0xE880;  // then tuplet1 ... tuplet9
constexpr double TUPLET_DIGIT_WIDTH = 0.9;

constexpr double NOTEHEAD_WIDTH = 1.3;
constexpr double WHOLE_NOTEHEAD_WIDTH = 1.492;
constexpr double TIME_DIGIT_WIDTH[10] = {1.556, 1.344, 1.508, 1.456, 1.768, 1.448, 1.548, 1.46, 1.572, 1.548};
constexpr double STACCATO_WIDTH = 0.308;
constexpr double ACCENT_WIDTH = 1.444;

// The accidental for an alteration -2..2 and its width.
inline char32_t accidental(int alter) {
  switch (alter) {
    case -2: return accidentalDoubleFlat;
    case -1: return accidentalFlat;
    case 1: return accidentalSharp;
    case 2: return accidentalDoubleSharp;
    default: return accidentalNatural;
  }
}
inline double accidentalWidth(int alter) {
  switch (alter) {
    case -2: return 1.484;
    case -1: return 0.812;
    case 1: return 0.976;
    case 2: return 1.1;
    default: return 0.684;
  }
}

// How far an accidental reaches above and below its origin (the head's
// centre), in staff spaces (the glyphs' boxes in the font's metadata).
inline double accidentalAbove(int alter) {
  switch (alter) {
    case -2:
    case -1: return 1.812;
    case 1: return 1.336;
    case 2: return 0.552;
    default: return 1.3;
  }
}
inline double accidentalBelow(int alter) {
  switch (alter) {
    case -2:
    case -1: return 0.704;
    case 1: return 1.332;
    case 2: return 0.548;
    default: return 1.292;
  }
}

// Dynamic letters p, m and f, and how far each moves the next one on.
inline char32_t dynamicLetter(char c) {
  return c == 'p' ? dynamicPiano : c == 'm' ? dynamicMezzo : c == 'f' ? dynamicForte : 0;
}
inline double dynamicAdvance(char c) { return c == 'p' ? 1.268 : c == 'm' ? 1.496 : 1.336; }

}  // namespace velmora::glyph
