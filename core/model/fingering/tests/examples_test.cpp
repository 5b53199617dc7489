// Fingerings of scales, runs and repeated notes on the catalogue instruments.
#include "core/model/fingering/tests/hand_fixture.h"

namespace velmora::testing_fingering {
namespace {

// One row of the piano table: pitches and fingers run in parallel, so both lists need the same
// length and fingers[i] belongs to pitches[i].
struct PianoCase {
  const char* name;
  std::vector<int> pitches;
  std::vector<int> fingers;
};

// In the eight-note scale the thumb returns on the fourth note: 60, 62, 64 take 1, 2, 3, then 65
// takes 1, which leaves 2 to 5 for the remaining four notes up to 72.
TEST(PianoAccordion, MelodiesInQuarterNotes) {
  const PianoCase cases[] = {
      {"five-finger position", {60, 62, 64, 65, 67}, {1, 2, 3, 4, 5}},
      {"scale with thumb under", {60, 62, 64, 65, 67, 69, 71, 72}, {1, 2, 3, 1, 2, 3, 4, 5}},
      {"descending five", {67, 65, 64, 62, 60}, {5, 4, 3, 2, 1}},
      {"broken chord", {60, 64, 67, 72}, {1, 2, 3, 5}},
      {"repeated note changes finger", {60, 60, 60, 60}, {3, 2, 3, 2}},
  };
  for (const PianoCase& c : cases) {
    // A new Hand for each case keeps the notes of one melody from influencing the next.
    Hand hand(pianoAccordion(), 'R');
    hand.melody(keys(c.pitches)).finger();
    EXPECT_EQ(hand.fingers(), c.fingers) << c.name;
    EXPECT_TRUE(hand.issues().empty()) << c.name;
  }
}

TEST(ButtonAccordionB, ChromaticRunTakesEachRowsOwnFinger) {
  Hand hand(buttonAccordionB(), 'R');
  for (int p = 60; p <= 67; ++p) hand.melody({mainRow(hand.layout(), p)});
  hand.finger();
  EXPECT_EQ(hand.buttons(), (std::vector<ButtonId>{"R-r3-c7", "R-r2-c7", "R-r1-c7", "R-r3-c8", "R-r2-c8", "R-r1-c8",
                                                   "R-r3-c9", "R-r2-c9"}));
  // The finger follows the row: row 3 takes 2, row 2 takes 3 and row 1 takes 4. Three semitones
  // complete the cycle and move one column on, so 60 and 63 both take finger 2, on c7 and c8.
  EXPECT_EQ(hand.fingers(), (std::vector<int>{2, 3, 4, 2, 3, 4, 2, 3}));
}

TEST(ButtonAccordionB, RunStartedOnTheAuxiliaryRowsMovesToTheMainRows) {
  // 61 and 62 assigned to their duplicates on rows 5 and 4: the fingering
  // takes them back to the main rows, whose fingers fit the run.
  Hand hand(buttonAccordionB(), 'R');
  hand.melody({mainRow(hand.layout(), 60), {61, "R-r5-c8"}, {62, "R-r4-c8"}, mainRow(hand.layout(), 63)});
  hand.finger();
  // Buttons are compared as well as fingers because finger() may reassign a note to another button
  // of the same pitch: 61 goes in on R-r5-c8 and comes out on R-r2-c7.
  EXPECT_EQ(hand.buttons(), (std::vector<ButtonId>{"R-r3-c7", "R-r2-c7", "R-r1-c7", "R-r3-c8"}));
  EXPECT_EQ(hand.fingers(), (std::vector<int>{2, 3, 4, 2}));
}

TEST(ButtonAccordionB, RepeatedNoteChangesFinger) {
  Hand hand(buttonAccordionB(), 'R');
  for (int i = 0; i < 4; ++i) hand.melody({mainRow(hand.layout(), 60)});
  hand.finger();
  // The same button takes finger 2 at the start of the chromatic run; here repetition overrides
  // the row's finger and the pair 3, 2 alternates.
  EXPECT_EQ(hand.fingers(), (std::vector<int>{3, 2, 3, 2}));
}

struct LeftCase {
  const char* name;
  std::vector<NoteSpec> notes;
  std::vector<int> fingers;
};

// Along row 2 a step of one column is a fifth: F on c12, C on c11, G on c10. The counterbass E
// shares column 11 with C but lies on row 1.
const NoteSpec kBassC{36, "L-r2-c11"};
const NoteSpec kCMajor{60, "L-r3-c11"};
const NoteSpec kCounterbassE{40, "L-r1-c11"};
const NoteSpec kBassF{41, "L-r2-c12"};
const NoteSpec kBassG{43, "L-r2-c10"};

// Fingers depend on the neighbours, not on the button alone: in the last case kBassC takes 3 at
// the start but 4 after kBassG.
TEST(ButtonAccordionB, LeftHandStradellaInQuarterNotes) {
  const LeftCase cases[] = {
      {"bass and chord alternate", {kBassC, kCMajor, kBassC, kCMajor}, {3, 2, 3, 2}},
      {"counterbass takes the fourth", {kBassC, kCMajor, kCounterbassE, kCMajor}, {3, 2, 4, 2}},
      {"basses by fifths", {kBassC, kBassF, kBassG, kBassC}, {3, 4, 3, 4}},
  };
  for (const LeftCase& c : cases) {
    Hand hand(buttonAccordionB(), 'L');
    hand.melody(c.notes).finger();
    EXPECT_EQ(hand.fingers(), c.fingers) << c.name;
  }
}

TEST(ButtonAccordionB, BassWithItsChordTogether) {
  Hand hand(buttonAccordionB(), 'L');
  // Both notes start at tick 0, and the fingers are read back in the order listed, bass first.
  hand.onset(0, {kBassC, kCMajor}).finger();
  EXPECT_EQ(hand.fingers(), (std::vector<int>{3, 2}));
}

TEST(ButtonAccordionC, ChromaticRunKeepsRowFingers) {
  // System C runs the other way along the columns; the rows keep their fingers.
  Hand hand(buttonAccordionC(), 'R');
  for (int p = 60; p <= 65; ++p) hand.melody({mainRow(hand.layout(), p)});
  hand.finger();
  std::vector<int> expected;
  // The expectation is built from the button each note holds after finger(), so this loop must
  // come after that call. It ties fingers to rows without fixing which buttons are used.
  for (const NotePtr& n : hand.notes()) expected.push_back(hand.layout().rowFingers->at(hand.layout().button(n->assignment->button)->row));
  EXPECT_EQ(hand.fingers(), expected);
}

}  // namespace
}  // namespace velmora::testing_fingering

namespace velmora::testing_fingering {
namespace {

// Quick steps (a quaver or less) that a player never takes on one finger:
// for each, no two neighbouring notes share a finger.
struct QuickCase {
  const char* name;
  InstrumentPtr instrument;
  char hand;
  std::vector<int> pitches;
  // Serves as both the distance between onsets and the length of each note.
  Tick step;
};

// Starts at the second note, so a list of none or one passes without a check. The index reported
// is that of the later note in a clashing pair.
void expectNoRepeatedFinger(const std::vector<int>& fingers, const char* name) {
  for (size_t i = 1; i < fingers.size(); ++i)
    EXPECT_NE(fingers[i], fingers[i - 1]) << name << " at note " << i;
}

TEST(QuickSteps, ChangeFingerBetweenButtons) {
  // The second case moves by three semitones along a single row, where choosing fingers by row
  // alone would repeat one finger throughout.
  const QuickCase cases[] = {
      {"broken octaves on the B system", buttonAccordionB(), 'R', {60, 72, 62, 74, 64, 76}, kQuarter / 2},
      {"semiquaver line on row 2 of the C system", buttonAccordionC(), 'R', {64, 67, 70, 73, 70, 67}, kQuarter / 4},
      {"piano accordion broken octaves", pianoAccordion(), 'R', {60, 72, 60, 72}, kQuarter / 2},
  };
  for (const QuickCase& c : cases) {
    Hand hand(c.instrument, c.hand);
    Tick t = 0;
    for (int p : c.pitches) {
      // The choice between key and button looks at the right-hand layout, so it suits cases whose
      // hand is 'R'.
      NoteSpec s = c.instrument->rightHand.kind == LayoutKind::Piano ? key(p) : mainRow(hand.layout(), p);
      s.dur = c.step;
      hand.onset(t, {s});
      t += c.step;
    }
    hand.finger();
    expectNoRepeatedFinger(hand.fingers(), c.name);
  }
}

TEST(QuickSteps, QuickBassesAlternateFingers) {
  // G, F, E, D, C in quavers on the bass row.
  Hand hand(buttonAccordionB(), 'L');
  // Paired by index with pitches. The scale steps leap across the columns, as from F on c12 to E
  // on c7, because neighbours on this row are fifths apart.
  const char* buttons[] = {"L-r2-c10", "L-r2-c12", "L-r2-c7", "L-r2-c9", "L-r2-c11"};
  const int pitches[] = {43, 41, 40, 38, 36};
  // The product is taken before the division, so onsets fall every half quarter: i = 3 gives one
  // and a half quarters.
  for (int i = 0; i < 5; ++i) hand.onset(i * kQuarter / 2, {{pitches[i], buttons[i], kQuarter / 2}});
  hand.finger(FINGERING_DEFAULTS, "ready");
  expectNoRepeatedFinger(hand.fingers(), "quick basses");
}

}  // namespace
}  // namespace velmora::testing_fingering
