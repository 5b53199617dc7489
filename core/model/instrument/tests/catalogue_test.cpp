/*
 * Pins the instrument catalogue down with literal numbers: the ids and their order, what single
 * buttons sound, how the buttons are placed, and what the pitch and chord queries return. The
 * tests read shared catalogue builds and never change them, so they do not depend on their order.
 * Sounds are looked up by hand, mode and button id, and a null result means a silent button. Many
 * expected values on the B-griff left hand follow from two column steps: a Stradella root rises
 * five semitones per column (mod 12), and a free-bass pitch falls by three.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

// These references own nothing. They rely on the catalogue keeping its shared build alive, and on
// the id being one it lists, since an unknown id gives null.
const Instrument& B() { return *catalogueInstrument("button-accordion-b"); }
const Instrument& C() { return *catalogueInstrument("button-accordion-c"); }
const Instrument& P() { return *catalogueInstrument("piano-accordion"); }

TEST(Catalogue, OrderIdsAndSharedBuilds) {
  EXPECT_EQ(catalogueIds(), (std::vector<std::string>{"button-accordion-b", "button-accordion-c", "piano-accordion"}));
  EXPECT_EQ(defaultInstrument()->id, "button-accordion-b");
  // Raw pointers are compared because two lookups must share one build; equal copies would fail
  // here.
  EXPECT_EQ(catalogueInstrument("piano-accordion").get(), catalogueInstrument("piano-accordion").get());
  EXPECT_EQ(catalogueInstrument("harmonica"), nullptr);
  for (const std::string& id : catalogueIds()) {
    const Instrument& in = *catalogueInstrument(id);
    EXPECT_EQ(in.velocity, 100);
    EXPECT_EQ(in.rightHand.fingers, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(in.leftHand.fingers, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(in.leftHand.kind, LayoutKind::Converter);
    EXPECT_EQ(in.leftHand.buttons.size(), 120u);
    // The order of the modes is part of the contract: index 0 is Stradella and index 1 is free
    // bass, and other tests index the list directly.
    EXPECT_EQ(in.leftHand.modes[0].id, "ready");
    EXPECT_EQ(in.leftHand.modes[1].id, "selective");
    EXPECT_EQ(in.leftHand.rowFingers, (std::map<int, int>{{3, 2}, {4, 3}, {5, 4}}));
  }
  EXPECT_EQ(localizedName(B().name, "uk"), "Кнопковий акордеон, гриф B");
  EXPECT_EQ(localizedName(C().name, "en"), "Button accordion, C-griff");
  EXPECT_EQ(P().family, "piano");
  EXPECT_EQ(B().family, "button");
}

struct SoundCase {
  const char* instrument;
  char hand;
  const char* mode;
  const char* button;
  std::vector<int> pitches;  // empty: silent
};

// The silent cases mark the ends of the free-bass range. On the B-griff left hand row 3 starts at
// 84 and falls by 3 per column, so column 19 would be 84 − 57 = 27, just below the lowest pitch
// 28, and that button has no sound.
TEST(Catalogue, ButtonSounds) {
  const SoundCase cases[] = {
      {"button-accordion-b", 'R', "main", "R-r1-c0", {41}},
      {"button-accordion-b", 'R', "main", "R-r2-c0", {40}},
      {"button-accordion-b", 'R', "main", "R-r3-c1", {42}},
      {"button-accordion-b", 'R', "main", "R-r4-c1", {41}},
      {"button-accordion-c", 'R', "main", "R-r1-c1", {42}},
      {"button-accordion-c", 'R', "main", "R-r2-c0", {40}},
      {"button-accordion-c", 'R', "main", "R-r3-c0", {41}},
      {"button-accordion-b", 'L', "ready", "L-r1-c0", {33, 45}},
      {"button-accordion-b", 'L', "ready", "L-r2-c0", {29, 41}},
      {"button-accordion-b", 'L', "ready", "L-r3-c0", {57, 60, 65}},
      {"button-accordion-b", 'L', "ready", "L-r4-c0", {56, 60, 65}},
      {"button-accordion-b", 'L', "ready", "L-r5-c0", {57, 63, 65}},
      {"button-accordion-b", 'L', "ready", "L-r6-c0", {57, 60, 63}},
      {"button-accordion-b", 'L', "selective", "L-r2-c0", {29, 41}},
      {"button-accordion-b", 'L', "selective", "L-r3-c19", {}},
      {"button-accordion-b", 'L', "selective", "L-r4-c19", {28}},
      {"button-accordion-b", 'L', "selective", "L-r5-c0", {}},
      {"button-accordion-b", 'L', "selective", "L-r3-c0", {84}},
      {"button-accordion-c", 'L', "selective", "L-r3-c19", {29}},
      {"button-accordion-c", 'L', "selective", "L-r5-c19", {}},
      {"piano-accordion", 'L', "ready", "L-r2-c0", {34, 46}},
      {"piano-accordion", 'L', "ready", "L-r6-c0", {55, 58, 61}},  // diminished shift 0: on B♭
      {"piano-accordion", 'R', "main", "R-k53", {53}},
      {"piano-accordion", 'R', "main", "R-k93", {93}},
      {"piano-accordion", 'R', "main", "R-k94", {}},
  };
  for (const SoundCase& c : cases) {
    const ButtonSound* s = soundOf(catalogueInstrument(c.instrument)->hand(c.hand), c.mode, c.button);
    SCOPED_TRACE(std::string(c.instrument) + " " + c.button + " " + c.mode);
    if (c.pitches.empty()) {
      EXPECT_EQ(s, nullptr);
    } else {
      // The assertion leaves the test at the first missing sound, because the next line
      // dereferences it.
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->pitches, c.pitches);
    }
  }
}

TEST(Catalogue, StradellaRolesRootsAndMarkers) {
  const HandLayout& left = B().leftHand;
  // The root is a pitch class and need not be the lowest pitch: this button sounds 57, 60 and 63,
  // while its root is 0, the class of 60.
  const ButtonSound* dim = soundOf(left, "ready", "L-r6-c0");
  EXPECT_EQ(dim->role, Role::Diminished);
  EXPECT_EQ(dim->root, 0);
  EXPECT_EQ(dim->match, Match::PitchClass);
  EXPECT_FALSE(left.button("L-r2-c0")->marker);
  EXPECT_TRUE(left.button("L-r2-c3")->marker);
  // Column 0 has root 5 (41 mod 12) and each column adds 5, so column 3 gives 5 + 15 = 20, which
  // is 8 mod 12.
  EXPECT_EQ(soundOf(left, "ready", "L-r2-c3")->root, 8);
  EXPECT_EQ(soundOf(left, "ready", "L-r1-c0")->role, Role::Counterbass);
  // A counterbass carries the root of the pitch it sounds, 45 mod 12 = 9, not the root 5 of the
  // bass button in the same column.
  EXPECT_EQ(soundOf(left, "ready", "L-r1-c0")->root, 9);
  EXPECT_EQ(soundOf(left, "selective", "L-r4-c19")->role, Role::Note);
  EXPECT_EQ(soundOf(left, "selective", "L-r4-c19")->match, Match::Exact);
  int markers = 0;
  // Each marker adds as 0 or 1. At five semitones per column the bass roots of the marked columns
  // are 8, 4, 0, 8 and 4.
  for (const Button& b : left.buttons) markers += b.marker;
  EXPECT_EQ(markers, 5);  // columns 3, 7, 11, 15 and 19
  const Button* b = left.button("L-r4-c7");
  // The positions are slanted: x is row − 1, and y is the column less half of that. Row 4, column
  // 7 gives x = 3 and y = 7 − 1.5 = 5.5.
  EXPECT_DOUBLE_EQ(b->x, 3);
  EXPECT_DOUBLE_EQ(b->y, 5.5);
  EXPECT_EQ(soundOf(P().leftHand, "ready", "L-r2-c0")->root, 10);
}

TEST(Catalogue, ChromaticRightHandCoversEachPitchOnceOnMainRows) {
  for (const char* id : {"button-accordion-b", "button-accordion-c"}) {
    SCOPED_TRACE(id);
    const HandLayout& right = catalogueInstrument(id)->rightHand;
    EXPECT_EQ(right.buttons.size(), 106u);
    EXPECT_EQ(right.rowFingers, (std::map<int, int>{{1, 4}, {2, 3}, {3, 2}}));
    ASSERT_EQ(right.modes.size(), 1u);
    EXPECT_EQ(right.modes[0].auxiliaryRows, (std::vector<int>{4, 5}));
    // A multiset keeps repeats, so a pitch found on two main buttons shows up as a count of 2,
    // which a set would hide. Of the 106 buttons, 64 carry the pitches 40 to 103 once each, which
    // leaves 42 for rows 4 and 5.
    std::multiset<int> main;
    for (const Button& b : right.buttons) {
      const ButtonSound* s = soundOf(right, "main", b.id);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(b.shape, Shape::Round);
      if (b.row <= 3) main.insert(s->pitches[0]);
      else  // rows 4 and 5 repeat rows 1 and 2 one column over
        EXPECT_EQ(duplicatesOf(right, "main", b.id).size(), 1u) << b.id;
    }
    EXPECT_EQ(main.size(), 64u);
    for (int p = 40; p <= 103; ++p) EXPECT_EQ(main.count(p), 1u) << p;
  }
}

TEST(Catalogue, FreeBassRowsCoverTheirRangeOnce) {
  for (const char* id : {"button-accordion-b", "button-accordion-c", "piano-accordion"}) {
    SCOPED_TRACE(id);
    const HandLayout& left = catalogueInstrument(id)->leftHand;
    // Rows 3 to 5 offer 3 × 20 = 60 places for the 58 pitches from 28 to 85, so two buttons stay
    // silent. Their sound is null, which is why the pointer is tested before the pitch is read.
    std::multiset<int> pitches;
    for (const Button& b : left.buttons) {
      const ButtonSound* s = soundOf(left, "selective", b.id);
      if (b.row >= 3 && b.row <= 5 && s) pitches.insert(s->pitches[0]);
      if (b.row == 6 && s) {  // row 6 repeats row 3 one column over
        // Matches come in button order, so the first one is the row 3 button and the second the
        // repeat on row 6. The count has to be asserted before indexing.
        std::vector<ButtonId> same = buttonsForPitch(left, "selective", s->pitches[0]);
        ASSERT_EQ(same.size(), 2u);
        EXPECT_EQ(std::abs(left.button(same[0])->col - b.col), 1);
        EXPECT_EQ(left.button(same[0])->row, 3);
      }
    }
    EXPECT_EQ(pitches.size(), 58u);
    for (int p = 28; p <= 85; ++p) EXPECT_EQ(pitches.count(p), 1u) << p;
  }
}

TEST(Catalogue, PianoKeys) {
  const HandLayout& right = P().rightHand;
  EXPECT_EQ(right.kind, LayoutKind::Piano);
  EXPECT_EQ(right.buttons.size(), 41u);
  EXPECT_FALSE(right.rowFingers.has_value());
  EXPECT_FALSE(right.modes[0].auxiliaryRows.has_value());
  struct Key {
    const char* id;
    Shape shape;
    double y;
    int col;
  };
  // The column is the pitch − 53, while y counts white keys and puts a black key halfway between
  // its neighbours. From 59 to 60 there is no black key, so y goes from 3 straight to 4; pitch 93
  // lies in column 40 at y = 23.
  const Key keys[] = {{"R-k53", Shape::White, 0, 0},
                      {"R-k54", Shape::Black, 0.5, 1},
                      {"R-k55", Shape::White, 1, 2},
                      {"R-k59", Shape::White, 3, 6},
                      {"R-k60", Shape::White, 4, 7},
                      {"R-k61", Shape::Black, 4.5, 8},
                      {"R-k93", Shape::White, 23, 40}};
  for (const Key& k : keys) {
    const Button* b = right.button(k.id);
    ASSERT_NE(b, nullptr) << k.id;
    EXPECT_EQ(b->shape, k.shape) << k.id;
    EXPECT_DOUBLE_EQ(b->y, k.y) << k.id;
    EXPECT_EQ(b->col, k.col) << k.id;
    EXPECT_EQ(b->row, 1);
    EXPECT_DOUBLE_EQ(b->x, 0);
  }
}

// An unknown mode and a pitch out of range both give an empty list, so a caller cannot tell them
// apart by the result.
TEST(Queries, ButtonsForPitchInButtonOrder) {
  EXPECT_EQ(buttonsForPitch(B().rightHand, "main", 41), (std::vector<ButtonId>{"R-r1-c0", "R-r4-c1"}));
  EXPECT_TRUE(buttonsForPitch(B().rightHand, "main", 20).empty());
  EXPECT_TRUE(buttonsForPitch(B().rightHand, "nope", 41).empty());
  // Stradella sounds match by pitch class, not exactly: no exact buttons.
  EXPECT_TRUE(buttonsForPitch(B().leftHand, "ready", 41).empty());
  // Free bass: row 3 and its repeat on row 6.
  EXPECT_EQ(buttonsForPitch(B().leftHand, "selective", 84), (std::vector<ButtonId>{"L-r3-c0", "L-r6-c1"}));
  EXPECT_EQ(buttonsForPitch(B().leftHand, "selective", 81), (std::vector<ButtonId>{"L-r3-c1", "L-r6-c2"}));
}

// The relation works in both directions and leaves out the button asked about. Row 3 of the right
// hand has no repeat row, and Stradella sounds have no exact pitch to share, so both give an empty
// list.
TEST(Queries, DuplicatesOf) {
  EXPECT_EQ(duplicatesOf(B().rightHand, "main", "R-r1-c0"), (std::vector<ButtonId>{"R-r4-c1"}));
  EXPECT_EQ(duplicatesOf(B().rightHand, "main", "R-r4-c1"), (std::vector<ButtonId>{"R-r1-c0"}));
  EXPECT_TRUE(duplicatesOf(B().rightHand, "main", "R-r3-c5").empty());
  EXPECT_TRUE(duplicatesOf(B().leftHand, "ready", "L-r2-c0").empty());
  EXPECT_EQ(duplicatesOf(B().leftHand, "selective", "L-r6-c2"), (std::vector<ButtonId>{"L-r3-c1"}));
  EXPECT_TRUE(duplicatesOf(B().leftHand, "selective", "L-r6-c0").empty());  // silent
}

// An expected value of nullopt means that the mode has no button with that role.
struct ChordButtonCase {
  const char* instrument;
  const char* mode;
  Role role;
  int pitch;
  std::optional<ButtonId> expected;
};

// Twenty columns have their middle at 9.5. Only the pitch class counts: 48 and 36 both have root
// 0, which lies on column 11 (5 + 55 = 60). Roots repeat after 12 columns, so root 5 lies on
// columns 0 and 12, and the nearer one wins. In free bass the bass buttons remain but the chord
// buttons are gone.
TEST(Queries, ChordButtonNearestTheMiddleColumn) {
  const ChordButtonCase cases[] = {
      {"button-accordion-b", "ready", Role::Bass, 48, "L-r2-c11"},
      {"button-accordion-c", "ready", Role::Bass, 36, "L-r2-c11"},
      {"button-accordion-b", "ready", Role::Bass, 41, "L-r2-c12"},  // |12 − 9.5| < |0 − 9.5|
      {"button-accordion-b", "ready", Role::Major, 60, "L-r3-c11"},
      {"button-accordion-b", "ready", Role::Diminished, 60, "L-r6-c12"},
      {"button-accordion-b", "ready", Role::Counterbass, 57, "L-r1-c12"},
      {"button-accordion-b", "selective", Role::Bass, 48, "L-r2-c11"},
      {"button-accordion-b", "selective", Role::Major, 60, std::nullopt},
      {"button-accordion-b", "ready", Role::Note, 60, std::nullopt},
      {"piano-accordion", "ready", Role::Bass, 46, "L-r2-c12"},
  };
  for (const ChordButtonCase& c : cases) {
    SCOPED_TRACE(std::string(c.instrument) + " " + roleName(c.role) + " " + std::to_string(c.pitch));
    EXPECT_EQ(chordButton(catalogueInstrument(c.instrument)->leftHand, c.mode, c.role, c.pitch), c.expected);
  }
}

// The result has the pitch class of the first argument and lies in the twelve semitones from the
// second argument up. From 29 that range ends at 40, so 28 goes up to 40. A negative pitch must
// wrap too: −3 has class 9, which gives 57 from 55.
TEST(Queries, PitchInOctave) {
  EXPECT_EQ(pitchInOctave(60, 29), 36);
  EXPECT_EQ(pitchInOctave(5, 29), 29);
  EXPECT_EQ(pitchInOctave(28, 29), 40);
  EXPECT_EQ(pitchInOctave(-3, 55), 57);
}

TEST(Queries, ModeOf) {
  EXPECT_EQ(modeOf(B().leftHand, "selective")->auxiliaryRows, (std::vector<int>{6}));
  EXPECT_EQ(localizedName(modeOf(B().leftHand, "ready")->name, "en"), "Stradella");
  EXPECT_EQ(localizedName(modeOf(B().leftHand, "selective")->name, "uk"), "Виборна");
  // The id "main" belongs to the right hand. Asking the left hand for it gives null from both the
  // mode and the sound lookup, without an exception.
  EXPECT_EQ(modeOf(B().leftHand, "main"), nullptr);
  EXPECT_EQ(soundOf(B().leftHand, "main", "L-r2-c0"), nullptr);
}

}  // namespace
}  // namespace velmora
