/*
 * Picks the one music-font sign for a register's reeds, by nested choices for the bass and a table
 * for the treble.
 */
#include "core/notation/drawing/accordion_glyphs.h"

#include <algorithm>

namespace velmora::glyph {

// Any hand but 'L' counts as treble; with high and middle reeds the bass ignores low.
char32_t registerGlyph(char hand, const ReedProfile& p) {
  const int middle = std::clamp(p.middle, 0, 3);
  if (hand == 'L') {
    if (p.high) return p.middle > 0 ? 0xE8C0 : p.low ? 0xE8BF : 0xE8BE;  // full master, master + 16', master
    if (p.middle > 0) return p.low ? 0xE8BD : 0xE8BB;                       // 8' + 16', 8'
    return p.low ? 0xE8BC : accdnCombLH2RanksEmpty;                        // 16'
  }
  // By [high][low][middle reeds].
  static constexpr char32_t kTreble[2][2][4] = {
      {{accdnCombRH3RanksEmpty, 0xE8A1, 0xE8A6, 0xE8A8}, {0xE8A4, 0xE8AB, 0xE8AC, 0xE8B1}},
      {{0xE8A0, 0xE8A5, 0xE8A7, 0xE8B2}, {0xE8A9, 0xE8AA, 0xE8AD, 0xE8B3}}};
  // Clamping keeps middle within the four columns: low plus five middle reeds reads [0][1][3],
  // 0xE8B1.
  return kTreble[p.high ? 1 : 0][p.low ? 1 : 0][middle];
}

}  // namespace velmora::glyph
