/*
 * Checks the small functions that turn MuseScore names and texts into register, octave and tempo
 * values, with a table of inputs for each. A name or text that they can't make out gives a neutral
 * result: no register, a shift of 0 or the text unchanged. Text flattening is checked on a parsed
 * element, and fingerings go through the whole import with the help of the fixture.
 */
#include <gtest/gtest.h>

#include "core/import/musescore/musescore_symbols.h"
#include "core/import/musescore/tests/mscx_fixture.h"

namespace velmora {
namespace {

using namespace musescore;

TEST(MuseScoreSymbols, RegisterSymbols) {
  // A name without a rank count, or with an unknown ending after it, gives no value.
  struct Case {
    std::string name;
    std::optional<Registration> want;
  } cases[] = {
      {"accdnRH3RanksMaster", Registration{0, 'R', true, 3, true}},
      {"accdnRH3RanksPiccolo", Registration{0, 'R', false, 0, true}},
      {"accdnRH4RanksDoubleTremoloUpper8ve", Registration{0, 'R', false, 2, true}},
      {"accdnLH2Ranks16Round", Registration{0, 'L', true, 0, false}},
      {"accdnLH2Ranks8Plus16Round", Registration{0, 'L', true, 1, false}},
      {"accdnLH3Ranks2Plus8Square", Registration{0, 'L', false, 1, true}},
      {"accdnLH3RanksFullFactory", Registration{0, 'L', true, 1, true}},
      {"accdnRH3RanksUnknown", std::nullopt},
      {"accdnRHRanksMaster", std::nullopt},
      {"accdnPush", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(registrationOfSymbol(c.name, 0), c.want) << c.name;
}

TEST(MuseScoreSymbols, OctaveLineShifts) {
  // Even numbers go up and odd ones down, an octave more for each pair: 4 gives 3 * 12 = 36. "8va
  // bassa" goes down although it begins like 8va.
  struct Case {
    std::string subtype;
    int want;
  } cases[] = {
      {"0", 12}, {"1", -12}, {"2", 24}, {"3", -24}, {"4", 36}, {"5", -36}, {"6", 0},       {"-1", 0},
      {"8va", 12}, {"8vb", -12}, {"15ma", 24}, {"15mb", -24}, {"22ma", 36}, {"22mb", -36}, {"8va bassa", -12},
      {"loco", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(octaveShift(c.subtype), c.want) << c.subtype;
}

TEST(MuseScoreSymbols, TempoTexts) {
  // A number after the equals sign moves to the end of the text and loses its fraction, 96.5 to
  // 96. In "a = b" no number follows, so the text is kept.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"Allegro  = 132", "Allegro 132"},
      {" = 60", "60"},
      {"Andante", "Andante"},
      {"Moderato = 96.5 ca.", "Moderato  ca. 96"},
      {"a = b", "a = b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tempoTextOf(c.text), c.want) << c.text;
}

TEST(MuseScoreSymbols, FlattenedTextLeavesSymbolsOut) {
  auto doc = parseXml("<text>A<sym>metNoteQuarterUp</sym> = <b>7<i>2</i></b></text>");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(flattenText(&doc.value()), "A = 72");
}

TEST(MuseScoreSymbols, FingersFromTheFile) {
  using namespace mscx;
  const std::string finger3 = "<Fingering><text>3</text></Fingering>", fingerX = "<Fingering><text>p8</text></Fingering>";
  ImportedScore s = read(single(measure(chord("eighth", note(74, "<Fingering><text>2</text></Fingering>"), "<acciaccatura/>") +
                                        chord("quarter", note(72, finger3)) + chord("quarter", note(71, fingerX)))));
  ASSERT_EQ(s.notes.size(), 3u);
  EXPECT_EQ(s.notes[0].fingering, 2);
  EXPECT_EQ(s.notes[1].fingering, 3);
  // "p8" leaves the finger unset instead of giving an 8.
  EXPECT_FALSE(s.notes[2].fingering);
}

}  // namespace
}  // namespace velmora
