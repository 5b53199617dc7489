/*
 * Checks how pending notes become finished ones: attachGraces sets grace notes before a written
 * note, and finishNotes then settles legato lengths, articulations, arpeggios, slur marks and
 * ornaments. Input comes from one small helper, and each test changes only the fields it is about.
 * Where graces matter, attachGraces has to run before the main note is appended, because it moves
 * and shortens that note but does not add it to the list. Results are compared by index, so the
 * tests also hold finishNotes to the order of its input.
 */
#include <gtest/gtest.h>

#include "core/import/expand/expand.h"

namespace velmora {
namespace {

// The voice key is separate from source.voice: a test puts a note in another voice for legato by
// the key alone, as with "2:1", while its source still says voice 1.
PendingNote pending(double tick, double dur, int pitch, std::string key = "1:1") {
  PendingNote e;
  e.note.tick = tick;
  e.note.dur = dur;
  e.note.pitch = pitch;
  e.note.source.part = "P1";
  e.note.source.staff = 1;
  e.note.source.voice = 1;
  e.key = std::move(key);
  return e;
}

// The graces take 120 ticks each from the front of the written note. It moves from 1920 to 2160
// and shrinks from 1920 to 1680, so it still ends at 3840.
TEST(AttachGraces, GracesComeFirstAndShareTheWrittenNotesOrigin) {
  PendingNote main = pending(1920, 1920, 67);
  main.fifths = 1;
  std::vector<PendingNote> out;
  attachGraces(main, {{69, true, 2}, {71, false, std::nullopt}}, out);
  out.push_back(main);

  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].note.tick, 1920);
  EXPECT_EQ(out[1].note.tick, 2040);
  EXPECT_EQ(out[2].note.tick, 2160);
  EXPECT_EQ(out[2].note.dur, 1680);
  EXPECT_EQ(out[0].note.fingering, 2);
  EXPECT_EQ(out[0].key, "1:1");
  EXPECT_EQ(out[0].fifths, 1);

  const auto& origin = out[2].note.origin;
  ASSERT_TRUE(origin);
  for (const auto& e : out) EXPECT_EQ(e.note.origin, origin);
  // Spelled from the written tick and pitch, 1920 and 67, not from the tick 2160 the note was
  // moved to.
  EXPECT_EQ(origin->group, "1920:67:part:P1|staff:1");
  EXPECT_EQ(origin->written, (WrittenNote{1920, 1920, 67}));
  EXPECT_EQ(origin->fifths, 1);
  ASSERT_TRUE(origin->graces);
  EXPECT_EQ(origin->graces->pitches, (std::vector<int>{69, 71}));
  EXPECT_TRUE(origin->graces->slash);  // taken from the first grace
  EXPECT_FALSE(origin->ornament);
}

TEST(AttachGraces, NoGracesChangeNothing) {
  PendingNote main = pending(0, 960, 60);
  std::vector<PendingNote> out;
  attachGraces(main, {}, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(main.note.tick, 0);
  EXPECT_FALSE(main.note.origin);
}

TEST(FinishNotes, LegatoJoinsNotesButFillsNoRest) {
  // Voice 1:1: a slurred chord of a crotchet and a minim, then a note after
  // a rest; voice 2:1 is not slurred.
  std::vector<PendingNote> notes = {pending(0, 960, 60),    pending(0, 1920, 64),       pending(1920, 400, 62),
                                    pending(3840, 400, 65), pending(0, 200, 48, "2:1"), pending(960, 200, 50, "2:1")};
  // Index 0 grows from 960 to 1920 because the minim of its chord sounds up to the onset at 1920.
  // Index 2 ends at 2320 while the next onset is 3840, so that gap is a real rest.
  for (int i : {0, 1, 2}) notes[i].legato = true;
  auto out = finishNotes(notes);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].dur, 1920);  // held with its chord up to the next note
  EXPECT_EQ(out[1].dur, 1920);
  EXPECT_EQ(out[2].dur, 400);   // a rest follows: nothing to fill
  EXPECT_EQ(out[4].dur, 200);   // another voice, not legato

  std::vector<PendingNote> articulated = {pending(0, 400, 60), pending(400, 400, 62), pending(800, 400, 64)};
  articulated[0].legato = articulated[1].legato = true;
  articulated[1].articulation = 0.75;  // an articulated note keeps its own length
  // The note already reaches the next onset at 800, so only the factor counts: 400 * 0.75 = 300.
  EXPECT_EQ(finishNotes(articulated)[1].dur, 300);
}

// The next onset must be a strictly later tick. If the chord partner at 0 counted as next, the
// first note would stay at 100 instead of reaching 480.
TEST(FinishNotes, LegatoSkipsNotesOfTheSameChord) {
  std::vector<PendingNote> notes = {pending(0, 100, 60), pending(0, 480, 64), pending(480, 100, 67)};
  notes[0].legato = notes[1].legato = true;
  auto out = finishNotes(notes);
  EXPECT_EQ(out[0].dur, 480);
  EXPECT_EQ(out[1].dur, 480);
}

// Factors of 0.5 and 0.25 only set the staccato bit, while 0.75 sets no bit and shortens 960 to
// 720, unless the note is tied on.
TEST(FinishNotes, ArticulationsMarkOrShorten) {
  struct Case {
    std::string name;
    std::optional<double> factor;
    bool tied, accent;
    double wantDur;
    uint8_t wantBits;
  } cases[] = {
      {"staccato keeps its length", 0.5, false, false, 960, kStaccato},
      {"staccatissimo", 0.25, false, false, 960, kStaccato},
      {"portato shortens", 0.75, false, false, 720, 0},
      {"tenuto", 1.0, false, false, 960, 0},
      {"tied portato keeps its length", 0.75, true, false, 960, 0},
      {"accent", std::nullopt, false, true, 960, kAccent},
      {"accented staccato", 0.5, false, true, 960, kStaccato | kAccent},
  };
  for (const auto& c : cases) {
    PendingNote e = pending(0, 960, 60);
    e.articulation = c.factor;
    e.tied = c.tied;
    e.accent = c.accent;
    auto out = finishNotes({e});
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].dur, c.wantDur) << c.name;
    EXPECT_EQ(out[0].articulations, c.wantBits) << c.name;
  }
}

TEST(FinishNotes, SlurMarksAreCopied) {
  PendingNote a = pending(0, 960, 60), b = pending(960, 960, 62);
  a.slurStart = true;
  b.slurEnd = true;
  auto out = finishNotes({a, b});
  EXPECT_TRUE(out[0].slurStart);
  EXPECT_FALSE(out[0].slurEnd);
  EXPECT_TRUE(out[1].slurEnd);
}

// Each delay is taken off the length, so every note keeps its written end: 60 + 900 and 120 + 840
// both give 960, and 50 + 50 gives 100.
TEST(FinishNotes, ArpeggiosRollUpwardsPerStaff) {
  std::vector<PendingNote> notes = {pending(0, 960, 67), pending(0, 960, 60), pending(0, 960, 64),
                                    pending(0, 100, 48), pending(0, 100, 43)};
  notes[3].note.source.staff = notes[4].note.source.staff = 2;
  for (auto& e : notes) e.arpeggio = true;
  auto out = finishNotes(notes);
  EXPECT_EQ(out[1].tick, 0);  // 60, the lowest
  EXPECT_EQ(out[2].tick, 60);
  EXPECT_EQ(out[2].dur, 900);
  EXPECT_EQ(out[0].tick, 120);
  EXPECT_EQ(out[0].dur, 840);
  EXPECT_EQ(out[4].tick, 0);   // the other staff's chord rolls on its own
  EXPECT_EQ(out[3].tick, 50);  // never more than half the note
  EXPECT_EQ(out[3].dur, 50);
}

TEST(FinishNotes, OrnamentsExpandInPlaceWithAnOrigin) {
  PendingNote before = pending(0, 960, 60), trilled = pending(960, 960, 72), after = pending(1920, 960, 64);
  trilled.ornament = mordentOrnament(true);
  trilled.fifths = 2;
  auto out = finishNotes({before, trilled, after});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].pitch, 60);
  EXPECT_EQ(out[4].pitch, 64);
  EXPECT_FALSE(out[0].origin);
  const auto& origin = out[1].origin;
  ASSERT_TRUE(origin);
  EXPECT_EQ(out[2].origin, origin);
  EXPECT_EQ(out[3].origin, origin);
  EXPECT_EQ(origin->group, "960:72:part:P1|staff:1");
  EXPECT_EQ(origin->written, (WrittenNote{960, 960, 72}));
  EXPECT_EQ(origin->fifths, 2);
  EXPECT_EQ(out[2].pitch, 73);  // in D major the scale step above C is C sharp
}

// attachGraces has already given the main note an origin, and finishNotes must add the ornament to
// that one. A fresh origin would record the moved tick and the shortened length instead of 0 and
// 960.
TEST(FinishNotes, OrnamentAfterGracesJoinsTheirOriginOnEveryNote) {
  PendingNote main = pending(0, 960, 72);
  main.ornament = mordentOrnament(false);
  std::vector<PendingNote> list;
  attachGraces(main, {{76, true, std::nullopt}}, list);
  list.push_back(main);
  auto out = finishNotes(list);
  ASSERT_EQ(out.size(), 4u);
  const auto& origin = out[0].origin;
  ASSERT_TRUE(origin);
  for (const auto& n : out) EXPECT_EQ(n.origin, origin);
  ASSERT_TRUE(origin->ornament);
  EXPECT_EQ(origin->ornament->kind, "mordent");
  ASSERT_TRUE(origin->graces);
  EXPECT_EQ(origin->written, (WrittenNote{0, 960, 72}));  // as written, before the graces
  // Re-expanding the written note gives the same notes.
  auto again = expandWritten(ImportedNote{0, 960, 72}, *origin, 960);
  ASSERT_EQ(again.size(), out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(again[i].tick, out[i].tick);
    EXPECT_EQ(again[i].pitch, out[i].pitch);
  }
}

}  // namespace
}  // namespace velmora
