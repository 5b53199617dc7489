// Real MuseScore files where the plain rules lost or misplaced notes:
// multi-measure rests, chords with an explicit length, tablature, slurs and
// ties across voices and rests, ornaments by the file's version, unisons;
// and hostile files whose repeats, voltas or trills would explode.
#include <gtest/gtest.h>

#include "core/import/musescore/tests/mscx_fixture.h"
#include "core/model/document/tests/played_notes.h"

namespace velmora {
namespace {

using namespace mscx;

using testing::Played;
using testing::played;

// The form used for ornaments in the 3.02 rows below. The 4.20 rows write an Ornament element
// instead.
std::string art(const std::string& subtype) { return "<Articulation><subtype>" + subtype + "</subtype></Articulation>"; }
// Both voices start at the beginning of the bar, so a note that enters later in the second voice
// needs rests before it.
std::string twoVoices(const std::string& first, const std::string& second) {
  return "<Measure><voice>" + first + "</voice><voice>" + second + "</voice></Measure>";
}
const std::string kMeasureRest = "<Rest><durationType>measure</durationType><duration>4/4</duration></Rest>";
// A start holds the element itself and an end holds only prev, with no location in either. Ends
// must therefore be paired with what is open. Slur strings go inside a chord, tie strings inside a
// note.
const std::string kSlurStart = "<Spanner type=\"Slur\"><Slur/></Spanner>";
const std::string kSlurEnd = "<Spanner type=\"Slur\"><prev/></Spanner>";
const std::string kTieStart = "<Spanner type=\"Tie\"><Tie/></Spanner>";
const std::string kTieEnd = "<Spanner type=\"Tie\"><prev/></Spanner>";

// In the first row four bars of 3840 ticks pass before the last chord, which puts it at 15360.
// Counting the 12/4 bar too would add 11520 ticks. In the second row both chords are written as
// halves but last 1/4 each, so the pair fills 1920 ticks: eight strokes of 240 that alternate
// between 72 and 76.
TEST(MuseScoreFaithful, MultiMeasureRestsAndExplicitLengths) {
  struct Case {
    const char* what;
    std::string measures;
    std::vector<Played> want;
  } cases[] = {
      {"the measure that stands for a group of rest bars is skipped",
       measure(chord("whole", note(60))) + measure(kMeasureRest) +
           measure("<Rest><durationType>measure</durationType><duration>12/4</duration></Rest>", " len=\"12/4\"",
                   "<multiMeasureRest>3</multiMeasureRest>") +
           measure(kMeasureRest) + measure(kMeasureRest) + measure(chord("whole", note(62))),
       {{0, 3840, 60}, {15360, 3840, 62}}},
      {"a tremolo between two notes: the half notes of a half alternate in sixteenths",
       measure(chord("half", note(72), "<duration>1/4</duration><Tremolo><subtype>c16</subtype></Tremolo>") +
               chord("half", note(76), "<duration>1/4</duration>") + chord("half", note(79))),
       {{0, 240, 72}, {240, 240, 76}, {480, 240, 72}, {720, 240, 76}, {960, 240, 72}, {1200, 240, 76},
        {1440, 240, 72}, {1680, 240, 76}, {1920, 1920, 79}}},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(single(c.measures));
    EXPECT_EQ(played(s), c.want) << c.what;
    // The 12/4 length of the skipped bar must not show up as a change of metre.
    EXPECT_EQ(s.timeBase.metres, (std::vector<TimeSignature>{{0, 4, 4}})) << c.what;
  }
}

TEST(MuseScoreFaithful, TablatureIsReadOnceAndOnlyWhereNoStandardStaffHoldsTheMusic) {
  const std::string tab = "<StaffType group=\"tablature\"/>";
  // The notes carry fret and string beside the pitch, and the pitch is what must come out.
  const std::string music = measure(chord("half", note(64, "<fret>0</fret><string>0</string>")) +
                                    chord("half", note(67, "<fret>3</fret><string>1</string>")));
  // In the second row each staff names the other as its link. Leaving out whatever is linked would
  // lose both staves, so one must stay, and it is the standard staff. A tablature staff with no
  // partner is the only copy of its music and is read.
  struct Case {
    const char* what;
    Part guitar;
  } cases[] = {
      {"a guitar on a tablature staff only", Part{{tab}, {music}}},
      {"standard and tablature staves that name each other (MuseScore 3)",
       Part{{"<linkedTo>2</linkedTo>" + kPitched, "<linkedTo>1</linkedTo>" + tab}, {music, music}}},
      {"a tablature staff linked to the standard staff before it",
       Part{{kPitched, "<linkedTo>1</linkedTo>" + tab}, {music, music}}},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(document({c.guitar}));
    EXPECT_EQ(played(s), (std::vector<Played>{{0, 1920, 64}, {1920, 1920, 67}})) << c.what;
    ASSERT_EQ(s.sources.size(), 1u) << c.what;
    EXPECT_EQ(s.sources[0].staff, 1) << c.what;
  }
}

TEST(MuseScoreFaithful, SlursAndTiesAcrossVoicesGracesAndRests) {
  // Slurs leave the lengths as written: in the first row the grace takes 120 ticks from the note
  // after it, which still ends at 2880 where the rest begins. A tie adds up the sounding lengths
  // and ignores the gap: a quarter and a half over a quarter rest give 960 + 1920 = 2880, not
  // 3840. Two voices striking 60 together give one note with the longer length, 3840.
  struct Case {
    const char* what;
    std::string measures;
    std::vector<Played> want;
  } cases[] = {
      {"a slur that ends on a grace note is closed there",
       measure(chord("quarter", note(60), kSlurStart) + chord("quarter", note(62)) +
               chord("eighth", note(64), "<acciaccatura/>" + kSlurEnd) + chord("quarter", note(65)) + rest("quarter")) +
           measure(chord("whole", note(67))),
       {{0, 960, 60}, {960, 960, 62}, {1920, 120, 64}, {2040, 840, 65}, {3840, 3840, 67}}},
      {"a slur that ends in another voice is closed there",
       twoVoices(chord("quarter", note(60), kSlurStart) + chord("quarter", note(62)) + rest("half"),
                 rest("quarter") + chord("quarter", note(64), kSlurEnd) + rest("half")) +
           measure(chord("quarter", note(65)) + rest("quarter") + chord("half", note(67))),
       {{0, 960, 60}, {960, 960, 62}, {960, 960, 64}, {3840, 960, 65}, {5760, 1920, 67}}},
      {"a slur that never closes fills no rest",
       measure(chord("quarter", note(60), kSlurStart) + chord("quarter", note(62)) + rest("half")) +
           measure(chord("whole", note(64))),
       {{0, 960, 60}, {960, 960, 62}, {3840, 3840, 64}}},
      {"a tie from one voice to another joins the notes",
       twoVoices(chord("half", note(60, kTieStart)) + rest("half"), rest("half") + chord("half", note(60, kTieEnd))),
       {{0, 3840, 60}}},
      {"a tie over a rest: the later note is not struck; the tied one lasts as long as both",
       measure(chord("quarter", note(60, kTieStart)) + rest("quarter") + chord("half", note(60, kTieEnd))),
       {{0, 2880, 60}}},
      {"a unison of two voices is one note, the longer",
       twoVoices(chord("whole", note(60)), chord("half", note(60)) + chord("half", note(62))),
       {{0, 3840, 60}, {1920, 1920, 62}}},
  };
  for (const auto& c : cases) EXPECT_EQ(played(read(single(c.measures))), c.want) << c.what;
}

TEST(MuseScoreFaithful, SwingOfTheStyleAndOfStaffTexts) {
  const std::string eighths = chord("eighth", note(72)) + chord("eighth", note(74)) + chord("quarter", note(76));
  // Names a unit but no ratio. The expected split of a 960 tick beat is then 576 and 384, which is
  // 60 to 40.
  const std::string style = "<Style><swingUnit>eighth</swingUnit></Style>";
  // Only the eighths move; the quarter on the next beat stays where it is. A ratio of 75 puts the
  // second eighth at 720. The pickup of 480 ticks counts as the second half of a beat that began
  // 480 ticks earlier: its swung start is 576 - 480 = 96, and it still ends at 480, where the
  // first full bar begins.
  struct Case {
    const char* what;
    std::string head, measures;
    std::vector<Played> want;
  } cases[] = {
      {"straight", "", measure(eighths), {{0, 480, 72}, {480, 480, 74}, {960, 960, 76}}},
      {"the style's swing", style, measure(eighths), {{0, 576, 72}, {576, 384, 74}, {960, 960, 76}}},
      {"a staff text's swing", "",
       measure("<StaffText><swing unit=\"eighth\" ratio=\"75\"/><text>Swing</text></StaffText>" + eighths),
       {{0, 720, 72}, {720, 240, 74}, {960, 960, 76}}},
      {"a pickup counts its beats from its end", style,
       measure(chord("eighth", note(72)), " len=\"1/8\"") + measure(eighths), {{96, 384, 72}, {480, 576, 72},
                                                                            {1056, 384, 74}, {1440, 960, 76}}},
  };
  for (const auto& c : cases) EXPECT_EQ(played(read(single(c.measures, c.head))), c.want) << c.what;
}

TEST(MuseScoreFaithful, OrnamentsByTheFilesVersionAndSpelling) {
  // The two short notes take 120 ticks each and the main note keeps the remaining 720 of the
  // quarter. With no key signature the neighbours of 72 are 74 above and 71 below.
  const std::vector<Played> upperMordent{{0, 120, 72}, {120, 120, 74}, {240, 720, 72}};
  const std::vector<Played> lowerMordent{{0, 120, 72}, {120, 120, 71}, {240, 720, 72}};
  std::vector<Played> trillOnEFlat;
  // Eight notes of 120 ticks fill the quarter. Even steps are the upper note 65, so the trill
  // starts above the written note and ends on it.
  for (int i = 0; i < 8; ++i) trillOnEFlat.push_back({i * 120.0, 120, i % 2 ? 63 : 65});
  // The same subtype, ornamentMordent, means opposite things in the two versions, so the version
  // has to reach the ornament reader. The trill row shows that spelling matters as well: pitch 63
  // read as D sharp would have E, 64, as its upper neighbour, while E flat goes to F, 65.
  struct Case {
    const char* what;
    std::string version, voice;
    std::vector<Played> want;
  } cases[] = {
      {"MuseScore 3: ornamentMordent is the upper mordent", "3.02",
       chord("quarter", note(72), art("ornamentMordent")), upperMordent},
      {"MuseScore 3: ornamentMordentInverted is the lower one", "3.02",
       chord("quarter", note(72), art("ornamentMordentInverted")), lowerMordent},
      {"MuseScore 4: ornamentMordent is the lower mordent", "4.20",
       chord("quarter", note(72), "<Ornament><subtype>ornamentMordent</subtype></Ornament>"), lowerMordent},
      {"MuseScore 4: ornamentShortTrill is the upper one", "4.20",
       chord("quarter", note(72), "<Ornament><subtype>ornamentShortTrill</subtype></Ornament>"), upperMordent},
      {"an inverted turn starts from the lower note", "3.02", chord("quarter", note(72), art("ornamentTurnInverted")),
       {{0, 240, 71}, {240, 240, 72}, {480, 240, 74}, {720, 240, 72}}},
      {"a trill on E flat (tpc 11) in F major goes to F", "3.02",
       "<KeySig><accidental>-1</accidental></KeySig>" + chord("quarter", note(63, "<tpc>11</tpc>"), art("ornamentTrill")),
       trillOnEFlat},
  };
  for (const auto& c : cases)
    EXPECT_EQ(played(read(document({Part{{kPitched}, {measure(c.voice)}}}, "", c.version))), c.want) << c.what;
}

TEST(MuseScoreHostile, ManyLongVoltasAreReadInTimeLinearInTheMeasures) {
  // Two thousand voltas in the first measure, each over five thousand bars.
  std::string voltas;
  // Walking all the bars of each volta would take 2000 times 5000, or ten million, steps for a
  // score of 5000 notes.
  for (int i = 0; i < 2000; ++i)
    voltas += "<Spanner type=\"Volta\"><Volta><endings>1</endings></Volta><next><location><measures>5000</measures>"
              "</location></next></Spanner>";
  std::string measures = measure(voltas + chord("whole", note(60)));
  // Starts at 1 because the bar with the voltas is already there, which makes 5000 bars in all.
  for (int i = 1; i < 5000; ++i) measures += measure(chord("whole", note(60 + i % 12)));
  ImportedScore s = read(single(measures));
  // No bar has a repeat sign, so the voltas change nothing in the playing order and each bar
  // sounds once.
  EXPECT_EQ(s.notes.size(), 5000u);
}

TEST(MuseScoreHostile, ScoresThatWouldPlayTooManyNotesAreRefused) {
  std::string bar;
  // Twenty notes in one bar, which the endRepeat count below would turn into 200,000 played notes
  // from a very short text.
  for (int i = 0; i < 20; ++i) bar += chord("16th", note(60 + i % 12));
  std::string trills;
  // One chord lasts 1000 whole notes, or 3,840,000 ticks. At the 120 ticks a trill note takes in
  // the ornament test above, that is 32,000 notes for one trill and 1,280,000 for the forty.
  for (int i = 0; i < 40; ++i) trills += measure(chord("whole", note(72), "<duration>1000/1</duration>" + art("ornamentTrill")));
  struct Case {
    const char* what;
    std::string measures;
  } cases[] = {
      {"twenty notes repeated ten thousand times", measure(bar, "", "<endRepeat>10000</endRepeat>")},
      {"forty trills on very long notes", trills},
  };
  for (const auto& c : cases) {
    auto r = readMscx(single(c.measures));
    ASSERT_FALSE(r.ok()) << c.what;
    // Only the code is fixed here, not the message.
    EXPECT_EQ(r.failure().code, "too-large") << c.what;
  }
}

}  // namespace
}  // namespace velmora
