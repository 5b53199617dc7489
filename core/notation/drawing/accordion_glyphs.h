#pragma once
// The accordion's own signs as the music font lays them out (SMuFL's
// accordion range): the bellows' push and pull, and the register symbols, a
// circle of three ranks for the treble side and of two for the bass side,
// dotted where the register's reeds sound.
#include "core/model/instrument/instrument.h"

namespace velmora::glyph {

constexpr char32_t accdnPush = 0xE8CB;
constexpr char32_t accdnPull = 0xE8CC;
constexpr char32_t accdnCombRH3RanksEmpty = 0xE8C6;
constexpr char32_t accdnCombLH2RanksEmpty = 0xE8C8;
// Their size in staff spaces at full size: push and pull stand on their
// origin, the register circles too, as wide as high.
constexpr double BELLOWS_WIDTH = 0.92;
constexpr double BELLOWS_HEIGHT = 2.3;
constexpr double REGISTER_SIZE = 3.128;

constexpr bool isAccordionGlyph(char32_t g) { return g >= 0xE8A0 && g <= 0xE8DF; }

// The symbol of a register by its reeds. Treble: a dot in the top rank for a
// reed an octave up, one to three in the middle rank for the reeds at pitch
// (the second and third tuned apart: the tremolo), one in the bottom rank for
// a reed an octave down. Bass: the upper half for the reeds at pitch, the
// lower half for the octave down, a dot on the line for the octave up.
char32_t registerGlyph(char hand, const ReedProfile& profile);

}  // namespace velmora::glyph
