// What the command line prints of a file's texts: nothing that steers the
// terminal or reorders the line, and no glyph that only a music font draws.
#include <gtest/gtest.h>

#include <string>

#include "native/cli/terminal_text.h"

namespace {

using velmora::cli::terminalText;

const std::string kReplaced = "\xEF\xBF\xBD";

TEST(TerminalText, ControlsAndBrokenBytesBecomeTheReplacementCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Tune\x1b[8m", "Tune" + kReplaced + "[8m"},
      {"a\tb\r\n", "a" + kReplaced + "b" + kReplaced + kReplaced},
      {"\xc2\x9b" "31m", kReplaced + "31m"},                    // C1 control sequence introducer
      {"\xff\xfe", kReplaced + kReplaced},                      // not UTF-8
      {"\xed\xa0\x80", kReplaced + kReplaced + kReplaced},      // a surrogate
      {"Mot\xc3\xb6rhead \xe2\x80\x94 B\xe2\x99\xad", "Mot\xc3\xb6rhead \xe2\x80\x94 B\xe2\x99\xad"},  // kept as is
  };
  for (const auto& c : cases) EXPECT_EQ(terminalText(c.in), c.out) << c.in;
}

TEST(TerminalText, BidirectionalControlsCannotReorderTheLine) {
  // "evil", U+202E and "dim.txt" would show as "eviltxt.mid".
  const char* controls[] = {"\xe2\x80\xae",  // U+202E right-to-left override
                            "\xe2\x80\xad",  // U+202D left-to-right override
                            "\xe2\x80\xaa",  // U+202A left-to-right embedding
                            "\xe2\x80\xab",  // U+202B right-to-left embedding
                            "\xe2\x80\xac",  // U+202C pop directional formatting
                            "\xe2\x80\x8e",  // U+200E left-to-right mark
                            "\xe2\x80\x8f",  // U+200F right-to-left mark
                            "\xe2\x81\xa6",  // U+2066 left-to-right isolate
                            "\xe2\x81\xa7",  // U+2067 right-to-left isolate
                            "\xe2\x81\xa8",  // U+2068 first strong isolate
                            "\xe2\x81\xa9",  // U+2069 pop directional isolate
                            "\xd8\x9c",      // U+061C Arabic letter mark
                            "\xe2\x80\xa8",  // U+2028 line separator
                            "\xe2\x80\xa9"}; // U+2029 paragraph separator
  for (const char* control : controls)
    EXPECT_EQ(terminalText(std::string("evil") + control + "dim.txt"), "evil" + kReplaced + "dim.txt") << control;
  // Right-to-left letters themselves are text and stay.
  EXPECT_EQ(terminalText("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"), "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
}

TEST(TerminalText, MusicGlyphsBecomeWords) {
  struct Case {
    std::string in, out;
  } cases[] = {
      // MuseScore's tempo text: SMuFL metNoteQuarterUp (U+ECA5).
      {"Andante con moto (\xee\xb2\xa5 ) 120", "Andante con moto (quarter ) 120"},
      // SMuFL half note down, then an augmentation dot (U+ECB7).
      {"\xee\xb2\xa4\xee\xb2\xb7 = 40", "dotted half = 40"},
      {"\xee\xb2\xa7\xee\xb2\xb7\xee\xb2\xb7 = 50", "double-dotted eighth = 50"},
      // Unicode's own: ♩ ♪ and the musical symbols block (𝅘𝅥, 𝅗𝅥 with 𝅭).
      {"\xe2\x99\xa9 = 96", "quarter = 96"},
      {"\xe2\x99\xaa", "eighth"},
      {"\xf0\x9d\x85\x9f=60", "quarter=60"},
      {"\xf0\x9d\x85\x9e\xf0\x9d\x85\xad = 30", "dotted half = 30"},
      // SMuFL dynamics and accidentals in plain letters and signs.
      {"\xee\x94\xa0\xee\x94\xa0 dolce", "pp dolce"},
      {"\xee\x94\xa4\xee\x94\xa2\xee\x94\xa5", "sfz"},
      {"B\xee\x89\xa0", "B\xe2\x99\xad"},
      // Any other music-font or private-use glyph: the treble clef, a SMuFL
      // notehead, a code point of a private plane.
      {"\xf0\x9d\x84\x9e clef", kReplaced + " clef"},
      {"\xee\x82\xa4", kReplaced},
      {"\xf3\xb0\x80\x80", kReplaced},
      {"\xee\xb2\xb7", kReplaced},  // a dot after no note
  };
  for (const auto& c : cases) EXPECT_EQ(terminalText(c.in), c.out) << c.in;
}

}  // namespace
