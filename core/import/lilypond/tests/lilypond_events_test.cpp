/*
 * Builds small events tables as strings, hands them to readLilyPondEvents and compares the score
 * or Failure that comes back with written-out values. The note and voiceLine helpers both go
 * through line, which sets the tab layout, and most tables open with kStart. Tests that expect
 * success mostly go through read, and spans reduces a score to its note positions where timing is
 * what matters. Moments and lengths are fractions of a whole note in the table but ticks in the
 * score, 3840 to the whole, so 1/4 becomes 960. The tests share nothing that changes and can run
 * in any order.
 */
#include "core/import/lilypond/lilypond_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// One table line: moment, kind and values joined by tabs.
std::string line(const std::string& moment, const std::string& kind, const std::vector<std::string>& values = {}) {
  // Each value brings its own leading tab, so a kind without values, such as "bar", ends right
  // after its name, while an empty value still keeps its column.
  std::string out = moment + "\t" + kind;
  for (const std::string& v : values) out += "\t" + v;
  return out + "\n";
}

// Pitch is a MIDI number (60 is middle C) and fifths counts the sharps of the key, so "2" is D
// major. Everything in tail lands after the fifths column, where per-note tokens such as "tie" or
// "finger:1" belong.
std::string note(const std::string& moment, int pitch, const std::string& dur, const std::vector<std::string>& tail = {},
                 const std::string& staff = "1", const std::string& voice = "1", const std::string& fifths = "0") {
  // The column order is fixed: staff, voice, pitch, length, a "-" where a bracketed note has
  // "paren", then fifths. Changing it here alters the input of nearly every test.
  std::vector<std::string> values{staff, voice, std::to_string(pitch), dur, "-", fifths};
  values.insert(values.end(), tail.begin(), tail.end());
  return line(moment, "note", values);
}

// For marks that belong to a voice rather than to one note. Staff and voice come first, so the
// same kind can be aimed at another staff, as the left-hand text in the piano test is.
std::string voiceLine(const std::string& moment, const std::string& kind, const std::vector<std::string>& values = {},
                      const std::string& staff = "1", const std::string& voice = "1") {
  std::vector<std::string> all{staff, voice};
  all.insert(all.end(), values.begin(), values.end());
  return line(moment, kind, all);
}

const std::string kStart = line("0/1 0/1", "score", {"1"}) + line("0/1 0/1", "staff", {"1", "1", "", "Melody"});

// Uses EXPECT because gtest's ASSERT macros return without a value and so can't stand in a
// function that returns one. After a failure the caller gets an empty score, so a test that
// indexes into notes should check their number first.
ImportedScore read(const std::string& table) {
  ImportResult result = readLilyPondEvents(table);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.failure().message);
  return result.ok() ? *result : ImportedScore{};
}

// Keeps the order of score.notes, so comparing spans checks how the notes are sorted as well as
// where they lie.
std::vector<std::pair<double, double>> spans(const ImportedScore& score) {
  std::vector<std::pair<double, double>> out;
  for (const ImportedNote& n : score.notes) out.emplace_back(n.tick, n.dur);
  return out;
}

TEST(LilyPondEvents, TablesWithoutNotesFailWithNoNotes) {
  // Three ways to hold no note: no text at all, lines of nothing but white space, and valid score
  // and staff lines with no note after them.
  for (const std::string& table : {std::string(), std::string("\n \n"), kStart}) {
    ImportResult result = readLilyPondEvents(table);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure(), (Failure{"no-notes", "LilyPond produced no notes"}));
  }
}

TEST(LilyPondEvents, BracketedNotesAloneAreReadAsHints) {
  // kStart already has this staff line, so the table announces the same staff twice. The check for
  // one source below shows that the repeat adds no second entry.
  const std::string onlyBracketed = kStart + line("0/1 0/1", "staff", {"1", "1", "", "Melody"}) +
                                    line("0/1 0/1", "note", {"1", "1", "60", "1/4", "paren", "0"}) +
                                    line("1/4 0/1", "note", {"1", "1", "62", "1/4", "paren", "0"});
  ImportResult result = readLilyPondEvents(onlyBracketed);
  ASSERT_TRUE(result.ok()) << result.failure().message;
  ASSERT_EQ(result->notes.size(), 2u);
  EXPECT_TRUE(result->notes[0].ghost && result->notes[1].ghost);
  EXPECT_EQ(result->notes[1].tick, 960);
  ASSERT_EQ(result->sources.size(), 1u);
  EXPECT_EQ(result->sources[0].name, "Melody");
}

TEST(LilyPondEvents, ReadsTheFirstRunOnlyAndItsTexts) {
  // The second "score" line opens another run with the same music on staff 2 of part 2. If it were
  // read too, there would be three notes and a second source. The padded title and the empty
  // subtitle check trimming and that an empty text counts as absent.
  std::string table = line("0/1 0/1", "score", {"1"}) + line("0/1 0/1", "title", {"  Tune "}) +
                      line("0/1 0/1", "composer", {"Me"}) + line("0/1 0/1", "subtitle", {""}) +
                      line("0/1 0/1", "tempotext", {" Allegro "}) + line("0/1 0/1", "tempo", {"132.0"}) +
                      line("0/1 0/1", "staff", {"1", "1", "", "Melody"}) + note("0/1 0/1", 60, "1/4") +
                      line("0/1 0/1", "bar") + line("0/1 0/1", "time", {"4", "4"}) +
                      line("0/1 0/1", "score", {"2"}) + line("0/1 0/1", "staff", {"2", "2", "", "Melody"}) +
                      note("0/1 0/1", 60, "1/4", {}, "2", "2") + note("1/4 0/1", 62, "1/4", {}, "2", "2");
  ImportedScore score = read(table);
  ASSERT_EQ(score.notes.size(), 1u);
  EXPECT_EQ(score.title, "Tune");
  EXPECT_EQ(score.composer, "Me");
  EXPECT_FALSE(score.subtitle.has_value());
  // Text and number are joined: " Allegro " is trimmed and "132.0" loses its decimals, giving
  // "Allegro 132". The number alone also sets the tempo point at tick 0.
  EXPECT_EQ(score.tempoText, "Allegro 132");
  EXPECT_EQ(score.timeBase.tempo, (std::vector<TempoPoint>{{0, 132}}));
  ASSERT_EQ(score.sources.size(), 1u);
  EXPECT_EQ(score.sources[0].key, "part:1|staff:1");
  EXPECT_EQ(score.sources[0].name, "Melody");
  EXPECT_EQ(score.notes[0].source.voice, 1);
}

TEST(LilyPondEvents, ChordModeLinesBecomeChordSymbolsOverTheMelody) {
  struct Case {
    std::string root, bass, semitones, text;  // text "": no symbol
  };
  // Semitones count up from the root and stay within one octave, so a ninth appears as 2: G with 0
  // 4 7 10 2 is G9. A bass of "-" means none. The cluster 0 1 2 3 matches no chord name and must
  // leave no label.
  const std::vector<Case> cases = {
      {"C", "-", "0 4 7", "C"},          {"Bb", "-", "0 3 7 10", "Bbm7"},  {"F#", "-", "0 3 6 10", "F#m7b5"},
      {"G", "-", "0 4 7 10 2", "G9"},    {"C", "E", "0 4 7", "C/E"},       {"Eb", "-", "0 4 7 11 2 9", "Ebmaj13"},
      {"D", "-", "0 5 7 10", "D7sus4"},  {"A", "-", "0 3 6 9", "Adim7"},   {"C", "-", "0 1 2 3", ""},
      {"C", "-", "0 4 7 10 1", "C7b9"},  {"C", "-", "0 4 8", "C+"},        {"C", "-", "0 4 7 9 2", "C6/9"},
  };
  // Four whole notes last 16 quarters, so the one melody note sounds under all twelve chords, the
  // last of which falls on 11/4.
  std::string table = kStart + note("0/1 0/1", 72, "4/1");
  // The fractions are not reduced, so moments such as 2/4 and 4/4 occur and must be read like 1/2
  // and 1/1.
  for (size_t i = 0; i < cases.size(); ++i)
    table += line(std::to_string(i) + "/4 0/1", "chord", {cases[i].root, cases[i].bass, cases[i].semitones});
  table += line("1/8 1/16", "chord", {"C", "-", "0 4 7"});  // at a grace moment: no symbol of its own
  ImportedScore score = read(table);
  // Cases with empty text are left out of want, so an unwanted label shows up as an extra entry in
  // got and fails the comparison.
  std::vector<std::string> want, got;
  for (const Case& c : cases)
    if (!c.text.empty()) want.push_back(c.text);
  for (const ChordLabel& l : score.labels) {
    EXPECT_EQ(l.hand, 'R');
    got.push_back(l.text);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(score.notes.size(), 1u);
}

TEST(LilyPondEvents, TiesJoinOnlyEqualPitchesThatMeet) {
  // The tie is a line of its own after its note, at the same moment. Two quarters of 960 ticks
  // merge into one note of 1920, and the second disappears from the list.
  std::string tied = kStart + note("0/1 0/1", 60, "1/4") + voiceLine("0/1 0/1", "tie") + note("1/4 0/1", 60, "1/4");
  EXPECT_EQ(spans(read(tied)), (std::vector<std::pair<double, double>>{{0, 1920}}));

  std::string otherPitch = kStart + note("0/1 0/1", 60, "1/4") + voiceLine("0/1 0/1", "tie") + note("1/4 0/1", 62, "1/4");
  EXPECT_EQ(spans(read(otherPitch)), (std::vector<std::pair<double, double>>{{0, 960}, {960, 960}}));

  // Inside a chord the tie is a token of the note it belongs to.
  std::string chord = kStart + note("0/1 0/1", 60, "1/4", {"tie"}) + note("0/1 0/1", 64, "1/4") +
                      note("1/4 0/1", 60, "1/4") + note("1/4 0/1", 64, "1/4");
  // Only the 60 carries the tie token, so it grows to 1920 while the two 64s stay separate
  // quarters at 0 and 960.
  EXPECT_EQ(spans(read(chord)), (std::vector<std::pair<double, double>>{{0, 1920}, {0, 960}, {960, 960}}));
}

// A slur value of -1 opens and 1 closes, each written after the note it applies to. The fourth
// note lies outside the slur and serves as a contrast.
TEST(LilyPondEvents, SlurStartsAndInnerNotesAreLegato) {
  // Eighths on every quarter: the slur joins the notes but fills no rest.
  std::string table = kStart + note("0/1 0/1", 60, "1/8") + voiceLine("0/1 0/1", "slur", {"-1"}) +
                      note("1/4 0/1", 62, "1/8") + note("1/2 0/1", 64, "1/8") + voiceLine("1/2 0/1", "slur", {"1"}) +
                      note("3/4 0/1", 65, "1/8");
  ImportedScore score = read(table);
  EXPECT_EQ(spans(score), (std::vector<std::pair<double, double>>{{0, 480}, {960, 480}, {1920, 480}, {2880, 480}}));
  EXPECT_TRUE(score.notes[0].slurStart);
  EXPECT_TRUE(score.notes[2].slurEnd);
}

TEST(LilyPondEvents, ArticulationsTakeTheShortestLengthAndOrnamentsExpand) {
  struct Case {
    const char* name;
    std::vector<std::string> arts;  // "art" lines of a quarter note C5
    std::vector<std::pair<double, double>> spans;
    uint8_t articulations;
  };
  // Staccato is kept as a flag and leaves the written 960 ticks alone, even beside portato.
  // Portato on its own has no flag and cuts the length to three quarters, 720. Ornaments split the
  // note without changing its total: prall gives 120 + 120 + 720, turn gives four times 240.
  const std::vector<Case> cases = {
      {"staccato and portato", {"staccato", "portato"}, {{0, 960}}, kStaccato},
      {"portato shortens", {"portato"}, {{0, 720}}, 0},
      {"marcato accents", {"marcato"}, {{0, 960}}, kAccent},
      {"prall is an upper mordent", {"prall"}, {{0, 120}, {120, 120}, {240, 720}}, 0},
      {"turn", {"turn"}, {{0, 240}, {240, 240}, {480, 240}, {720, 240}}, 0},
  };
  for (const Case& c : cases) {
    std::string table = kStart + note("0/1 0/1", 72, "1/4");
    for (const std::string& art : c.arts) table += voiceLine("0/1 0/1", "art", {art});
    ImportedScore score = read(table);
    EXPECT_EQ(spans(score), c.spans) << c.name;
    // The check for an empty list keeps a failed read from indexing into no notes. EXPECT_EQ on
    // the spans does not stop the test.
    EXPECT_EQ(score.notes.empty() ? 0 : score.notes[0].articulations, c.articulations) << c.name;
  }
}

TEST(LilyPondEvents, TremoloTypeGivesStrokes) {
  struct Case {
    const char* type;
    size_t notes;
  };
  // The type is the note value of one stroke, so a quarter under "32" yields 32 / 4 = 8 notes. "4"
  // is as long as the note itself, and "x" and "-8" are no usable values, so those three leave a
  // single note.
  for (const Case& c : std::vector<Case>{{"32", 8}, {"16", 4}, {"8", 2}, {"4", 1}, {"x", 1}, {"-8", 1}}) {
    ImportedScore score = read(kStart + note("0/1 0/1", 72, "1/4") + voiceLine("0/1 0/1", "tremolo", {c.type}));
    EXPECT_EQ(score.notes.size(), c.notes) << c.type;
  }
}

TEST(LilyPondEvents, PianoPartSourcesAndLeftHandLabels) {
  // A staff line gives the staff number, the part number, the part name and the staff name. The
  // second staff has number 2 but part 1, which makes its key "part:1|staff:2". Both sources are
  // expected to be called "Piano", not "RH".
  std::string table = line("0/1 0/1", "score", {"1"}) + line("0/1 0/1", "staff", {"1", "1", "Piano", "RH"}) +
                      note("0/1 0/1", 72, "1/4") + line("0/1 0/1", "staff", {"2", "1", "Piano", ""}) +
                      note("0/1 0/1", 48, "1/4", {}, "2", "2") + voiceLine("0/1 0/1", "text", {" C7 "}, "2", "2") +
                      voiceLine("1/4 0/1", "text", {"Am"}, "1", "1") + note("1/4 0/1", 69, "1/4") +
                      voiceLine("1/2 0/1", "text", {"accordion.pull"}, "1", "1") + note("1/2 0/1", 67, "1/4") +
                      line("1/1 0/1", "mark", {"accordion.push"}) + note("1/1 0/1", 65, "1/4");
  ImportedScore score = read(table);
  ASSERT_EQ(score.sources.size(), 2u);
  EXPECT_EQ(score.sources[0], (SourceEntry{"part:1|staff:1", "Piano", std::nullopt, "1", 1}));
  EXPECT_EQ(score.sources[1], (SourceEntry{"part:1|staff:2", "Piano", std::nullopt, "1", 2}));
  // The staff of the text decides the hand: staff 2 gives 'L', staff 1 gives 'R'. The accordion
  // texts must not turn up here.
  EXPECT_EQ(score.labels, (std::vector<ChordLabel>{{0, 'L', "C7"}, {960, 'R', "Am"}}));
  // Bellows signs arrive either as a voice's text (the pull at 1/2, tick 1920) or as a mark
  // without staff and voice (the push at 1/1, tick 3840).
  EXPECT_EQ(score.bellows, (std::vector<BellowsMark>{{1920, "pull"}, {3840, "push"}}));
  // The left-hand 48 was written second but comes first, because notes on the same tick are sorted
  // by pitch.
  EXPECT_EQ(score.notes[0].source.staff, 2);
}

TEST(LilyPondEvents, GracesAttachToTheLowestNoteOfTheChord) {
  // Both graces share one moment, yet they are played one after the other at 120 ticks each. The
  // C4 pays for them: it starts 240 late, at 4080, and keeps 1920 - 240 = 1680. The two finger
  // lines go to the graces in written order.
  std::string table = kStart + note("1/1 -1/16", 74, "1/16") + note("1/1 -1/16", 76, "1/16") +
                      voiceLine("1/1 -1/16", "finger", {"2"}) + voiceLine("1/1 -1/16", "finger", {"3"}) +
                      note("1/1 0/1", 60, "1/2") + note("1/1 0/1", 64, "1/2");
  ImportedScore score = read(table);
  ASSERT_EQ(score.notes.size(), 4u);
  // By tick, then pitch: E4 untouched, the two graces, then the shortened C4.
  EXPECT_EQ(spans(score), (std::vector<std::pair<double, double>>{{3840, 1920}, {3840, 120}, {3960, 120}, {4080, 1680}}));
  EXPECT_EQ(score.notes[0].pitch, 64);
  EXPECT_FALSE(score.notes[0].origin);
  EXPECT_EQ(score.notes[1].pitch, 74);
  EXPECT_EQ(score.notes[1].fingering, 2);
  EXPECT_EQ(score.notes[2].fingering, 3);
  // ASSERT, since the next line dereferences origin and must not run when it is empty.
  ASSERT_TRUE(score.notes[3].origin);
  EXPECT_TRUE(score.notes[3].origin->graces->slash);
  EXPECT_EQ(score.notes[3].pitch, 60);
}

TEST(LilyPondEvents, FingersFromLinesAndTokens) {
  // Covers three cases: one finger line for a single note, finger tokens inside a chord written
  // top note first, and one finger line for a chord of two notes.
  std::string table = kStart + note("0/1 0/1", 60, "1/4") + voiceLine("0/1 0/1", "finger", {"3"}) +
                      note("1/4 0/1", 64, "1/4", {"finger:0"}) + note("1/4 0/1", 60, "1/4", {"art:staccato", "finger:1"}) +
                      note("1/2 0/1", 60, "1/4") + note("1/2 0/1", 64, "1/4") + voiceLine("1/2 0/1", "finger", {"4"});
  ImportedScore score = read(table);
  std::vector<std::optional<int>> fingers;
  for (const ImportedNote& n : score.notes) fingers.push_back(n.fingering);
  // In score order the second chord's lower note comes first with finger 1, and "finger:0" on the
  // 64 counts as no finger. The lone "4" under the last chord is given to neither note.
  EXPECT_EQ(fingers, (std::vector<std::optional<int>>{3, 1, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(score.notes[1].articulations, kStaccato);
  EXPECT_EQ(score.notes[2].articulations, kStaccato);  // the chord's marks hold for all its notes
}

TEST(LilyPondEvents, BarsMetreKeysAndFermatas) {
  // A quarter pickup in 4/4, a full bar, then 3/4 in D major with a fermata.
  std::string table = kStart + note("0/1 0/1", 67, "1/4") + line("0/1 0/1", "time", {"4", "4"}) +
                      note("1/4 0/1", 60, "1/1") + line("1/4 0/1", "bar") + line("1/4 0/1", "tempo", {"100.0"}) +
                      note("5/4 0/1", 62, "3/4", {}, "1", "1", "2") + voiceLine("5/4 0/1", "art", {"fermata"}) +
                      line("5/4 0/1", "bar") + line("5/4 0/1", "time", {"3", "4"}) + line("2/1 0/1", "bar");
  ImportedScore score = read(table);
  // The first bar line falls at 1/4, so the opening bar gets a 1/4 metre of its own and the
  // written 4/4 begins at tick 960. One full bar later, at 960 + 3840 = 4800, 3/4 takes over.
  EXPECT_EQ(score.timeBase.metres, (std::vector<TimeSignature>{{0, 1, 4}, {960, 4, 4}, {4800, 3, 4}}));
  EXPECT_EQ(score.timeBase.keys, (std::vector<KeySignature>{{0, 0}, {4800, 2}}));
  // The fermata halves the tempo for the length of its note: 50 from 4800, then back to 100 at
  // 4800 + 2880 = 7680.
  EXPECT_EQ(score.timeBase.tempo, (std::vector<TempoPoint>{{960, 100}, {4800, 50}, {7680, 100}}));
}

TEST(LilyPondEvents, DynamicsBecomeTheVolumeCurve) {
  // As with slurs, -1 opens the crescendo and 1 closes it. Its end is written ahead of both the
  // "f" and the note at that moment.
  std::string table = kStart + note("0/1 0/1", 60, "1/4") + voiceLine("0/1 0/1", "dynamic", {"p"}) +
                      voiceLine("0/1 0/1", "cresc", {"-1"}) + note("1/4 0/1", 62, "1/4") +
                      voiceLine("1/2 0/1", "cresc", {"1"}) + voiceLine("1/2 0/1", "dynamic", {"f"}) +
                      note("1/2 0/1", 64, "1/4");
  ImportedScore score = read(table);
  // The p is a step to 0.42 and the f is reached along a line, because the crescendo runs from 0
  // to exactly the tick of the f, 1920.
  EXPECT_EQ(score.expression, (std::vector<ExpressionPoint>{{0, 0.42, CurveShape::Step},
                                                            {1920, 0.8, CurveShape::Linear}}));
  ASSERT_EQ(score.dynamics.size(), 3u);
  EXPECT_EQ(score.dynamics[1], (DynamicMark{0, "cresc", 1920}));
}

TEST(LilyPondEvents, LinesBeforeTheStartAreRefused) {
  struct Case {
    std::string table;
    std::string message;
  };
  // Line numbers start at 1 and the moment is quoted as written. The bar at -3840/1 has no grace
  // part at all. In the third case the bad line belongs to a second score, whose notes would not
  // be read, and the table is refused all the same.
  const std::vector<Case> cases = {
      {kStart + note("-1/4 0/1", 60, "1/4") + note("0/1 0/1", 62, "1/4"),
       "failed: the events table puts line 3 before the start of the piece (moment -1/4)"},
      {kStart + note("0/1 0/1", 60, "1/4") + line("-3840/1", "bar"),
       "failed: the events table puts line 4 before the start of the piece (moment -3840/1)"},
      {kStart + note("0/1 0/1", 60, "1/4") + line("0/1 0/1", "score", {"2"}) + note("-1/8 0/1", 60, "1/4"),
       "failed: the events table puts line 5 before the start of the piece (moment -1/8)"},
      // The sign on the denominator.
      {kStart + note("1/-16 0/1", 60, "1/4") + note("1/4 0/1", 62, "1/4"),
       "failed: the events table puts line 3 before the start of the piece (moment 1/-16)"},
  };
  for (const Case& c : cases) {
    ImportResult result = readLilyPondEvents(c.table);
    ASSERT_FALSE(result.ok()) << c.table;
    EXPECT_EQ(result.failure(), (Failure{"failed", c.message})) << c.table;
  }
  // Graces before a note have a negative grace part only: they are music.
  ImportedScore graced = read(kStart + note("1/4 -1/16", 62, "1/16") + note("1/4 0/1", 60, "1/4"));
  EXPECT_EQ(graced.notes.size(), 2u);
  // The same grace with its sign on the denominator, to show that only the main part of a moment
  // can cause a refusal.
  ImportedScore signedBelow = read(kStart + note("1/4 1/-16", 62, "1/16") + note("1/4 0/1", 60, "1/4"));
  EXPECT_EQ(signedBelow.notes.size(), 2u);
}

TEST(LilyPondEvents, MalformedLinesDoNotFail) {
  // None of these tables has a score or staff line, so notes must also be accepted without them.
  // Each table mixes bad lines or values with at least one note that has to survive.
  const std::vector<std::string> tables = {
      "garbage\n" + note("0/1 0/1", 60, "1/4"),
      line("x/y", "note", {"1", "1", "60"}) + note("0/1", 60, "1/0"),
      line("0/1 0/1", "note", {"1"}) + line("0/1 0/1", "note", {"1", "1", "sixty", "1/4"}) + note("0/1 0/1", 60, "1/4"),
      note("0/1 0/1", 60, "1/4") + line("0/1 0/1", "time", {"0", "0"}) + line("0/1 0/1", "time", {"4"}) +
          line("0/1 0/1", "tempo", {"0"}) + line("0/1 0/1", "tempo", {"fast"}) + line("1/4 0/1", "bar"),
      note("0/1 0/1", 60, "1/4", {"finger:", "art:", "tie", "finger:x"}) + voiceLine("0/1 0/1", "tremolo", {"1e300"}) +
          voiceLine("0/1 0/1", "slur", {"1"}) + voiceLine("0/1 0/1", "slur", {"1"}),
      note("99999999999999/1 0/1", 60, "99999999999/1") + note("0/1 0/1\r", 61, "1/4\r"),
      // A tie onto a note of negative length.
      note("0/1 0/1", 76, "1/4", {"tie"}) + note("1/4 0/1", 76, "1/-4"),
      // A tempo beyond any that can be played, as a number and beside a tempo text.
      line("0/1 0/1", "tempotext", {"Allegro"}) + line("0/1 0/1", "tempo", {"1e125"}) +
          line("1/4 0/1", "tempo", {"9" + std::string(120, '9')}) + note("0/1 0/1", 60, "1/4"),
  };
  for (const std::string& table : tables) {
    ImportResult result = readLilyPondEvents(table);
    ASSERT_TRUE(result.ok()) << table;
    EXPECT_FALSE(result->notes.empty());
    // One tick is the shortest length allowed. The tied pair of 1/4 and 1/-4 would add up to 960 -
    // 960 = 0 without such a floor.
    for (const ImportedNote& n : result->notes) EXPECT_GE(n.dur, 1) << table;
    for (const TempoPoint& t : result->timeBase.tempo) EXPECT_GT(t.bpm, 0) << table;
  }
}

}  // namespace
}  // namespace velmora
