/*
 * Checks the left hand written from chord symbols: its patterns by metre and style, which bars it
 * replaces, how it follows edits and imports, and how a chord is reduced to one Stradella button.
 * Most tests build a small lead sheet, run an accompaniment function on it and compare the left
 * hand as short strings, one per onset. Those strings name pitch classes and chord buttons, not
 * octaves, so a change of register shows only when a note crosses the limit between bass and
 * chord.
 */
#include <gtest/gtest.h>

#include "core/model/arranger/accompaniment.h"
#include "core/model/arranger/tests/arranger_fixture.h"

namespace velmora {
namespace {

using testing::kQuarter;

// A lead sheet: one melody note a bar on one staff, chord labels as given.
Project leadSheet(std::vector<ChordLabel> labels, TimeSignature ts = {0, 4, 4}, int bars = 2) {
  // Ticks in a bar, dividing before multiplying: 6/8 gives 3840 / 8 * 6 = 2880, and 5/4 gives
  // 4800.
  Tick bar = Tick(kQuarter) * 4 / ts.den * ts.num;
  std::vector<testing::N> notes;
  for (int b = 0; b < bars; ++b) notes.push_back({b * bar, 72, bar, 0, testing::staff("P1", 1)});
  Project p = testing::buttonB(notes);
  p.timeBase.metres = {ts};
  p.labels = std::move(labels);
  return p;
}

// The left hand as (tick, "B" + bass pitch class | "C" + chord button) in time order.
std::vector<std::string> leftHand(const Project& p) {
  // The map puts the onsets in time order whatever the order of the notes, and gathers a bass and
  // a chord struck together into one entry.
  std::map<Tick, std::vector<int>> onsets;
  for (const NotePtr& n : p.notes)
    if (n->hand == 'L') onsets[n->tick].push_back(n->pitch);
  std::vector<std::string> out;
  for (auto& [tick, pitches] : onsets) {
    std::sort(pitches.begin(), pitches.end());
    // 480 ticks make an eighth, so tick 1920 prints as 4. The division rounds down: an onset off
    // the eighth grid shows the position before it.
    std::string s = std::to_string(tick / 480) + ":";
    size_t chordFrom = 0;
    // Only the lowest note can be read as the bass, and only below 52. Everything else at the
    // onset goes to the chord, so a second low note would change the chord's name or turn it into
    // "?".
    if (pitches[0] < 52) {
      s += "B" + pitchClassName(pitches[0] % 12, true);
      chordFrom = 1;
    }
    if (chordFrom < pitches.size()) {
      std::vector<int> rest(pitches.begin() + chordFrom, pitches.end());
      auto m = recognizeChord(pitchClassesOf(rest));
      s += "C" + (m ? pitchClassName(m->root, true) + roleName(m->role) : "?");
    }
    out.push_back(s);
  }
  return out;
}

// Each case is accompanied over two bars, so expected covers both. In 3/4 the second bar starts at
// position 6, in 4/4 at 8.
struct PatternCase {
  const char* name;
  TimeSignature ts;
  std::string style;
  std::vector<ChordLabel> labels;
  std::vector<std::string> expected;  // eighth-note positions
};

// A bass and a chord on one onset run together: "0:BCCEminor" is bass C with the E minor button,
// the reduction of Cmaj7. In the swing case the E at 6 is the semitone below the F that opens bar
// 2 at 8.
TEST(Accompaniment, WritesTheMetresPattern) {
  const PatternCase cases[] = {
      {"4/4 march: bass, chord, fifth, chord; then root and counterbass third",
       {0, 4, 4}, "auto", {{0, 'R', "C"}},
       {"0:BC", "2:CCmajor", "4:BG", "6:CCmajor", "8:BC", "10:CCmajor", "12:BE", "14:CCmajor"}},
      {"3/4 waltz: bass, chord, chord; the fifth in the next bar",
       {0, 3, 4}, "auto", {{0, 'R', "G7"}},
       {"0:BG", "2:CGseventh", "4:CGseventh", "6:BD", "8:CGseventh", "10:CGseventh"}},
      {"6/8: bass, rest, chord twice; root, fifth, root, counterbass third",
       {0, 6, 8}, "auto", {{0, 'R', "Am"}},
       {"0:BA", "2:CAminor", "3:BE", "5:CAminor", "6:BA", "8:CAminor", "9:BC", "11:CAminor"}},
      {"cut time: bass and chord in quarters",
       {0, 2, 2}, "auto", {{0, 'R', "F"}, {3840, 'R', "Bb"}},
       {"0:BF", "2:CFmajor", "4:BC", "6:CFmajor", "8:BBb", "10:CBbmajor", "12:BF", "14:CBbmajor"}},
      {"5/4 in beat groups of three and two",
       {0, 5, 4}, "auto", {{0, 'R', "D"}},
       {"0:BD", "2:CDmajor", "4:CDmajor", "6:BA", "8:CDmajor", "10:BD", "12:CDmajor", "14:CDmajor", "16:BGb",
        "18:CDmajor"}},
      {"a slash bass is the bass; a change on beat 3 starts with its bass",
       {0, 4, 4}, "march/polka", {{0, 'R', "F/A"}, {1920, 'R', "Gm7"}},
       {"0:BA", "2:CFmajor", "4:BG", "6:CBbmajor", "8:BD", "10:CBbmajor", "12:BG", "14:CBbmajor"}},
      {"ballad: bass and chord held a half bar",
       {0, 4, 4}, "ballad", {{0, 'R', "Cmaj7"}},
       {"0:BCCEminor", "4:BGCEminor", "8:BCCEminor", "12:BGCEminor"}},
      {"swing: walking bass, chords on two and four, a semitone into the next root",
       {0, 4, 4}, "swing", {{0, 'R', "C7"}, {3840, 'R', "F"}},
       {"0:BC", "2:BECCseventh", "4:BG", "6:BECCseventh", "8:BF", "10:BACFmajor", "12:BC", "14:BCCFmajor"}},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    Project p = leadSheet(c.labels, c.ts);
    Project q = accompanyBars(p, 1, 2, c.style);
    EXPECT_EQ(leftHand(q), c.expected);
  }
}

// Only bar 2 is accompanied. The written notes have pitch 40, an E below 52, so they read as "BE"
// at 0 and, from tick 7680, at 16. Bar 1 has a single onset, which puts the new bass of bar 2 at
// index 1.
TEST(Accompaniment, ReplacesTheLeftHandOfTheStretchAndKeepsTheRest) {
  Project p = leadSheet({{0, 'R', "C"}, {3840, 'R', "G7"}}, {0, 4, 4}, 3);
  // A written left hand in bars 1 and 3.
  for (Tick t : {Tick(0), Tick(2 * 3840)}) {
    ProjectNote n;
    n.id = p.maxNoteId() + 1;
    n.tick = t;
    n.dur = 960;
    n.pitch = 40;
    n.hand = 'L';
    n.source = emptySource();
    p.notes.push_back(makeNote(n));
  }
  Project q = accompanyBars(p, 2, 2, "auto");
  auto hand = leftHand(q);
  EXPECT_EQ(hand.front(), "0:BE") << "bar 1 is kept";
  EXPECT_EQ(hand.back(), "16:BE") << "bar 3 is kept";
  EXPECT_EQ(hand[1], "8:BG");
  ASSERT_TRUE(q.accompaniment);
  // The extra parentheses are needed: braces do not stop the preprocessor from splitting macro
  // arguments at a comma.
  EXPECT_EQ(q.accompaniment->bars, (std::vector<std::pair<int64_t, int64_t>>{{2, 2}}));
  // Ids stay unique.
  std::set<int> ids;
  for (const NotePtr& n : q.notes) EXPECT_TRUE(ids.insert(n->id).second);
  // Adjoining stretches are kept as one range.
  EXPECT_EQ(accompanyBars(q, 3, 3, "auto").accompaniment->bars, (std::vector<std::pair<int64_t, int64_t>>{{2, 3}}));
  // An unknown style and a range that ends before it starts both give the project back unchanged.
  EXPECT_EQ(accompanyBars(q, 1, 2, "no-such-style"), q);
  EXPECT_EQ(accompanyBars(q, 3, 2, "auto"), q);
}

// The added note is marked 'L' and lies at 55, below the split pitch of 60, but has the source
// staff of the melody. It must come back in the right hand at its own pitch; noteById throws if it
// was dropped.
TEST(Accompaniment, ALeadSheetsLowMelodyNotesAreKeptInTheRightHand) {
  // Arranged before, the split by pitch gave the melody's low notes to the left hand.
  Project p = arrangeProject(leadSheet({{0, 'R', "C"}}));
  ProjectNote low;
  low.id = p.maxNoteId() + 1;
  low.tick = 1920;
  low.pitch = 55;
  low.hand = 'L';
  low.source = std::make_shared<const NoteSource>(testing::staff("P1", 1));
  p.notes.push_back(makeNote(low));
  Project q = arrangeProject(accompanyBars(p, 1, 2, "auto"));
  const ProjectNote& kept = testing::noteById(q, low.id);
  EXPECT_EQ(kept.hand, 'R');
  EXPECT_EQ(kept.pitch, 55);
}

// At 3840 ticks a bar, tick 2^50 lies about 293 billion bars in. The range must stop at
// kMaxAccompaniedBars instead of reaching the last symbol.
TEST(Accompaniment, AStrayLateSymbolDoesNotWriteBarsWithoutEnd) {
  Project p = leadSheet({{0, 'R', "C"}, {Tick(1) << 50, 'R', "G7"}});
  Project q = accompanyImport(p);
  ASSERT_TRUE(q.accompaniment);
  EXPECT_EQ(q.accompaniment->bars, (std::vector<std::pair<int64_t, int64_t>>{{1, kMaxAccompaniedBars}}));
}

// The march has four onsets a bar, so indices 0 to 3 are bar 1 and index 4 opens bar 2 at position
// 8. Changing the symbol at 3840 must leave bar 1 as it was.
TEST(Accompaniment, AChangedSymbolOrStyleWritesTheAccompaniedBarsAgain) {
  Project p = accompanyBars(leadSheet({{0, 'R', "C"}, {3840, 'R', "G7"}}), 1, 2, "auto");
  auto changed = setChordSymbol(p, 3840, "Am");
  ASSERT_TRUE(changed);
  EXPECT_EQ(leftHand(*changed)[4], "8:BA");
  EXPECT_EQ(leftHand(*changed)[5], "10:CAminor");
  EXPECT_EQ(leftHand(*changed)[0], "0:BC");
  bool labelled = false;
  for (const ChordLabel& l : changed->labels) labelled = labelled || (l.tick == 3840 && l.text == "Am");
  EXPECT_TRUE(labelled);
  EXPECT_FALSE(setChordSymbol(p, 0, "Moderato")) << "a text that is no chord is refused";
  auto removed = setChordSymbol(p, 3840, std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_EQ(leftHand(*removed)[5], "10:CCmajor") << "C goes on";
  // The ballad style strikes bass and chord together, so the first entry holds both: bass C and
  // the C major button.
  Project waltz = restyleAccompaniment(p, "ballad");
  EXPECT_EQ(waltz.accompaniment->style, "ballad");
  EXPECT_EQ(leftHand(waltz)[0], "0:BCCCmajor");
}

TEST(Accompaniment, LeadSheetsAndEmptyLeftHandsAreAccompaniedOnImport) {
  Project sheet = leadSheet({{0, 'R', "C"}});
  Project q = accompanyImport(sheet);
  EXPECT_TRUE(q.accompaniment);
  EXPECT_EQ(q.sourceHands, (std::vector<std::pair<std::string, std::string>>{{"part:P1|staff:1", "R"}}));
  // Two staves with a written left hand keep it.
  Project twoStaves = sheet;
  // leadSheet numbers its two notes 1 and 2, so 9 is free. The source on staff 2 is what makes
  // this a second staff; no hand is set.
  ProjectNote bass;
  bass.id = 9;
  bass.pitch = 43;
  bass.source = std::make_shared<const NoteSource>(testing::staff("P1", 2));
  twoStaves.notes.push_back(makeNote(bass));
  Project kept = accompanyImport(twoStaves);
  EXPECT_FALSE(kept.accompaniment);
  EXPECT_EQ(kept.notes, twoStaves.notes);
  EXPECT_TRUE(kept.chordSymbols) << "the symbols are kept all the same";
  // Labels that are no chord symbols ("M", "7") write nothing.
  Project labelsOnly = leadSheet({{0, 'L', "M"}, {960, 'L', "7"}});
  EXPECT_EQ(accompanyImport(labelsOnly), labelsOnly);
}

struct ReductionCase {
  const char* symbol;
  Role role;
  int root;
  std::vector<int> foreign;  // notes the button adds, as accordion practice accepts
};

// Pitch classes count from C = 0. Cmaj7 takes E minor (E, G, B) and leaves the C to the bass.
// C7sus4 takes Bb major, whose D (2) is foreign to it, while C9sus4 contains that D and so lists
// none.
TEST(Accompaniment, ReducesEachChordToItsStradellaButton) {
  const ReductionCase cases[] = {
      {"C", Role::Major, 0, {}},          {"Cm", Role::Minor, 0, {}},        {"C7", Role::Seventh, 0, {}},
      {"C9", Role::Seventh, 0, {}},       {"C13", Role::Seventh, 0, {}},     {"C7b9", Role::Seventh, 0, {}},
      {"C7#5", Role::Seventh, 0, {}},     {"C7alt", Role::Seventh, 0, {}},   {"Cmaj7", Role::Minor, 4, {}},
      {"Cmaj9", Role::Minor, 4, {}},      {"Cmaj7#5", Role::Major, 4, {}},   {"C6", Role::Minor, 9, {}},
      {"C6/9", Role::Minor, 9, {}},       {"Cm7", Role::Major, 3, {}},       {"Cm9", Role::Major, 3, {}},
      {"Cm6", Role::Diminished, 0, {}},   {"Cm7b5", Role::Minor, 3, {}},     {"Cdim7", Role::Diminished, 0, {}},
      {"Cm(maj7)", Role::Minor, 0, {}},   {"Cadd9", Role::Major, 0, {}},     {"Cdim", Role::Diminished, 0, {9}},
      {"C+", Role::Major, 4, {11}},       {"Csus4", Role::Major, 5, {9}},    {"Csus2", Role::Major, 7, {11}},
      {"C7sus4", Role::Major, 10, {2}},   {"C9sus4", Role::Major, 10, {}},   {"C5", Role::Major, 0, {4}},
  };
  for (const ReductionCase& c : cases) {
    SCOPED_TRACE(c.symbol);
    auto s = parseChordSymbol(c.symbol);
    ASSERT_TRUE(s);
    StradellaReduction r = stradellaReduction(*s);
    EXPECT_EQ(r.chord, (ButtonChord{c.role, c.root}));
    PitchClassSet foreign;
    for (int f : c.foreign) foreign.set(f);
    EXPECT_EQ(r.foreign, foreign);
    // The symbols in the table are all on C without a slash, so the bass is 0 throughout; the
    // slash chord below checks that the bass can differ from the root.
    EXPECT_EQ(r.bass, 0);
  }
  auto slash = parseChordSymbol("C/E");
  EXPECT_EQ(stradellaReduction(*slash).bass, 4);
  EXPECT_EQ(stradellaReduction(*parseChordSymbol("Cm")).third, 3);
  EXPECT_EQ(stradellaReduction(*parseChordSymbol("Cdim")).fifth, 6);
}

}  // namespace
}  // namespace velmora
