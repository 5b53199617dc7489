// Durations, pitches, graces, ornaments, lines and marks of MuseScore scores.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/import/musescore/tests/mscx_fixture.h"

namespace velmora {
namespace {

using namespace mscx;

// Plain wanted values. The times are doubles because expectNotes compares them with a tolerance,
// so this type needs no equality operator.
struct Played {
  double tick, dur;
  int pitch;
};

void expectNotes(const ImportedScore& s, const std::vector<Played>& want, const std::string& name) {
  // Guards the indexing below. In a helper a failed ASSERT leaves only the helper, so the calling
  // test goes on with its next case.
  ASSERT_EQ(s.notes.size(), want.size()) << name;
  // Notes are compared by position, so the wanted list must follow the score's own order: by tick,
  // then by pitch from low to high. The two voices test below shows both parts of that rule.
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(s.notes[i].tick, want[i].tick, 1e-6) << name << " note " << i;
    EXPECT_NEAR(s.notes[i].dur, want[i].dur, 1e-6) << name << " note " << i;
    EXPECT_EQ(s.notes[i].pitch, want[i].pitch) << name << " note " << i;
  }
}

TEST(MuseScoreMusic, DurationsDotsAndTuplets) {
  // Three notes in the time of two: an eighth of 480 ticks shrinks to 480 * 2 / 3 = 320.
  const std::string triplet = "<normalNotes>2</normalNotes><actualNotes>3</actualNotes>";
  // A quarter is 960 ticks. One dot gives 1440, and two dots on a half give 1920 * 1.75 = 3360. A
  // tuplet without an id holds until endTuplet, while one with an id scales only the chords that
  // name it, so the eighth after it keeps 480. Zero actual notes must not lead to a division and
  // leaves the length alone. A location may move time backwards, but not to before the bar begins.
  struct Case {
    std::string name, voice;
    std::vector<Played> want;
  } cases[] = {
      {"dotted quarter", chord("quarter", note(60), "<dots>1</dots>") + chord("eighth", note(62)),
       {{0, 1440, 60}, {1440, 480, 62}}},
      {"double-dotted half", chord("half", note(60), "<dots>2</dots>"), {{0, 3360, 60}}},
      {"tuplet between its start and end",
       "<Tuplet>" + triplet + "</Tuplet>" + chord("eighth", note(60)) + chord("eighth", note(62)) + "<endTuplet/>" +
           chord("quarter", note(64)),
       {{0, 320, 60}, {320, 320, 62}, {640, 960, 64}}},
      {"tuplet named by id",
       "<Tuplet id=\"4\">" + triplet + "</Tuplet>" + chord("eighth", note(60), "<Tuplet>4</Tuplet>") +
           chord("eighth", note(62)),
       {{0, 320, 60}, {320, 480, 62}}},
      {"tuplet with zero notes counts as none", "<Tuplet><actualNotes>0</actualNotes></Tuplet>" + chord("quarter", note(60)),
       {{0, 960, 60}}},
      {"rests and locations move time",
       rest("quarter") + "<location><fractions>1/8</fractions></location>" + chord("eighth", note(60)),
       {{1440, 480, 60}}},
      {"a measure rest", "<Rest><durationType>measure</durationType><duration>4/4</duration></Rest>" +
                             chord("quarter", note(60)),
       {{3840, 960, 60}}},
      {"missing type is a quarter", "<Chord>" + note(60) + "</Chord>", {{0, 960, 60}}},
      {"location before the measure start stays at zero", "<location><fractions>-1/1</fractions></location>" +
                                                              chord("quarter", note(60)),
       {{0, 960, 60}}},
  };
  for (const auto& c : cases) expectNotes(read(single(measure(c.voice))), c.want, c.name);
}

TEST(MuseScoreMusic, MeasureLengthsGiveTheMetre) {
  // The first bar is short, so its length gives the metre 1/4 and the second bar starts at 960. A
  // 4/4 point is needed there even though the signature is the first one written. The third bar
  // starts at 960 + 3840 = 4800.
  ImportedScore s = read(single(measure(chord("quarter", note(60)), " len=\"1/4\"") +
                                measure("<TimeSig><sigN>4</sigN><sigD>4</sigD></TimeSig>" + chord("whole", note(62))) +
                                measure("<TimeSig><sigN>3</sigN><sigD>4</sigD></TimeSig>" + chord("half", note(64), "<dots>1</dots>"))));
  EXPECT_EQ(s.timeBase.metres, (std::vector<TimeSignature>{{0, 1, 4}, {960, 4, 4}, {4800, 3, 4}}));
  expectNotes(s, {{0, 960, 60}, {960, 3840, 62}, {4800, 2880, 64}}, "pickup");

  // A signature of 0/0 and a negative length are both ignored and 4/4 stands in. The second bar
  // then starts at 3840, so time still moves forward from bar to bar.
  ImportedScore bad = read(single(measure("<TimeSig><sigN>0</sigN><sigD>0</sigD></TimeSig>" + chord("whole", note(60)), " len=\"-1/4\"") +
                                  measure(chord("whole", note(62)))));
  EXPECT_EQ(bad.timeBase.metres, (std::vector<TimeSignature>{{0, 4, 4}}));
  expectNotes(bad, {{0, 3840, 60}, {3840, 3840, 62}}, "a length that cannot be");
}

TEST(MuseScoreMusic, TempoMarks) {
  // The file counts quarters per second and the score counts them per minute, so 2.2 becomes 2.2 *
  // 60 = 132. The tempo text loses the note symbol and the equals sign but keeps words and number:
  // "Allegro 132". A tempo of 0 gives no point at all, and the tempo list stays empty.
  struct Case {
    std::string name, element;
    std::vector<TempoPoint> tempo;
    std::optional<std::string> text;
  } cases[] = {
      {"two quarters a second", "<Tempo><tempo>2</tempo></Tempo>", {{0, 120}}, std::nullopt},
      {"one and a half", "<Tempo><tempo>1.5</tempo></Tempo>", {{0, 90}}, std::nullopt},
      {"words and a number",
       "<Tempo><tempo>2.2</tempo><text>Allegro <sym>metNoteQuarterUp</sym> = 132</text></Tempo>",
       {{0, 132}},
       "Allegro 132"},
      {"the number alone", "<Tempo><tempo>1</tempo><text><sym>metNoteQuarterUp</sym> = 60</text></Tempo>",
       {{0, 60}},
       "60"},
      {"words alone", "<Tempo><tempo>1</tempo><text>Lento</text></Tempo>", {{0, 60}}, "Lento"},
      {"no tempo value", "<Tempo><tempo>0</tempo></Tempo>", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(single(measure(c.element + chord("whole", note(60)))));
    EXPECT_EQ(s.timeBase.tempo, c.tempo) << c.name;
    EXPECT_EQ(s.tempoText, c.text) << c.name;
  }
  // A tempo mark after the start gives a point but no tempo text.
  ImportedScore later = read(single(measure(chord("whole", note(60))) +
                                    measure("<Tempo><tempo>1</tempo><text>Adagio</text></Tempo>" + chord("whole", note(60)))));
  // No point is added at tick 0 for the bar before the mark. The words move to the general texts
  // instead, at the tick of the mark.
  EXPECT_EQ(later.timeBase.tempo, (std::vector<TempoPoint>{{3840, 60}}));
  EXPECT_FALSE(later.tempoText);
  EXPECT_EQ(later.texts, (std::vector<ScoreText>{{3840, "Adagio"}}));
}

TEST(MuseScoreMusic, StaffAndExpressionTextsAreKeptAsWords) {
  // A text takes the time its voice has reached: "cresc." stands after a half note and so gets
  // tick 1920, without its italic markup. The words of a later tempo mark are kept without the
  // number, so "a tempo = 90" leaves "a tempo", while the opening tempo text in the test above
  // keeps its 132.
  ImportedScore s = read(single(
      measure("<StaffText><text>dolce</text></StaffText><StaffText><text>Push</text></StaffText><StaffText><text>Am</text></StaffText>" +
              chord("half", note(60)) + "<Expression><text><i>cresc.</i></text></Expression>" + chord("half", note(62))) +
      measure("<Tempo><tempo>1.5</tempo><text>a tempo <sym>metNoteQuarterUp</sym> = 90</text></Tempo>"
              "<Tempo><tempo>1.5</tempo><text><sym>metNoteQuarterUp</sym> = 90</text></Tempo>"
              "<Tempo><tempo>1.5</tempo><text>\uECA5 = 90</text></Tempo><StaffText><text>\u0361</text></StaffText>" +
              chord("whole", note(64)))));
  // Chord labels stay labels and bellows words are not printed twice; a bare metronome mark, in
  // <sym> or as the music font's own character, and a lone tie sign have no words.
  EXPECT_EQ(s.texts, (std::vector<ScoreText>{{0, "dolce"}, {1920, "cresc."}, {3840, "a tempo"}}));
  // "Am" was written as a staff text, yet it is recognised as a chord name and moves from the
  // texts to the labels.
  EXPECT_EQ(s.labels, (std::vector<ChordLabel>{{0, 'R', "Am"}}));
}

TEST(MuseScoreMusic, SpellingAndOctaveLines) {
  // The three differ in tpc. The sign of alter comes from that value and not from the pitch: pitch
  // 61 gives 1 with tpc 20, -1 with tpc 9 and nothing without a tpc.
  const std::string sharp = note(61, "<tpc>20</tpc>"), flat = note(61, "<tpc>9</tpc>"), bFlat = note(70, "<tpc>6</tpc>");
  // An 8va line adds 12 and a 15mb line takes away 24, so 61 sounds as 73 or 37. A note moved by a
  // line loses its alter even though a tpc is written. Once the line has ended, by a spanner with
  // prev or by endSpanner with the same id, the pitch and the alter are back to 61 and 1. A line
  // that is never ended still acts on the notes after it.
  struct Case {
    std::string name, voice;
    int pitch;
    std::optional<int> alter;
  } cases[] = {
      {"C sharp", chord("quarter", sharp), 61, 1},
      {"B flat", chord("quarter", bFlat), 70, -1},
      {"D flat", chord("quarter", flat), 61, -1},
      {"no tpc", chord("quarter", note(61)), 61, std::nullopt},
      {"under an 8va line",
       "<Spanner type=\"Ottava\"><Ottava><subtype>8va</subtype></Ottava></Spanner>" + chord("quarter", sharp), 73,
       std::nullopt},
      {"under a numbered 15mb line", "<Ottava id=\"2\"><subtype>3</subtype></Ottava>" + chord("quarter", sharp), 37,
       std::nullopt},
      {"after an 8vb line ends",
       "<Spanner type=\"Ottava\"><Ottava><subtype>8vb</subtype></Ottava></Spanner>" + rest("quarter") +
           "<Spanner type=\"Ottava\"><prev/></Spanner>" + chord("quarter", sharp),
       61, 1},
      {"after a line ended by its id",
       "<Ottava id=\"5\"><subtype>8va</subtype></Ottava>" + rest("quarter") + "<endSpanner id=\"5\"/>" +
           chord("quarter", sharp),
       61, 1},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(single(measure(c.voice)));
    // Ensures that notes[0] exists and that the octave line itself added no note.
    ASSERT_EQ(s.notes.size(), 1u) << c.name;
    EXPECT_EQ(s.notes[0].pitch, c.pitch) << c.name;
    EXPECT_EQ(s.notes[0].alter, c.alter) << c.name;
  }
}

TEST(MuseScoreMusic, PitchesBeyondTheMidiRangeAreDropped) {
  const std::string up2 = "<Ottava id=\"2\"><subtype>2</subtype></Ottava>";  // 15ma
  struct Case {
    std::string name, voice;
    std::vector<int> pitches;
  } cases[] = {
      {"above 127", chord("quarter", note(127) + note(128) + note(1000000)), {127}},
      {"below 0", chord("quarter", note(0) + note(-1) + note(-99999999)), {0}},
      {"lifted out by an octave line", up2 + chord("quarter", note(100) + note(110) + note(120)), {124}},
      {"an upper mordent on the top note keeps its main notes",
       chord("quarter", note(127), "<Ornament><subtype>ornamentPrallMordent</subtype></Ornament>"), {127, 127}},
  };
  for (const auto& c : cases) {
    std::vector<int> pitches;
    for (const auto& n : read(single(measure(c.voice))).notes) pitches.push_back(n.pitch);
    EXPECT_EQ(pitches, c.pitches) << c.name;
  }
}

TEST(MuseScoreMusic, VoicesAreSeparate) {
  ImportedScore s = read(single(
      "<Measure><voice>" + chord("whole", note(72)) + "</voice><voice>" + chord("half", note(60)) +
      chord("half", note(62)) + "</voice></Measure>"));
  // At tick 0 the note of the second voice comes first because 60 is lower than 72. The order says
  // nothing about the voice.
  expectNotes(s, {{0, 1920, 60}, {0, 3840, 72}, {1920, 1920, 62}}, "two voices");
  // Voices count from 1, and the number is kept although the notes of both voices share one list.
  EXPECT_EQ(s.notes[0].source.voice, 2);
  EXPECT_EQ(s.notes[1].source.voice, 1);
}

TEST(MuseScoreMusic, GracesBeforeAndAfter) {
  // Grace time is taken from the main note, so the pair still fills the written half of 1920
  // ticks. An acciaccatura takes 120 and leaves 1800, whatever its written length, while an
  // appoggiatura takes half, 960. Graces after the chord sound at its end: two of them start at
  // 1680 and 1800, and the one written last plays first. If a rest follows instead of a chord,
  // they go to the chord before them.
  struct Case {
    std::string name, voice;
    std::vector<Played> want;
  } cases[] = {
      {"acciaccatura before a half note", chord("eighth", note(74), "<acciaccatura/>") + chord("half", note(72)),
       {{0, 120, 74}, {120, 1800, 72}}},
      {"appoggiatura takes half", chord("eighth", note(74), "<appoggiatura/>") + chord("half", note(72)),
       {{0, 960, 74}, {960, 960, 72}}},
      // MuseScore writes the graces after a chord before it, the last first.
      {"grace after a half note", chord("eighth", note(71), "<grace8after/>") + chord("half", note(72)) +
                                      chord("half", note(67)),
       {{0, 1800, 72}, {1800, 120, 71}, {1920, 1920, 67}}},
      {"two graces after", chord("16th", note(71), "<grace16after/>") + chord("16th", note(74), "<grace16after/>") +
                               chord("half", note(72)),
       {{0, 1680, 72}, {1680, 120, 74}, {1800, 120, 71}}},
      {"graces after that no chord follows belong to the chord before",
       chord("half", note(72)) + chord("eighth", note(71), "<grace8after/>") + rest("half"),
       {{0, 1800, 72}, {1800, 120, 71}}},
  };
  for (const auto& c : cases) expectNotes(read(single(measure(c.voice))), c.want, c.name);

  ImportedScore s = read(single(measure(chord("eighth", note(74), "<acciaccatura/>") + chord("half", note(72)))));
  // Stops before the pointer is followed below.
  ASSERT_TRUE(s.notes[0].origin);
  // The grace and its main note share one origin, so the written figure can be recognised from
  // either played note.
  EXPECT_EQ(s.notes[0].origin, s.notes[1].origin);
  EXPECT_TRUE(s.notes[0].origin->graces->slash);
  ImportedScore after = read(single(measure(chord("half", note(72)) + chord("eighth", note(71), "<grace8after/>"))));
  // A grace after its chord has no origin, unlike one before it.
  EXPECT_FALSE(after.notes[1].origin);
}

TEST(MuseScoreMusic, OrnamentsTrillsAndTremolos) {
  // Opens both tags only. The rows that use it add the subtype and close the tags themselves.
  const std::string art = "<Articulation><subtype>";
  // The counts follow from the lengths. A trill on a quarter has 960 / 120 = 8 notes, r64 on a
  // whole note gives 64 strokes, and r16 on a half gives 1920 / 240 = 8. A stroke count that is
  // not known leaves the plain note, without an origin; the empty kind stands for that.
  struct Case {
    std::string name, voice;
    size_t count;
    std::string kind;
  } cases[] = {
      {"trill mark of MuseScore 3", chord("quarter", note(72), art + "ornamentTrill</subtype></Articulation>"), 8, "trill"},
      {"ornament of MuseScore 4", chord("quarter", note(72), "<Ornament><subtype>ornamentMordent</subtype></Ornament>"), 3,
       "mordent"},
      {"turn", chord("quarter", note(72), art + "ornamentTurnInverted</subtype></Articulation>"), 4, "turn"},
      {"trill line", "<Spanner type=\"Trill\"><Trill/></Spanner>" + chord("quarter", note(72)), 8, "trill"},
      {"trill line with an id", "<Trill id=\"3\"/>" + chord("quarter", note(72)), 8, "trill"},
      {"tremolo of MuseScore 3", chord("whole", note(72), "<Tremolo><subtype>r64</subtype></Tremolo>"), 64, "tremolo"},
      {"tremolo of MuseScore 4", chord("half", note(72), "<TremoloSingleChord><subtype>r16</subtype></TremoloSingleChord>"),
       8, "tremolo"},
      {"unknown tremolo stroke count", chord("whole", note(72), "<Tremolo><subtype>r200</subtype></Tremolo>"), 1, ""},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(single(measure(c.voice)));
    EXPECT_EQ(s.notes.size(), c.count) << c.name;
    if (c.kind.empty()) EXPECT_FALSE(s.notes.front().origin) << c.name;
    else {
      // Both levels are checked first, because the next line goes through origin and ornament to
      // reach the kind.
      ASSERT_TRUE(s.notes.front().origin && s.notes.front().origin->ornament) << c.name;
      EXPECT_EQ(s.notes.front().origin->ornament->kind, c.kind) << c.name;
    }
  }
  // A trill line is used by one chord only.
  ImportedScore once = read(single(measure("<Trill id=\"3\"/>" + chord("quarter", note(72)) + chord("quarter", note(74)))));
  // Eight trill notes for the first chord and one plain note for the second. If the line stayed
  // open, the total would be 16.
  EXPECT_EQ(once.notes.size(), 9u);
}

TEST(MuseScoreMusic, ArticulationsAndArpeggios) {
  auto articulated = [](const std::string& subtype) {
    return "<Articulation><subtype>" + subtype + "</subtype></Articulation>";
  };
  // Staccato leaves the length at 960 and only sets its bit; staccatissimo sets the same bit.
  // Portato is the other way round: it sets no bit and cuts the note to three quarters, 720.
  // Marcato counts as an accent, and a tenuto beside it changes nothing.
  struct Case {
    std::string name, inner;
    double dur;
    uint8_t bits;
  } cases[] = {
      {"staccato", articulated("articStaccatoAbove"), 960, kStaccato},
      {"staccatissimo", articulated("articStaccatissimoAbove"), 960, kStaccato},
      {"portato", articulated("articTenutoStaccatoBelow"), 720, 0},
      {"accent", articulated("articAccentAbove"), 960, kAccent},
      {"marcato with tenuto", articulated("articMarcatoAbove") + articulated("articTenutoAbove"), 960, kAccent},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(single(measure(chord("quarter", note(60), c.inner))));
    ASSERT_EQ(s.notes.size(), 1u) << c.name;
    EXPECT_EQ(s.notes[0].dur, c.dur) << c.name;
    EXPECT_EQ(s.notes[0].articulations, c.bits) << c.name;
  }
  ImportedScore rolled = read(single(measure(chord("quarter", note(60) + note(64) + note(67), "<Arpeggio/>"))));
  // The chord is rolled from the lowest note up, 60 ticks apart. Each note gives up at its start
  // what it was delayed by, so all three end together at 960.
  expectNotes(rolled, {{0, 960, 60}, {60, 900, 64}, {120, 840, 67}}, "arpeggio");
}

TEST(MuseScoreMusic, TiesInBothSpellings) {
  // The locations speak of one measure ahead and back. The rows that tie within a single bar use
  // the same strings and must still join or refuse by pitch.
  const std::string tieStart = "<Spanner type=\"Tie\"><Tie/><next><location><measures>1</measures></location></next></Spanner>";
  const std::string tieEnd = "<Spanner type=\"Tie\"><prev><location><measures>-1</measures></location></prev></Spanner>";
  // A joined note keeps the start of the first and the sum of both lengths: 1920 + 1920 = 3840
  // across the bar line. In the first row the untied half on the same pitch before it stays
  // separate, so an equal pitch alone joins nothing. The other way round, a tie whose end has a
  // different pitch leaves both notes as they are.
  struct Case {
    std::string name, music;
    std::vector<Played> want;
  } cases[] = {
      {"over the bar line", measure(chord("half", note(60), "") + chord("half", note(60, tieStart))) +
                                measure(chord("half", note(60, tieEnd)) + chord("half", note(62))),
       {{0, 1920, 60}, {1920, 3840, 60}, {5760, 1920, 62}}},
      {"old spelling", measure(chord("quarter", note(60, "<Tie id=\"1\"/>")) + chord("quarter", note(60, "<endSpanner id=\"1\"/>")) +
                               chord("half", note(60))),
       {{0, 1920, 60}, {1920, 1920, 60}}},
      {"a chord tied to a chord joins each pitch",
       measure(chord("half", note(60, tieStart) + note(64, tieStart)) + chord("half", note(60, tieEnd) + note(64, tieEnd))),
       {{0, 3840, 60}, {0, 3840, 64}}},
      {"a tie to another pitch joins nothing",
       measure(chord("half", note(60, tieStart)) + chord("half", note(62, tieEnd))), {{0, 1920, 60}, {1920, 1920, 62}}},
  };
  for (const auto& c : cases) expectNotes(read(single(c.music)), c.want, c.name);
}

TEST(MuseScoreMusic, SlursMakeLegato) {
  const std::string start = "<Spanner type=\"Slur\"><Slur/><next><location><fractions>1/2</fractions></location></next></Spanner>";
  const std::string stop = "<Spanner type=\"Slur\"><prev><location><fractions>-1/2</fractions></location></prev></Spanner>";
  // A slur joins notes but fills no rest; the note that ends the slur is not legato.
  ImportedScore s = read(single(measure(chord("quarter", note(60), start) + rest("quarter") + chord("quarter", note(62)) +
                                        chord("quarter", note(64), stop)) +
                                measure(chord("quarter", note(65)) + rest("quarter") + chord("half", note(67)))));
  expectNotes(s, {{0, 960, 60}, {1920, 960, 62}, {2880, 960, 64}, {3840, 960, 65}, {5760, 1920, 67}}, "slur");
  EXPECT_TRUE(s.notes[0].slurStart);
  // Index 2 is pitch 64, since rests take no place in the list. The flag sits on the note that
  // carries the end of the slur.
  EXPECT_TRUE(s.notes[2].slurEnd);

  // The older form marks both ends with a type attribute and links them by id. The flags must come
  // out the same way.
  ImportedScore old = read(single(measure(chord("half", note(60), "<Slur type=\"start\" id=\"1\"/>") +
                                          chord("quarter", note(62), "<Slur type=\"stop\" id=\"1\"/>") + chord("quarter", note(64)))));
  EXPECT_TRUE(old.notes[0].slurStart);
  EXPECT_TRUE(old.notes[1].slurEnd);
}

TEST(MuseScoreMusic, DynamicsAndHairpinsInBothSpellings) {
  const std::string level = "<Dynamic><subtype>p</subtype></Dynamic>", forte = "<Dynamic><subtype>f</subtype></Dynamic>";
  // Both spellings must give one result. The hairpin ends after the first half note, before the
  // forte, so it spans 0 to 1920 and meets the new level exactly there.
  struct Case {
    std::string name, voice;
  } cases[] = {
      {"spanner spelling", level + "<Spanner type=\"HairPin\"><HairPin><subtype>0</subtype></HairPin></Spanner>" +
                               chord("half", note(60)) + "<Spanner type=\"HairPin\"><prev/></Spanner>" + forte +
                               chord("half", note(62))},
      {"id spelling", level + "<HairPin id=\"9\"><subtype>0</subtype></HairPin>" + chord("half", note(60)) +
                          "<endSpanner id=\"9\"/>" + forte + chord("half", note(62))},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(single(measure(c.voice)));
    EXPECT_EQ(s.dynamics.size(), 3u) << c.name;
    // The marks are looked up one by one because their order in the list is not fixed. With the
    // size checked above, three different marks found mean that there is nothing else.
    for (const DynamicMark& m : {DynamicMark{0, "p", std::nullopt}, DynamicMark{0, "cresc", 1920}, DynamicMark{1920, "f", std::nullopt}})
      EXPECT_NE(std::find(s.dynamics.begin(), s.dynamics.end(), m), s.dynamics.end()) << c.name << " " << m.mark;
    // The level p gives 0.42 as a step at the start, and f gives 0.8 at 1920. The hairpin shows in
    // the shape of the second point: Linear makes the level rise gradually up to it.
    EXPECT_EQ(s.expression, (std::vector<ExpressionPoint>{{0, 0.42, CurveShape::Step}, {1920, 0.8, CurveShape::Linear}}))
        << c.name;
  }
  ImportedScore dim = read(single(measure("<HairPin id=\"1\"><subtype>3</subtype></HairPin>" + chord("whole", note(60)))));
  ASSERT_EQ(dim.dynamics.size(), 0u);  // never ended: dropped
}

TEST(MuseScoreMusic, FermataSlowsTheTempo) {
  // The fermata stands before the second quarter and belongs to it. The tempo of 100 is halved at
  // 960, where that note starts, and comes back at 1920, where it ends.
  ImportedScore s = read(single(measure("<Tempo><tempo>1.6666667</tempo></Tempo>" + chord("quarter", note(60)) + "<Fermata/>" +
                                        chord("quarter", note(62)) + chord("half", note(64)))));
  EXPECT_EQ(s.timeBase.tempo, (std::vector<TempoPoint>{{0, 100}, {960, 50}, {1920, 100}}));
}

TEST(MuseScoreMusic, LabelsRegistersAndBellows) {
  // Two staves of one part, so that the side can be told from the staff: marks of the first staff
  // come out as 'R', those of the second as 'L'. The symbol after the whole note of the first
  // bar... is dated where its voice stands.
  Part p{{kPitched, kPitched},
         {measure("<Harmony><name>m7</name></Harmony><StaffText><text>Push</text></StaffText>" + chord("whole", note(72)) +
                  "<Symbol><name>accdnLH2Ranks8Plus16Round</name></Symbol>"),
          measure(std::string("<StaffText><text><b>Am</b></text></StaffText>") + "<Symbol><name>accdnRH3RanksMaster</name></Symbol>" +
                  "<Symbol><name>accdnPull</name></Symbol>" + chord("whole", note(48)))}};
  ImportedScore s = read(document({p}));
  EXPECT_EQ(s.labels, (std::vector<ChordLabel>{{0, 'R', "m7"}, {0, 'L', "Am"}}));
  EXPECT_EQ(s.registrations, (std::vector<Registration>{{0, 'R', true, 3, true}, {3840, 'L', true, 1, false}}));
  // Two bellows marks fall on tick 0, the word Push on the first staff and the pull symbol on the
  // second. One mark is left, the pull.
  EXPECT_EQ(s.bellows, (std::vector<BellowsMark>{{0, "pull"}}));
}

TEST(MuseScoreMusic, GhostNotesAreShownNotPlayed) {
  // The mark belongs to the single note and not to the chord: 60 becomes a ghost and 64 in the
  // same chord does not. The ghost stays in the list, so three notes are expected.
  ImportedScore s = read(single(measure(chord("half", note(60, "<play>0</play>") + note(64)) + chord("half", note(67)))));
  ASSERT_EQ(s.notes.size(), 3u);
  EXPECT_TRUE(s.notes[0].ghost);
  EXPECT_FALSE(s.notes[1].ghost);

  // Ghost notes are enough to make a staff a source: the second staff has nothing else and is
  // still counted.
  Part onlyGhosts{{kPitched, kPitched}, {measure(chord("whole", note(72))), measure(chord("whole", note(48, "<play>0</play>")))}};
  EXPECT_EQ(read(document({onlyGhosts})).sources.size(), 2u);
}

TEST(MuseScoreMusic, KeysByBarInPlayingOrder) {
  auto key = [](const std::string& inner) { return "<KeySig>" + inner + "</KeySig>"; };
  // The third bar gives two values for the key, and the concert key 1 must win over the accidental
  // 3. The second bar has no key signature and adds no point, so the next one is at 2 * 3840 =
  // 7680.
  ImportedScore s = read(single(measure(key("<accidental>0</accidental>") + chord("whole", note(60))) +
                                measure(chord("whole", note(60))) +
                                measure(key("<concertKey>1</concertKey><accidental>3</accidental>") + chord("whole", note(66))) +
                                measure(chord("whole", note(67), "<Articulation><subtype>ornamentMordent</subtype></Articulation>"))));
  EXPECT_EQ(s.timeBase.keys, (std::vector<KeySignature>{{0, 0}, {7680, 1}}));
  // The mordent takes its lower neighbour in G major: F sharp.
  ASSERT_EQ(s.notes.size(), 6u);
  // Three plain notes come first, then the mordent as 67, 66, 67, which makes index 4 its middle
  // note. Without the key from the bar before it would be 65.
  EXPECT_EQ(s.notes[4].pitch, 66);
  // The origin also records the key in force, so the key of the third bar has to carry over to the
  // fourth.
  EXPECT_EQ(s.notes[4].origin->fifths, 1);
}

}  // namespace
}  // namespace velmora
