// Fingering a hand: locks, written fingers, options, alternatives, issues.
#include "core/model/fingering/tests/hand_fixture.h"

namespace velmora::testing_fingering {
namespace {

FingeringOptions with(const char* key, const char* value) {
  FingeringOptions o;
  EXPECT_TRUE(setFingeringOption(o, key, value));
  return o;
}

TEST(FingerHand, LockedFingerIsKeptWithItsFlag) {
  // The five-finger position would give 64 the third finger.
  Hand hand(pianoAccordion(), 'R');
  std::vector<NoteSpec> notes = keys({60, 62, 64, 65, 67});
  notes[2].lockedFinger = 1;
  hand.melody(notes).finger();
  const std::vector<int> fingers = hand.fingers();
  EXPECT_EQ(fingers[2], 1);
  EXPECT_TRUE(hand.notes()[2]->assignment->locked);
  EXPECT_FALSE(hand.notes()[0]->assignment->locked);
  // The neighbours still make a playable line around the locked thumb.
  EXPECT_NE(fingers[1], 1);
  EXPECT_NE(fingers[3], 1);
}

TEST(FingerHand, LockedFingersInOneOnsetAreAllKept) {
  Hand hand(pianoAccordion(), 'R');
  NoteSpec low = key(60), high = key(67);
  low.lockedFinger = 2;
  high.lockedFinger = 4;
  hand.onset(0, {low, key(64), high}).finger();
  const std::vector<int> fingers = hand.fingers();
  EXPECT_EQ(fingers[0], 2);
  EXPECT_EQ(fingers[2], 4);
  EXPECT_EQ(fingers[1], 3);
}

TEST(FingerHand, WrittenFingersFollowedOrIgnored) {
  // 60, 64, 67, 72 is fingered 1, 2, 3, 5; the file asks for 1, 3, 4, 5.
  std::vector<NoteSpec> notes = keys({60, 64, 67, 72});
  const int written[] = {1, 3, 4, 5};
  for (size_t i = 0; i < notes.size(); ++i) notes[i].written = written[i];
  struct Case {
    const char* value;
    std::vector<int> fingers;
  };
  const Case cases[] = {{"file", {1, 3, 4, 5}}, {"auto", {1, 2, 3, 5}}};
  for (const Case& c : cases) {
    Hand hand(pianoAccordion(), 'R');
    hand.melody(notes).finger(with("written", c.value));
    EXPECT_EQ(hand.fingers(), c.fingers) << c.value;
  }
}

TEST(FingerHand, RepeatedNotesOption) {
  struct Case {
    InstrumentPtr instrument;
    char hand;
    NoteSpec note;
    const char* key;
    const char* value;
    std::vector<int> fingers;
  };
  const NoteSpec bassC{36, "L-r2-c11"};
  const Case cases[] = {
      {pianoAccordion(), 'R', key(60), "repeatedNotes", "change", {3, 2, 3, 2}},
      {pianoAccordion(), 'R', key(60), "repeatedNotes", "same", {3, 3, 3, 3}},
      {buttonAccordionB(), 'L', bassC, "repeatedBasses", "same", {3, 3, 3, 3}},
      {buttonAccordionB(), 'L', bassC, "repeatedBasses", "change", {3, 4, 3, 4}},
  };
  for (const Case& c : cases) {
    Hand hand(c.instrument, c.hand);
    hand.melody({c.note, c.note, c.note, c.note}).finger(with(c.key, c.value));
    EXPECT_EQ(hand.fingers(), c.fingers) << c.key << "=" << c.value;
  }
}

// One case per option value that changes a fingering: the hand, the notes
// in quarter notes, the option, and the fingers and buttons it gives.
struct OptionCase {
  const char* name;
  InstrumentPtr instrument;
  std::vector<int> pitches;
  const char* key;
  const char* value;
  std::vector<int> fingers;
  std::vector<ButtonId> buttons;  // empty: not checked
};

TEST(FingerHand, EachOptionChangesTheFingering) {
  const auto B = buttonAccordionB();
  const auto piano = pianoAccordion();
  const std::vector<int> scale{60, 62, 64, 65, 67, 69, 71, 72};
  const std::vector<int> run{60, 61, 62, 63, 64, 65, 66, 67};
  const std::vector<int> octaves{60, 72, 60, 72};
  const std::vector<int> thirds{61, 64, 61, 64, 61};
  const OptionCase cases[] = {
      {"fifth used", piano, scale, "fifth", "normal", {1, 2, 3, 1, 2, 3, 4, 5}, {}},
      {"fifth avoided", piano, scale, "fifth", "avoid", {1, 2, 3, 4, 1, 2, 3, 4}, {}},
      {"rows' fingers strict", B, run, "rowFingers", "strict", {2, 3, 4, 2, 3, 4, 2, 3}, {}},
      {"rows' fingers preferred", B, run, "rowFingers", "prefer", {2, 3, 4, 2, 3, 4, 2, 3}, {}},
      {"rows' fingers off", B, run, "rowFingers", "off", {2, 3, 4, 2, 3, 4, 3, 4}, {}},
      {"thumb rare", B, octaves, "thumb", "rare", {2, 2, 2, 2}, {}},
      {"thumb sometimes", B, octaves, "thumb", "sometimes", {2, 2, 2, 2}, {}},
      {"thumb free", B, octaves, "thumb", "free", {1, 5, 1, 5}, {}},
      {"auxiliary rows avoided", B, thirds, "auxRows", "avoid", {3, 5, 3, 5, 3},
       {"R-r2-c7", "R-r2-c8", "R-r2-c7", "R-r2-c8", "R-r2-c7"}},
      {"auxiliary rows when helpful", B, thirds, "auxRows", "when-helpful", {3, 4, 2, 4, 3},
       {"R-r2-c7", "R-r5-c9", "R-r5-c8", "R-r5-c9", "R-r2-c7"}},
  };
  for (const OptionCase& c : cases) {
    Hand hand(c.instrument, 'R');
    for (int p : c.pitches) hand.melody({c.instrument->family == "piano" ? key(p) : mainRow(hand.layout(), p)});
    hand.finger(with(c.key, c.value));
    EXPECT_EQ(hand.fingers(), c.fingers) << c.name;
    if (!c.buttons.empty()) EXPECT_EQ(hand.buttons(), c.buttons) << c.name;
  }
}

TEST(FingerHand, ThumbOnlyOnItsFreeRowWhenRare) {
  // Five buttons at once: the thumb is needed, and "rare" puts it on the
  // first row, the one where the thumb is free.
  Hand hand(buttonAccordionB(), 'R');
  hand.onset(0, {mainRow(hand.layout(), 56), mainRow(hand.layout(), 57), mainRow(hand.layout(), 58),
                 mainRow(hand.layout(), 59), mainRow(hand.layout(), 60)});
  hand.finger();
  const std::vector<int> fingers = hand.fingers();
  ASSERT_EQ(std::count(fingers.begin(), fingers.end(), 1), 1);
  for (size_t i = 0; i < fingers.size(); ++i)
    if (fingers[i] == 1) EXPECT_EQ(hand.layout().button(hand.notes()[i]->assignment->button)->row, 1);
}

TEST(FingerHand, TooManyNotesReportsTheOnset) {
  Hand hand(pianoAccordion(), 'R');
  hand.onset(0, keys({60, 62, 64, 65, 67, 69})).finger();
  ASSERT_EQ(hand.issues().size(), 1u);
  const Issue& issue = hand.issues()[0];
  EXPECT_EQ(issue.code, "too-many-notes");
  EXPECT_EQ(issue.level, "error");
  EXPECT_EQ(issue.message, "Too many simultaneous notes for one hand");
  EXPECT_EQ(issue.noteIds, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  const std::vector<int> fingers = hand.fingers();
  EXPECT_EQ(fingers, (std::vector<int>{1, 2, 3, 4, 5, 5}));  // the sixth shares the fifth's finger
}

TEST(FingerHand, TooManyNotesCountsHeldPresses) {
  Hand hand(pianoAccordion(), 'R');
  NoteSpec held = key(55);
  held.dur = 4 * kQuarter;
  hand.onset(0, {held});
  hand.onset(kQuarter, keys({60, 62, 64, 65}));  // 4 + 1 held: fits
  hand.onset(2 * kQuarter, keys({60, 62, 64, 65, 67}));  // 5 + 1 held: too many
  NoteSpec again = key(55);
  hand.onset(3 * kQuarter, {again, key(60), key(62), key(64), key(65)});  // the held key pressed again: not held
  hand.finger();
  ASSERT_EQ(hand.issues().size(), 1u);
  EXPECT_EQ(hand.issues()[0].noteIds, (std::vector<int>{6, 7, 8, 9, 10}));
}

TEST(FingerHand, NotesWithoutButtonsAreLeftAlone) {
  Hand hand(pianoAccordion(), 'R');
  hand.melody(keys({60, 62}));
  ProjectNote loose;
  loose.id = 3;
  loose.tick = 2 * kQuarter;
  loose.pitch = 100;
  hand.notes().push_back(makeNote(loose));
  hand.groups().push_back({2, 99});  // an index past the list is ignored
  const NotePtr before = hand.notes()[2];
  hand.finger();
  EXPECT_EQ(hand.notes()[2], before);
  EXPECT_TRUE(hand.issues().empty());
  EXPECT_NE(hand.fingers()[0], 0);
}

TEST(FingerHand, UnchangedNotesKeepTheirPointer) {
  Hand hand(pianoAccordion(), 'R');
  NoteSpec n = key(60);
  n.lockedFinger = 3;
  hand.melody({n});
  const NotePtr before = hand.notes()[0];
  hand.finger();
  EXPECT_EQ(hand.notes()[0], before);
}

TEST(FingerHand, AlternativesSkipButtonsInUse) {
  // 61 sounds on R-r2-c7 and on its duplicate R-r5-c8. A long 61 holds
  // R-r2-c7 while a second 61 sits on R-r5-c8: neither may move to the other's
  // button. Alone, the second would move to the main row.
  Hand busy(buttonAccordionB(), 'R');
  NoteSpec longNote{61, "R-r2-c7", 3 * kQuarter};
  busy.onset(0, {longNote});
  busy.onset(kQuarter, {{61, "R-r5-c8"}});
  busy.finger();
  EXPECT_EQ(busy.buttons(), (std::vector<ButtonId>{"R-r2-c7", "R-r5-c8"}));

  Hand alone(buttonAccordionB(), 'R');
  alone.onset(0, {{61, "R-r5-c8"}});
  alone.finger();
  EXPECT_EQ(alone.buttons(), (std::vector<ButtonId>{"R-r2-c7"}));
}

TEST(FingerHand, LockedButtonNeverMoves) {
  Hand hand(buttonAccordionB(), 'R');
  NoteSpec aux{61, "R-r5-c8"};
  aux.locked = true;
  hand.onset(0, {aux});
  hand.finger();
  EXPECT_EQ(hand.buttons(), (std::vector<ButtonId>{"R-r5-c8"}));
  EXPECT_TRUE(hand.notes()[0]->assignment->locked);
  EXPECT_TRUE(hand.notes()[0]->assignment->finger.has_value());
}

TEST(FingerHand, ModeOfTheTickDecidesTheSounds) {
  // In free bass the third row plays single notes with its own finger (2);
  // the same button in Stradella is a major chord, also on finger 2 by its costs.
  Hand hand(buttonAccordionB(), 'L');
  const HandLayout& left = hand.layout();
  const ButtonId button = "L-r4-c10";
  const ButtonSound* note = soundOf(left, "selective", button);
  ASSERT_NE(note, nullptr);
  hand.melody({{note->pitches.front(), button}});
  hand.finger(FINGERING_DEFAULTS, "selective");
  EXPECT_EQ(hand.fingers(), (std::vector<int>{3}));  // row 4's own finger
}

// ---------------------------------------------------------------------------
// The search on hand-made events.

FingeringPress plainPress(const ButtonId& button, double y, int pitch) {
  FingeringPress p;
  p.button = button;
  p.y = y;
  p.pitch = pitch;
  p.end = kQuarter;
  return p;
}

PressAlternative alternative(const ButtonId& button, double y, double cost) {
  PressAlternative a;
  a.button = button;
  a.y = y;
  a.cost = cost;
  return a;
}

TEST(FindFingering, NoEventsNoResult) { EXPECT_TRUE(findFingering({}, {1, 2, 3, 4, 5}, COST_DEFAULTS).empty()); }

TEST(FindFingering, AlternativesExploredUpToTheStateLimit) {
  // The first press may move from button "a" (cost 5) to "b" (cost 0). Other
  // presses have two options each, so the event has 2^(k+1) combinations of
  // 120 finger choices: up to five combinations (600 states) are explored.
  struct Case {
    size_t pressesWithOptions;  // besides the first
    ButtonId expected;
  };
  const Case cases[] = {{0, "b"}, {1, "b"}, {2, "a"}};  // 240, 480, 960 states
  for (const Case& c : cases) {
    FingeringEvent e;
    for (int i = 0; i < 5; ++i) e.presses.push_back(plainPress("p" + std::to_string(i), i, 60 + 2 * i));
    e.presses[0].button = "a";
    e.presses[0].options = {alternative("a", 0, 5), alternative("b", 0, 0)};
    for (size_t i = 1; i <= c.pressesWithOptions; ++i) {
      const ButtonId own = e.presses[i].button;
      e.presses[i].options = {alternative(own, double(i), 0), alternative(own + "'", double(i), 1)};
    }
    const auto result = findFingering({e}, {1, 2, 3, 4, 5}, COST_DEFAULTS);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0][0].button, c.expected) << c.pressesWithOptions;
    for (size_t i = 1; i <= c.pressesWithOptions; ++i) EXPECT_EQ(result[0][i].button, e.presses[i].button);
  }
}

TEST(FindFingering, FiveCombinationsOfFivePressesAreExplored) {
  // One press with five options (5 x 120 = 600 states) is explored; six are not.
  for (int options : {5, 6}) {
    FingeringEvent e;
    for (int i = 0; i < 5; ++i) e.presses.push_back(plainPress("p" + std::to_string(i), i, 60 + 2 * i));
    e.presses[0].button = "own";
    for (int k = 0; k < options; ++k) {
      const ButtonId id = k == 0 ? "own" : "alt" + std::to_string(k);
      e.presses[0].options.push_back(alternative(id, 0, k == options - 1 ? 0.0 : 5.0));
    }
    const auto result = findFingering({e}, {1, 2, 3, 4, 5}, COST_DEFAULTS);
    EXPECT_EQ(result[0][0].button, options == 5 ? "alt4" : "own") << options;
  }
}

TEST(FindFingering, TiesGoToTheFirstState) {
  // Two presses at the same place with nothing to choose between their
  // fingers but the start preference: the first of the cheapest choices,
  // fingers (2, 3) before (3, 2) and (3, 4).
  FingeringEvent e;
  e.presses = {plainPress("a", 0, 60), plainPress("b", 0, 60)};
  CostParameters flat;
  flat.weak = {0, 0, 0, 0, 0};
  const auto result = findFingering({e}, {1, 2, 3, 4, 5}, flat);
  EXPECT_EQ(result[0][0].finger, 2);
  EXPECT_EQ(result[0][1].finger, 3);
}

TEST(FindFingering, HandWithoutFingersGivesNone) {
  FingeringEvent e;
  e.presses = {plainPress("a", 0, 60)};
  const auto result = findFingering({e}, {}, COST_DEFAULTS);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0][0].finger, 0);
  EXPECT_EQ(result[0][0].button, "a");
}

}  // namespace
}  // namespace velmora::testing_fingering
