// Right-hand buttons: octave shifts, surplus notes, duplicate buttons.
#include "core/model/arranger/tests/arranger_fixture.h"

namespace velmora::testing {
namespace {

// When no octave shift helps, sounds equals pitch: the note stays as written and gets no button.
struct RangeCase {
  const char* name;
  int pitch;
  int sounds;          // pitch after arranging
  const char* button;  // "-" for none
  const char* issues;
};

class PianoRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PianoRange, MovesByOctavesOrGivesUp) {
  const RangeCase& c = GetParam();
  Project out = arrangeProject(piano({{0, c.pitch, kQuarter, 'R'}}));
  EXPECT_EQ(noteById(out, 1).pitch, c.sounds);
  EXPECT_EQ(buttonOf(out, 1), c.button);
  EXPECT_EQ(issuesOf(out), c.issues);
}

// steps.h lists shifts of up to three octaves. 127 comes down by 36 to 91, and 30 goes up by 24 to
// 54. 16 would reach only 52, which has no key here, so it is reported as out of range.
INSTANTIATE_TEST_SUITE_P(Cases, PianoRange,
                         ::testing::Values(RangeCase{"in_range", 60, 60, "R-k60", ""},
                                           RangeCase{"down_an_octave", 96, 84, "R-k84", "octave-shift:warning:1"},
                                           RangeCase{"up_two_octaves", 30, 54, "R-k54", "octave-shift:warning:1"},
                                           RangeCase{"three_octaves_not_enough", 16, 16, "-",
                                                     "out-of-range:error:1"},
                                           RangeCase{"lowest_midi_pitch", 0, 0, "-", "out-of-range:error:1"},
                                           RangeCase{"highest_midi_pitch", 127, 91, "R-k91",
                                                     "octave-shift:warning:1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One issue is expected for each kind, not for each note. Note 2 (pitch 15) is listed before note
// 1 (pitch 16), so the ids follow pitch and not the order of the table.
TEST(RightHand, OutOfRangeAndShiftedNotesOfAGroupAreReportedTogether) {
  Project out = arrangeProject(piano({{0, 16, kQuarter, 'R'}, {0, 15, kQuarter, 'R'}, {0, 96, kQuarter, 'R'},
                                      {0, 98, kQuarter, 'R'}}));
  EXPECT_EQ(issuesOf(out), "out-of-range:error:2,1 octave-shift:warning:3,4");
}

struct SurplusCase {
  const char* name;
  std::vector<N> notes;
  const char* issues;
};

class Surplus : public ::testing::TestWithParam<SurplusCase> {};

// Besides the issue text, each note named in an issue must have lost its button, or a dropped note
// would still appear to be played.
TEST_P(Surplus, KeepsTopBottomAndInnerFromTheTop) {
  const SurplusCase& c = GetParam();
  Project out = arrangeProject(buttonB(c.notes));
  EXPECT_EQ(issuesOf(out), c.issues);
  for (const Issue& issue : out.issues)
    for (int id : issue.noteIds) EXPECT_FALSE(noteById(out, id).assignment) << id;
}

// Pitches are passed from low to high, so within one chord a lower id is a lower note; the
// expected issue strings depend on that.
std::vector<N> chord(Tick tick, std::vector<int> pitches, Tick dur = kQuarter) {
  std::vector<N> notes;
  for (int p : pitches) notes.push_back({tick, p, dur, 'R'});
  return notes;
}

// Pitches 60 to 79 get ids 1 to 20. The bottom note 1 and the top four, 17 to 20, stay, so 2 to 16
// are dropped.
std::vector<N> twentyNotes() {
  std::vector<int> pitches;
  for (int p = 60; p < 80; ++p) pitches.push_back(p);
  return chord(0, pitches);
}

// Note 1 lasts until tick 3840 and holds a finger when notes 2 to 6 start at 960. Four fingers
// remain: for the bottom note 2 and the top three, 4 to 6. Note 3 (pitch 62) is dropped.
std::vector<N> heldThenFive() {
  std::vector<N> notes = chord(0, {50}, 4 * kQuarter);
  std::vector<N> five = chord(kQuarter, {60, 62, 64, 65, 67});
  notes.insert(notes.end(), five.begin(), five.end());
  return notes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Surplus,
    ::testing::Values(SurplusCase{"five_fit", chord(0, {60, 62, 64, 65, 67}), ""},
                      // The second lowest goes: the top, the bottom and three from the top stay.
                      SurplusCase{"six_notes", chord(0, {60, 62, 64, 65, 67, 69}), "no-free-finger:warning:2"},
                      SurplusCase{"twenty_notes", twentyNotes(),
                                  "no-free-finger:warning:2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
                      // A note still held from before takes a finger.
                      SurplusCase{"held_note_takes_a_finger", heldThenFive(), "no-free-finger:warning:3"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second pair starts a bar later, when the first has ended, so the pairs do not affect each
// other. Sharing a button raises no issue.
TEST(RightHand, SamePitchTwiceTakesTheDuplicateButtonOrSharesTheHeldOne) {
  // B system: 61 sounds on R-r2-c7 and on the auxiliary R-r5-c8; 60 only on R-r3-c7.
  Project out = arrangeProject(buttonB({{0, 61, kQuarter, 'R'}, {0, 61, kQuarter, 'R'}, {kBar, 60, kQuarter, 'R'},
                                        {kBar, 60, kQuarter, 'R'}}));
  EXPECT_EQ(buttonOf(out, 1), "R-r2-c7");
  EXPECT_EQ(buttonOf(out, 2), "R-r5-c8");
  EXPECT_EQ(buttonOf(out, 3), "R-r3-c7");
  EXPECT_EQ(buttonOf(out, 4), "R-r3-c7");
  EXPECT_EQ(issuesOf(out), "");
}

// Without the lock, note 1 would take R-r2-c7, as in the test above. Locked to the auxiliary
// button, it leaves the main one to note 2, and its lock must survive the pass.
TEST(RightHand, LockedButtonIsKeptAndCountsAsHeld) {
  Project p = buttonB({{0, 61, kQuarter, 'R'}, {0, 61, kQuarter, 'R'}});
  p = withNote(p, 1, [](ProjectNote& n) { n.assignment = Assignment{"R-r5-c8", std::nullopt, true}; });
  Project out = arrangeProject(p);
  EXPECT_EQ(buttonOf(out, 1), "R-r5-c8");
  EXPECT_TRUE(noteById(out, 1).assignment->locked);
  EXPECT_EQ(buttonOf(out, 2), "R-r2-c7");
}

}  // namespace
}  // namespace velmora::testing
