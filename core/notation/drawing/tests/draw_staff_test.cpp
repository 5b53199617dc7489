// The staff drawing, checked through a surface that records where things go.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/notation/drawing/accordion_glyphs.h"
#include "core/notation/drawing/chord_symbol.h"
#include "core/notation/drawing/command_list.h"
#include "core/notation/drawing/draw_staff.h"
#include "core/notation/drawing/glyphs.h"
#include "core/notation/tests/notation_fixture.h"

namespace velmora {
namespace {

using testing::staffInput;
using testing::staffNote;
constexpr Tick Q = 960;

struct Drawn {
  enum Kind { Glyph, Rect_, Fill, Stroke, Text } kind;
  char32_t glyph = 0;
  double x = 0, y = 0, w = 0, h = 0, size = 0;
  Color colour;
  double alpha = 1;
  std::string text;
  bool italic = false;
  TextAlign align = TextAlign::Left;
  double right = 0;  // of a stroked path's points
};

// Records what is drawn, with the alpha in force.
class Recorder : public Surface {
 public:
  std::vector<Drawn> items;
  void save() override { alphas_.push_back(alphas_.back()); }
  void restore() override { alphas_.pop_back(); }
  void translate(double, double) override {}
  void scale(double, double) override {}
  void clip(const Rect&) override {}
  void setAlpha(double a) override { alphas_.back() *= a; }
  void fillRect(const Rect& r, const Color& c) override { items.push_back({Drawn::Rect_, 0, r.x, r.y, r.w, r.h, 0, c, alphas_.back(), ""}); }
  void fillPath(const Path& p, const Color& c) override { items.push_back({Drawn::Fill, 0, p.points()[0], p.points()[1], 0, 0, 0, c, alphas_.back(), ""}); }
  void strokePath(const Path& p, const Color& c, double w) override {
    items.push_back({Drawn::Stroke, 0, p.points()[0], p.points()[1], w, 0, 0, c, alphas_.back(), ""});
    for (size_t k = 0; k < p.points().size(); k += 2) items.back().right = std::max(items.back().right, p.points()[k]);
  }
  void fillText(std::string_view t, double x, double y, const Font& f, const Color& c, TextAlign align) override {
    items.push_back({Drawn::Text, 0, x, y, 0, 0, f.size, c, alphas_.back(), std::string(t), f.italic, align});
  }
  double measureText(std::string_view t, const Font& f) override { return t.size() * f.size * 0.5; }
  void drawGlyph(char32_t g, double x, double y, double size, const Color& c) override {
    items.push_back({Drawn::Glyph, g, x, y, 0, 0, size, c, alphas_.back(), ""});
  }
  std::vector<Drawn> glyphs(char32_t g) const {
    std::vector<Drawn> out;
    for (const Drawn& d : items)
      if (d.kind == Drawn::Glyph && d.glyph == g) out.push_back(d);
    return out;
  }
  size_t count(Drawn::Kind k) const {
    return std::count_if(items.begin(), items.end(), [&](const Drawn& d) { return d.kind == k; });
  }

 private:
  std::vector<double> alphas_{1};
};

Notation notation(std::vector<NotationNote> notes, int fifths = 0) {
  return buildNotation(testing::staffInput(std::move(notes), {{0, 4, 4}}, fifths));
}

const Rect STRIP{0, 0, 1200, 180};

struct Drawing {
  Recorder rec;
  std::vector<StaffHit> hits;
  double a = 0;
  StaffPlacement place;
};

Drawing draw(const Notation& n, StaffOptions o = {}, Rect r = STRIP) {
  Drawing d;
  o.hits = &d.hits;
  if (o.scale == 0.05) o.scale = 0.05;
  drawStaff(d.rec, n, r, o);
  d.a = staffSpace(r.h, n);
  d.place = placeStaves(r, d.a, pieceMargins(n));
  return d;
}

TEST(StaffDrawing, EmptyNotationShowsStavesAndClefs) {
  Drawing d = draw(notation({}));
  EXPECT_EQ(d.rec.glyphs(glyph::gClef).size(), 1u);
  EXPECT_EQ(d.rec.glyphs(glyph::fClef).size(), 1u);
  EXPECT_EQ(d.rec.glyphs(glyph::timeSig0 + 4).size(), 4u);  // 4/4 on both staves
  EXPECT_TRUE(d.hits.empty());
  EXPECT_TRUE(d.rec.glyphs(glyph::noteheadBlack).empty());
  // The clefs sit on their lines: G4 and F3.
  EXPECT_NEAR(d.rec.glyphs(glyph::gClef)[0].y, d.place.stepY(0, 32), 1e-9);
  EXPECT_NEAR(d.rec.glyphs(glyph::fClef)[0].y, d.place.stepY(1, 24), 1e-9);
}

TEST(StaffDrawing, NothingWhenTooSmall) {
  Notation n = notation({staffNote(1, 0, Q, {60})});
  EXPECT_TRUE(draw(n, {}, Rect{0, 0, 119, 180}).rec.items.empty());
  EXPECT_TRUE(draw(n, {}, Rect{0, 0, 600, 50}).rec.items.empty());  // staff space below 3 px
}

TEST(StaffDrawing, HitRectanglesAreTheNoteheads) {
  Notation n = notation({staffNote(1, 0, Q, {60}), staffNote(2, Q, Q, {67}), staffNote(3, 2 * Q, 2 * Q, {48}, 'L')});
  Drawing d = draw(n);
  ASSERT_EQ(d.hits.size(), 3u);
  double a = d.a;
  double origin = headerWidth(n, a) + 2.2 * a;
  for (const StaffHit& h : d.hits) {
    const NotationEvent* e = nullptr;
    for (const NotationEvent& ev : n.events)
      if (ev.id == h.id) e = &ev;
    ASSERT_TRUE(e);
    EXPECT_NEAR(h.x + h.w / 2, origin + e->tick * 0.05, 1e-9) << h.id;  // centred on the tick's x
    EXPECT_NEAR(h.h, 1.1 * a, 1e-9);
  }
  // Each hit has its notehead glyph at its left edge, on its middle.
  auto heads = d.rec.glyphs(glyph::noteheadBlack);
  auto halves = d.rec.glyphs(glyph::noteheadHalf);
  heads.insert(heads.end(), halves.begin(), halves.end());
  for (const StaffHit& h : d.hits)
    EXPECT_TRUE(std::any_of(heads.begin(), heads.end(), [&](const Drawn& g) {
      return std::abs(g.x - h.x) < 1e-9 && std::abs(g.y - (h.y + h.h / 2)) < 1e-9;
    })) << h.id;
  // C4 has one ledger line below the treble staff.
  EXPECT_NEAR(d.hits[0].y + d.hits[0].h / 2, d.place.stepY(0, 28), 1e-9);
}

TEST(StaffDrawing, SecondsMoveAcrossTheStem) {
  // C4-D4 with the stem up: D4 to the right. A high chord with the stem down: the lower head to the left.
  double a = 0;
  for (bool up : {true, false}) {
    Notation n = notation({up ? staffNote(1, 0, Q, {60, 62}) : staffNote(1, 0, Q, {84, 86})});
    Drawing d = draw(n);
    a = d.a;
    ASSERT_EQ(d.hits.size(), 2u);
    const StaffHit& top = d.hits[0];  // drawn from the top down
    const StaffHit& bottom = d.hits[1];
    double nw = 1.3 * a;
    if (up) EXPECT_NEAR(top.x - bottom.x, nw - 0.1 * a, 1e-9);
    else EXPECT_NEAR(top.x - bottom.x, nw - 0.1 * a, 1e-9);  // the lower one moved left
    double column = headerWidth(n, a) + 2.2 * a - nw / 2;
    EXPECT_NEAR(up ? bottom.x : top.x, column, 1e-9) << "the other head stays in the column";
  }
}

TEST(StaffDrawing, DoubleAccidentalsKeepTheirColumns) {
  // C## and Ebb close together: two columns, each glyph at its own width.
  Notation n = notation({staffNote(1, 0, Q, {62}, 'R', 2), staffNote(2, 0, Q, {62}, 'R', -2)});
  ASSERT_EQ(n.segments[0][0].heads.size(), 1u);  // the same pitch joins once
  Notation chord = notation({staffNote(1, 0, Q, {62, 66}), staffNote(2, Q, Q, {74}, 'R', 2)});
  Drawing d = draw(chord);
  auto doubleSharp = d.rec.glyphs(glyph::accidentalDoubleSharp);
  ASSERT_EQ(doubleSharp.size(), 1u);
  double a = d.a;
  double hx = headerWidth(chord, a) + 2.2 * a + Q * 0.05 - 1.3 * a / 2;
  EXPECT_NEAR(doubleSharp[0].x, hx - a * (0.25 + 1.1), 1e-9);
  // D4 and F#4: one sharp only (on F#), in the first column.
  auto sharps = d.rec.glyphs(glyph::accidentalSharp);
  ASSERT_EQ(sharps.size(), 1u);
  EXPECT_NEAR(sharps[0].x, headerWidth(chord, a) + 2.2 * a - 1.3 * a / 2 - a * (0.25 + 0.976), 1e-9);

  Notation close = notation({staffNote(1, 0, Q, {61, 63, 66})});  // C#4, D#4, F#4: three sharps 
  Drawing c = draw(close);
  auto three = c.rec.glyphs(glyph::accidentalSharp);
  ASSERT_EQ(three.size(), 3u);
  // From the top down: F# column 0, D# column 1, C# column 2 (each under 6 steps below the last).
  EXPECT_GT(three[0].x, three[1].x);
  EXPECT_NEAR(three[0].x - three[1].x, 1.1 * c.a, 1e-9);
  EXPECT_NEAR(three[1].x - three[2].x, 1.1 * c.a, 1e-9);
}

TEST(StaffDrawing, BeamsAndFlags) {
  // An eighth and two sixteenths: one full beam and a second between the sixteenths, no stub.
  Notation n = notation({staffNote(1, 0, Q / 2, {72}), staffNote(2, Q / 2, Q / 4, {74}), staffNote(3, 3 * Q / 4, Q / 4, {76}), staffNote(4, Q, Q, {77})});
  ASSERT_EQ(n.segments[0][0].beam, n.segments[0][2].beam);
  Drawing d = draw(n);
  double a = d.a;
  std::vector<Drawn> beams;
  for (const Drawn& x : d.rec.items)
    if (x.kind == Drawn::Rect_ && std::abs(x.h - 0.5 * a) < 1e-9) beams.push_back(x);
  ASSERT_EQ(beams.size(), 2u);
  EXPECT_GT(beams[0].w, beams[1].w);
  EXPECT_NEAR(std::abs(beams[1].y - beams[0].y), 0.75 * a, 1e-9);
  // The second beam joins the two sixteenths' stems (a sixteenth apart).
  EXPECT_NEAR(beams[1].w, Q / 4 * 0.05 + 0.1 * a, 1e-6);
  EXPECT_TRUE(d.rec.glyphs(glyph::flag8thUp).empty());
  EXPECT_TRUE(d.rec.glyphs(glyph::flag8thDown).empty());

  // An offbeat eighth followed by a quarter is not beamed: it has a flag.
  Drawing f = draw(notation({staffNote(1, Q / 2, Q / 2, {72}), staffNote(2, Q, Q, {74})}));
  EXPECT_EQ(f.rec.glyphs(glyph::flag8thUp).size() + f.rec.glyphs(glyph::flag8thDown).size(), 1u);
}

TEST(StaffDrawing, LedgerLinesFarOutsideTheStaves) {
  // Pitches at both ends of MIDI on both staves: in 180 px the staff space
  // would fall below 3 px, so nothing is drawn; taller, they get their ledger lines.
  Notation n = notation({staffNote(1, 0, Q, {127}), staffNote(2, Q, Q, {0}), staffNote(3, 0, Q, {0}, 'L'), staffNote(4, Q, Q, {127}, 'L')});
  EXPECT_TRUE(draw(n).rec.items.empty());
  Drawing d = draw(n, {}, Rect{0, 0, 1200, 900});
  EXPECT_EQ(d.hits.size(), 4u);
  double a = d.a;
  size_t ledgers = 0;
  for (const Drawn& x : d.rec.items)
    if (x.kind == Drawn::Rect_ && std::abs(x.w - (1.3 * a + 0.66 * a)) < 1e-9) ++ledgers;
  // G9 is step 67: (67 - 40) / 2 + 1 = 14 lines above the treble staff; C-1 step -7 below it: (28 + 7) / 2 + 1 = 18.
  EXPECT_EQ(ledgers, 14u + 18u + (16 + 7) / 2 + 1 + (67 - 28) / 2 + 1);
}

TEST(StaffDrawing, PlayheadColoursAndFades) {
  NotationInput in;
  in.timeBase.tempo = {{0, 120}};
  in.timeBase.metres = {{0, 4, 4}};
  in.timeBase.keys = std::vector<KeySignature>{{0, 0}};
  in.notes = {staffNote(1, 0, Q, {72}), staffNote(2, Q, Q, {74}), staffNote(3, 2 * Q, Q, {76})};
  in.notes[1].finger = 3;
  Notation n = buildNotation(in);
  StaffOptions o;
  o.playhead = Q + 10;
  std::unordered_set<int> selected{3};
  o.selected = &selected;
  Drawing d = draw(n, o);
  auto heads = d.rec.glyphs(glyph::noteheadBlack);
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_DOUBLE_EQ(heads[0].alpha, 0.45);                 // played
  EXPECT_EQ(heads[0].colour, parseColor("rgba(236, 231, 221, 0.92)"));
  EXPECT_EQ(heads[1].colour, parseColor("#24b07a"));      // sounding with finger 3
  EXPECT_DOUBLE_EQ(heads[1].alpha, 1);
  EXPECT_EQ(heads[2].colour, parseColor("#4cc2ff"));      // selected
  // The playhead bar.
  double a = d.a;
  bool bar = std::any_of(d.rec.items.begin(), d.rec.items.end(), [&](const Drawn& x) {
    return x.kind == Drawn::Rect_ && x.colour == parseColor("rgba(229, 72, 77, 0.85)") && std::abs(x.w - std::max(1.5, 0.16 * a)) < 1e-9;
  });
  EXPECT_TRUE(bar);
}

TEST(StaffDrawing, BeforeTheFontOnlyLinesBarsAndNumbers) {
  Notation n = notation({staffNote(1, 0, 8 * Q, {72})});
  StaffOptions o;
  o.musicFont = false;
  Drawing d = draw(n, o);
  EXPECT_EQ(d.rec.count(Drawn::Glyph), 0u);
  EXPECT_EQ(d.rec.count(Drawn::Fill), 0u);
  EXPECT_TRUE(d.hits.empty());
  EXPECT_GE(d.rec.count(Drawn::Text), 1u);  // the second bar's number
  EXPECT_GE(d.rec.count(Drawn::Rect_), 20u);
}

TEST(StaffDrawing, GhostFollowsTheDraggedHeads) {
  Notation n = notation({staffNote(1, 0, Q, {72}), staffNote(2, Q, Q, {74})});
  StaffOptions o;
  o.ghost = StaffGhost{{2}, 30, 2};
  Drawing d = draw(n, o);
  auto heads = d.rec.glyphs(glyph::noteheadBlack);
  ASSERT_EQ(heads.size(), 3u);
  const Drawn& ghost = heads.back();
  const StaffHit& hit = d.hits[1];
  EXPECT_NEAR(ghost.x, hit.x + 30, 1e-9);
  EXPECT_NEAR(ghost.y, hit.y + hit.h / 2 - d.a, 1e-9);
  EXPECT_DOUBLE_EQ(ghost.alpha, 0.6);
}

TEST(StaffDrawing, OnlyTheVisiblePartOfALongPiece) {
  std::vector<NotationNote> notes;
  for (int i = 0; i < 100000; ++i) notes.push_back(staffNote(i + 1, i * Q / 2, Q / 2, {60 + i % 24}, i % 3 ? 'R' : 'L'));
  Notation n = notation(std::move(notes));
  StaffOptions o;
  o.left = 2000000;  // far into the piece
  Drawing d = draw(n, o, Rect{0, 0, 800, 180});
  EXPECT_FALSE(d.hits.empty());
  EXPECT_LT(d.hits.size(), 200u);
  for (const StaffHit& h : d.hits) EXPECT_GT(h.x, -300);
}

NotationNote fingered(NotationNote n, int finger) {
  n.finger = finger;
  return n;
}

// The finger numbers drawn, in drawing order: the texts of the finger size.
std::vector<Drawn> fingerTexts(const Drawing& d) {
  std::vector<Drawn> out;
  for (const Drawn& x : d.rec.items)
    if (x.kind == Drawn::Text && std::abs(x.size - 1.35 * d.a) < 1e-9) out.push_back(x);
  return out;
}

TEST(StaffDrawing, FingerNumbersOnePerNoteAboveTheRightHandBelowTheLeft) {
  Notation n = notation({
      fingered(staffNote(1, 0, Q, {60}), 1), fingered(staffNote(2, 0, Q, {67}), 4),  // a chord of two notes
      fingered(staffNote(3, Q, Q, {72, 76}), 2),                                     // one note of two pitches
      fingered(staffNote(4, 3 * Q, 3 * Q, {79}), 5),                                 // tied over the bar line
      staffNote(5, 6 * Q, Q, {81}),                                                  // no finger
      fingered(staffNote(6, 0, 2 * Q, {43}, 'L'), 3), fingered(staffNote(7, 0, 2 * Q, {50}, 'L'), 2),
  });
  Drawing d = draw(n);
  std::vector<Drawn> numbers = fingerTexts(d);
  std::multiset<std::string> texts;
  for (const Drawn& x : numbers) texts.insert(x.text);
  EXPECT_EQ(texts, (std::multiset<std::string>{"1", "4", "2", "5", "3", "2"}));
  auto find = [&](const std::string& t, double tick) -> const Drawn* {
    double origin = headerWidth(n, d.a) + 2.2 * d.a;
    for (const Drawn& x : numbers)
      if (x.text == t && std::abs(x.x - (origin + tick * 0.05)) < 1e-6) return &x;
    return nullptr;
  };
  const Drawn *one = find("1", 0), *four = find("4", 0), *two = find("2", Q), *five = find("5", 3 * Q);
  const Drawn *three = find("3", 0), *twoLeft = find("2", 0);
  ASSERT_TRUE(one && four && two && five && three && twoLeft);
  // Right hand: over the treble staff, the chord's higher note's number on top.
  for (const Drawn* x : {one, four, two, five}) EXPECT_LT(x->y, d.place.y0);
  EXPECT_LT(four->y, one->y - d.a);
  // Left hand: under the bass staff, the chord's higher note's number on top.
  for (const Drawn* x : {three, twoLeft}) EXPECT_GT(x->y, d.place.yL);
  EXPECT_LT(twoLeft->y, three->y - d.a);
  // A page's staves make room for the numbers; the strip keeps its staff space.
  MinimumMargins withFingers;
  withFingers.fingers = true;
  auto above = [&](const Notation& x, const MinimumMargins& m) { return staffMargins(x, 0, 8 * Q, m).above; };
  Notation bare = notation({staffNote(1, 0, Q, {60}), staffNote(2, 0, Q, {67})});
  EXPECT_GT(above(n, withFingers), above(bare, withFingers));
  EXPECT_LT(above(n, MinimumMargins{}), above(n, withFingers));

  // Two voices struck together: the second voice's number stands beyond the first's, never on it.
  Notation voices = notation({fingered(staffNote(1, 0, 4 * Q, {64}), 1), fingered(staffNote(2, 0, Q, {72}), 5),
                              fingered(staffNote(3, Q, Q, {71}), 4), fingered(staffNote(4, 2 * Q, 2 * Q, {69}), 3)});
  ASSERT_FALSE(voices.voice2[0].empty());
  Drawing dv = draw(voices);
  std::vector<Drawn> atStart;
  for (const Drawn& x : fingerTexts(dv))
    if (std::abs(x.x - (headerWidth(voices, dv.a) + 2.2 * dv.a)) < 1e-6) atStart.push_back(x);
  ASSERT_EQ(atStart.size(), 2u);
  EXPECT_GT(std::abs(atStart[0].y - atStart[1].y), dv.a);

  // The display choice hides them, and the other marks stay.
  StaffOptions o;
  o.marks.fingers = false;
  EXPECT_TRUE(fingerTexts(draw(n, o)).empty());
}

// Chord labels show in the chosen style of chord symbols; the stored text stays.
TEST(StaffDrawing, ChordLabelsInTheChosenStyle) {
  NotationInput in = staffInput({staffNote(1, 0, 4 * Q, {48}, 'L')});
  in.labels = {{0, 'L', "зм"}, {Q, 'L', "M"}, {2 * Q, 'L', "C & m"}};
  Notation n = buildNotation(in);
  struct Case {
    const char* style;
    std::multiset<std::string> shown;
  } cases[] = {{"standard", {"°", "M", "C & m"}}, {"words", {"dim", "maj", "C & m"}}, {"uk-words", {"зм", "маж", "C & m"}}};
  for (const Case& c : cases) {
    StaffOptions o;
    o.chordStyle = c.style;
    Drawing d = draw(n, o);
    std::multiset<std::string> shown;
    for (const Drawn& x : d.rec.items)
      if (x.kind == Drawn::Text && std::abs(x.size - 1.7 * d.a) < 1e-9) shown.insert(x.text);
    EXPECT_EQ(shown, c.shown) << c.style;
  }
  EXPECT_EQ(n.labels[0].text, "зм");
}

// Chord symbols of the source taken apart as lead sheets set them; role
// labels and other texts stay whole.
TEST(ChordSymbols, RootSignsKindAndRaisedExtensions) {
  using P = ChordSymbolPart;
  auto sign = [](int alter, bool raised = false) { return P{"", alter, raised}; };
  auto text = [](const char* t, bool raised = false) { return P{t, 0, raised}; };
  struct Case {
    const char* label;
    const char* style;
    std::vector<P> parts;
  } cases[] = {
      {"Bb7b9", "standard", {text("B"), sign(-1), text("7", true), sign(-1, true), text("9", true)}},
      {"F#m7", "standard", {text("F"), sign(1), text("m"), text("7", true)}},
      {"Am7/G", "standard", {text("Am"), text("7", true), text("/G")}},
      {"Fmi7b5", "standard", {text("Fmi"), text("7", true), sign(-1, true), text("5", true)}},
      {"Bbmin", "standard", {text("B"), sign(-1), text("min")}},
      {"C6/9", "standard", {text("C"), text("6/9", true)}},
      {"D7(\u266D9)", "standard", {text("D"), text("7(", true), sign(-1, true), text("9)", true)}},
      {"BMaj7", "standard", {text("B"), text("Maj7", true)}},
      {"C+", "standard", {text("C+")}},
      {"F/Ab/", "standard", {text("F/Ab/")}},
      {"Ebmaj7/G", "standard", {text("E"), sign(-1), text("maj7", true), text("/G")}},
      {"C/Bb", "standard", {text("C/B"), sign(-1)}},
      {"Abb", "standard", {text("A"), sign(-2)}},
      {"G7(#11)", "standard", {text("G"), text("7(", true), sign(1, true), text("11)", true)}},
      {"C\u266Fsus4", "standard", {text("C"), sign(1), text("sus4", true)}},
      {"Cdim7", "standard", {text("C"), text("\u00B07", true)}},
      {"Cdim7", "words", {text("Cdim"), text("7", true)}},
      {"Co", "words", {text("Cdim")}},
      {"Gm", "words", {text("Gm")}},
      // Not chord symbols: as they are, and a role alone in the style.
      {"Bass", "standard", {text("Bass")}},
      {"C & m", "standard", {text("C & m")}},
      {"H7", "standard", {text("H7")}},
      {"зм", "standard", {text("\u00B0")}},
      {"M", "words", {text("maj")}},
  };
  for (const Case& c : cases) EXPECT_EQ(chordSymbolParts(c.label, c.style), c.parts) << c.label << " " << c.style;
}

// On the staff: the signs are the music font's, the extensions smaller and
// higher than the root; the stored text stays.
TEST(ChordSymbols, DrawnWithTheMusicFontsSigns) {
  NotationInput in = staffInput({staffNote(1, 0, 4 * Q, {72})});
  in.labels = {{0, 'R', "Bb7b9"}};
  Notation n = buildNotation(in);
  CommandRecorder commands;
  drawStaff(commands, n, STRIP, {});
  Recorder d;
  ASSERT_TRUE(replayCommands(commands.take(), d));
  std::vector<Drawn> flats = d.glyphs(glyph::accidentalFlat), texts;
  for (const Drawn& x : d.items)
    if (x.kind == Drawn::Text) texts.push_back(x);
  ASSERT_EQ(flats.size(), 2u);
  ASSERT_EQ(texts.size(), 3u);  // B, 7, 9
  EXPECT_EQ(texts[0].text, "B");
  EXPECT_EQ(texts[1].text, "7");
  EXPECT_EQ(texts[2].text, "9");
  EXPECT_LT(texts[1].size, texts[0].size);
  EXPECT_LT(texts[1].y, texts[0].y);  // raised
  EXPECT_NEAR(texts[1].y, texts[2].y, 1e-3);
  EXPECT_LT(flats[1].size, flats[0].size);  // the alteration's sign is small as its number
  // In order from left to right: B, flat, 7, flat, 9.
  EXPECT_LT(texts[0].x, flats[0].x);
  EXPECT_LT(flats[0].x, texts[1].x);
  EXPECT_LT(texts[1].x, flats[1].x);
  EXPECT_LT(flats[1].x, texts[2].x);
  EXPECT_EQ(n.labels[0].text, "Bb7b9");
}

// The marks' boxes meet neither each other nor the notes: a chord button
// written as one note with an accidental and an accent under its label, a
// chord symbol over fingered notes with a bellows sign, a counterbass with
// its line and finger, a register change and the words of the score.
TEST(StaffDrawing, MarksStandClearOfEachOtherAndOfTheNotes) {
  NotationInput in = staffInput({fingered(staffNote(1, 0, Q, {77}), 3), fingered(staffNote(2, 0, Q, {81}), 5),
                                 fingered(staffNote(3, Q, Q, {84}), 4), fingered(staffNote(4, 2 * Q, 2 * Q, {79}), 2),
                                 fingered(staffNote(5, 0, Q, {58}, 'L'), 2), fingered(staffNote(6, Q, Q, {54}, 'L'), 3),
                                 fingered(staffNote(7, 2 * Q, Q, {52}, 'L'), 4), fingered(staffNote(8, 3 * Q, Q, {61}, 'L'), 2),
                                 // A second bar: two voices of the left hand, the upper one's
                                 // note struck between the lower one's beamed eighths.
                                 fingered(staffNote(9, 4 * Q, Q / 2, {50}, 'L'), 5), fingered(staffNote(10, 9 * Q / 2, Q / 2, {52}, 'L'), 4),
                                 fingered(staffNote(11, 4 * Q, Q / 4, {57}, 'L'), 1), fingered(staffNote(12, 17 * Q / 4, 3 * Q / 4, {55}, 'L'), 2),
                                 fingered(staffNote(13, 5 * Q, Q / 2, {50}, 'L'), 5), fingered(staffNote(14, 11 * Q / 2, Q / 2, {52}, 'L'), 4),
                                 fingered(staffNote(15, 5 * Q, Q / 4, {57}, 'L'), 1), fingered(staffNote(16, 21 * Q / 4, 3 * Q / 4, {55}, 'L'), 2),
                                 staffNote(17, 4 * Q, 4 * Q, {72})});
  in.notes[4].articulations = kAccent;
  in.notes[4].alter = -1;  // B flat
  in.labels = {{0, 'L', "7"}, {0, 'R', "Bb7b9"}, {Q, 'L', "m"}, {3 * Q, 'L', "M"}, {2 * Q, 'R', "F#m7"}};
  in.bellows = {{0, "push"}};
  in.registers = {{'R', 2 * Q, {false, 2, true}}};
  in.texts = {{Q, "dolce"}};
  in.buttons = {{1, 'R', 0, Q, 2, std::nullopt}, {3, 'R', Q, 2 * Q, 3, std::nullopt},
                {5, 'L', 0, Q, 0, Role::Seventh, 10, -2}, {7, 'L', 2 * Q, 3 * Q, 0, Role::Counterbass, 4, 4}};
  Notation n = buildNotation(in);
  for (bool page : {false, true}) {
    StaffOptions o;
    o.marks.rows = true;
    o.scale = 0.09;
    PageLayout layout;
    if (page) {
      layout.space = 19;
      MinimumMargins m;
      m.fingers = true;
      layout.margins = staffMargins(n, 0, 8 * Q, m);
      layout.tickToX = [](double t) { return 300 + t * 0.3; };
      layout.xToTick = [](double x) { return (x - 300) / 0.3; };
      o.layout = &layout;
      o.palette = Palette::Print;
    }
    CommandRecorder commands;
    drawStaff(commands, n, page ? Rect{0, 0, 2000, 1200} : STRIP, o);
    Recorder d;
    ASSERT_TRUE(replayCommands(commands.take(), d));
    const double a = page ? layout.space : staffSpace(STRIP.h, n);
    ASSERT_FALSE(n.voice2[1].empty());
    struct Box {
      double x1, y1, x2, y2;
      std::string what;
      bool mark;
    };
    std::vector<Box> boxes;
    for (const Drawn& x : d.items) {
      double g = x.size / 4;  // the staff space a glyph is drawn at
      if (x.kind == Drawn::Text) {
        double w = x.text.size() * x.size * 0.5;  // as the recorder measures
        double left = x.align == TextAlign::Center ? x.x - w / 2 : x.align == TextAlign::Right ? x.x - w : x.x;
        boxes.push_back({left, x.y - 0.7 * x.size, left + w, x.y + 0.05 * x.size, x.text, true});
      } else if (x.kind == Drawn::Glyph) {
        char32_t c = x.glyph;
        int alter = c == glyph::accidentalFlat ? -1 : c == glyph::accidentalSharp ? 1 : c == glyph::accidentalNatural ? 0 : 9;
        if (c == glyph::noteheadBlack || c == glyph::noteheadHalf)
          boxes.push_back({x.x, x.y - 0.53 * g, x.x + 1.3 * g, x.y + 0.53 * g, "head", false});
        else if (alter != 9)
          boxes.push_back({x.x, x.y - glyph::accidentalAbove(alter) * g, x.x + glyph::accidentalWidth(alter) * g,
                           x.y + glyph::accidentalBelow(alter) * g, "accidental", false});
        else if (c == glyph::articAccentAbove)
          boxes.push_back({x.x, x.y - 0.94 * g, x.x + 1.444 * g, x.y, "accent", true});
        else if (c == glyph::accdnPush || c == glyph::accdnPull)
          boxes.push_back({x.x, x.y - glyph::BELLOWS_HEIGHT * g, x.x + glyph::BELLOWS_WIDTH * g, x.y, "bellows", true});
        else if (glyph::isAccordionGlyph(c))
          boxes.push_back({x.x, x.y - glyph::REGISTER_SIZE * g, x.x + glyph::REGISTER_SIZE * g, x.y, "register", true});
      } else if (x.kind == Drawn::Rect_ && x.h > 0.18 * a && x.h < 0.3 * a && x.w < 2 * a) {
        boxes.push_back({x.x, x.y, x.x + x.w, x.y + x.h, "counterbass line", true});
      } else if (x.kind == Drawn::Rect_ && std::abs(x.h - 0.5 * a) < 1e-6) {
        boxes.push_back({x.x, x.y, x.x + x.w, x.y + x.h, "beam", false});
      } else if (x.kind == Drawn::Rect_ && std::abs(x.w - std::max(1.0, 0.1 * a)) < 1e-6 && x.h > a) {
        boxes.push_back({x.x, x.y, x.x + x.w, x.y + x.h, "stem", false});
      }
    }
    ASSERT_GT(boxes.size(), 20u);
    size_t marks = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Box& p = boxes[i];
      if (!p.mark) continue;
      ++marks;
      for (size_t j = 0; j < boxes.size(); ++j) {
        const Box& q = boxes[j];
        if (i == j || (q.mark && j < i)) continue;
        // The pieces of one chord symbol or one finger-and-row touch by design.
        bool sameWord = p.what != "accent" && q.what != "accent" && p.mark && q.mark && std::abs(p.y2 - q.y2) < 0.6 * a &&
                        std::abs(p.x2 - q.x1) < 0.3 * a;
        if (sameWord) continue;
        bool overlap = p.x1 < q.x2 - 0.5 && q.x1 < p.x2 - 0.5 && p.y1 < q.y2 - 0.5 && q.y1 < p.y2 - 0.5;
        EXPECT_FALSE(overlap) << (page ? "page: " : "strip: ") << p.what << " meets " << q.what << " at " << p.x1 << "," << p.y1;
      }
    }
    EXPECT_GT(marks, 12u);
  }
}

// Dynamic marks at one tick stand side by side, and a hairpin stops short of
// the letters at its end and starts after those at its start.
TEST(StaffDrawing, DynamicsSideBySideAndHairpinsClearOfThem) {
  NotationInput in = staffInput({staffNote(1, 0, 4 * Q, {72})});
  in.dynamics = {{0, "f", {}}, {0, "mp", {}}, {0, "dim", 2 * Q}, {2 * Q, "pp", {}}};
  Notation n = buildNotation(in);
  Drawing d = draw(n);
  // The letters' boxes from the font's metadata: left and right edges in staff spaces.
  auto edges = [](char32_t g) -> std::pair<double, double> {
    if (g == glyph::dynamicPiano) return {-0.38, 1.268};
    if (g == glyph::dynamicMezzo) return {-0.028, 1.496};
    return {-0.548, 1.336};
  };
  std::vector<std::pair<double, double>> letters;
  for (const Drawn& x : d.rec.items)
    if (x.kind == Drawn::Glyph && (x.glyph == glyph::dynamicPiano || x.glyph == glyph::dynamicMezzo || x.glyph == glyph::dynamicForte))
      letters.push_back({x.x + edges(x.glyph).first * d.a, x.x + edges(x.glyph).second * d.a});
  ASSERT_EQ(letters.size(), 5u);  // f, m p, p p
  std::sort(letters.begin(), letters.end());
  // f and mp at one tick: apart (the letters of one mark touch by design).
  EXPECT_LT(letters[0].second, letters[1].first);
  std::vector<Drawn> strokes;
  for (const Drawn& x : d.rec.items)
    if (x.kind == Drawn::Stroke) strokes.push_back(x);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_GT(strokes[0].x, letters[2].second);  // after the mp at its start
  EXPECT_LT(strokes[0].right, letters[3].first);  // before the pp at its end
}

TEST(PrintMarks, NamesAndBack) {
  struct Case {
    const char* list;
    PrintMarks marks;
  } cases[] = {
      {"", noPrintMarks()},
      {"fingers", PrintMarks{true, false, false}},
      {" bellows , fingers", PrintMarks{true, true, false}},
      {"fingers,bellows,registers", PrintMarks{true, true, true}},
      {"registers,", PrintMarks{false, false, true}},
      {"fingers, rows", PrintMarks{true, false, false, true}},
      {"rows", PrintMarks{false, false, false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsePrintMarks(c.list), c.marks) << c.list;
    EXPECT_EQ(parsePrintMarks(printMarksText(c.marks)), c.marks) << c.list;
  }
  EXPECT_EQ(printMarksText(PrintMarks{}), "fingers,bellows,registers");
  EXPECT_THROW(parsePrintMarks("fingers,buttons"), std::invalid_argument);
  // The rows of the buttons print only when asked for.
  EXPECT_FALSE(PrintMarks{}.rows);
}

// Bellows and registers as the signs of SMuFL's accordion range, each where
// its staff has room for it, and only when the marks choice shows them.
TEST(StaffDrawing, AccordionSignsOfTheMusicFont) {
  NotationInput in = staffInput({staffNote(1, 0, 8 * Q, {72}), staffNote(2, 0, 8 * Q, {48}, 'L')});
  in.bellows = {{0, "push"}, {4 * Q, "pull"}};
  struct Case {
    char hand;
    ReedProfile profile;
    char32_t glyph;
  } cases[] = {
      // Profiles as {low, middle, high}.
      {'R', {false, 1, false}, 0xE8A1},  // clarinet
      {'R', {false, 0, true}, 0xE8A0},   // piccolo
      {'R', {true, 0, false}, 0xE8A4},   // bassoon
      {'R', {true, 1, true}, 0xE8AA},    // harmonium
      {'R', {false, 2, false}, 0xE8A6},  // violin: a tremolo of two middle reeds
      {'R', {false, 2, true}, 0xE8A7},   // accordion
      {'R', {true, 2, true}, 0xE8AD},    // master
      {'R', {false, 5, false}, 0xE8A8},  // three middle reeds at most
      {'R', {false, 0, false}, glyph::accdnCombRH3RanksEmpty},
      {'L', {false, 1, false}, 0xE8BB},  // full (8')
      {'L', {false, 0, true}, 0xE8BE},   // soft: the octave up
      {'L', {true, 1, false}, 0xE8BD},   // deep (16' and 8')
      {'L', {true, 1, true}, 0xE8C0},    // master
      {'L', {false, 1, true}, 0xE8C0},
      {'L', {true, 0, true}, 0xE8BF},
      {'L', {true, 0, false}, 0xE8BC},
      {'L', {false, 0, false}, glyph::accdnCombLH2RanksEmpty},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph::registerGlyph(c.hand, c.profile), c.glyph) << c.hand << int(c.glyph);
  in.registers = {{'R', 0, {false, 1, false}}, {'L', 2 * Q, {true, 1, false}}};
  Notation n = buildNotation(in);
  Drawing d = draw(n);
  ASSERT_EQ(d.rec.glyphs(glyph::accdnPush).size(), 1u);
  ASSERT_EQ(d.rec.glyphs(glyph::accdnPull).size(), 1u);
  ASSERT_EQ(d.rec.glyphs(0xE8A1).size(), 1u);
  ASSERT_EQ(d.rec.glyphs(0xE8BD).size(), 1u);
  double origin = headerWidth(n, d.a) + 2.2 * d.a;
  Drawn push = d.rec.glyphs(glyph::accdnPush)[0];
  EXPECT_NEAR(push.x + glyph::BELLOWS_WIDTH * push.size / 8, origin, 1e-6);  // centred on its tick
  EXPECT_LT(push.y, d.place.y0);
  EXPECT_LT(d.rec.glyphs(0xE8A1)[0].y, d.place.y0);  // over the right staff
  EXPECT_GT(d.rec.glyphs(0xE8BD)[0].y, d.place.yL);  // under the left
  StaffOptions o;
  o.marks = noPrintMarks();
  Drawing none = draw(n, o);
  for (char32_t g : {glyph::accdnPush, glyph::accdnPull, char32_t{0xE8A1}, char32_t{0xE8BD}}) EXPECT_TRUE(none.rec.glyphs(g).empty());
  for (const Drawn& x : d.rec.items) EXPECT_NE(x.kind, Drawn::Stroke);  // no home-made shapes any more
}

// A counterbass is marked by a short line under it, a bass is not.
TEST(StaffDrawing, CounterbassLineUnderTheNote) {
  NotationInput in = staffInput({fingered(staffNote(1, 0, Q, {48}, 'L'), 3), fingered(staffNote(2, Q, Q, {52}, 'L'), 4),
                                 staffNote(3, 0, 2 * Q, {72})});
  in.buttons = {{1, 'L', 0, Q, 0, Role::Bass, 0, 0}, {2, 'L', Q, 2 * Q, 0, Role::Counterbass, 4, 4}};
  Notation n = buildNotation(in);
  Drawing d = draw(n);
  double origin = headerWidth(n, d.a) + 2.2 * d.a;
  auto linesUnder = [&](double tick) {
    std::vector<Drawn> out;
    for (const Drawn& x : d.rec.items)
      if (x.kind == Drawn::Rect_ && std::abs(x.w - 1.2 * d.a) < 1e-6 && std::abs(x.x + x.w / 2 - (origin + tick * 0.05)) < 1e-6)
        out.push_back(x);
    return out;
  };
  EXPECT_TRUE(linesUnder(0).empty());
  std::vector<Drawn> lines = linesUnder(Q);
  ASSERT_EQ(lines.size(), 1u);
  const Drawn* head = nullptr;
  for (const Drawn& x : d.rec.items)
    if (x.kind == Drawn::Glyph && x.glyph == glyph::noteheadBlack && std::abs(x.x + glyph::NOTEHEAD_WIDTH * d.a / 2 - (origin + Q * 0.05)) < 1e-6)
      head = &x;
  ASSERT_TRUE(head);
  EXPECT_GT(lines[0].y, head->y + 0.5 * d.a);
  EXPECT_GT(lines[0].y, d.place.yL + 0.3 * d.a);  // under the staff, apart from its lines
  // Its finger number stands clear of the line.
  for (const Drawn& x : fingerTexts(d))
    if (x.text == "4") EXPECT_GT(x.y - 1.35 * d.a * 0.75, lines[0].y + lines[0].h);
}

// The notes of one chord button are one press: one finger number for them;
// the bass pressed with them keeps its own.
TEST(StaffDrawing, OneFingerNumberForAChordButton) {
  NotationInput in = staffInput({fingered(staffNote(1, 0, Q, {43}, 'L'), 3), fingered(staffNote(2, 0, Q, {55}, 'L'), 2),
                                 fingered(staffNote(3, 0, Q, {60}, 'L'), 2), fingered(staffNote(4, 0, Q, {64}, 'L'), 2),
                                 fingered(staffNote(5, Q, Q, {60}, 'L'), 2), fingered(staffNote(6, Q, Q, {64}, 'L'), 4)});
  in.buttons = {{1, 'L', 0, Q, 0, Role::Bass, 7, 1},        {2, 'L', 0, Q, 0, Role::Major, 0, 0},
                {3, 'L', 0, Q, 0, Role::Major, 0, 0},       {4, 'L', 0, Q, 0, Role::Major, 0, 0}};
  Notation n = buildNotation(in);
  std::multiset<std::string> texts;
  for (const Drawn& x : fingerTexts(draw(n))) texts.insert(x.text);
  EXPECT_EQ(texts, (std::multiset<std::string>{"3", "2", "2", "4"}));  // notes without buttons keep one each
}

// For a button accordion the row of each right-hand button, small beside its finger number.
TEST(StaffDrawing, RowsBesideTheFingerNumbers) {
  NotationInput in = staffInput({fingered(staffNote(1, 0, Q, {72}), 2), fingered(staffNote(2, Q, Q, {74}), 3)});
  in.buttons = {{1, 'R', 0, Q, 3, std::nullopt}, {2, 'R', Q, 2 * Q, 1, std::nullopt}};
  Notation n = buildNotation(in);
  auto small = [](const Drawing& d) {
    std::vector<Drawn> out;
    for (const Drawn& x : d.rec.items)
      if (x.kind == Drawn::Text && std::abs(x.size - 0.85 * d.a) < 1e-9) out.push_back(x);
    return out;
  };
  EXPECT_TRUE(small(draw(n)).empty());  // off unless asked for
  StaffOptions o;
  o.marks.rows = true;
  Drawing d = draw(n, o);
  std::vector<Drawn> rows = small(d);
  ASSERT_EQ(rows.size(), 2u);
  std::vector<Drawn> fingers = fingerTexts(d);
  ASSERT_EQ(fingers.size(), 2u);
  EXPECT_EQ(rows[0].text, "3");
  EXPECT_EQ(rows[1].text, "1");
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_GT(rows[k].x, fingers[k].x);
    EXPECT_NEAR(rows[k].y, fingers[k].y, 0.5 * d.a);
  }
  o.marks.fingers = false;  // the rows alone
  Drawing alone = draw(n, o);
  EXPECT_TRUE(fingerTexts(alone).empty());
  EXPECT_EQ(small(alone).size(), 2u);
}

TEST(StaffDrawing, WordsOfTheScoreInItalicAboveEverythingOverTheStaff) {
  NotationInput in = staffInput({staffNote(1, 0, 2 * Q, {84}), staffNote(2, 2 * Q, 2 * Q, {67})});
  in.bellows = {{0, "push"}};
  in.labels = {{0, 'R', "Am"}};
  in.texts = {{0, "cresc."}, {2 * Q, "rit."}};
  Notation n = buildNotation(in);
  StaffMargins without = pieceMargins(buildNotation(staffInput({staffNote(1, 0, 2 * Q, {84}), staffNote(2, 2 * Q, 2 * Q, {67})})));
  // The words take a row of their own above what else the staff holds.
  EXPECT_GE(pieceMargins(n).above, TEXT_ROW + 3.4);
  EXPECT_GT(pieceMargins(n).above, without.above);
  Drawing d = draw(n);
  std::vector<Drawn> words, others;
  for (const Drawn& x : d.rec.items) {
    if (x.kind == Drawn::Text && x.italic) words.push_back(x);
    else if (x.kind != Drawn::Rect_) others.push_back(x);
  }
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "cresc.");
  EXPECT_EQ(words[1].text, "rit.");
  EXPECT_LT(words[0].x, words[1].x);
  for (const Drawn& w : words) {
    EXPECT_LT(w.y, d.place.y0);
    for (const Drawn& o : others)
      if (std::abs(o.x - w.x) < 3 * d.a) EXPECT_LT(w.y, o.y - 0.5 * d.a) << w.text << " over " << o.text << int(o.kind);
  }
}

TEST(MarginsAndSpace, GrowWithWhatTheStavesHold) {
  Notation empty = notation({});
  StaffMargins m = pieceMargins(empty);
  EXPECT_EQ(m, (StaffMargins{4, 4, 3, std::min(std::max(2.0, 4 / 2.0 + 0.6), 4 - 0.4)}));
  EXPECT_DOUBLE_EQ(staffSpace(180, empty), std::min(180 / 19.0, 12.0));
  EXPECT_DOUBLE_EQ(headerWidth(empty, 10), 60);
  EXPECT_DOUBLE_EQ(staffGutter(empty, 10), 82);

  // A high note with the stem down... and a low treble note push the margins.
  Notation high = notation({staffNote(1, 0, Q, {96}), staffNote(2, Q, Q, {48})});
  StaffMargins h = pieceMargins(high);
  EXPECT_DOUBLE_EQ(h.above, (49 + 1 - 38) / 2.0 + 1);  // C7 is step 49, stem down: one step above it
  EXPECT_DOUBLE_EQ(h.gap, (30 - (21 - 1)) / 2.0 + 1.2);  // C3 on the treble staff, stem up
  // Only what lies in the range counts.
  EXPECT_EQ(staffMargins(high, 2 * Q, 4 * Q), (StaffMargins{4, 4, 3, m.dynamics}));
}

// Between the staves, the room of the fullest bar: a low treble note in one
// bar and a high bass note in another do not add up, in one bar they do.
TEST(MarginsAndSpace, TheGapIsThatOfTheFullestBar) {
  const double low = (30 - (23 - 1)) / 2.0;   // E3 on the treble staff (step 23), stem up
  const double high = (30 + 1 - 26) / 2.0;    // E4 on the bass staff (step 30), stem down
  struct Case {
    const char* what;
    Tick bassAt;
    double gap;
  } cases[] = {{"in different bars", 4 * Q, low + 1.2}, {"in the same bar", 2 * Q, low + high + 1.2}};
  for (const Case& c : cases) {
    Notation n = notation({staffNote(1, 0, Q, {52}), staffNote(2, c.bassAt, Q, {64}, 'L')});
    EXPECT_DOUBLE_EQ(pieceMargins(n).gap, c.gap) << c.what;
  }
}

TEST(StaffPlacement, StepAtAPoint) {
  StaffPlacement p = placeStaves(STRIP, 8, StaffMargins{});
  EXPECT_EQ(stepAt(p, p.stepY(0, 30)).step, 30);
  EXPECT_EQ(stepAt(p, p.stepY(0, 30)).hand, 'R');
  EXPECT_EQ(stepAt(p, p.stepY(0, 27)).step, 27);
  EXPECT_EQ(stepAt(p, p.stepY(0, 27)).hand, 'R');
  EXPECT_EQ(stepAt(p, p.stepY(0, 25)).hand, 'L');  // below the middle of the gap
  EXPECT_EQ(stepAt(p, p.stepY(1, 26)).hand, 'L');
  EXPECT_EQ(stepAt(p, p.stepY(1, 26) - 1).step, 26);
  EXPECT_EQ(stepAt(p, p.stepY(1, 10)).step, 10);
}

TEST(CommandList, ReplaysWhatWasRecorded) {
  NotationInput in;
  in.timeBase.tempo = {{0, 120}};
  in.timeBase.metres = {{0, 3, 4}, {3 * Q, 6, 8}};
  in.timeBase.keys = std::vector<KeySignature>{{0, -3}, {3 * Q, 2}};
  in.notes = {staffNote(1, 0, Q, {60, 62, 63}), staffNote(2, Q, Q / 2, {65}), staffNote(3, 3 * Q / 2, Q / 4, {67}), staffNote(4, 7 * Q / 4, Q / 4, {68}),
              staffNote(5, 3 * Q, 3 * Q, {40}, 'L'), staffNote(6, 3 * Q - 30, 30, {70})};
  in.notes[0].articulations = kStaccato | kAccent;
  in.slurs = {{2, 4}};
  in.dynamics = {{0, "mf", {}}, {Q, "cresc", 3 * Q}};
  in.bellows = {{0, "push"}};
  in.labels = {{3 * Q, 'L', "M"}};
  in.registers = {{'R', 0, ReedProfile{true, 2, true}}, {'L', 0, ReedProfile{false, 4, false}}};
  in.hints = {{'L', 3 * Q, 43, std::nullopt}};
  Notation n = buildNotation(in);
  StaffOptions o;
  o.playhead = Q;
  CommandRecorder commands;
  drawStaff(commands, n, STRIP, o);
  DrawingCommands list = commands.take();
  ASSERT_FALSE(list.numbers.empty());
  // Each colour, font and text is written once; a recorder that has handed its
  // list over starts a new one that stands on its own.
  EXPECT_EQ(std::set<std::string>(list.strings.begin(), list.strings.end()).size(), list.strings.size());
  drawStaff(commands, n, STRIP, o);
  DrawingCommands again = commands.take();
  EXPECT_EQ(again.numbers, list.numbers);
  EXPECT_EQ(again.strings, list.strings);

  // Through bytes and back, the replay draws exactly what a direct drawing draws.
  DrawingCommands back = commandsFromBytes(commandBytes(list), list.strings);
  Recorder replayed, direct;
  ASSERT_TRUE(replayCommands(back, replayed));
  drawStaff(direct, n, STRIP, o);
  ASSERT_EQ(replayed.items.size(), direct.items.size());
  for (size_t i = 0; i < direct.items.size(); ++i) {
    const Drawn &p = replayed.items[i], &q = direct.items[i];
    EXPECT_EQ(p.kind, q.kind) << i;
    EXPECT_EQ(p.glyph, q.glyph) << i;
    EXPECT_NEAR(p.x, q.x, 1e-3) << i;
    EXPECT_NEAR(p.y, q.y, 1e-3) << i;
    EXPECT_EQ(p.colour.r, q.colour.r) << i;
    EXPECT_NEAR(p.colour.a, q.colour.a, 1e-3) << i;
    EXPECT_NEAR(p.alpha, q.alpha, 1e-6) << i;
    EXPECT_EQ(p.text, q.text) << i;
  }
  // Cut short, or pointing at strings it does not have: refused.
  DrawingCommands cut = list;
  cut.numbers.resize(cut.numbers.size() - 3);  // into the playhead's rectangle
  Recorder ignored;
  EXPECT_FALSE(replayCommands(cut, ignored));
  DrawingCommands noStrings{list.numbers, {}};
  EXPECT_FALSE(replayCommands(noStrings, ignored));
}

TEST(Colours, ParseAndWrite) {
  EXPECT_EQ(parseColor("rgba(236, 231, 221, 0.92)"), (Color{236, 231, 221, 0.92}));
  EXPECT_EQ(parseColor("#4cc2ff"), (Color{0x4c, 0xc2, 0xff, 1}));
  EXPECT_EQ(cssColor(Color{1, 2, 3, 0.5}), "rgba(1, 2, 3, 0.5)");
  EXPECT_EQ(cssColor(Color{255, 0, 16, 1}), "#ff0010");
  EXPECT_EQ(parseColor("nonsense"), Color{});
  Font f{"Georgia, \"Times New Roman\", serif", 20.4, 600};
  EXPECT_EQ(cssFont(f), "600 20.4px Georgia, \"Times New Roman\", serif");
  EXPECT_EQ(parseCssFont(cssFont(f)), f);
  EXPECT_EQ(parseCssFont("12px system-ui"), (Font{"system-ui", 12, 400}));
  Font slanted{"serif", 14, 400, true};
  EXPECT_EQ(cssFont(slanted), "italic 14px serif");
  EXPECT_EQ(parseCssFont(cssFont(slanted)), slanted);
}

}  // namespace
}  // namespace velmora
