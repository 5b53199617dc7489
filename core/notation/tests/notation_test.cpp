// Staff notation: spelling, keys, values, ties, rests, accidentals, beams,
// stems, graces, slurs and the input a project gives.
#include <gtest/gtest.h>

#include "core/model/checker/tests/project_fixture.h"
#include "core/model/instrument/catalogue.h"
#include "core/notation/notation.h"
#include "core/notation/staff_input.h"
#include "core/notation/tests/notation_fixture.h"

namespace velmora {
namespace {

using testing::staffInput;
using testing::staffNote;
constexpr Tick Q = 960;  // one quarter

std::vector<const Segment*> notesOf(const Notation& n, int staff = 0) {
  std::vector<const Segment*> out;
  for (const Segment& s : n.segments[staff])
    if (!s.rest) out.push_back(&s);
  return out;
}

// ------------------------------------------------------------ spelling and keys

TEST(Spelling, PitchesInKeys) {
  struct Case {
    int pitch, fifths;
    std::optional<int> written;
    int letter, alter, step;
  } cases[] = {
      {60, 0, {}, 0, 0, 28},    // C4
      {61, 0, {}, 0, 1, 28},    // C#4 in C
      {61, -1, {}, 1, -1, 29},  // Db4 in F
      {66, 1, {}, 3, 1, 31},    // F#4 in G
      {60, 7, {}, 6, 1, 27},    // B#3 in C# major
      {65, 6, {}, 2, 1, 30},    // E#4 in F# major
      {59, -7, {}, 0, -1, 28},  // Cb4 in Cb major
      {61, 0, -1, 1, -1, 29},   // written flat: Db
      {62, 0, 2, 0, 2, 28},     // written double sharp: C##
      {62, 0, -2, 2, -2, 30},   // written double flat: Ebb
      {62, 0, 1, 1, 0, 29},     // a sharp that cannot be: D
      {21, 0, {}, 5, 0, 5},     // A0
      {0, 0, {}, 0, 0, -7},     // C-1
  };
  for (const Case& c : cases) {
    SpelledPitch s = spellPitch(c.pitch, c.fifths, c.written);
    EXPECT_EQ(s, (SpelledPitch{c.letter, c.alter, c.step})) << c.pitch << " in " << c.fifths;
  }
}

TEST(Spelling, StepToPitchRoundTrips) {
  for (int fifths = -7; fifths <= 7; ++fifths)
    for (int step = 0; step < 70; ++step) {
      int pitch = stepToPitch(step, fifths);
      EXPECT_EQ(spellPitch(pitch, fifths).step, step) << step << " " << fifths;
    }
  EXPECT_EQ(stepToPitch(31, 1), 66);   // F in G major is F#
  EXPECT_EQ(stepToPitch(34, -1), 70);  // B in F major is Bb
  EXPECT_EQ(stepToPitch(-1, 0), 11);   // B-1
}

TEST(Keys, EstimatedFromNotes) {
  std::vector<NotationNote> gMajor;
  int id = 1;
  for (int p : {67, 69, 71, 72, 74, 76, 78, 79}) gMajor.push_back(staffNote(id, (id - 1) * Q, Q, {p})), ++id;
  EXPECT_EQ(estimateKey(gMajor), 1);
  EXPECT_EQ(estimateKey({}), 0);
  std::vector<NotationNote> aMinor;
  for (int p : {57, 59, 60, 62, 64, 65, 68, 69, 64, 57}) aMinor.push_back(staffNote(1, 0, Q, {p}));
  EXPECT_EQ(estimateKey(aMinor), 0);  // A minor: the fifths of C major

  NotationInput in = staffInput(gMajor);
  in.timeBase.keys.reset();
  Notation n = buildNotation(in);
  EXPECT_EQ(n.fifths, 1);
  ASSERT_EQ(n.keys.size(), 1u);
  EXPECT_EQ(n.keys[0].tick, 0);
}

TEST(Keys, OfAnInputSortedAndWithinSevenFifths) {
  // The piano roll spells by these keys too, so they must be the staff's.
  NotationInput in = staffInput({staffNote(1, 0, Q, {66})});
  in.timeBase.keys = std::vector<KeySignature>{{4 * Q, -9}, {0, 2}};
  std::vector<KeySignature> keys = notationKeys(in);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (KeySignature{0, 2}));
  EXPECT_EQ(keys[1], (KeySignature{4 * Q, -7}));
  EXPECT_EQ(keys, buildNotation(in).keys);
  EXPECT_EQ(keyAt(keys, 4 * Q - 1), 2);
  EXPECT_EQ(keyAt(keys, 4 * Q), -7);
  EXPECT_EQ(keyAt(std::vector<KeySignature>{}, 0), 0);

  // An empty list of signatures is no key: one is estimated at tick 0.
  std::vector<NotationNote> bFlatMajor;
  int id = 1;
  for (int p : {70, 72, 74, 75, 77, 79, 81, 82}) bFlatMajor.push_back(staffNote(id, (id - 1) * Q, Q, {p})), ++id;
  in = staffInput(bFlatMajor);
  in.timeBase.keys = std::vector<KeySignature>{};
  EXPECT_EQ(notationKeys(in), (std::vector<KeySignature>{{0, -2}}));
  EXPECT_EQ(keyAt(notationKeys(in), 10 * Q), -2);
}

TEST(Keys, ChangesAtBars) {
  NotationInput in = staffInput({staffNote(1, 0, 16 * Q, {60})}, {{0, 4, 4}, {8 * Q, 3, 4}});
  in.timeBase.keys = std::vector<KeySignature>{{0, 3}, {4 * Q, -2}, {8 * Q, -2}};
  Notation n = buildNotation(in);
  EXPECT_EQ(keyAt(n, 0), 3);
  EXPECT_EQ(keyAt(n, 4 * Q + 1), -2);
  EXPECT_FALSE(keyChangeAt(n, 0));
  auto c = keyChangeAt(n, 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kept, 0);
  EXPECT_EQ(c->naturals, 3);
  EXPECT_EQ(c->signs, 5);
  EXPECT_FALSE(c->timeChanges);
  EXPECT_DOUBLE_EQ(c->width, 1.05 * 5 + 1);
  auto t = keyChangeAt(n, 2);  // 3/4 from here, same key
  ASSERT_TRUE(t);
  EXPECT_EQ(t->signs, 0);
  EXPECT_TRUE(t->timeChanges);
  EXPECT_DOUBLE_EQ(t->width, 3);
  EXPECT_FALSE(keyChangeAt(n, 3));

  in.timeBase.keys = std::vector<KeySignature>{{0, 4}, {4 * Q, 2}};
  auto fewer = keyChangeAt(buildNotation(in), 1);
  ASSERT_TRUE(fewer);
  EXPECT_EQ(fewer->kept, 2);
  EXPECT_EQ(fewer->naturals, 2);
  EXPECT_EQ(fewer->signs, 4);
}

// ------------------------------------------------------------ bars

TEST(Bars, FollowSignaturesAndTheMusic) {
  Notation n = buildNotation(staffInput({staffNote(1, 0, 5 * Q, {60})}, {{0, 3, 4}, {6 * Q, 6, 8}}));
  ASSERT_EQ(n.bars.size(), 3u);
  EXPECT_EQ(n.bars[0], (NotationBar{0, 3 * Q, 3, 4, 1}));
  EXPECT_EQ(n.bars[1], (NotationBar{3 * Q, 6 * Q, 3, 4, 2}));
  EXPECT_EQ(n.bars[2], (NotationBar{6 * Q, 9 * Q, 6, 8, 3}));  // the last signature gives at least one bar

  Notation cut = buildNotation(staffInput({staffNote(1, 0, 10 * Q, {60})}, {{0, 4, 4}, {6 * Q, 2, 4}}));
  ASSERT_GE(cut.bars.size(), 3u);
  EXPECT_EQ(cut.bars[1], (NotationBar{4 * Q, 6 * Q, 4, 4, 2}));  // cut at the next signature
  EXPECT_EQ(cut.bars[2], (NotationBar{6 * Q, 8 * Q, 2, 4, 3}));

  // Empty staves show whole-bar rests.
  Notation empty = buildNotation(staffInput({}));
  ASSERT_EQ(empty.bars.size(), 1u);
  for (const auto& staff : empty.segments) {
    ASSERT_EQ(staff.size(), 1u);
    EXPECT_TRUE(staff[0].rest && staff[0].wholeBar);
  }
  EXPECT_EQ(empty.maxLen, 4 * Q);
}

// Long silences are counted, not made: a note far out in time gives one
// multi-bar rest before it, numbered so that the bars after it count on.
TEST(Bars, EmptyRunsAreOneEntry) {
  const Tick bar = 4 * Q, far = bar * 1'000'000'000;
  Notation n = buildNotation(staffInput({staffNote(1, 0, Q, {60}), staffNote(2, far, Q, {62}, 'L')}));
  ASSERT_EQ(n.bars.size(), 3u);
  EXPECT_EQ(n.bars[1], (NotationBar{bar, far, 4, 4, 2, far / bar - 1}));
  EXPECT_EQ(n.bars[2].number, far / bar + 1);
  for (const auto& staff : n.segments) {
    auto run = std::find_if(staff.begin(), staff.end(), [&](const Segment& s) { return s.tick == bar; });
    ASSERT_NE(run, staff.end());
    EXPECT_TRUE(run->wholeBar);
    EXPECT_EQ(run->len, far - bar);
    EXPECT_LE(staff.size(), 8u);
  }
  // Short silences stay bars of their own.
  Notation few = buildNotation(staffInput({staffNote(1, 0, Q, {60}), staffNote(2, 10 * bar, Q, {62})}));
  EXPECT_EQ(few.bars.size(), 11u);
  // A note held over a billion bars, or bars with music beyond the budget, are too large.
  EXPECT_THROW(buildNotation(staffInput({staffNote(1, 0, far, {60})})), NotationTooLarge);
  std::vector<NotationNote> many;
  for (int i = 0; i <= static_cast<int>(kMaxNotationBars); ++i) many.push_back(staffNote(i + 1, i * bar, Q, {60}));
  EXPECT_THROW(buildNotation(staffInput(many)), NotationTooLarge);
}

TEST(Bars, PickupIsBarZeroInTheFollowingMetre) {
  Notation n = buildNotation(staffInput({staffNote(1, 0, Q, {67}), staffNote(2, Q, 8 * Q, {72}), staffNote(3, 9 * Q, 3 * Q, {60})},
                                        {{0, 1, 4}, {Q, 4, 4}, {9 * Q, 3, 4}}));
  ASSERT_EQ(n.bars.size(), 4u);
  EXPECT_EQ(n.bars[0], (NotationBar{0, Q, 4, 4, 0, 1, true}));
  EXPECT_EQ(n.bars[1].number, 1);
  EXPECT_EQ(n.bars[3].number, 3);
  // The short last bar completing the pickup keeps the metre: no time change anywhere.
  for (size_t b = 1; b < n.bars.size(); ++b) EXPECT_FALSE(keyChangeAt(n, b)) << b;
  // A short first bar under the same metre (a bar cut by the next signature) is no pickup.
  Notation plain = buildNotation(staffInput({staffNote(1, 0, 8 * Q, {60})}, {{0, 3, 4}, {6 * Q, 4, 4}}));
  EXPECT_FALSE(plain.bars[0].pickup);
  EXPECT_EQ(plain.bars[0].number, 1);
}

TEST(Bars, OffGridSignatureStillEnds) {
  // A 3/8 bar after an odd tick: snapped ends can lie beyond the last bar.
  Notation n = buildNotation(staffInput({staffNote(1, 1, 1850, {60}), staffNote(2, 1900, 45, {62})}, {{0, 4, 4}, {1, 3, 8}}));
  Tick covered = 0;
  for (const Segment& s : n.segments[0]) covered = std::max(covered, s.end());
  EXPECT_LE(covered, n.bars.back().end);
}

// ------------------------------------------------------------ values, ties, rests

TEST(Values, ChordTiedOverTheBarLine) {
  // A-C#-E from beat 4 of a bar to beat 2 of the next, in C major.
  Notation n = buildNotation(staffInput({staffNote(1, 3 * Q, 2 * Q, {57, 61, 64})}));
  auto notes = notesOf(n);
  ASSERT_EQ(notes.size(), 2u);
  for (const Segment* s : notes) {
    EXPECT_EQ(s->value, 1);
    EXPECT_EQ(s->dots, 0);
  }
  EXPECT_EQ(notes[0]->tick, 3 * Q);
  EXPECT_EQ(notes[1]->tick, 4 * Q);
  for (const Head& h : notes[0]->heads) EXPECT_TRUE(h.tieToNext);
  for (const Head& h : notes[1]->heads) EXPECT_FALSE(h.tieToNext);
  auto sharp = [](const Segment* s) { return s->heads[1].accidental; };
  EXPECT_EQ(notes[0]->heads[1].pitch, 61);
  EXPECT_EQ(sharp(notes[0]), 1);
  EXPECT_EQ(sharp(notes[1]), std::nullopt);
}

TEST(Values, RestsAreNeverDotted) {
  // 3/4: an empty bar is one whole-bar rest; beats 2 and 3 free are one half rest.
  Notation n = buildNotation(staffInput({staffNote(1, 3 * Q, Q, {60})}, {{0, 3, 4}}));
  const auto& s = n.segments[0];
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(s[0].rest && s[0].wholeBar);
  EXPECT_EQ(s[0].value, 4);
  EXPECT_EQ(s[0].len, 3 * Q);
  EXPECT_FALSE(s[1].rest);
  EXPECT_TRUE(s[2].rest);
  EXPECT_FALSE(s[2].wholeBar);
  EXPECT_EQ(s[2].value, 2);
  EXPECT_EQ(s[2].dots, 0);
  EXPECT_EQ(s[2].len, 2 * Q);
}

TEST(Values, CutByTheValueTable) {
  struct Case {
    Tick tick, dur;
    std::vector<std::pair<double, int>> values;  // value, dots of the note pieces
  } cases[] = {
      {0, 3 * Q, {{2, 1}}},                // dotted half on the downbeat
      {0, 4 * Q, {{4, 0}}},                // whole
      {Q, 3 * Q, {{1, 0}, {2, 0}}},        // beat 2 to the end: quarter, then a half at beat 3
      {0, Q * 3 / 2, {{1, 1}}},            // dotted quarter on the downbeat
      {Q, Q * 3 / 2, {{1, 0}, {0.5, 0}}},  // not at beat 2: quarter tied to an eighth
      {Q * 3 / 2, Q * 3 / 2, {{1, 1}}},    // but after a dotted quarter
      {0, Q * 3 / 4, {{0.5, 1}}},          // dotted eighth
      {Q / 2, Q / 2, {{0.5, 0}}},          // an offbeat eighth
      {0, Q / 8, {{0.125, 0}}},            // a thirty-second
      {2 * Q, 2 * Q, {{2, 0}}},            // half on beat 3
      // Syncopations written as one note where the beats still show.
      {Q / 2, Q, {{1, 0}}},                // eighth-quarter-eighth
      {Q, 2 * Q, {{2, 0}}},                // quarter-half-quarter
      {Q / 4, Q / 2, {{0.5, 0}}},          // sixteenth-eighth-sixteenth
      {Q / 2, Q * 3 / 2, {{0.5, 0}, {1, 0}}},  // a longer note still shows beat 2
  };
  for (const Case& c : cases) {
    Notation n = buildNotation(staffInput({staffNote(1, c.tick, c.dur, {72})}));
    auto notes = notesOf(n);
    std::vector<std::pair<double, int>> got;
    for (const Segment* s : notes) got.emplace_back(s->value, s->dots);
    EXPECT_EQ(got, c.values) << c.tick << " + " << c.dur;
  }
}

TEST(Values, GraceNotesAndShortNotes) {
  Notation n = buildNotation(staffInput({staffNote(1, Q - Q / 16, Q / 16, {74}), staffNote(2, Q, Q / 8, {72}), staffNote(3, 2 * Q, 2 * Q, {71})}));
  ASSERT_EQ(n.graces[0].size(), 1u);
  EXPECT_EQ(n.graces[0][0].tick, Q);  // snapped to the grid
  EXPECT_EQ(n.graces[0][0].heads[0].pitch, 74);
  auto notes = notesOf(n);
  ASSERT_GE(notes.size(), 1u);
  EXPECT_EQ(notes[0]->heads[0].pitch, 72);
  EXPECT_EQ(notes[0]->value, 0.125);
}

TEST(Values, LegatoOrRest) {
  // A quarter whose next note comes a sixteenth after its end is held up to it.
  Notation legato = buildNotation(staffInput({staffNote(1, 0, Q, {72}), staffNote(2, Q + Q / 4, Q, {74})}));
  const auto& s = legato.segments[0];
  ASSERT_GE(s.size(), 2u);
  EXPECT_FALSE(s[0].rest);
  EXPECT_FALSE(s[1].rest);
  EXPECT_EQ(s[0].value, 1);
  EXPECT_TRUE(s[0].heads[0].tieToNext);
  EXPECT_EQ(s[1].value, 0.25);
  EXPECT_EQ(s[1].heads[0].pitch, 72);
  EXPECT_EQ(s[2].heads[0].pitch, 74);
  // Three sixteenths of silence after a quarter: a rest is written.
  Notation apart = buildNotation(staffInput({staffNote(1, 0, Q, {72}), staffNote(2, Q + 3 * Q / 4, Q, {74})}));
  bool rest = false;
  for (const Segment& x : apart.segments[0]) rest |= x.rest && x.tick == Q;
  EXPECT_TRUE(rest);
}

TEST(Values, ChordsJoinAtTheSameSnappedTick) {
  // Notes of about one length at one snapped tick are one chord.
  Notation n = buildNotation(staffInput({staffNote(1, 0, Q, {60}), staffNote(2, 30, Q - 40, {64}), staffNote(3, 10, Q, {67})}));
  auto notes = notesOf(n);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->heads.size(), 3u);
  EXPECT_EQ(notes[0]->len, Q);
  // A repeated pitch joins the chord, which lasts the longer; a shorter note
  // beside it is a second voice, with its own length.
  Notation two = buildNotation(staffInput({staffNote(1, 0, Q, {60}), staffNote(2, 30, Q, {64}), staffNote(3, 10, 2 * Q, {60})}));
  auto first = notesOf(two);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0]->heads.size(), 1u);  // C once
  EXPECT_EQ(first[0]->len, 2 * Q);        // the later end
  ASSERT_FALSE(two.voice2[0].empty());
  EXPECT_EQ(two.voice2[0][0].heads.size(), 1u);
  EXPECT_EQ(two.voice2[0][0].heads[0].pitch, 64);
  EXPECT_EQ(two.voice2[0][0].len, Q);
}

// A note held under moving ones keeps its length in a voice of its own:
// stems of the higher voice up, of the lower down, and the second voice has
// rests only in the bars it sounds in, filling them.
TEST(Voices, HeldNoteUnderMovingNotes) {
  std::vector<NotationNote> in{staffNote(1, 0, 4 * Q, {64})};
  for (int i = 0; i < 4; ++i) in.push_back(staffNote(2 + i, i * Q, Q, {72 + i}));
  in.push_back(staffNote(9, 5 * Q, Q, {70}));  // the next bar: one voice again
  Notation n = buildNotation(staffInput(in));
  auto held = std::find_if(n.segments[0].begin(), n.segments[0].end(), [](const Segment& s) { return !s.rest && s.heads[0].pitch == 64; });
  const std::vector<Segment>* heldList = &n.segments[0];
  const std::vector<Segment>* movingList = &n.voice2[0];
  if (held == n.segments[0].end()) {
    held = std::find_if(n.voice2[0].begin(), n.voice2[0].end(), [](const Segment& s) { return !s.rest && s.heads[0].pitch == 64; });
    std::swap(heldList, movingList);
  }
  ASSERT_NE(held, heldList->end());
  EXPECT_EQ(held->len, 4 * Q);
  EXPECT_EQ(held->value, 4);
  size_t moving = 0;
  for (const Segment& s : *movingList)
    if (!s.rest && s.tick < 4 * Q) {
      ++moving;
      EXPECT_EQ(s.len, Q);
      EXPECT_TRUE(s.stemUp);
    }
  EXPECT_EQ(moving, 4u);
  Tick second = 0;
  for (const Segment& s : n.voice2[0]) {
    EXPECT_LT(s.tick, 4 * Q);  // nothing of the second voice in bar 2
    second += s.len;
  }
  EXPECT_EQ(second, 4 * Q);
  // The written notes keep their lengths.
  std::vector<WrittenHead> written = writtenHeads(n);
  EXPECT_TRUE(std::find(written.begin(), written.end(), WrittenHead{0, 0, 4 * Q, 64}) != written.end());
}

// Lines that overlap each keep their written lengths in voices of their own,
// up to four a staff (the parts of a quartet in two hands), while a played
// legato overlap stays in one voice.
TEST(Voices, OverlappingLinesKeepTheirLengths) {
  struct Case {
    const char* what;
    std::vector<NotationNote> notes;
    size_t voices;  // lists of the right staff with notes in them
  };
  std::vector<NotationNote> quartet{staffNote(1, 0, 4 * Q, {60}), staffNote(2, 0, 2 * Q, {64}), staffNote(3, 2 * Q, 2 * Q, {65})};
  for (int i = 0; i < 4; ++i) quartet.push_back(staffNote(4 + i, i * Q, Q, {72 + i}));
  for (int i = 0; i < 8; ++i) quartet.push_back(staffNote(8 + i, i * Q / 2, Q / 2, {79 + i % 2}));
  std::vector<NotationNote> lines{staffNote(1, 0, 4 * Q, {60}), staffNote(2, 0, 2 * Q, {64}), staffNote(3, 2 * Q, 2 * Q, {65})};
  for (int i = 0; i < 4; ++i) lines.push_back(staffNote(4 + i, i * Q, Q, {72 + i}));
  std::vector<NotationNote> eighthOverSixteenths{staffNote(1, 0, Q / 2, {74})};
  for (int i = 0; i < 4; ++i) eighthOverSixteenths.push_back(staffNote(2 + i, i * Q / 4, Q / 4, {62 + i}));
  std::vector<Case> cases{
      {"three lines", lines, 3},
      {"four lines", quartet, 4},
      {"an eighth struck with sixteenths", eighthOverSixteenths, 2},
  };
  for (const Case& c : cases) {
    Notation n = buildNotation(staffInput(c.notes));
    size_t used = 0;
    for (const std::vector<Segment>* list : voicesOf(n, 0))
      used += std::any_of(list->begin(), list->end(), [](const Segment& s) { return !s.rest; });
    EXPECT_EQ(used, c.voices) << c.what;
    std::vector<WrittenHead> want;
    for (const NotationNote& note : c.notes) want.push_back(WrittenHead{0, note.tick, note.dur, note.pitches[0]});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(writtenHeads(n), want) << c.what;
    // Each voice fills the bar it sounds in.
    for (const std::vector<Segment>* list : voicesOf(n, 0)) {
      Tick total = 0;
      for (const Segment& s : *list) total += s.len;
      EXPECT_TRUE(total == 0 || total == 4 * Q) << c.what;
    }
  }
  // A performance: each melody note held a little into the next one, off the grid.
  std::vector<NotationNote> legato;
  for (int i = 0; i < 4; ++i) legato.push_back(staffNote(1 + i, i * Q + (i % 2) * 13, Q + 90, {72 + i}));
  Notation played = buildNotation(staffInput(legato));
  EXPECT_TRUE(std::none_of(played.voice2[0].begin(), played.voice2[0].end(), [](const Segment& s) { return !s.rest; }));
}

// ------------------------------------------------------------ tuplets

// Onsets off the thirty-second grid that fit a tuplet's grid are written as
// that tuplet: n notes in the time of the largest power of two below n.
TEST(Tuplets, WrittenInTheirUnits) {
  struct Case {
    const char* what;
    std::vector<std::pair<Tick, Tick>> notes;  // tick, dur
    std::vector<double> values;
    std::vector<Tick> lens;
    int actual, normal;
  };
  const Tick T = Q / 3;
  std::vector<Case> cases{
      {"triplet eighths", {{0, T}, {T, T}, {2 * T, T}}, {0.5, 0.5, 0.5}, {T, T, T}, 3, 2},
      {"a triplet quarter and eighth", {{0, 2 * T}, {2 * T, T}}, {1, 0.5}, {2 * T, T}, 3, 2},
      {"a rest and two triplet eighths", {{T, T}, {2 * T, T}}, {0.5, 0.5, 0.5}, {T, T, T}, 3, 2},
      {"sextuplet sixteenths", {{0, Q / 6}, {Q / 6, Q / 6}, {Q / 3, Q / 6}, {Q / 2, Q / 6}, {2 * Q / 3, Q / 6}, {5 * Q / 6, Q / 6}},
       {0.25, 0.25, 0.25, 0.25, 0.25, 0.25}, {160, 160, 160, 160, 160, 160}, 6, 4},
      {"quintuplet sixteenths", {{0, 192}, {192, 192}, {384, 192}, {576, 192}, {768, 192}},
       {0.25, 0.25, 0.25, 0.25, 0.25}, {192, 192, 192, 192, 192}, 5, 4},
      {"a quintuplet eighth and three sixteenths", {{0, 384}, {384, 192}, {576, 192}, {768, 192}},
       {0.5, 0.25, 0.25, 0.25}, {384, 192, 192, 192}, 5, 4},
      // Septuplet units are not whole ticks: the readers round each onset.
      {"septuplet sixteenths", {{0, 137}, {137, 137}, {274, 137}, {411, 138}, {549, 137}, {686, 137}, {823, 137}},
       {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25}, {137, 137, 137, 138, 137, 137, 137}, 7, 4},
  };
  for (const Case& c : cases) {
    std::vector<NotationNote> in;
    for (const auto& [tick, dur] : c.notes) in.push_back(staffNote(static_cast<int>(in.size()) + 1, Q + tick, dur, {72}));
    Notation n = buildNotation(staffInput(in));
    std::vector<const Segment*> beat;
    for (const Segment& s : n.segments[0])
      if (s.tick >= Q && s.tick < 2 * Q) beat.push_back(&s);
    ASSERT_EQ(beat.size(), c.values.size()) << c.what;
    for (size_t i = 0; i < beat.size(); ++i) {
      EXPECT_EQ(beat[i]->value, c.values[i]) << c.what << " " << i;
      EXPECT_EQ(beat[i]->len, c.lens[i]) << c.what << " " << i;
      EXPECT_EQ(beat[i]->tupletActual, c.actual) << c.what;
      EXPECT_EQ(beat[i]->tupletNormal, c.normal) << c.what;
      EXPECT_EQ(beat[i]->tupletStart, i == 0) << c.what;
      EXPECT_EQ(beat[i]->tupletStop, i + 1 == beat.size()) << c.what;
    }
    // The beats around stay plain.
    for (const Segment& s : n.segments[0])
      if (s.tick < Q || s.tick >= 2 * Q) EXPECT_EQ(s.tupletActual, 0) << c.what;
  }
  // Plain and swung rhythms are no tuplets, though some of their onsets lie
  // on a tuplet's grid (swing at 3:2 on that of quintuplets): each beat of a
  // bar holds the pair of notes given.
  struct Plain {
    const char* what;
    Tick first, second;  // lengths of the beat's two notes
  };
  for (const Plain& p : std::vector<Plain>{{"eighths", Q / 2, Q / 2},
                                           {"a dotted eighth and a sixteenth", 3 * Q / 4, Q / 4},
                                           {"eighths swung 3:2", 576, 384},
                                           {"eighths swung 7:5", 560, 400},
                                           {"eighths swung 5:4 (no beat a group of nine)", 533, 427}}) {
    std::vector<NotationNote> in;
    for (int b = 0; b < 4; ++b) {
      in.push_back(staffNote(2 * b + 1, b * Q, p.first, {72}));
      in.push_back(staffNote(2 * b + 2, b * Q + p.first, p.second, {74}));
    }
    Notation plain = buildNotation(staffInput(in));
    for (const Segment& s : plain.segments[0]) EXPECT_EQ(s.tupletActual, 0) << p.what;
  }
}

// A chord struck spread (each note a little after the one before, all held
// to one end) is one chord with an arpeggio sign, not a run of short notes;
// a run of thirty-seconds that is not held stays a run.
TEST(RolledChords, OneChordWithAnArpeggioSign) {
  struct Case {
    const char* what;
    std::vector<Tick> onsets;  // ticks within the beat, each held to 2 Q
    Tick end;
    bool rolled;
  };
  for (const Case& c : std::vector<Case>{{"a chord rolled upwards", {0, 96, 192}, 2 * Q, true},
                                         {"rolled late in its beat", {120, 200, 290, 370}, 2 * Q, true},
                                         {"a run of thirty-seconds", {0, 120, 240}, 0, false},
                                         {"two notes only", {0, 96}, 2 * Q, false}}) {
    std::vector<NotationNote> in;
    for (Tick t : c.onsets)
      in.push_back(staffNote(static_cast<int>(in.size()) + 1, Q + t, c.end ? c.end - t : 120, {60 + 4 * static_cast<int>(in.size())}));
    Notation n = buildNotation(staffInput(in));
    std::vector<const Segment*> struck;
    for (const Segment& s : n.segments[0])
      if (!s.rest && s.tick >= Q && (s.tick == Q + c.onsets[0] || !s.heads.empty())) struck.push_back(&s);
    ASSERT_FALSE(struck.empty()) << c.what;
    EXPECT_EQ(struck[0]->rolled, c.rolled) << c.what;
    if (c.rolled) {
      EXPECT_EQ(struck[0]->heads.size(), c.onsets.size()) << c.what;
      EXPECT_EQ(struck[0]->tick, Q + c.onsets[0] / 120 * 120) << c.what;
      for (const Segment* s : struck) EXPECT_EQ(s->heads.size(), c.onsets.size()) << c.what;  // one chord throughout
    }
  }
}

// ------------------------------------------------------------ clefs

// A left hand that stays high for a while changes to the treble clef at a
// bar line and back when it comes down clearly; one high bar changes nothing.
TEST(Clefs, ChangeWhereAHandStaysHighOrLow) {
  auto bar = [](int b, int pitch, char hand) {
    std::vector<NotationNote> out;
    for (int q = 0; q < 4; ++q) out.push_back(staffNote(b * 10 + q + 1, (b * 4 + q) * Q, Q, {pitch + q % 2}, hand));
    return out;
  };
  auto piece = [&](std::vector<int> pitches, char hand) {
    std::vector<NotationNote> notes;
    for (size_t b = 0; b < pitches.size(); ++b)
      for (NotationNote& n : bar(static_cast<int>(b), pitches[b], hand)) notes.push_back(n);
    return buildNotation(staffInput(notes));
  };
  using C = std::vector<ClefChange>;
  // Left hand: low, high, high, low (E4 and up is high, below E3 low).
  EXPECT_EQ(piece({48, 67, 69, 48}, 'L').clefs[1], (C{{0, false}, {4 * Q, true}, {12 * Q, false}}));
  // One high bar among low ones: no change.
  EXPECT_EQ(piece({48, 67, 48, 48}, 'L').clefs[1], (C{{0, false}}));
  // A right hand low for two bars takes the bass clef.
  EXPECT_EQ(piece({72, 45, 43, 72}, 'R').clefs[0], (C{{0, true}, {4 * Q, false}, {12 * Q, true}}));
  // Under a treble clef the left staff's heads move 12 steps and stems follow that clef's middle line.
  Notation high = piece({48, 67, 69, 48}, 'L');
  EXPECT_EQ(clefShift(high, 1, 5 * Q), -12);
  EXPECT_EQ(clefShift(high, 1, 0), 0);
  auto g4 = std::find_if(high.segments[1].begin(), high.segments[1].end(), [](const Segment& s) { return s.tick == 4 * Q; });
  ASSERT_NE(g4, high.segments[1].end());
  EXPECT_TRUE(g4->stemUp);  // G4 lies below the treble middle line
}

// Inside a bar a clef changes at the half bar, where the hand moves there and
// stays; short excursions and single notes change nothing.
TEST(Clefs, ChangeAtTheHalfBar) {
  using C = std::vector<ClefChange>;
  struct Case {
    const char* what;
    std::vector<int> quarters;  // left-hand pitch per quarter, 0 for a rest
    C want;
  } cases[] = {
      {"up at the half bar of bar 2, down at the half bar of bar 4",
       {48, 50, 48, 50, 48, 50, 67, 69, 67, 69, 67, 69, 67, 69, 48, 50}, C{{0, false}, {6 * Q, true}, {14 * Q, false}}},
      {"up after a rest: at the bar line", {48, 50, 48, 50, 0, 0, 67, 69, 67, 69, 67, 69, 67, 69, 67, 69}, C{{0, false}, {4 * Q, true}}},
      {"one high bar across a bar line: no change", {48, 50, 48, 50, 48, 50, 67, 69, 67, 69, 48, 50, 48, 50, 48, 50}, C{{0, false}}},
      {"a high note every other half bar: no change", {48, 50, 67, 69, 48, 50, 67, 69, 48, 50, 67, 69, 48, 50, 67, 69}, C{{0, false}}},
  };
  for (const Case& c : cases) {
    std::vector<NotationNote> notes;
    for (size_t q = 0; q < c.quarters.size(); ++q)
      if (c.quarters[q]) notes.push_back(staffNote(static_cast<int>(q) + 1, static_cast<Tick>(q) * Q, Q, {c.quarters[q]}, 'L'));
    EXPECT_EQ(buildNotation(staffInput(notes)).clefs[1], c.want) << c.what;
  }
  // A note of the other voice held over the half bar: the clef waits for the next place free of it.
  std::vector<NotationNote> notes;
  for (int q = 0; q < 16; ++q) notes.push_back(staffNote(q + 1, q * Q, Q, {q < 6 ? 48 : 67}, 'L'));
  notes.push_back(staffNote(40, 5 * Q, 2 * Q, {62}, 'L'));
  Notation held = buildNotation(staffInput(notes));
  ASSERT_EQ(held.clefs[1].size(), 2u);
  EXPECT_EQ(held.clefs[1][1].tick, 7 * Q);
}

// ------------------------------------------------------------ accidentals

TEST(Accidentals, MemoryOfTheBar) {
  // F#, F in one bar; F# in the next.
  Notation n = buildNotation(staffInput({staffNote(1, 0, Q, {66}), staffNote(2, Q, Q, {65}), staffNote(3, 4 * Q, Q, {66})}));
  auto notes = notesOf(n);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0]->heads[0].accidental, 1);
  EXPECT_EQ(notes[1]->heads[0].accidental, 0);
  EXPECT_EQ(notes[2]->heads[0].accidental, 1);
}

TEST(Accidentals, KeyAndWrittenAlteration) {
  // In D major, F# and C# print nothing, C natural prints a natural; a written Gb stays Gb.
  Notation n = buildNotation(staffInput({staffNote(1, 0, Q, {66}), staffNote(2, Q, Q, {73}), staffNote(3, 2 * Q, Q, {72}), staffNote(4, 3 * Q, Q, {66}, 'R', -1)}, {{0, 4, 4}}, 2));
  auto notes = notesOf(n);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0]->heads[0].accidental, std::nullopt);
  EXPECT_EQ(notes[1]->heads[0].accidental, std::nullopt);
  EXPECT_EQ(notes[2]->heads[0].accidental, 0);
  EXPECT_EQ(notes[3]->heads[0].step, 32);  // G
  EXPECT_EQ(notes[3]->heads[0].accidental, -1);
}

TEST(Accidentals, GraceNotesNeitherReadNorChangeTheMemory) {
  Notation n = buildNotation(staffInput({staffNote(1, 0, Q, {66}), staffNote(2, Q - 40, 40, {66}), staffNote(3, Q, Q, {66})}));
  ASSERT_EQ(n.graces[0].size(), 1u);
  EXPECT_EQ(n.graces[0][0].heads[0].accidental, 1);
  auto notes = notesOf(n);
  EXPECT_EQ(notes[1]->heads[0].accidental, std::nullopt);
}

// ------------------------------------------------------------ beams and stems

std::vector<std::optional<int>> beams(const Notation& n) {
  std::vector<std::optional<int>> out;
  for (const Segment* s : notesOf(n)) out.push_back(s->beam);
  return out;
}

TEST(Beams, GroupedByBeat) {
  std::vector<NotationNote> sixEighths, eightEighths;
  for (int i = 0; i < 6; ++i) sixEighths.push_back(staffNote(i + 1, i * Q / 2, Q / 2, {72}));
  for (int i = 0; i < 8; ++i) eightEighths.push_back(staffNote(i + 1, i * Q / 2, Q / 2, {72}));
  using B = std::vector<std::optional<int>>;
  EXPECT_EQ(beams(buildNotation(staffInput(sixEighths, {{0, 6, 8}}))), (B{1, 1, 1, 2, 2, 2}));
  // In 4/4 eighths are beamed by half bar; in 3/4 by beat.
  EXPECT_EQ(beams(buildNotation(staffInput(eightEighths))), (B{1, 1, 1, 1, 2, 2, 2, 2}));
  std::vector<NotationNote> sixIn34(eightEighths.begin(), eightEighths.begin() + 6);
  EXPECT_EQ(beams(buildNotation(staffInput(sixIn34, {{0, 3, 4}}))), (B{1, 1, 2, 2, 3, 3}));
  // Sixteenths stay by beat, and so do the eighths beside them.
  std::vector<NotationNote> mixed{staffNote(1, 0, Q / 4, {72}), staffNote(2, Q / 4, Q / 4, {72}), staffNote(3, Q / 2, Q / 2, {72}),
                                  staffNote(4, Q, Q / 2, {72}), staffNote(5, 3 * Q / 2, Q / 2, {72})};
  EXPECT_EQ(beams(buildNotation(staffInput(mixed))), (B{1, 1, 1, 2, 2}));
  // An offbeat eighth then a quarter: no beam.
  EXPECT_EQ(beams(buildNotation(staffInput({staffNote(1, Q / 2, Q / 2, {72}), staffNote(2, Q, Q, {74})}))), (B{std::nullopt, std::nullopt}));
}

TEST(Stems, DirectionBySteps) {
  Notation n = buildNotation(staffInput({staffNote(1, 0, Q, {60}), staffNote(2, Q, Q, {84}), staffNote(3, 2 * Q, Q / 2, {60}), staffNote(4, 2 * Q + Q / 2, Q / 2, {84}),
                                    staffNote(5, 0, Q, {48}, 'L'), staffNote(6, Q, Q, {40}, 'L')}));
  auto r = notesOf(n, 0);
  EXPECT_TRUE(r[0]->stemUp);
  EXPECT_FALSE(r[1]->stemUp);
  // A beam group takes one direction from its lowest and highest steps (28 and 42: middle 35 > 34).
  EXPECT_EQ(r[2]->beam, r[3]->beam);
  EXPECT_FALSE(r[2]->stemUp);
  EXPECT_FALSE(r[3]->stemUp);
  auto l = notesOf(n, 1);
  EXPECT_TRUE(l[0]->stemUp);   // C3, step 21, below the middle line
  EXPECT_TRUE(l[1]->stemUp);
}

// ------------------------------------------------------------ slurs

TEST(Slurs, PlacedOnTheSegments) {
  NotationInput in = staffInput({staffNote(1, 0, Q, {72}), staffNote(2, Q, Q, {76}), staffNote(3, 2 * Q, Q, {48}, 'L'), staffNote(4, 0, Q, {60})});
  in.slurs = {{1, 2}, {2, 1}, {1, 3}, {1, 99}};
  Notation n = buildNotation(in);
  ASSERT_EQ(n.slurs.size(), 1u);
  const NotationSlur& s = n.slurs[0];
  EXPECT_EQ(s.from, 0);
  EXPECT_EQ(s.to, Q);
  // C4+C5 chord: stem up (28+35)/2 < 34... the start segment's stem decides.
  EXPECT_EQ(s.above, !notesOf(n)[0]->stemUp);
}

// ------------------------------------------------------------ from a project

TEST(StaffInput, GhostsSkippedAndHands) {
  Project p = testing::emptyProject();
  p.notes = {testing::note(1, 0, Q, 64), testing::note(2, 0, Q, 50),
             testing::changed(testing::note(3, Q, Q, 43, 'L'), [](ProjectNote& n) { n.ghost = true; n.alter = -1; }),
             testing::changed(testing::note(4, Q, Q, 45, 'L'), [](ProjectNote& n) { n.ghost = true; n.skipped = true; }),
             testing::changed(testing::note(5, 2 * Q, Q, 67, 'R'), [](ProjectNote& n) { n.skipped = true; })};
  NotationInput in = notationInput(p);
  ASSERT_EQ(in.notes.size(), 2u);
  ASSERT_EQ(in.hints.size(), 1u);
  EXPECT_EQ(in.hints[0].pitch, 43);
  EXPECT_EQ(in.hints[0].alter, -1);
  for (const NotationNote& n : in.notes) EXPECT_EQ(n.hand, n.id == 1 ? 'R' : 'L');
}

Project chordProject(std::optional<std::string> chordNotes, bool singleNoteChords) {
  Project p = testing::emptyProject();
  const HandLayout& left = p.instrument->leftHand;
  const std::string& mode = left.modes.front().id;
  ButtonId cMajor = *chordButton(left, mode, Role::Major, 0);
  ButtonId gMinor = *chordButton(left, mode, Role::Minor, 7);
  // C major pressed twice, then G minor, in one bar labelled "M".
  p.notes = {testing::note(1, 0, Q, 48, 'L', testing::on(cMajor)), testing::note(2, Q, Q, 52, 'L', testing::on(cMajor)),
             testing::note(3, 2 * Q, Q, 67, 'L', testing::on(gMinor)), testing::note(4, 0, Q, 72, 'R')};
  p.labels = {{0, 'L', "M"}};
  p.chordNotes = std::move(chordNotes);
  p.singleNoteChords = singleNoteChords;
  return p;
}

TEST(StaffInput, ChordButtonsOnTheStaff) {
  // Everything the staff shows for a note (a chord's notes may be staff notes of their own).
  auto pitchesOf = [](const NotationInput& in, int id) {
    std::vector<int> out;
    for (const NotationNote& n : in.notes)
      if (n.id == id) out.insert(out.end(), n.pitches.begin(), n.pitches.end());
    return out;
  };
  // One note per chord: the label "M" covers the C major presses; G minor gets "m".
  NotationInput single = notationInput(chordProject("single", false));
  EXPECT_EQ(pitchesOf(single, 1), (std::vector<int>{60}));  // the root, lifted
  EXPECT_EQ(pitchesOf(single, 3), (std::vector<int>{55}));
  ASSERT_EQ(single.labels.size(), 2u);
  EXPECT_EQ(single.labels[1], (ChordLabel{2 * Q, 'L', "m"}));
  // A file that writes chords as one note keeps its own note when alone on the button.
  EXPECT_EQ(pitchesOf(notationInput(chordProject("single", true)), 2), (std::vector<int>{52}));
  // All notes of the chord, lifted.
  EXPECT_EQ(pitchesOf(notationInput(chordProject("full", true)), 1), (std::vector<int>{55, 60, 64}));
  // As written: unchanged when the file writes one note, else the pitch class lifted.
  EXPECT_EQ(pitchesOf(notationInput(chordProject(std::nullopt, true)), 2), (std::vector<int>{52}));
  EXPECT_EQ(pitchesOf(notationInput(chordProject(std::nullopt, false)), 2), (std::vector<int>{64}));
  EXPECT_EQ(pitchesOf(notationInput(chordProject("full", false)), 1), (std::vector<int>{60}));
}

// The left hand's buttons spelled as the instrument names them, whatever the
// key; the buttons passed on for the marks; the right hand's rows.
TEST(StaffInput, StradellaButtonsSpelledAsTheInstrumentNamesThem) {
  Project p = testing::emptyProject();
  const HandLayout& left = p.instrument->leftHand;
  const std::string& mode = left.modes.front().id;
  auto button = [&](Role role, int root) { return *chordButton(left, mode, role, root); };
  p.notes = {testing::note(1, 0, Q, 39, 'L', testing::on(button(Role::Bass, 3))),        // E flat, not D sharp
             testing::note(2, Q, Q, 40, 'L', testing::on(button(Role::Counterbass, 4))),  // E, a counterbass
             testing::note(3, 2 * Q, Q, 60, 'L', testing::on(button(Role::Seventh, 0), 2)),
             testing::note(4, 0, Q, 72, 'R', testing::on("R-r2-c10", 3))};
  p.labels = {{2 * Q, 'L', "7"}};
  p.timeBase.keys = std::vector<KeySignature>{{0, 2}};  // D major would spell D sharp
  p.chordNotes = "full";
  p.singleNoteChords = true;
  NotationInput in = notationInput(p);
  auto alterOf = [&](int id, int pitch) -> std::optional<int> {
    for (const NotationNote& n : in.notes)
      if (n.id == id && n.pitches == std::vector<int>{pitch}) return n.alter;
    return 99;
  };
  EXPECT_EQ(alterOf(1, 51), -1);  // basses in the octave under the chords
  EXPECT_EQ(alterOf(2, 52), 0);
  // C seventh: C, E and B flat, one finger for the button.
  EXPECT_EQ(alterOf(3, 58), -1);
  EXPECT_EQ(alterOf(3, 60), 0);
  EXPECT_EQ(alterOf(3, 64), 0);
  for (const NotationNote& n : in.notes)
    if (n.id == 3) EXPECT_EQ(n.finger, 2);  // each sounds in the button's finger colour
  Notation n = buildNotation(in);
  auto chord = std::find_if(n.segments[1].begin(), n.segments[1].end(), [](const Segment& s) { return s.tick == 2 * Q; });
  ASSERT_NE(chord, n.segments[1].end());
  EXPECT_EQ(chord->heads.size(), 3u);
  EXPECT_EQ(fingeredHeads(n, nullptr, *chord).size(), 1u);  // one number for the button
  for (const Head& h : n.segments[1][0].heads) EXPECT_EQ(h.alter, -1);  // E flat on the staff
  ASSERT_EQ(n.buttons.size(), 4u);
  auto markOf = [&](int id) {
    return *std::find_if(n.buttons.begin(), n.buttons.end(), [&](const ButtonMark& b) { return b.noteId == id; });
  };
  EXPECT_EQ(markOf(1).role, Role::Bass);
  EXPECT_EQ(markOf(1).fifths, -3);
  EXPECT_EQ(markOf(2).role, Role::Counterbass);
  EXPECT_EQ(markOf(2).fifths, 4);
  EXPECT_EQ(markOf(3).role, Role::Seventh);
  EXPECT_EQ(markOf(4).hand, 'R');
  EXPECT_EQ(markOf(4).row, 2);
  // A piano accordion's keys have no rows.
  Project piano = testing::emptyProject("piano-accordion");
  piano.notes = {testing::note(1, 0, Q, 72, 'R', testing::on("R-k72", 3))};
  EXPECT_TRUE(notationInput(piano).buttons.empty());
}

// With the chords written the accordion's way, basses stand in the octave
// under them (F2 to E3); as written they keep their own pitch.
TEST(StaffInput, BassesUnderTheChordsWhenChordsAreWrittenTheAccordionsWay) {
  Project p = testing::emptyProject();
  const HandLayout& left = p.instrument->leftHand;
  const std::string& mode = left.modes.front().id;
  p.notes = {testing::note(1, 0, Q, 31, 'L', testing::on(*chordButton(left, mode, Role::Bass, 7))),         // G1
             testing::note(2, Q, Q, 56, 'L', testing::on(*chordButton(left, mode, Role::Counterbass, 8))),  // A flat 3
             testing::note(3, 2 * Q, Q, 40, 'L')};                                                            // no button
  struct Case {
    std::optional<std::string> chordNotes;
    std::vector<int> shown;
  } cases[] = {{"single", {43, 44, 40}}, {"full", {43, 44, 40}}, {std::nullopt, {31, 56, 40}}};
  for (const Case& c : cases) {
    p.chordNotes = c.chordNotes;
    std::vector<int> shown;
    for (const NotationNote& n : notationInput(p).notes) shown.push_back(n.pitches.front());
    EXPECT_EQ(shown, c.shown) << c.chordNotes.value_or("as written");
  }
}

TEST(StaffInput, NamesOnTheCircleOfFifths) {
  struct Case {
    int fifths, alter;
  } cases[] = {{0, 0}, {-1, 0}, {-2, -1}, {-6, -1}, {5, 0}, {6, 1}, {-9, -2}, {13, 2}};
  for (const Case& c : cases) EXPECT_EQ(alterOfFifths(c.fifths), c.alter) << c.fifths;
  // From a root on C: minor third E flat, major third E, fifth G, seventh B flat, sixth A.
  EXPECT_EQ(fifthsOfInterval(0, 3), -3);
  EXPECT_EQ(fifthsOfInterval(0, 4), 4);
  EXPECT_EQ(fifthsOfInterval(0, 7), 1);
  EXPECT_EQ(fifthsOfInterval(0, 10), -2);
  EXPECT_EQ(fifthsOfInterval(0, 9), 3);
  EXPECT_EQ(fifthsOfInterval(-3, 4), 1);  // E flat major's third is G
}

TEST(StaffInput, RegistersOfTheInstrument) {
  Project p = testing::emptyProject();
  const std::vector<Register>& right = registersOf(*p.instrument, 'R');
  ASSERT_FALSE(right.empty());
  p.registers.right = {{0, right.front().id}, {Q, "no-such-register"}};
  NotationInput in = notationInput(p);
  ASSERT_EQ(in.registers.size(), 1u);
  EXPECT_EQ(in.registers[0].profile, reedProfile(right.front()));
}

}  // namespace
}  // namespace velmora
