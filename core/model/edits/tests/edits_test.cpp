/*
 * Builds small projects in memory, applies an edit and compares the returned project with the
 * expected one. Edits return a new project, so one starting project can serve several calls within
 * a test and stay the baseline to compare with. Notes are held by pointer, and several checks
 * compare pointers rather than values to show that an edit left a note alone. Because many edits
 * arrange the project again, assertions pin the button or finger where the edit decides it and
 * stay loose where the arranger may choose. The octave-shift tests at the end start from a project
 * that has already been arranged, since arranging is what moves a note onto the keyboard.
 */
#include "core/model/edits/edits.h"

#include <gtest/gtest.h>

#include "core/model/arranger/arranger.h"
#include "core/model/checker/tests/project_fixture.h"

namespace velmora {
namespace {

using testing::changed;
using testing::emptyProject;
using testing::findNote;
using testing::note;
using testing::on;

// The tests need a left-hand button that sounds 64 but neither 61 nor 66.
const char* const kCMajor = "L-r3-c11";  // B-griff

// Every note of `after` that equals its note in `before` is the same object.
void expectUnchangedNotesShared(const Project& before, const Project& after) {
  // Notes are paired by id, then by value. A note that the edit changed or added finds no equal
  // partner and is passed over, so a failure means an equal note was needlessly copied.
  for (const auto& n : after.notes) {
    for (const auto& o : before.notes) {
      if (o->id == n->id && *o == *n) EXPECT_EQ(o.get(), n.get()) << "note " << n->id << " was copied";
    }
  }
}

TEST(AssignButton, LocksTheNotesTheButtonSoundsAndLeavesTheOthers) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 480, 64, 'L'), note(2, 0, 480, 66, 'L', on("L-r2-c4", 3))};  // E and F sharp
  auto r = assignButton(p, {1, 2}, 'L', kCMajor);
  ASSERT_TRUE(r.ok());
  // The finger is left to the arranger, so the expected value borrows it from the result. What is
  // pinned here is the button and the lock.
  EXPECT_EQ(findNote(*r, 1)->assignment, on(kCMajor, findNote(*r, 1)->assignment->finger, true));
  EXPECT_EQ(findNote(*r, 1)->hand, 'L');
  // Note 2 was selected too, but the button does not sound 66. It still goes through the new
  // arrangement, so its button is not fixed here beyond not being the requested one.
  EXPECT_NE(findNote(*r, 2)->assignment->button, kCMajor);
}

TEST(AssignButton, NoFittingNoteIsWrongPitch) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 480, 61, 'L'), note(2, 0, 480, 60, 'R')};
  struct Case {
    Selection selected;
    char hand;
    const char* button;
  } cases[] = {{{1}, 'L', kCMajor}, {{1}, 'L', "L-r9-c0"}, {{}, 'L', kCMajor}, {{2}, 'R', "R-r1-c0"}, {{2}, 'X', kCMajor}};
  // One failure code covers different causes: a button that does not sound the pitch, an empty
  // selection, and a hand that is neither 'L' nor 'R'.
  for (const auto& c : cases) {
    auto r = assignButton(p, c.selected, c.hand, c.button);
    ASSERT_FALSE(r.ok()) << c.button;
    EXPECT_EQ(r.failure().code, "wrong-pitch");
    EXPECT_EQ(r.failure().message, "This button does not sound the selected notes in the current mode.");
  }
}

TEST(AssignButton, KeepsThePreviousFingerAndTheRightHandUsesItsExactSound) {
  Project p = emptyProject();
  // Two right-hand buttons sound 41, so the note can move from one to the other without a change
  // of pitch, and the requested one is then locked.
  p.notes = {note(1, 0, 480, 41, 'R', on("R-r4-c1", 4))};  // R-r4-c1 repeats R-r1-c0
  auto r = assignButton(p, {1}, 'R', "R-r1-c0");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(findNote(*r, 1)->assignment->button, "R-r1-c0");
  EXPECT_TRUE(findNote(*r, 1)->assignment->locked);
}

TEST(ToggleBarMode, BuildsTheModesUpToTheToggledBarAndGoesManual) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 4000, 41, 'L')};  // ends in bar 2
  Project q = toggleBarMode(p, 3);
  // Bars count from 1 and last 3840 ticks here, so bar 3 starts at 2 * 3840 = 7680, past the last
  // note. Bars 1 and 2 share a mode and need one entry between them.
  EXPECT_EQ(q.leftMode, (std::vector<LeftModeChange>{{0, "ready"}, {7680, "selective"}}));
  EXPECT_EQ(q.leftSystem, "manual");
  // Toggling it back leaves bar 1's change alone.
  Project back = toggleBarMode(q, 3);
  // Once bar 3 has the same mode as bar 2 again, its entry would change nothing, so it goes.
  EXPECT_EQ(back.leftMode, (std::vector<LeftModeChange>{{0, "ready"}}));
}

TEST(ToggleBarMode, AMiddleBarSwitchesAloneAndLaterBarsKeepTheirMode) {
  Project p = emptyProject();
  p.leftSystem = "manual";
  // Tick 15460 lies inside bar 5, which runs from 15360 to 19200. A mode holds for a whole bar, so
  // the change counts from the next bar line.
  p.leftMode = {{0, "ready"}, {3840 * 4 + 100, "selective"}};  // takes effect from bar 6
  p.notes = {note(1, 0, 3840 * 8, 41, 'L')};
  Project q = toggleBarMode(p, 2);
  // Bar 2 becomes selective at 3840, and bar 3 needs an entry at 7680 to return to ready, or the
  // toggle would spill into the bars after it. The change inside bar 5 is rewritten at the start
  // of bar 6, 3840 * 5 = 19200.
  EXPECT_EQ(q.leftMode, (std::vector<LeftModeChange>{
                            {0, "ready"}, {3840, "selective"}, {7680, "ready"}, {3840 * 5, "selective"}}));
  // There is no bar 0, so the modes come back as they were, including the entry that is not on a
  // bar line.
  EXPECT_EQ(toggleBarMode(p, 0).leftMode, p.leftMode);
  // A far bar costs no more than a near one.
  EXPECT_EQ(toggleBarMode(p, 1000000000).leftMode.back(), (LeftModeChange{barStartTick(1000000000, 960, p.timeBase.metres), "ready"}));
}

TEST(Registers, AChangeToTheRegisterInForceIsDropped) {
  Project p = emptyProject();
  p.registers.right = {{0, "clarinet"}};
  // Clarinet has been in force since tick 0, so a second clarinet entry at 1920 would have no
  // effect and is not stored.
  Project q = setRegister(p, 'R', 1920, "clarinet");
  EXPECT_EQ(q.registers.right, (std::vector<RegisterChange>{{0, "clarinet"}}));
  // The later change is set first, to show that the list is kept in tick order whatever the order
  // of the calls.
  q = setRegister(q, 'R', 1920, "bassoon");
  q = setRegister(q, 'R', 960, "oboe");
  EXPECT_EQ(q.registers.right, (std::vector<RegisterChange>{{0, "clarinet"}, {960, "oboe"}, {1920, "bassoon"}}));
  // Passing no register removes the change at that tick, and the clarinet from tick 0 then lasts
  // until 1920.
  q = setRegister(q, 'R', 960, std::nullopt);
  EXPECT_EQ(q.registers.right, (std::vector<RegisterChange>{{0, "clarinet"}, {1920, "bassoon"}}));
  EXPECT_TRUE(q.registers.left.empty());
}

TEST(Expression, PointsAreRoundedClampedAndStartAtZero) {
  Project p = emptyProject();
  // In the first case 10.4 and 10.2 both round to tick 10, where one point may stand: the one from
  // 10.4 survives, and a step point with its value is put at 0. With no points a single one of
  // 0.67 remains. In the last case tick -5 becomes 0, and the values 2 and 0 are held to 1 and
  // 0.05.
  struct Case {
    std::vector<CurvePoint> points;
    std::vector<ExpressionPoint> expected;
  } cases[] = {
      {{{10.4, 0.9, CurveShape::Linear}, {10.2, 0.3, CurveShape::Step}},
       {{0, 0.9, CurveShape::Step}, {10, 0.9, CurveShape::Linear}}},
      {{}, {{0, 0.67, CurveShape::Step}}},
      {{{-5, 2, CurveShape::Step}, {480, 0, CurveShape::Linear}},
       {{0, 1, CurveShape::Step}, {480, 0.05, CurveShape::Linear}}},
  };
  for (const auto& c : cases) EXPECT_EQ(setExpression(p, c.points).expression, c.expected);
}

TEST(ChangeInstrument, GoingAndComingBackRestoresTheLockedArrangement) {
  Project piano = emptyProject("piano-accordion");
  piano.notes = {note(1, 0, 480, 60, 'R', on("R-k60", 1, true)), note(2, 480, 480, 64, 'R', on("R-k64", 3, true))};
  // A register, like the locks above, belongs to the arrangement for this instrument, so it has to
  // be put away and brought back with it.
  piano.registers.right = {{0, "violin"}};
  Project b = changeInstrument(piano, catalogueInstrument("button-accordion-b"));
  EXPECT_EQ(b.instrument->id, "button-accordion-b");
  // The arrangement being left is stored under the id of its instrument, which is how the way back
  // finds it.
  ASSERT_TRUE(b.arrangements && b.arrangements->count("piano-accordion"));
  EXPECT_EQ(b.registers.right, (std::vector<RegisterChange>{{0, "celeste"}}));
  EXPECT_EQ(b.fingering, (std::vector<std::pair<std::string, std::string>>{{"written", "auto"}}));
  // Buttons of one instrument mean nothing on another, so the notes are arranged afresh and no
  // lock is carried over.
  for (const auto& n : b.notes)
    if (n->assignment) EXPECT_FALSE(n->assignment->locked);

  Project back = changeInstrument(b, catalogueInstrument("piano-accordion"));
  EXPECT_EQ(findNote(back, 1)->assignment, on("R-k60", 1, true));
  EXPECT_EQ(findNote(back, 2)->assignment, on("R-k64", 3, true));
  EXPECT_EQ(back.registers.right, piano.registers.right);
  // The fingering options were unset before the first change, and restoring brings back that unset
  // state rather than the other instrument's options.
  EXPECT_FALSE(back.fingering);
  // The two arrangements trade places: the one just left is stored, and the restored one is taken
  // out of the store, since it is now the live one.
  EXPECT_TRUE(back.arrangements->count("button-accordion-b"));
  EXPECT_FALSE(back.arrangements->count("piano-accordion"));
  // Changing to the instrument already in use must not store or rearrange anything.
  EXPECT_EQ(changeInstrument(back, catalogueInstrument("piano-accordion")), back);
}

TEST(ChangeInstrument, AStoredButtonThatNoLongerSoundsTheNoteIsNotRestored) {
  Project piano = emptyProject("piano-accordion");
  piano.notes = {note(1, 0, 480, 60, 'R', on("R-k60", 1, true))};
  Project b = changeInstrument(piano, catalogueInstrument("button-accordion-b"));
  // The stored arrangement dates from when the note was 60. Restoring therefore has to test the
  // stored button against the note's present pitch.
  b = moveNotes(b, {1}, 0, 2);  // now 62: R-k60 would not sound it
  Project back = changeInstrument(b, catalogueInstrument("piano-accordion"));
  ASSERT_TRUE(findNote(back, 1)->assignment);
  EXPECT_NE(findNote(back, 1)->assignment->button, "R-k60");
}

TEST(MoveNotes, APitchChangeClearsTheButtonATimeChangeKeepsIt) {
  Project p = emptyProject("piano-accordion");
  // The alteration is set so that the test can see it cleared: it was chosen for the old pitch.
  p.notes = {changed(note(1, 0, 480, 60, 'R', on("R-k60", 1, true)), [](ProjectNote& n) { n.alter = 0; }),
             note(2, 960, 480, 67, 'R', on("R-k67", 3, true))};
  Project up = moveNotes(p, {1}, 0, 12);
  const ProjectNote* n = findNote(up, 1);
  EXPECT_EQ(n->pitch, 72);
  EXPECT_FALSE(n->alter);
  // The arranger may leave the note without a button. If it gives one, it must be the key for 60 +
  // 12 = 72, and the old lock must be gone.
  EXPECT_TRUE(!n->assignment || (!n->assignment->locked && n->assignment->button == "R-k72"));
  Project later = moveNotes(p, {1}, 480, 0);
  EXPECT_EQ(findNote(later, 1)->tick, 480);
  EXPECT_EQ(findNote(later, 1)->assignment, on("R-k60", 1, true));
  // Both deltas overshoot: the tick stops at 0 and the pitch at 127 or lower. The pitch check is
  // an upper bound because arranging may move the note down by octaves onto the keys.
  EXPECT_EQ(moveNotes(p, {1}, -5000, 200).notes.size(), 2u);
  EXPECT_EQ(findNote(moveNotes(p, {1}, -5000, 200), 1)->tick, 0);
  EXPECT_LE(findNote(moveNotes(p, {1}, -5000, 200), 1)->pitch, 127);
  // Zero deltas must return the very same note objects, so this compares pointers.
  EXPECT_EQ(moveNotes(p, {1}, 0, 0).notes, p.notes);
  // Deltas from the outside cannot overflow a tick.
  EXPECT_GT(findNote(moveNotes(p, {1}, INT64_MAX, 0), 1)->tick, 0);
  // A sum that wrapped round would turn negative, and the note would look shorter than its
  // original 480.
  EXPECT_GE(findNote(resizeNotes(p, {1}, INT64_MAX), 1)->dur, 480);
  // The highest id is 2, so the new note is 3. The value 1e300 is far beyond a 64-bit tick and
  // must be limited before it is converted.
  const ProjectNote* far = findNote(addNote(p, 1e300, 1e300, 60, 'R').project, 3);
  EXPECT_GT(far->tick, 0);
  // Limiting start and length separately is not enough: their sum must fit as well, or the end
  // would fall before the start.
  EXPECT_GT(far->end(), far->tick);
  expectUnchangedNotesShared(p, later);
}

TEST(Slurs, OverAChordAloneNothingOverTwoChordsTopToBottom) {
  Project p = emptyProject();
  p.notes = {note(1, 0, 480, 60), note(2, 0, 480, 64), note(3, 0, 480, 67),
             note(4, 480, 480, 62), note(5, 480, 480, 65), note(6, 480, 480, 71)};
  // Notes that start together give a slur no second point to reach, so nothing is added.
  EXPECT_TRUE(toggleSlur(p, {1, 2, 3}).slurs.empty());
  EXPECT_TRUE(toggleSlur(p, {1}).slurs.empty());
  Project q = toggleSlur(p, {1, 2, 3, 4, 5, 6});
  // The slur runs from the highest note of the first chord, id 3 at 67, to the lowest of the last,
  // id 4 at 62.
  EXPECT_EQ(q.slurs, (std::vector<Slur>{{3, 4}}));
  EXPECT_TRUE(toggleSlur(q, {1, 2, 3, 4, 5, 6}).slurs.empty());
  expectUnchangedNotesShared(p, q);
  // A slur does not affect which button plays a note, so the project is not arranged again.
  EXPECT_EQ(q.notes, p.notes);  // the very same pointers
}

TEST(SourceHands, TheSameMapChangesNoNote) {
  Project p = emptyProject();
  auto sourced = [](NotePtr n, int track) {
    return changed(n, [&](ProjectNote& x) { x.source = std::make_shared<const NoteSource>(NoteSource{track, 0, {}, {}, {}}); });
  };
  p.sourceHands = {{"track:1", "R"}};
  p.notes = {sourced(note(1, 0, 480, 72, 'R'), 1), sourced(note(2, 0, 480, 48), 2)};
  // Arranged beforehand so that arranging again has nothing left to change. The comparison below
  // is by pointer and would fail on a mere copy.
  p = arrangeProject(p);
  // Track 2 is absent from the stored map. Naming it with "auto" means the same as leaving it out,
  // so no note may change.
  Project same = setSourceHands(p, {{"track:1", "R"}, {"track:2", "auto"}});
  EXPECT_EQ(same.notes, arrangeProject(p).notes);

  Project skip = setSourceHands(p, {{"track:1", "R"}, {"track:2", "skip"}});
  EXPECT_TRUE(findNote(skip, 2)->isSkipped());
  EXPECT_FALSE(findNote(skip, 2)->assignment);
  EXPECT_EQ(skip.sourceHands, (std::vector<std::pair<std::string, std::string>>{{"track:1", "R"}, {"track:2", "skip"}}));
  // Only track 1 has a new choice, and its note must follow it without waking the skipped note of
  // track 2.
  Project left = setSourceHands(skip, {{"track:1", "L"}, {"track:2", "skip"}});
  EXPECT_EQ(findNote(left, 1)->hand, 'L');
  EXPECT_TRUE(findNote(left, 2)->isSkipped());
}

TEST(NoteEdits, AddResizeDeleteAndToggle) {
  Project p = emptyProject();
  // The ids have gaps, so a new id must come from the highest one, 7 + 1 = 8, and not from the
  // number of notes.
  p.notes = {note(3, 0, 480, 60, 'R'), note(7, 480, 480, 62, 'R')};
  p.slurs = {{3, 7}};
  // Tick 960.5 rounds up to 961, and the length 10 is raised to the minimum of 960 / 8 = 120.
  AddedNote added = addNote(p, 960.5, 10, 300, 'R');
  EXPECT_EQ(added.id, 8);
  const ProjectNote* n = findNote(added.project, 8);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->tick, 961);
  EXPECT_EQ(n->dur, 120);
  EXPECT_LE(n->pitch, 127);  // clamped, then moved by octaves onto the keyboard
  // The new note is appended: back() finds it although its tick, held at 0, comes before note 7 at
  // 480.
  EXPECT_EQ(addNote(p, -10, 960, 60, 'L').project.notes.back()->tick, 0);

  // 480 - 1000 would be negative, so the length stops at the minimum of 120.
  EXPECT_EQ(findNote(resizeNotes(p, {3}, -1000), 3)->dur, 120);
  EXPECT_EQ(findNote(resizeNotes(p, {3}, 480), 3)->dur, 960);
  EXPECT_EQ(resizeNotes(p, {3}, 0), p);

  Project d = deleteNotes(p, {7});
  EXPECT_EQ(d.notes.size(), 1u);
  // The slur ended on the deleted note, so it has to go too, or it would refer to an id that no
  // longer exists.
  EXPECT_TRUE(d.slurs.empty());

  // Neither note has the mark yet, so both get it. It is taken away when the whole selection
  // already has it, as below.
  Project a = toggleArticulation(p, {3, 7}, "staccato");
  EXPECT_EQ(findNote(a, 3)->articulations, kStaccato);
  a = toggleArticulation(a, {3}, "accent");
  EXPECT_EQ(findNote(a, 3)->articulations, kStaccato | kAccent);
  a = toggleArticulation(a, {3, 7}, "staccato");  // both have it: removed from both
  EXPECT_EQ(findNote(a, 3)->articulations, kAccent);
  EXPECT_EQ(findNote(a, 7)->articulations, 0);
  // This articulation is not one the edit handles, so the project comes back equal.
  EXPECT_EQ(toggleArticulation(p, {3}, "tenuto"), p);

  // Note 7 has no alteration to clear and must stay the same object, and id 99 matches no note and
  // is ignored.
  Project alt = setAlter(p, {{3, 1}, {7, std::nullopt}, {99, 2}});
  EXPECT_EQ(findNote(alt, 3)->alter, 1);
  EXPECT_EQ(findNote(alt, 7), p.notes[1].get());
}

TEST(NoteEdits, HandsFingersSkipsAndGhosts) {
  Project p = emptyProject("piano-accordion");
  p.notes = {note(1, 0, 480, 60, 'R', on("R-k60", 2)), note(2, 480, 480, 62, 'R', on("R-k62", 3, true))};
  // Choosing a finger also locks the note, on the button it already has, so that later arranging
  // keeps the choice.
  Project f = setFinger(p, {1}, 4);
  EXPECT_EQ(findNote(f, 1)->assignment, on("R-k60", 4, true));
  Project r = releaseNotes(p, {2});
  EXPECT_FALSE(findNote(r, 2)->assignment->locked);

  Project h = setHand(p, {1}, 'L');
  EXPECT_EQ(findNote(h, 1)->hand, 'L');
  EXPECT_EQ(findNote(h, 1)->skipped, false);

  Project s = setSkipped(p, {1}, true);
  EXPECT_TRUE(findNote(s, 1)->isSkipped());
  // A skipped note belongs to no hand, which is stored as 0, and gives up its button.
  EXPECT_EQ(findNote(s, 1)->hand, 0);
  EXPECT_FALSE(findNote(s, 1)->assignment);

  Project g = setGhost(p, {2}, true);
  EXPECT_TRUE(findNote(g, 2)->ghost);
  // Note 2 was locked, yet becoming a ghost still takes its button away.
  EXPECT_FALSE(findNote(g, 2)->assignment);
  EXPECT_FALSE(findNote(setGhost(g, {2}, false), 2)->ghost);
}

TEST(Marks, DynamicsBellowsAndLabels) {
  Project p = emptyProject();
  p.notes = {note(1, 960, 480, 60, 'R'), note(2, 1920, 960, 64, 'R')};
  // The marks are given out of order and stored by tick. They also drive the expression curve: the
  // "p" at 0 makes it start at 0.42, and removing the dynamics brings back the default curve.
  Project d = setDynamics(p, {{960, "f", std::nullopt}, {0, "p", std::nullopt}});
  EXPECT_EQ(d.dynamics.front().tick, 0);
  EXPECT_EQ(d.expression.front().value, 0.42);
  EXPECT_EQ(setDynamics(d, {}).expression, defaultExpression());

  Project level = setLevelMark(d, {1, 2}, "ff");
  // The selection starts at 960, so the "ff" replaces the "f" there, while the "p" before it is
  // untouched.
  EXPECT_EQ(level.dynamics, (std::vector<DynamicMark>{{0, "p", std::nullopt}, {960, "ff", std::nullopt}}));
  Project hairpin = setHairpin(setHairpin(level, {1}, "cresc"), {1, 2}, "dim");
  // The "dim" takes the place of the "cresc" at the same start and lasts to the end of the
  // selection, 1920 + 960 = 2880. The level mark at 960 stays beside it, which makes three marks.
  EXPECT_EQ(hairpin.dynamics.back(), (DynamicMark{960, "dim", 2880}));
  EXPECT_EQ(hairpin.dynamics.size(), 3u);
  Project cleared = clearDynamics(hairpin, {1, 2});
  EXPECT_EQ(cleared.dynamics, (std::vector<DynamicMark>{{0, "p", std::nullopt}}));

  Project b = setBellows(setBellows(p, 960, "pull"), 0, "push");
  EXPECT_EQ(b.bellows, (std::vector<BellowsMark>{{0, "push"}, {960, "pull"}}));
  EXPECT_EQ(setBellows(b, 960, std::nullopt).bellows, (std::vector<BellowsMark>{{0, "push"}}));

  Project l = setChordLabel(p, 960, 'R', "  Am  ");
  // Spaces around the text are trimmed first, so a label of blanks counts as empty and removes the
  // one at that tick and hand.
  EXPECT_EQ(l.labels, (std::vector<ChordLabel>{{960, 'R', "Am"}}));
  EXPECT_TRUE(setChordLabel(l, 960, 'R', " ").labels.empty());
  EXPECT_EQ(l.notes, p.notes);  // not arranged

  Project v = toggleVariant(toggleVariant(p, "piano-accordion"), "button-accordion-c");
  // Variants keep the order in which they were switched on, and toggling one that is present takes
  // it out.
  EXPECT_EQ(v.variants, (std::vector<std::string>{"piano-accordion", "button-accordion-c"}));
  EXPECT_EQ(toggleVariant(v, "piano-accordion").variants, std::vector<std::string>{"button-accordion-c"});
}

TEST(Marks, ALeftLabelInASingleNoteChordProjectRearrangesItsNotes) {
  Project p = emptyProject();
  // With this flag a left-hand label decides how the notes under it are played. Changing "M" to
  // "m" must therefore arrange again and drop the lock, which would otherwise hold the note on the
  // old chord's button.
  p.singleNoteChords = true;
  p.labels = {{0, 'L', "M"}};
  p.notes = {note(1, 0, 480, 60, 'L', on(kCMajor, 2, true)), note(2, 0, 480, 72, 'R')};
  Project q = setChordLabel(p, 0, 'L', "m");
  EXPECT_EQ(q.labels, (std::vector<ChordLabel>{{0, 'L', "m"}}));
  ASSERT_TRUE(findNote(q, 1)->assignment);
  EXPECT_FALSE(findNote(q, 1)->assignment->locked);
}

TEST(PieceInfo, ReadAndStored) {
  Project p = emptyProject();
  p.timeBase.tempo = {{0, 96.4}, {1920, 60}};
  PieceInfo info = pieceInfo(p, "de");
  // Without a tempo mark the first tempo is shown as a whole number, 96.4 as 96.
  EXPECT_EQ(info, (PieceInfo{"Test", "", "", "", "96"}));

  // Texts are trimmed, and a blank one is stored as unset. The title goes in under both languages.
  // The number after "♩=" becomes the tempo at tick 0, while the change at 1920 stays.
  Project q = setPieceInfo(p, PieceInfo{"  Waltz ", " ", "J. S.", "", "Moderato ♩=108"});
  EXPECT_EQ(q.meta.title, (LocalizedText{{"uk", "Waltz"}, {"en", "Waltz"}}));
  EXPECT_FALSE(q.meta.subtitle);
  EXPECT_EQ(q.meta.composer, "J. S.");
  EXPECT_EQ(q.meta.tempoMark, "Moderato ♩=108");
  EXPECT_EQ(q.timeBase.tempo, (std::vector<TempoPoint>{{0, 108}, {1920, 60}}));
  EXPECT_EQ(pieceInfo(q, "en").tempo, "Moderato ♩=108");

  Project words = setPieceInfo(p, PieceInfo{"W", "", "", "", "Allegro"});
  // A mark without a number is kept as words and must not round or replace the exact 96.4.
  EXPECT_EQ(words.timeBase.tempo.front(), (TempoPoint{0, 96.4}));
  Project none = p;
  // With no tempo at tick 0 the piece starts at 120. Saving writes that as a real point ahead of
  // the one at 960.
  none.timeBase.tempo = {{960, 80}};
  EXPECT_EQ(pieceInfo(none, "en").tempo, "120");
  EXPECT_EQ(setPieceInfo(none, PieceInfo{"W", "", "", "", ""}).timeBase.tempo, (std::vector<TempoPoint>{{0, 120}, {960, 80}}));
}

TEST(Ornaments, VariantNames) {
  // Looking up the name of a listed ornament must lead back to its own entry, so no two variants
  // may be taken for each other.
  for (const auto& v : ORNAMENT_VARIANTS) EXPECT_EQ(ornamentVariantName(v.ornament), v.name);
  Ornament trill;
  trill.kind = "trill";
  trill.speed = 12;
  EXPECT_EQ(ornamentVariantName(trill), "trill-main");
  Ornament tremolo;
  tremolo.kind = "tremolo";
  tremolo.strokes = 5;
  EXPECT_EQ(ornamentVariantName(tremolo), "tremolo-3");
  // This kind ends up under the name "turn", so the editor has a name to show even here.
  Ornament other;
  other.kind = "schleifer";
  EXPECT_EQ(ornamentVariantName(other), "turn");
  EXPECT_EQ(ORNAMENT_VARIANTS.size(), 9u);
}

// A written note of 960 ticks at 72, already expanded into eight notes of 120 that alternate 74
// and 72 from the upper one. They share a single origin, which ties them into a group. Just the
// second carries a fingering, and note 9 stands outside the group.
Project trilled() {
  Project p = emptyProject();
  NoteOrigin o;
  o.group = "0:72:track:1";
  o.written = {0, 960, 72};
  Ornament t;
  t.kind = "trill";
  t.startUpper = true;
  o.ornament = t;
  auto origin = std::make_shared<const NoteOrigin>(o);
  for (int i = 0; i < 8; ++i)
    p.notes.push_back(changed(note(i + 1, i * 120, 120, i % 2 ? 72 : 74, 'R'), [&](ProjectNote& n) {
      n.origin = origin;
      if (i == 1) n.fingering = 3;
    }));
  p.notes.push_back(note(9, 960, 480, 60, 'R'));
  return p;
}

TEST(Ornaments, FoldingShowsTheWrittenNoteAndUnfoldingExpandsIt) {
  Project p = trilled();
  // Any member leads to the whole group, a plain note stands for itself, and an unknown id gives
  // nothing.
  EXPECT_EQ(ornamentGroupOf(p, 3), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ornamentGroupOf(p, 9), std::vector<int>{9});
  EXPECT_TRUE(ornamentGroupOf(p, 42).empty());

  Project folded = foldOrnament(p, "0:72:track:1", true);
  // The eight notes give way to one written note, which leaves two together with note 9. The new
  // note takes a fresh id, 9 + 1 = 10, and its place and pitch from the origin, not from the notes
  // it replaces.
  ASSERT_EQ(folded.notes.size(), 2u);
  const ProjectNote& written = *folded.notes.front();
  EXPECT_EQ(written.id, 10);
  EXPECT_EQ(written.tick, 0);
  EXPECT_EQ(written.dur, 960);
  EXPECT_EQ(written.pitch, 72);
  // The fingering was on one of the eight notes and must not be lost when they are folded away.
  EXPECT_EQ(written.fingering, 3);
  EXPECT_EQ(written.hand, 'R');
  ASSERT_TRUE(written.origin);
  EXPECT_TRUE(written.origin->collapsed);

  Project unfolded = foldOrnament(folded, "0:72:track:1", false);
  EXPECT_GT(unfolded.notes.size(), 2u);
  // The expanded notes must be merged in by time rather than left at the end of the list after
  // note 9.
  for (size_t i = 1; i < unfolded.notes.size(); ++i) EXPECT_LE(unfolded.notes[i - 1]->tick, unfolded.notes[i]->tick);

  Ornament mordent;
  mordent.kind = "mordent";
  mordent.upper = true;
  Project m = setOrnament(p, "0:72:track:1", mordent);
  for (const auto& n : m.notes)
    if (n->origin) EXPECT_EQ(n->origin->ornament, mordent);
  EXPECT_EQ(foldOrnament(p, "no-such-group", true), p);
}

TEST(Sharing, EditsCopyOnlyTheNotesTheyChange) {
  // Arranged first, so that the arranging done within an edit finds the other notes settled and
  // any copy is the fault of the edit.
  Project p = arrangeProject(trilled());
  expectUnchangedNotesShared(p, setFinger(p, {9}, 2));
  expectUnchangedNotesShared(p, toggleArticulation(p, {9}, "accent"));
  Project marks = setBellows(p, 0, "push");
  EXPECT_EQ(marks.notes, p.notes);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A piano-accordion piece with notes beyond its keys (53..93): 96 sounds at
// 84, 30 at 54; 60 and 64 fit.
Project outOfRangePiece() {
  Project p = emptyProject("piano-accordion");
  p.notes = {note(1, 0, 480, 96, 'R'), note(2, 480, 480, 60, 'R'), note(3, 960, 480, 30, 'R'),
             note(4, 1440, 480, 64, 'R')};
  // Arranging moves a note by whole octaves onto the keys: 96 - 12 = 84 and 30 + 24 = 54.
  return arrangeProject(p);
}

std::vector<int> shiftedNotes(const Project& p) {
  std::vector<int> ids;
  for (const Issue& i : p.issues)
    if (i.code == "octave-shift") ids.insert(ids.end(), i.noteIds.begin(), i.noteIds.end());
  // Sorted so that the checks do not depend on the order in which the issues were raised.
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(OctaveShift, AnUnrelatedEditKeepsTheWarningsAndTheWrittenPitch) {
  const Project arranged = outOfRangePiece();
  EXPECT_EQ(findNote(arranged, 1)->pitch, 84);
  EXPECT_EQ(findNote(arranged, 1)->writtenPitch, 96);
  EXPECT_EQ(findNote(arranged, 3)->pitch, 54);
  EXPECT_EQ(findNote(arranged, 3)->writtenPitch, 30);
  EXPECT_FALSE(findNote(arranged, 2)->writtenPitch);
  EXPECT_EQ(shiftedNotes(arranged), (std::vector<int>{1, 3}));
  // The written pitch is part of the stored note.
  const Json stored = projectToJson(arranged);
  EXPECT_EQ(stored["notes"][0]["writtenPitch"], 96);
  // The field is written just for notes that were moved, so its absence means that the pitch is
  // the written one.
  EXPECT_FALSE(stored["notes"][1].contains("writtenPitch"));
  EXPECT_EQ(findNote(projectFromJson(stored), 1)->writtenPitch, 96);

  struct Case {
    const char* name;
    Project edited;
  };
  // After the first arrangement 84 and 54 fit the keyboard, so arranging again on the sounding
  // pitch alone would find nothing to report. The written pitch has to survive these edits for the
  // warnings to come back.
  const Case cases[] = {
      {"finger set on another note", setFinger(arranged, {2}, 2)},
      {"another note moved in time", moveNotes(arranged, {4}, 240, 0)},
      {"arranged again", arrangeProject(arrangeProject(arranged))},
      {"fingering options", setFingeringOptions(arranged, {{"fifth", "avoid"}})},
      {"finger set on the moved note itself", setFinger(arranged, {1}, 5)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shiftedNotes(c.edited), (std::vector<int>{1, 3})) << c.name;
    EXPECT_EQ(findNote(c.edited, 1)->pitch, 84) << c.name;
    EXPECT_EQ(findNote(c.edited, 1)->writtenPitch, 96) << c.name;
  }
}

TEST(OctaveShift, TheWrittenPitchComesBackWhereTheKeyboardReachesIt) {
  // On the button accordion (40..103) the 96 is played as written; back on
  // the piano accordion it moves again.
  const Project piano = outOfRangePiece();
  const Project b = changeInstrument(piano, catalogueInstrument("button-accordion-b"));
  EXPECT_EQ(findNote(b, 1)->pitch, 96);
  EXPECT_FALSE(findNote(b, 1)->writtenPitch);
  // The shift is counted from the written 30, which needs one octave to reach 42. Counted from the
  // 54 it had before, the note would fit as it is and stay too high.
  EXPECT_EQ(findNote(b, 3)->pitch, 42);  // 30 is below the button accordion too (40..103)
  EXPECT_EQ(shiftedNotes(b), (std::vector<int>{3}));
  const Project back = changeInstrument(b, catalogueInstrument("piano-accordion"));
  EXPECT_EQ(findNote(back, 1)->pitch, 84);
  EXPECT_EQ(shiftedNotes(back), (std::vector<int>{1, 3}));

  // Skipped, the note shows as written; taken back, it moves again.
  const Project skipped = setSkipped(piano, {1}, true);
  // A skipped note is not played, so it needs no place on the keyboard and shows 96 again.
  EXPECT_EQ(findNote(skipped, 1)->pitch, 96);
  EXPECT_EQ(findNote(setSkipped(skipped, {1}, false), 1)->pitch, 84);

  // A pitch set by hand is the new written pitch.
  const Project moved = moveNotes(piano, {1}, 0, 1);
  // The move counts from the sounding pitch, 84 + 1 = 85, and not from the written 96. The old
  // written pitch is dropped, or the next arrangement would undo the user's change.
  EXPECT_EQ(findNote(moved, 1)->pitch, 85);
  EXPECT_FALSE(findNote(moved, 1)->writtenPitch);
}

TEST(OctaveShift, ALockedMovedNoteComesBackWithItsInstrument) {
  Project piano = setFinger(outOfRangePiece(), {1}, 4);  // locked on R-k84
  const Project b = changeInstrument(piano, catalogueInstrument("button-accordion-b"));
  const Project back = changeInstrument(b, catalogueInstrument("piano-accordion"));
  // On the button accordion the note stands at 96, which R-k84 does not sound. The stored button
  // has to be matched with the pitch the note has once moved onto the piano keys, 84, or the lock
  // would be lost.
  EXPECT_EQ(findNote(back, 1)->assignment, on("R-k84", 4, true));
  EXPECT_EQ(findNote(back, 1)->pitch, 84);
  EXPECT_EQ(findNote(back, 1)->writtenPitch, 96);
  EXPECT_EQ(shiftedNotes(back), (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace velmora
