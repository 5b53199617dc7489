/*
 * Tests the geometry of the accordion keyboards, the labels on their buttons, the way from a click
 * back to a button, and the marks a note selection leaves on them. The layout tests fit a
 * catalogue instrument into a rectangle and compare the placed cases, keys and buttons with
 * figures worked out by hand. The hit tests go the other way: buttonCentre gives a point and
 * hitTestInstrument must lead from it back to the same button. The Player view is expected to be
 * the Front view turned half a circle about the target, so points in one are derived from the
 * other.
 */
#include "core/views/keyboard/keyboard_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/model/checker/tests/project_fixture.h"
#include "core/model/instrument/catalogue.h"

namespace velmora::keyboard {
namespace {

using velmora::testing::emptyProject;
using velmora::testing::note;
using velmora::testing::on;

// B() and P() hand out const references to what the catalogue returns, so a test that needs a
// changed instrument copies it first, as the one without a left hand does.
const Instrument& B() { return *catalogueInstrument("button-accordion-b"); }
const Instrument& P() { return *catalogueInstrument("piano-accordion"); }

// The body is 22.3 x 25.1 units, and 446 / 22.3 = 502 / 25.1 = 20, so width and height limit the
// size equally. The offset 10, 20 is not zero, so a layout that forgot the target's origin would
// fail.
const Rect kTarget{10, 20, 446, 502};  // a B-griff body fits this at exactly 20 px a unit

// A failure is reported at the lines in here, whichever call caused it, so `what` has to name the
// rectangle. The tolerance only absorbs floating-point rounding.
void expectRect(const Rect& r, double x, double y, double w, double h, const char* what) {
  EXPECT_NEAR(r.x, x, 1e-9) << what;
  EXPECT_NEAR(r.y, y, 1e-9) << what;
  EXPECT_NEAR(r.w, w, 1e-9) << what;
  EXPECT_NEAR(r.h, h, 1e-9) << what;
}

// Reflects the point through the centre of the rectangle, which is a half turn. For kTarget this
// gives (466 - x, 542 - y), so (20, 32) becomes (446, 510); applying it twice gives the first
// point back.
Point turned(Point p, const Rect& about) { return {2 * about.x + about.w - p.x, 2 * about.y + about.h - p.y}; }

TEST(ButtonLabel, NamesNotesBassesAndChordsInEveryStyle) {
  // The last value is 0 here although pitch 61 is a C sharp, so the label of a plain note has to
  // come from its pitch. The bass and chord sounds below carry their pitch class there, such as 5
  // for F.
  ButtonSound cSharp{{61}, Match::Exact, Role::Note, 0};
  ButtonSound bassF{{29, 41}, Match::PitchClass, Role::Bass, 5};
  ButtonSound counterA{{33, 45}, Match::PitchClass, Role::Counterbass, 9};
  ButtonSound counterC{{36, 48}, Match::PitchClass, Role::Counterbass, 0};
  ButtonSound major{{57, 60, 65}, Match::PitchClass, Role::Major, 5};
  ButtonSound minor{{56, 60, 65}, Match::PitchClass, Role::Minor, 5};
  ButtonSound diminished{{57, 60, 63}, Match::PitchClass, Role::Diminished, 0};
  ButtonSound silent{{}, Match::Exact, Role::Note, 0};
  // Each style names the octave numbering, the note names and the chord names, in that order.
  // Pitch 61 is octave 4 in "scientific" and 5 in "ordinal". Basses show no octave, and a
  // counterbass differs from a bass only by its lower case. A sound without pitches and a null
  // sound both give an empty label.
  struct Case {
    const ButtonSound* sound;
    LabelStyle style;
    const char* label;
  } cases[] = {
      {&cSharp, {"scientific", "german", "standard"}, "Cis4"},
      {&cSharp, {"ordinal", "letters", "standard"}, "C♯5"},
      {&cSharp, {"ordinal", "solfege-uk", "standard"}, "До♯5"},
      {&bassF, {"ordinal", "letters", "standard"}, "F"},
      {&bassF, {"ordinal", "solfege", "standard"}, "Fa"},
      {&counterA, {"ordinal", "letters", "standard"}, "a"},
      {&counterC, {"ordinal", "solfege-uk", "standard"}, "до"},
      {&counterC, {"ordinal", "german", "standard"}, "c"},
      {&major, {"ordinal", "letters", "standard"}, "M"},
      {&minor, {"ordinal", "letters", "uk-words"}, "мін"},
      {&diminished, {"ordinal", "letters", "words"}, "dim"},
      {&diminished, {"ordinal", "letters", "uk"}, "Зм"},
      {&silent, {}, ""},
      {nullptr, {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(buttonLabel(c.sound, c.style), c.label) << c.label;
}

TEST(ButtonLabel, DarkButtonsAreThoseOfTheBlackKeys) {
  Button round{"b", 1, 0, 0, 0, Shape::Round, false};
  Button black{"k", 1, 0, 0, 0.5, Shape::Black, false};
  Button white{"w", 1, 0, 0, 0, Shape::White, false};
  ButtonSound cSharp{{61}, Match::Exact, Role::Note, 0};
  ButtonSound c{{60}, Match::Exact, Role::Note, 0};
  ButtonSound bassBFlat{{34, 46}, Match::PitchClass, Role::Bass, 10};
  ButtonSound bassF{{29, 41}, Match::PitchClass, Role::Bass, 5};
  // A round button takes its shade from what it sounds, so C sharp and the B flat bass are dark
  // while C and F are not, and without a sound it stays light.
  EXPECT_TRUE(isDarkButton(round, &cSharp));
  EXPECT_FALSE(isDarkButton(round, &c));
  EXPECT_TRUE(isDarkButton(round, &bassBFlat));
  EXPECT_FALSE(isDarkButton(round, &bassF));
  EXPECT_FALSE(isDarkButton(round, nullptr));
  // For piano keys the shape alone decides: a black key is dark even without a sound, and a white
  // key stays light even when given a C sharp.
  EXPECT_TRUE(isDarkButton(black, nullptr));
  EXPECT_FALSE(isDarkButton(white, &cSharp));
}

TEST(BodyLayout, FrontPutsTheTrebleCaseLeftAndPlayerTurnsEverything) {
  // B-griff: right hand 6.4 x 23.9 units, left hand 7.4 x 23.9; body 22.3 x 25.1.
  HandSize r = handSize(B().rightHand);
  // The hands differ in width but not in height, so mixing up the two sides shows in the widths
  // below.
  HandSize l = handSize(B().leftHand);
  EXPECT_NEAR(r.width, 6.4, 1e-12);
  EXPECT_NEAR(r.height, 23.9, 1e-12);
  EXPECT_NEAR(l.width, 7.4, 1e-12);
  EXPECT_NEAR(l.height, 23.9, 1e-12);

  BodyLayout f = bodyLayout(B(), kTarget, ViewSide::Front);
  EXPECT_NEAR(f.unit, 20, 1e-9);
  // Each case is its hand plus half a unit at the left and right and 0.6 units above and below:
  // 128 + 2 * 10 = 148 wide and 478 + 2 * 12 = 502 high.
  expectRect(f.trebleCase, 10, 20, 148, 502, "treble case");
  expectRect(f.right, 20, 32, 128, 478, "right");
  // The bellows fill the gap between the cases, from 10 + 148 = 158 to 288, and are a little lower
  // than they are: 7 px are left free above and below.
  expectRect(f.bellows, 158, 27, 130, 488, "bellows");
  expectRect(f.bassCase, 288, 20, 168, 502, "bass case");
  expectRect(f.left, 298, 32, 148, 478, "left");

  BodyLayout p = bodyLayout(B(), kTarget, ViewSide::Player);
  // A turned rectangle starts where its far edge lands: the treble case ended at x = 158, so it
  // now begins at 466 - 158 = 308. Widths and heights stay the same.
  expectRect(p.trebleCase, 308, 20, 148, 502, "turned treble case");
  expectRect(p.bassCase, 10, 20, 168, 502, "turned bass case");
  expectRect(p.bellows, 178, 27, 130, 488, "turned bellows");

  // A wide target centres the body horizontally.
  BodyLayout wide = bodyLayout(B(), Rect{0, 0, 1000, 251}, ViewSide::Front);
  // Here the height sets the scale, 251 / 25.1 = 10, and the body is 223 px wide, which leaves
  // 388.5 px on either side.
  EXPECT_NEAR(wide.unit, 10, 1e-9);
  EXPECT_NEAR(wide.trebleCase.x, (1000 - 223) / 2.0, 1e-9);
}

TEST(PlaceHand, PianoLowestKeyAtTheTopAndCounterbassBesideTheBellows) {
  InstrumentGeometry g = instrumentGeometry(P(), kTarget, ViewSide::Front);
  const HandLayout& keys = P().rightHand;
  // Only x is mirrored in the front view, which keeps the lowest key at the top; mirroring y as
  // well would put it at the bottom.
  EXPECT_TRUE(g.right.mirrorX);
  EXPECT_FALSE(g.right.mirrorY);
  double lowest = g.right.centre(*keys.button("R-k53")).y;
  // The comparison allows equality because the lowest key is itself among the buttons.
  for (const auto& b : keys.buttons) EXPECT_LE(lowest, g.right.centre(b).y) << b.id;
  EXPECT_LT(g.right.centre(*keys.button("R-k92")).y, g.right.centre(*keys.button("R-k93")).y);
  // Mirrored in x, keys end at the same right edge and are played from the left.
  Rect white = g.right.keyRect(*keys.button("R-k53"));
  Rect black = g.right.keyRect(*keys.button("R-k54"));
  EXPECT_NEAR(white.right(), black.right(), 1e-9);
  // The right edges coincide and the black key is 0.62 of the white one's length, so its left end
  // must lie further right.
  EXPECT_GT(black.x, white.x);
  EXPECT_NEAR(black.w, 0.62 * white.w, 1e-9);

  const HandLayout& bass = P().leftHand;
  for (ViewSide view : {ViewSide::Front, ViewSide::Player}) {
    InstrumentGeometry v = instrumentGeometry(P(), kTarget, view);
    // Distances from the middle of the bellows are compared rather than x values, because the bass
    // side lies right of the bellows in the front view and left of them in the player's.
    double bellowsMiddle = v.body.bellows.centre().x;
    double counterbass = v.left.centre(*bass.button("L-r1-c5")).x;
    double diminished = v.left.centre(*bass.button("L-r6-c5")).x;
    EXPECT_LT(std::fabs(counterbass - bellowsMiddle), std::fabs(diminished - bellowsMiddle));
  }
}

TEST(PlaceHand, PlayerViewIsTheFrontViewTurnedHalfARound) {
  // Runs through the whole catalogue, so an instrument added later is covered without a new test.
  for (const std::string& id : catalogueIds()) {
    const Instrument& in = *catalogueInstrument(id);
    InstrumentGeometry f = instrumentGeometry(in, kTarget, ViewSide::Front);
    InstrumentGeometry p = instrumentGeometry(in, kTarget, ViewSide::Player);
    for (char h : {'R', 'L'}) {
      for (const auto& b : in.hand(h).buttons) {
        Point expected = turned(f.hand(h).centre(b), kTarget);
        Point got = p.hand(h).centre(b);
        // ASSERT ends the test at the first misplaced button; one wrong transform would otherwise
        // report almost all of them.
        ASSERT_NEAR(got.x, expected.x, 1e-9) << id << " " << b.id;
        ASSERT_NEAR(got.y, expected.y, 1e-9) << id << " " << b.id;
      }
    }
  }
}

TEST(HitTest, EveryButtonOfEveryInstrumentIsFoundAtItsCentreInBothViews) {
  for (const std::string& id : catalogueIds()) {
    const Instrument& in = *catalogueInstrument(id);
    for (ViewSide view : {ViewSide::Front, ViewSide::Player}) {
      for (char h : {'R', 'L'}) {
        for (const auto& b : in.hand(h).buttons) {
          // Both functions get the same target and view, so this is a full round trip. It also
          // requires that no neighbour claims a button's centre, such as a black key lying over a
          // white one.
          auto c = buttonCentre(in, kTarget, view, h, b.id);
          ASSERT_TRUE(c) << b.id;
          auto hit = hitTestInstrument(in, kTarget, view, *c);
          ASSERT_TRUE(hit) << id << " " << b.id;
          // The hit must name the hand as well as the button.
          EXPECT_EQ(*hit, (ButtonHit{h, b.id})) << id;
        }
      }
    }
  }
}

TEST(HitTest, AClickInThePlayerViewReportsTheButtonOfTheFrontView) {
  const Instrument& in = B();
  Point front = *buttonCentre(in, kTarget, ViewSide::Front, 'L', "L-r3-c11");
  // The offset is 5 px long (3-4-5 triangle), well within the radius. Being unequal in x and y, it
  // would also expose a view that mirrors one axis only.
  front.x += 4;  // off centre, still on the button (radius 8.4 px at 20 px a unit)
  front.y -= 3;
  auto a = hitTestInstrument(in, kTarget, ViewSide::Front, front);
  // The same spot of the instrument is clicked in both views, so the ids must agree; a view
  // changes where a button is drawn, not what it is called.
  auto b = hitTestInstrument(in, kTarget, ViewSide::Player, turned(front, kTarget));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->button, "L-r3-c11");
  EXPECT_EQ(*a, *b);
}

TEST(HitTest, NothingBetweenButtonsOrOutsideTheHands) {
  const Instrument& in = B();
  InstrumentGeometry g = instrumentGeometry(in, kTarget, ViewSide::Front);
  Point bellows = g.body.bellows.centre();
  EXPECT_FALSE(hitTestInstrument(in, kTarget, ViewSide::Front, bellows));
  EXPECT_FALSE(hitTestInstrument(in, kTarget, ViewSide::Front, {-50, -50}));
  // Half a unit from a centre is no longer that button (the rows are a unit apart).
  Point c = *buttonCentre(in, kTarget, ViewSide::Front, 'L', "L-r1-c0");
  // The drawn radius is 0.42 units, so at 20 px a unit the button ends at 8.4 px, yet a click 9.8
  // px away still counts. At 10.2 px the answer must be no button at all, which is why the probe
  // goes to a side where no other button is near.
  auto justInside = hitTestInstrument(in, kTarget, ViewSide::Front, {c.x, c.y - 0.49 * g.left.unit});
  ASSERT_TRUE(justInside);
  EXPECT_EQ(justInside->button, "L-r1-c0");
  EXPECT_FALSE(hitTestInstrument(in, kTarget, ViewSide::Front, {c.x, c.y - 0.51 * g.left.unit}));
  // A black key lies over the white keys: the point where they overlap is the black key.
  InstrumentGeometry pg = instrumentGeometry(P(), kTarget, ViewSide::Front);
  Rect black = pg.right.keyRect(*P().rightHand.button("R-k54"));
  // One pixel inside the corner of the black key, where a white key lies beneath it.
  auto hit = hitTestInstrument(P(), kTarget, ViewSide::Front, {black.x + 1, black.y + 1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->button, "R-k54");
}

TEST(HitTest, AnInstrumentWithoutALeftHandOrTooSmallATarget) {
  // Works on a copy. The button list is emptied first and reindex() called after it, before any
  // layout or lookup uses the hand.
  Instrument noLeft = B();
  noLeft.leftHand.buttons.clear();
  noLeft.leftHand.reindex();
  BodyLayout body = bodyLayout(noLeft, kTarget, ViewSide::Front);
  EXPECT_NEAR(body.bassCase.w, body.unit, 1e-9);  // the case alone, one unit wide
  // In kTarget the height holds the unit at 20 px, so a narrower body would not grow there. With
  // 1000 px of height the full instrument is still limited to 446 / 22.3 = 20 by its width, while
  // the one without a left hand can become larger.
  Rect tall{0, 0, 446, 1000};                     // where the width limits the size
  EXPECT_GT(bodyLayout(noLeft, tall, ViewSide::Front).unit, bodyLayout(B(), tall, ViewSide::Front).unit);
  // Asking for a button the hand lacks gives an empty result, and the remaining hand must still
  // work.
  EXPECT_FALSE(buttonCentre(noLeft, kTarget, ViewSide::Front, 'L', "L-r1-c0"));
  Point c = *buttonCentre(noLeft, kTarget, ViewSide::Front, 'R', "R-r2-c10");
  EXPECT_EQ(hitTestInstrument(noLeft, kTarget, ViewSide::Front, c)->button, "R-r2-c10");

  // An empty target gives unit 0 rather than a negative or undefined size. The click is on the
  // target's own corner, so distance alone could not explain the miss.
  Rect nothing{0, 0, 0, 0};
  EXPECT_EQ(bodyLayout(B(), nothing, ViewSide::Front).unit, 0);
  EXPECT_FALSE(hitTestInstrument(B(), nothing, ViewSide::Front, {0, 0}));
}

TEST(LabelBox, RoundButtonsAndBothKindsOfKey) {
  InstrumentGeometry g = instrumentGeometry(P(), kTarget, ViewSide::Front);
  double s = g.right.unit;
  const Button& white = *P().rightHand.button("R-k60");
  const Button& black = *P().rightHand.button("R-k61");
  LabelBox w = labelBox(g.right, white);
  Rect wr = g.right.keyRect(white);
  // The label of a white key sits near its front edge, clear of the black keys, while that of a
  // black key is centred on it.
  EXPECT_NEAR(w.at.x, wr.x + 0.55 * s, 1e-9);  // the front edge is on the left in the front view
  EXPECT_NEAR(w.maxWidth, s, 1e-9);
  // The key's height in the rectangle is its breadth as played, since the keyboard runs from top
  // to bottom.
  EXPECT_NEAR(w.maxHeight, 0.7 * wr.h, 1e-9);
  LabelBox k = labelBox(g.right, black);
  Rect kr = g.right.keyRect(black);
  EXPECT_NEAR(k.at.x, kr.centre().x, 1e-9);
  EXPECT_NEAR(k.maxWidth, 0.9 * kr.w, 1e-9);

  InstrumentGeometry p = instrumentGeometry(P(), kTarget, ViewSide::Player);
  Rect pr = p.right.keyRect(white);
  // After the half turn the front edge is on the right, so the same 0.55 units are measured back
  // from there.
  EXPECT_NEAR(labelBox(p.right, white).at.x, pr.right() - 0.55 * p.right.unit, 1e-9);

  const Button& round = *B().leftHand.button("L-r2-c0");
  InstrumentGeometry bg = instrumentGeometry(B(), kTarget, ViewSide::Front);
  LabelBox r = labelBox(bg.left, round);
  // 0.42 units is the button's radius, so the text may take 1.55 radii of the 2 across: 13.02 of
  // 16.8 px at 20 px a unit.
  EXPECT_NEAR(r.maxWidth, 1.55 * 0.42 * bg.left.unit, 1e-9);
}

TEST(SelectionMarks, FingersTheKeyboardNumbersAndTheModeItShows) {
  Project p = emptyProject();
  // The left hand changes mode at tick 1920, so notes 1 to 4 fall under "ready" and notes 5 and 6
  // under "selective".
  p.leftMode = {{0, "ready"}, {1920, "selective"}};
  p.notes = {
      note(1, 0, 480, 72, 'R', on("R-r1-c10", 2)),    // a right-hand note shows its finger
      note(2, 0, 480, 48, 'L', on("L-r2-c11", 3)),    // bass C with its customary finger
      note(3, 480, 480, 60, 'L', on("L-r3-c11", 3)),  // C major with a finger other than 2
      note(4, 480, 480, 41, 'L', on("L-r2-c0")),      // bass F without a finger
      note(5, 1920, 480, 48, 'L', on("L-r3-c12", 3)), // free bass: a note, always numbered
      note(6, 1920, 480, 50),                         // no hand yet
  };
  struct Expect {
    const char* button;
    std::optional<int> finger;
    bool hidden;
  };
  // The selection spans both modes, and the mode reported is the one at its beginning.
  SelectionMarks m = selectionMarks(p, {1, 2, 3, 4, 5, 6}, 0);
  EXPECT_EQ(m.leftMode, "ready");
  ASSERT_EQ(m.right.size(), 1u);
  EXPECT_EQ(m.right[0].button, "R-r1-c10");
  EXPECT_EQ(m.right[0].finger, 2);
  EXPECT_FALSE(m.right[0].fingerHidden);
  // In the order of the notes: by tick, then pitch.
  Expect left[] = {{"L-r2-c11", 3, true}, {"L-r2-c0", std::nullopt, true}, {"L-r3-c11", 3, false}, {"L-r3-c12", 3, false}};
  ASSERT_EQ(m.left.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m.left[i].button, left[i].button);
    EXPECT_EQ(m.left[i].finger, left[i].finger) << left[i].button;
    EXPECT_EQ(m.left[i].fingerHidden, left[i].hidden) << left[i].button;
  }

  // A selection decides the mode by its own ticks and overrides the tick passed in: 0 would give
  // "ready". Only with nothing selected does that tick count.
  EXPECT_EQ(selectionMarks(p, {5, 6}, 0).leftMode, "selective");
  EXPECT_EQ(selectionMarks(p, {}, 0).leftMode, "ready");
  EXPECT_EQ(selectionMarks(p, {}, 3000).leftMode, "selective");
  EXPECT_EQ(selectionMarks(p, {99}, 3000).leftMode, "selective");  // ids the project lacks count as none
  EXPECT_TRUE(selectionMarks(p, {}, 0).left.empty());
}

TEST(SelectionMarks, ALaterNoteOnTheSameButtonGivesItsFinger) {
  Project p = emptyProject();
  // The later note stands first in the list, so taking the last one listed would give finger 2;
  // the tick has to decide, which gives 4.
  p.notes = {note(1, 960, 480, 72, 'R', on("R-r1-c10", 4)), note(2, 0, 480, 72, 'R', on("R-r1-c10", 2)),
             note(3, 0, 480, 73, 'R', on("R-r9-c99", 2))};  // a button the instrument lacks is not lit
  SelectionMarks m = selectionMarks(p, {1, 2, 3}, 0);
  ASSERT_EQ(m.right.size(), 1u);
  EXPECT_EQ(m.right[0].finger, 4);
}

}  // namespace
}  // namespace velmora::keyboard
