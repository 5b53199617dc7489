/*
 * Checks how chord symbols are read from text, spelled back and looked up by tick. The table test
 * parses each spelling, compares the parsed fields and the pitch classes derived from them, then
 * joins root name, canonical kind and bass into a new text that must parse to the same sounds. The
 * other tests cover texts that must give no symbol, and a label list that becomes a tick-ordered
 * symbol list for lookup.
 */
#include <gtest/gtest.h>

#include "core/model/chords/chord_symbol.h"

namespace velmora {
namespace {

// Walks the bits from 0 to 11, so the result is ascending whatever the root. Expected sounds must
// be written that way too: G7 is 2, 5, 7, 11, not 7, 11, 2, 5.
std::vector<int> pcs(PitchClassSet set) {
  std::vector<int> out;
  for (int i = 0; i < 12; ++i)
    if (set.test(i)) out.push_back(i);
  return out;
}

struct Case {
  const char* text;
  int root;
  const char* quality;
  std::vector<int> extensions;
  std::vector<std::string> alterations;
  // Empty also when the written bass equals the root: F/A expects 9, C/C expects none.
  std::optional<int> bass;
  std::vector<int> sounds;  // pitch classes
  const char* kind;         // the canonical kind text
};

TEST(ChordSymbol, ReadsTheSpellingsOfLeadSheets) {
  const Case cases[] = {
      {"G7", 7, "dominant", {}, {}, {}, {2, 5, 7, 11}, "7"},
      {"BMaj7", 11, "major-seventh", {}, {}, {}, {3, 6, 10, 11}, "maj7"},
      {"G♯m9", 8, "minor-seventh", {9}, {}, {}, {3, 6, 8, 10, 11}, "m9"},
      {"Cm7♭5", 0, "half-diminished", {}, {}, {}, {0, 3, 6, 10}, "m7b5"},
      {"Cø7", 0, "half-diminished", {}, {}, {}, {0, 3, 6, 10}, "m7b5"},
      {"F/A", 5, "major", {}, {}, 9, {0, 5, 9}, ""},
      {"Bbmaj7", 10, "major-seventh", {}, {}, {}, {2, 5, 9, 10}, "maj7"},
      {"Eb7", 3, "dominant", {}, {}, {}, {1, 3, 7, 10}, "7"},
      {"Cdim", 0, "diminished", {}, {}, {}, {0, 3, 6}, "dim"},
      {"C°7", 0, "diminished-seventh", {}, {}, {}, {0, 3, 6, 9}, "dim7"},
      {"C+", 0, "augmented", {}, {}, {}, {0, 4, 8}, "+"},
      {"Caug7", 0, "augmented-seventh", {}, {}, {}, {0, 4, 8, 10}, "+7"},
      {"Am6/9", 9, "minor", {6, 9}, {}, {}, {0, 4, 6, 9, 11}, "m6/9"},
      {"C6/9/E", 0, "major", {6, 9}, {}, 4, {0, 2, 4, 7, 9}, "6/9"},
      {"D7(♭9)", 2, "dominant", {}, {"b9"}, {}, {0, 2, 3, 6, 9}, "7b9"},
      {"E7sus4", 4, "dominant", {}, {"sus4"}, {}, {2, 4, 9, 11}, "7sus4"},
      {"Csus", 0, "suspended-fourth", {}, {}, {}, {0, 5, 7}, "sus4"},
      {"Cm(maj7)", 0, "minor-major", {}, {}, {}, {0, 3, 7, 11}, "m(maj7)"},
      {"C-7", 0, "minor-seventh", {}, {}, {}, {0, 3, 7, 10}, "m7"},
      {"CΔ", 0, "major-seventh", {}, {}, {}, {0, 4, 7, 11}, "maj7"},
      {"C13", 0, "dominant", {13}, {}, {}, {0, 2, 4, 7, 9, 10}, "13"},
      {"Cadd9", 0, "major", {}, {"add9"}, {}, {0, 2, 4, 7}, "add9"},
      {"C5", 0, "power", {}, {}, {}, {0, 7}, "5"},
      {"CM", 0, "major", {}, {}, {}, {0, 4, 7}, ""},
      {"F#m", 6, "minor", {}, {}, {}, {1, 6, 9}, "m"},
      {"C/C", 0, "major", {}, {}, {}, {0, 4, 7}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parseChordSymbol(c.text);
    // Ends the test at the first text that fails to parse, because the lines below dereference the
    // result.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, c.text);
    EXPECT_EQ(s->root, c.root);
    EXPECT_EQ(s->quality, c.quality);
    EXPECT_EQ(s->extensions, c.extensions);
    EXPECT_EQ(s->alterations, c.alterations);
    EXPECT_EQ(s->bass, c.bass);
    EXPECT_EQ(pcs(chordPitchClasses(*s)), c.sounds);
    EXPECT_EQ(chordKindText(*s), c.kind);
    // The canonical spelling reads back as the same chord.
    auto again = parseChordSymbol(s->rootName + chordKindText(*s) + (s->bassName ? "/" + *s->bassName : ""));
    ASSERT_TRUE(again);
    // Compares sounds only, since the text may change on the way: C°7 has the kind text dim7.
    EXPECT_EQ(pcs(chordPitchClasses(*again)), c.sounds);
  }
}

TEST(ChordSymbol, RefusesWhatIsNoChord) {
  // The near misses matter most: cm needs a capital root, and C/H is refused whole instead of
  // losing its bass.
  for (const char* text : {"", "N.C.", "7", "m", "Moderato", "Cx", "C/H", "Cdim9", "C6maj7", "Push", "cm"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseChordSymbol(text));
  }
}

TEST(ChordSymbol, LabelsGiveTheSymbolsByTickTheLaterOfTwoAtOneTick) {
  // Deliberately out of tick order. Dm replaces G7 because it stands later in the list at 1920,
  // and neither M nor Fine yields a symbol, so five labels leave two.
  std::vector<ChordLabel> labels = {{1920, 'R', "G7"}, {0, 'R', "C"}, {0, 'L', "M"}, {1920, 'R', "Dm"},
                                    {3840, 'R', "Fine"}};
  auto symbols = chordSymbolsOfLabels(labels);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].symbol.text, "C");
  EXPECT_EQ(symbols[1].symbol.text, "Dm");
  // A symbol holds from its own tick until the next one, and -1 means that none has begun.
  EXPECT_EQ(symbolIndexAt(symbols, -1), -1);
  EXPECT_EQ(symbolIndexAt(symbols, 1919), 0);
  EXPECT_EQ(symbolIndexAt(symbols, 1920), 1);
}

}  // namespace
}  // namespace velmora
