// Score pages: column gaps, systems, justification, pages, what a page shows,
// and the PDF file around the page images.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>

#include "core/notation/drawing/glyphs.h"
#include "core/notation/tests/notation_fixture.h"
#include "core/score_pdf/engrave.h"
#include "core/score_pdf/page_layout.h"
#include "core/score_pdf/pdf_writer.h"
#include "core/score_pdf/tests/page_recorder.h"

namespace velmora {
namespace {

using testing::staffInput;
using testing::staffNote;
using testing::PageRecorder;
// Ticks in a quarter note.
constexpr Tick Q = 960;

// `bars` bars of 4/4, each four quarter notes on both staves.
Notation quarters(int bars, int fifths = 0) {
  // Ids count up over both hands so that they stay unique. The right hand cycles through pitches
  // 67, 68, 69 and 67 in each bar, over a steady 48 in the left.
  std::vector<NotationNote> notes;
  int id = 1;
  for (int b = 0; b < bars; ++b)
    for (int q = 0; q < 4; ++q) {
      // The third quarter of the second bar, for example, starts at (4 + 2) * 960 = 5760.
      Tick t = (b * 4 + q) * Q;
      notes.push_back(staffNote(id++, t, Q, {67 + q % 3}));
      notes.push_back(staffNote(id++, t, Q, {48}, 'L'));
    }
  return buildNotation(staffInput(std::move(notes), {{0, 4, 4}}, fifths));
}

ScoreTexts titled(std::string title) {
  ScoreTexts t;
  t.title = std::move(title);
  return t;
}

// ------------------------------------------------------------ column gaps

TEST(ColumnGaps, FixedAndFlexWidths) {
  // A bar of a half note and two quarters (the second with a sharp), a grace
  // note before the last quarter, then a bar of one whole note.
  NotationInput in = staffInput({staffNote(1, 0, 2 * Q, {60}), staffNote(2, 2 * Q, Q, {62}), staffNote(3, 3 * Q, Q, {66}),
                                 staffNote(4, 4 * Q, 4 * Q, {67})});
  Notation n = buildNotation(in);
  n.graces[0].push_back(GraceChord{'R', 3 * Q, {Head{64, 30}}});
  std::vector<ColumnGap> gaps = columnGaps(n);
  ASSERT_EQ(gaps.size(), 4u);
  auto flex = [](double quarters) { return page::kFlexPerDoubling * std::log2(1 + 4 * quarters); };
  struct Case {
    Tick tick;
    double fixed, flex;
  } cases[] = {
      {0, 1.5, flex(2)},                   // to a plain quarter
      {2 * Q, 1.5 + 1.1 + 2, flex(1)},     // to the sharp with a grace note before it
      {3 * Q, 1.5 + 2.4, flex(1)},         // to the next bar
      {4 * Q, 1.5 + 2.4, flex(4)},         // to the end
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gaps[i].tick, cases[i].tick);
    EXPECT_NEAR(gaps[i].fixed, cases[i].fixed, 1e-9);
    EXPECT_NEAR(gaps[i].flex, cases[i].flex, 1e-9);
  }
}

TEST(ColumnGaps, KeyChangeWidensTheGapBeforeItsBar) {
  NotationInput in = staffInput({staffNote(1, 0, 4 * Q, {60}), staffNote(2, 4 * Q, 4 * Q, {62})});
  in.timeBase.keys = std::vector<KeySignature>{{0, 0}, {4 * Q, 3}};
  Notation n = buildNotation(in);
  auto change = keyChangeAt(n, 1);
  ASSERT_TRUE(change);
  std::vector<ColumnGap> gaps = columnGaps(n);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_NEAR(gaps[0].fixed, 1.5 + 2.4 + change->width, 1e-9);
  EXPECT_NEAR(gaps[1].fixed, 1.5 + 2.4, 1e-9);
}

// ------------------------------------------------------------ systems and justification

TEST(PageLayout, SystemsFillTheWidthAndBreakAtBars) {
  Notation n = quarters(40);
  ScoreLayout layout = layoutScore(n, titled("T"));
  // The pointers lead into layout, which must stay unchanged while they are used.
  std::vector<const PageSystem*> systems;
  for (const ScorePage& p : layout.pages)
    for (const PageSystem& s : p.systems) systems.push_back(&s);
  // Guarantees middle systems to check, and that systems[1] exists further down.
  ASSERT_GT(systems.size(), 3u);
  EXPECT_EQ(systems.front()->from, 0);
  EXPECT_EQ(systems.back()->to, n.bars.back().end);
  EXPECT_TRUE(systems.front()->first);
  EXPECT_TRUE(systems.back()->last);
  // The music runs from the gutter to the right margin, at 2480 - 200 = 2280.
  double left = page::kMargin + layout.gutter, right = page::kWidth - page::kMargin;
  for (size_t i = 0; i < systems.size(); ++i) {
    const PageSystem& s = *systems[i];
    SCOPED_TRACE(i);
    if (i > 0) EXPECT_EQ(s.from, systems[i - 1]->to);  // systems follow one another, bar after bar
    // The index is checked against the bar count before it is used, so a start outside the piece
    // fails the test instead of reading past the bars.
    EXPECT_EQ(barIndexAt(n, s.from) < n.bars.size() && n.bars[barIndexAt(n, s.from)].tick == s.from, true);
    EXPECT_NEAR(s.mapping.tickToX(static_cast<double>(s.from)), left, 1e-9);
    // The last system is left out, because its stretch is capped and it may end early. The
    // tolerance allows for rounding in the summed widths.
    if (!s.last) EXPECT_NEAR(s.mapping.tickToX(static_cast<double>(s.to)), right, 1e-6);  // justified
    EXPECT_GE(s.stretch, 1);
    // the mapping and its inverse agree, also outside the system
    for (double t : {static_cast<double>(s.from) - 300, static_cast<double>(s.from) + 500, static_cast<double>(s.to) + 40})
      EXPECT_NEAR(s.mapping.xToTick(s.mapping.tickToX(t)), t, 1e-6);
  }
  // Before the first column and after the end, x moves 0.05 px a tick.
  const PageSystem& s = *systems[1];
  // 100 ticks at 0.05 px are 5 px.
  EXPECT_NEAR(s.mapping.tickToX(s.from - 100.0), left - 5, 1e-9);
  EXPECT_NEAR(s.mapping.tickToX(s.to + 100.0), s.mapping.tickToX(static_cast<double>(s.to)) + 5, 1e-9);
}

TEST(PageLayout, ABarWiderThanThePageGetsASystemOfItsOwn) {
  std::vector<NotationNote> notes;
  // 64 notes of 120 ticks fill the eight quarters of the first bar. Their gaps have at least 1.5
  // fixed spaces each, 96 in all, far over the 20 allowed below.
  for (int i = 0; i < 64; ++i) notes.push_back(staffNote(i + 1, i * Q / 8, Q / 8, {60 + i % 12}));  // 8 bars of 32nds in one
  NotationInput in = staffInput(std::move(notes), {{0, 8, 4}});
  in.notes.push_back(staffNote(100, 8 * Q, 8 * Q, {60}));
  Notation n = buildNotation(in);
  std::vector<ColumnGap> gaps = columnGaps(n);
  // breakSystems is called directly with a narrow width, so the result does not depend on the
  // page's size.
  auto systems = breakSystems(n, gaps, 20);
  ASSERT_EQ(systems.size(), 2u);
  // The wide bar stands alone, although it is also the first one.
  EXPECT_EQ(systems[0], (std::pair<size_t, size_t>{0, 0}));
  EXPECT_EQ(systems[1], (std::pair<size_t, size_t>{1, 1}));
}

TEST(PageLayout, OneBarPiece) {
  Notation n = quarters(1);
  ScoreLayout layout = layoutScore(n, titled("One"));
  ASSERT_EQ(layout.pages.size(), 1u);
  ASSERT_EQ(layout.pages[0].systems.size(), 1u);
  const PageSystem& s = layout.pages[0].systems[0];
  EXPECT_TRUE(s.first && s.last);
  // The four quarter gaps have only about 20 flexible spaces, so filling the page would take a far
  // larger stretch and the cap decides.
  EXPECT_NEAR(s.stretch, page::kLastStretch, 1e-9);  // stretched, but at most 1.6 times
  // The 100 px make sure that the system ends clearly short of the margin and not just by
  // rounding.
  EXPECT_LT(s.mapping.tickToX(static_cast<double>(s.to)), page::kWidth - page::kMargin - 100);

  // It closes with a thin and a thick line, and has no bar line or number at its start.
  PageRecorder rec;
  drawScorePage(rec, n, titled("One"), layout, 0);
  // The lines are drawn 2.1 spaces before the x of the system's end tick; both closing lines are
  // measured from there.
  double a = page::kSpace, end = s.mapping.tickToX(static_cast<double>(s.to)) - 2.1 * a;
  auto thin = rec.barsAt(end - 0.6 * a, s), thick = rec.barsAt(end - 0.12 * a, s);
  ASSERT_EQ(thin.size(), 1u);
  ASSERT_EQ(thick.size(), 1u);
  EXPECT_NEAR(thin[0].w, 0.16 * a, 1e-9);
  EXPECT_NEAR(thick[0].w, 0.5 * a, 1e-9);
  EXPECT_EQ(rec.text("1") != nullptr, true);  // the page number, and no bar number 1
  EXPECT_EQ(std::count_if(rec.texts.begin(), rec.texts.end(), [](const auto& t) { return t.text == "1"; }), 1);
}

TEST(PageLayout, FirstSystemBelowTheTitleBlock) {
  Notation n = quarters(2);
  // Only the subtitle moves the first system: 200 + 260 = 460 with or without a title, 200 + 330 =
  // 530 with a subtitle.
  ScoreTexts none;
  ScoreTexts sub = titled("T");
  sub.subtitle = "S";
  struct Case {
    ScoreTexts texts;
    double top;
  } cases[] = {{none, 460}, {titled("T"), 460}, {sub, 530}};
  for (const Case& c : cases) EXPECT_EQ(layoutScore(n, c.texts).pages[0].systems[0].y, c.top);
}

TEST(PageLayout, SystemsStayAboveTheBottomMargin) {
  // Enough bars for more than two pages, so there is a page in the middle as well as a first and a
  // last one.
  Notation n = quarters(150);
  ScoreLayout layout = layoutScore(n, titled("Long"));
  ASSERT_GT(layout.pages.size(), 2u);
  for (size_t p = 0; p < layout.pages.size(); ++p) {
    const auto& systems = layout.pages[p].systems;
    ASSERT_FALSE(systems.empty());
    // Later pages have no title block and start at the top margin.
    EXPECT_EQ(systems.front().y, p == 0 ? 460 : page::kMargin);
    for (size_t i = 0; i < systems.size(); ++i) {
      EXPECT_LE(systems[i].y + systems[i].height, page::kBottom);
      EXPECT_NEAR(systems[i].height, (systems[i].margins.above + 8 + systems[i].margins.gap + systems[i].margins.below) * 19, 1e-9);
      EXPECT_GE(systems[i].margins.above, 5.5);
      // Neighbouring systems are 2.5 spaces apart, which is 47.5 px.
      if (i > 0) EXPECT_NEAR(systems[i].y, systems[i - 1].y + systems[i - 1].height + 2.5 * 19, 1e-9);
    }
  }
}

// ------------------------------------------------------------ what a page shows

TEST(ScorePage, TitleBlockTempoFootAndBarNumbers) {
  Notation n = quarters(60);
  ScoreTexts t = titled("Valse");
  t.subtitle = "for accordion";
  t.composer = "Anon.";
  t.copyright = "(c) 2026";
  // The half in 132.5 checks that the tempo is rounded up, to 133.
  t.tempo = TempoText{"Allegro", 132.5};
  ScoreLayout layout = layoutScore(n, t);
  ASSERT_GE(layout.pages.size(), 2u);

  PageRecorder first;
  drawScorePage(first, n, t, layout, 0);
  struct Expect {
    std::string text;
    double x, y, size;
    int weight;
    TextAlign align;
  } expected[] = {
      {"Valse", 1240, 290, 96, 600, TextAlign::Center},
      {"for accordion", 1240, 370, 52, 400, TextAlign::Center},
      {"Anon.", 2280, 460, 44, 400, TextAlign::Right},
      {"(c) 2026", 1240, 3344, 34, 400, TextAlign::Center},
      {"1", 1240, 3408, 40, 400, TextAlign::Center},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.text);
    const PageRecorder::Text* got = first.text(e.text);
    // Stops before the pointer is used when the text was not drawn.
    ASSERT_NE(got, nullptr);
    EXPECT_NEAR(got->x, e.x, 1e-9);
    EXPECT_NEAR(got->y, e.y, 1e-9);
    EXPECT_EQ(got->size, e.size);
    EXPECT_EQ(got->weight, e.weight);
    EXPECT_EQ(got->align, e.align);
  }
  // The tempo line over the first system: words, the metronome glyph 1.2 spaces on, "= 133" 1.9 spaces after it.
  const PageSystem& s0 = layout.pages[0].systems[0];
  double ty = s0.y + (s0.margins.above - 3.4) * 19;
  const PageRecorder::Text* words = first.text("Allegro");
  ASSERT_NE(words, nullptr);
  EXPECT_NEAR(words->y, ty, 1e-9);
  EXPECT_EQ(words->x, 200);
  // The recorder counts half the font size for each byte, so "Allegro" at size 50 is 175 px wide,
  // and the glyph lands at 200 + 175 + 22.8 = 397.8.
  double glyphX = 200 + 7 * 50 * 0.5 + 1.2 * 19;
  ASSERT_EQ(first.count(glyph::metNoteQuarterUp), 1u);
  for (const auto& g : first.glyphs)
    if (g.glyph == glyph::metNoteQuarterUp) {
      EXPECT_NEAR(g.x, glyphX, 1e-9);
      // 3.2 spaces of 19 px.
      EXPECT_NEAR(g.size, 60.8, 1e-9);
    }
  ASSERT_NE(first.text("= 133"), nullptr);
  EXPECT_NEAR(first.text("= 133")->x, glyphX + 1.9 * 19, 1e-9);
  // Bar numbers at the start of every system but the first.
  for (size_t i = 1; i < layout.pages[0].systems.size(); ++i) {
    const PageSystem& s = layout.pages[0].systems[i];
    // Indices count from 0, printed bar numbers from 1.
    std::string number = std::to_string(barIndexAt(n, s.from) + 1);
    const PageRecorder::Text* found = nullptr;
    // The position is compared along with the text, since the same digits can appear elsewhere on
    // the page, for example as the page number.
    for (const auto& x : first.texts)
      if (x.text == number && std::abs(x.x - (200 + 0.4 * 19)) < 1e-9 && std::abs(x.y - (s.y + s.margins.above * 19 - 0.6 * 19)) < 1e-9) found = &x;
    ASSERT_NE(found, nullptr) << number;
    // nothing covers it afterwards (the header's ground is drawn before it)
    for (size_t r = found->rectsBefore; r < first.rects.size(); ++r) {
      const Rect& c = first.rects[r];
      EXPECT_FALSE(c.x <= found->x && found->x <= c.right() && c.y <= found->y && found->y <= c.bottom()) << number;
    }
  }

  PageRecorder second;
  drawScorePage(second, n, t, layout, 1);
  EXPECT_EQ(second.text("Valse"), nullptr);
  EXPECT_EQ(second.text("(c) 2026"), nullptr);
  EXPECT_EQ(second.count(glyph::metNoteQuarterUp), 0u);
  ASSERT_NE(second.text("2"), nullptr);
  EXPECT_NEAR(second.text("2")->y, 3408, 1e-9);
}

// Chord symbols over fingered notes stand under the tempo line, not in it.
TEST(ScorePage, TempoLineOverChordSymbolsAndFingers) {
  std::vector<NotationNote> notes;
  for (int q = 0; q < 4; ++q) {
    notes.push_back(staffNote(q + 1, q * Q, Q, {77 + q}));
    notes.back().finger = 1 + q;
  }
  NotationInput in = staffInput(std::move(notes), {{0, 4, 4}});
  in.labels = {{0, 'R', "Bb7"}, {Q, 'R', "F#m7"}, {2 * Q, 'R', "Ebmaj7"}};
  Notation n = buildNotation(in);
  ScoreTexts t = titled("Valse");
  t.tempo = TempoText{"Allegro", 132};
  ScoreLayout layout = layoutScore(n, t);
  PageRecorder page;
  drawScorePage(page, n, t, layout, 0);
  const PageRecorder::Text* words = page.text("Allegro");
  ASSERT_NE(words, nullptr);
  double tempoRight = 200 + 7 * 50 * 0.5 + 1.2 * 19 + 1.9 * 19 + 5 * 46 * 0.5;
  size_t under = 0;
  for (const PageRecorder::Text& x : page.texts) {
    if (x.y <= words->y + 1 || x.y > words->y + 12 * 19) continue;  // the title block, the foot
    double left = x.align == TextAlign::Center ? x.x - x.text.size() * x.size * 0.25 : x.x;
    if (left > tempoRight) continue;
    ++under;
    EXPECT_GT(x.y - 0.75 * x.size, words->y + 0.2 * words->size) << x.text;
  }
  EXPECT_GT(under, 2u);  // the symbols' root letters, their extensions and the fingers beneath
}

TEST(ScorePage, NoCopyrightNoTitleStillNumbered) {
  Notation n = quarters(60);
  ScoreTexts t;  // nothing at all
  ScoreLayout layout = layoutScore(n, t);
  for (size_t p = 0; p < layout.pages.size(); ++p) {
    PageRecorder rec;
    drawScorePage(rec, n, t, layout, p);
    // Gathers whatever lies below the bottom margin at 3308, so an unexpected text there fails the
    // comparison too.
    std::vector<std::string> foot;
    for (const auto& x : rec.texts) {
      if (x.y > page::kBottom) foot.push_back(x.text + " at " + std::to_string(x.y));
      // The title block's baselines without a subtitle are 290 and 390, so a text above 400 on the
      // first page would come from it.
      if (p == 0) EXPECT_GT(x.y, 400) << "no title block: " << x.text;
    }
    // the foot holds only the page number
    EXPECT_EQ(foot, std::vector<std::string>{std::to_string(p + 1) + " at 3408.000000"});
  }
}

// A title never leaves the page: a short one at full size, a longer one
// smaller, a long one on two lines; every line within the margins, above
// the subtitle.
TEST(ScorePage, TitleStaysWithinThePage) {
  Notation n = quarters(4);
  struct Case {
    std::string title;
    size_t lines;
    bool fullSize;
  } cases[] = {
      {"Valse", 1, true},
      {"Valse musette pour accordéon", 1, true},
      {"Les Flots du Danube, grande valse de concert", 1, false},
      {"Ouverture de l'opéra comique Les Cloches de Corneville, arrangée pour accordéon chromatique", 2, false},
      {std::string(120, 'W'), 1, false},  // one word: only smaller
  };
  for (const Case& c : cases) {
    ScoreTexts t = titled(c.title);
    t.subtitle = "S";
    PageRecorder rec;
    drawScorePage(rec, n, t, layoutScore(n, t), 0);
    std::vector<PageRecorder::Text> lines;
    double subtitle = 0;
    for (const auto& x : rec.texts) {
      if (x.weight == 600 && x.y < 340) lines.push_back(x);
      if (x.text == "S") subtitle = x.y;
    }
    ASSERT_EQ(lines.size(), c.lines) << c.title;
    std::string joined;
    for (const auto& line : lines) {
      double width = static_cast<double>(line.text.size()) * line.size * 0.5;  // as the recorder measures
      EXPECT_LE(width, page::kWidth - 2 * page::kMargin + 1e-6) << line.text;
      EXPECT_LT(line.y + 0.2 * line.size, subtitle - 0.7 * 52) << line.text;  // its descent above the subtitle's capitals
      joined += (joined.empty() ? "" : " ") + line.text;
    }
    EXPECT_EQ(joined, c.title);
    EXPECT_EQ(lines[0].size == 96, c.fullSize) << c.title;
  }
}

TEST(ScorePage, MiddleSystemsEndWithAPlainBarLine) {
  Notation n = quarters(40);
  ScoreLayout layout = layoutScore(n, titled("T"));
  PageRecorder rec;
  drawScorePage(rec, n, titled("T"), layout, 0);
  const PageSystem& s = layout.pages[0].systems[0];
  // The last system would end with the thin and thick pair, so the test needs one that is not
  // last.
  ASSERT_FALSE(s.last);
  double a = 19, end = s.mapping.tickToX(static_cast<double>(s.to)) - 2.1 * a;
  // The line is 0.18 spaces wide and centred on the end, so it starts 0.09 before it.
  auto line = rec.barsAt(end - 0.09 * a, s);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_NEAR(line[0].w, 0.18 * a, 1e-9);
  // The thin line of a final ending would start here.
  EXPECT_TRUE(rec.barsAt(end - 0.6 * a, s).empty());
  // The staff lines stop 0.3 spaces after the end.
  double lineEnd = 0;
  // Rectangles less than 3 px high pick out horizontal lines such as the staff lines; the furthest
  // right edge among them is kept.
  for (const Rect& r : rec.rects)
    if (r.h < 3 && r.y > s.y && r.y < s.y + s.height) lineEnd = std::max(lineEnd, r.right());
  EXPECT_NEAR(lineEnd, end + 0.3 * a, 1e-6);
  // Nothing of the next system is drawn in this one: every notehead lies before the end.
  for (const auto& g : rec.glyphs)
    if (g.glyph == glyph::noteheadBlack && g.y > s.y && g.y < s.y + s.height) EXPECT_LT(g.x, end);
}

// A left hand that moves up for good: a clef at the start of the system
// that begins with the change is announced, small, at the end of the system
// before it; a change inside a bar stands small just before its note.
TEST(ScorePage, ClefChangesInsideBarsAndAtTheSystemEnd) {
  struct Case {
    const char* what;
    int highFromQuarter;  // of the left hand
    bool atASystemStart;
  };
  const int bars = 40;
  Notation probe = quarters(bars);
  ScoreLayout probeLayout = layoutScore(probe, titled("T"));
  const Tick secondSystem = probeLayout.pages[0].systems[1].from;
  for (const Case& c : {Case{"at the second system's first bar", static_cast<int>(secondSystem / Q), true},
                        Case{"at the half of bar 2", 6, false}}) {
    std::vector<NotationNote> notes;
    int id = 1;
    for (int q = 0; q < bars * 4; ++q) {
      notes.push_back(staffNote(id++, q * Q, Q, {72}));
      notes.push_back(staffNote(id++, q * Q, Q, {q < c.highFromQuarter ? 48 : 67}, 'L'));
    }
    Notation n = buildNotation(staffInput(std::move(notes), {{0, 4, 4}}));
    ASSERT_EQ(n.clefs[1].size(), 2u) << c.what;
    ASSERT_EQ(n.clefs[1][1].tick, c.highFromQuarter * Q) << c.what;
    ScoreLayout layout = layoutScore(n, titled("T"));
    PageRecorder rec;
    drawScorePage(rec, n, titled("T"), layout, 0);
    const PageSystem& first = layout.pages[0].systems[0];
    std::vector<PageRecorder::Glyph> small;
    for (const auto& g : rec.glyphs)
      if (g.glyph == glyph::gClef && g.size < 4 * 19 - 1e-9) small.push_back(g);
    ASSERT_EQ(small.size(), 1u) << c.what;
    double a = 19;
    if (c.atASystemStart) {
      EXPECT_EQ(layout.pages[0].systems[1].from, c.highFromQuarter * Q) << c.what;
      EXPECT_NEAR(small[0].x, first.mapping.tickToX(static_cast<double>(first.to)) - 2.1 * a - 2.4 * a, 1e-6) << c.what;
    } else {
      double head = first.mapping.tickToX(static_cast<double>(c.highFromQuarter * Q));
      EXPECT_LT(small[0].x, head - 2.5 * a) << c.what;
      EXPECT_GT(small[0].x, first.mapping.tickToX(static_cast<double>((c.highFromQuarter - 1) * Q))) << c.what;
    }
    EXPECT_GT(small[0].y, first.y + (first.margins.above + 4 + first.margins.gap) * a) << "on the bass staff: " << c.what;
  }
}

// A tie and a hairpin that cross a system break stop at the staff's end and
// go on from the next staff's start, instead of running to the page's edge.
// Ties and hairpins that cross a system break stop at the staff's end and
// go on from the next staff's start, instead of running to the page's edge.
TEST(ScorePage, TiesAndHairpinsBrokenAtTheSystemEnd) {
  // A half note tied over every bar line, under a hairpin over the whole piece.
  NotationInput in = staffInput({});
  int id = 1;
  const int bars = 24;
  for (int b = 0; b < bars; ++b) {
    Tick start = b * 4 * Q;
    for (int q = b == 0 ? 0 : 1; q < 3; ++q) in.notes.push_back(staffNote(id++, start + q * Q, Q, {67}));
    in.notes.push_back(staffNote(id++, start + 3 * Q, b + 1 < bars ? 2 * Q : Q, {72}));
  }
  in.dynamics.push_back(DynamicMark{0, "cresc", bars * 4 * Q});
  Notation n = buildNotation(in);
  auto layout = layoutScore(n, titled("T"));
  ASSERT_GE(layout.pages[0].systems.size(), 2u);
  PageRecorder rec;
  drawScorePage(rec, n, titled("T"), layout, 0, 200.0);
  const double a = page::kSpace;
  for (size_t k = 0; k < layout.pages[0].systems.size(); ++k) {
    SCOPED_TRACE(k);
    const PageSystem& s = layout.pages[0].systems[k];
    double end = s.mapping.tickToX(static_cast<double>(s.to)) - 2.1 * a, start = page::kMargin + layout.gutter - 2.2 * a;
    size_t paths = 0, fromStart = 0;
    for (const Rect& r : rec.paths) {
      if (r.y < s.y || r.bottom() > s.y + s.height) continue;
      ++paths;
      EXPECT_LE(r.right(), end + a) << "a path runs past the staff's end";
      EXPECT_GE(r.x, start - 0.01) << "a path starts before the staff's music";
      if (r.x < start + a) ++fromStart;
    }
    EXPECT_GT(paths, 0u);
    if (k > 0) EXPECT_GE(fromStart, 2u);  // the tie and the hairpin go on from the start
  }
}

TEST(ScorePage, TextsAsTheTextFontPrintsThem) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Allegretto \uECA5 = 84", "Allegretto = 84"},          // a music-font symbol left out
      {"Line one\nline two", "Line one line two"},             // line breaks as a space
      {"  \t spaced   out \r\n", "spaced out"},
      {"Étude für Akkordeon — №1", "Étude für Akkordeon — №1"},  // other text kept
      {"\uE050", ""},
  };
  // The input is printed on failure, since the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(printableText(c.in), c.out) << c.in;
}

// ------------------------------------------------------------ engraving

class FakeCanvas : public PageCanvas {
 public:
  // Holds the page being drawn. beginPage replaces it, so nothing of an earlier page remains.
  PageRecorder recorder;
  int pages = 0;
  Surface& beginPage() override {
    recorder = PageRecorder{};
    return recorder;
  }
  Result<Bytes> encodePage() override {
    // Counted before the failure is returned, so the test can see how many pages were tried.
    ++pages;
    if (fail) return Failure{"jpeg-failed", "no room"};
    // The third byte carries the page's number, which lets the test check the order of the
    // results.
    return Bytes{0xff, 0xd8, static_cast<uint8_t>(pages), 0xff, 0xd9};
  }
  bool fail = false;
};

std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Engrave, OnePageImageAtATimeWithProgress) {
  Notation n = quarters(60);
  FakeCanvas canvas;
  std::vector<std::pair<size_t, size_t>> seen;
  auto pdf = imagePdf(n, titled("T"), canvas, Paper::A4, [&](size_t done, size_t count) { seen.emplace_back(done, count); });
  ASSERT_TRUE(pdf);
  size_t count = layoutScore(n, titled("T")).pages.size();
  ASSERT_GT(count, 1u);
  EXPECT_EQ(canvas.pages, static_cast<int>(count));
  std::string text = asText(*pdf);
  EXPECT_NE(text.find("/Count " + std::to_string(count) + " >>"), std::string::npos);
  // Each page's own JPEG, in order.
  EXPECT_NE(text.find("/Length 5 >>\nstream\n\xff\xd8\x02\xff\xd9\nendstream"), std::string::npos);
  EXPECT_LT(text.find("\xff\xd8\x01\xff\xd9"), text.find("\xff\xd8\x02\xff\xd9"));
  ASSERT_EQ(seen.size(), count);
  EXPECT_EQ(seen.back(), (std::pair<size_t, size_t>{count, count}));

  FakeCanvas failing;
  failing.fail = true;
  auto failed = imagePdf(n, titled("T"), failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().code, "jpeg-failed");
  EXPECT_EQ(failing.pages, 1);
}

// Picture pages are held until the file is written: a score of more than the
// budget is refused before a page is drawn. A long silence is one multi-bar
// rest and costs no pages.
TEST(Engrave, PageBudget) {
  Notation n = quarters(12000);
  ASSERT_GT(layoutScore(n, titled("T")).pages.size(), page::kMaxPages);
  FakeCanvas canvas;
  auto refused = imagePdf(n, titled("T"), canvas);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().code, "too-large");
  EXPECT_EQ(canvas.pages, 0);

  Notation silent = buildNotation(staffInput({staffNote(1, 0, Q, {60}), staffNote(2, 4 * Q * 1'000'000, Q, {62})}));
  EXPECT_EQ(layoutScore(silent, titled("T")).pages.size(), 1u);
}

// ------------------------------------------------------------ the PDF file

TEST(PdfFile, ObjectsXrefAndContentStreams) {
  // One page gives a Kids list without separators, three pages one with them.
  for (size_t n : {1u, 3u}) {
    SCOPED_TRACE(n);
    std::vector<Bytes> jpegs;
    // Images differ in length (100, 101, 102) and in their fill byte, so swapped images or a wrong
    // Length would show.
    for (size_t i = 0; i < n; ++i) jpegs.push_back(Bytes(100 + i, static_cast<uint8_t>(0xa0 + i)));
    std::string pdf = asText(writePdf(jpegs));

    // The four accented characters take two bytes each in UTF-8, which makes the header 9 + 1 + 8
    // + 1 = 19 bytes.
    EXPECT_EQ(pdf.substr(0, 19), "%PDF-1.4\n%\xc3\xa2\xc3\xa3\xc3\x8f\xc3\x93\n");
    // 3n + 2 objects, numbered in order.
    std::regex obj("(\\d+) 0 obj\n");
    std::vector<size_t> offsets;
    // The pattern needs a number and a 0 before "obj", so "endobj" does not match. A match begins
    // at the object's number, which is where its offset has to point.
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), obj); it != std::sregex_iterator(); ++it) {
      EXPECT_EQ(std::stoul((*it)[1]), offsets.size() + 1);
      offsets.push_back(static_cast<size_t>(it->position()));
    }
    // The loops below index into offsets, so a wrong count ends the test here.
    ASSERT_EQ(offsets.size(), 3 * n + 2);
    EXPECT_EQ(std::count(pdf.begin(), pdf.end(), '\r'), 0);

    // The xref: 3n + 3 entries whose offsets point at the "obj" lines.
    size_t xref = pdf.rfind("\nxref\n") + 1;
    ASSERT_NE(xref, std::string::npos);
    std::string table = pdf.substr(xref);
    std::string head = "xref\n0 " + std::to_string(3 * n + 3) + "\n0000000000 65535 f \n";
    ASSERT_EQ(table.substr(0, head.size()), head);
    for (size_t i = 0; i < offsets.size(); ++i) {
      // Entries are 20 bytes long, so entry i is found by multiplication.
      std::string entry = table.substr(head.size() + 20 * i, 20);
      EXPECT_EQ(entry.substr(10), " 00000 n \n");
      EXPECT_EQ(std::stoul(entry.substr(0, 10)), offsets[i]);
    }
    std::string trailer = "trailer\n<< /Size " + std::to_string(3 * n + 3) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    EXPECT_EQ(pdf.substr(pdf.size() - trailer.size()), trailer);

    // The page tree and the pages.
    std::string kids;
    for (size_t h = 0; h < n; ++h) kids += (h ? " " : "") + std::to_string(3 + 3 * h) + " 0 R";
    EXPECT_NE(pdf.find("2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>\nendobj\n"), std::string::npos);
    for (size_t h = 0; h < n; ++h) {
      size_t p = 3 + 3 * h;
      // Object p is at index p - 1, and its text runs up to the start of the next object.
      std::string page = pdf.substr(offsets[p - 1], offsets[p] - offsets[p - 1]);
      EXPECT_NE(page.find("/Parent 2 0 R"), std::string::npos);
      EXPECT_NE(page.find("/MediaBox [0 0 595.28 841.89]"), std::string::npos);
      EXPECT_NE(page.find("/Im " + std::to_string(p + 1) + " 0 R"), std::string::npos);
      EXPECT_NE(page.find("/Contents " + std::to_string(p + 2) + " 0 R"), std::string::npos);
      std::string image = pdf.substr(offsets[p], offsets[p + 1] - offsets[p]);
      EXPECT_NE(image.find("/Width 2480 /Height 3508 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                           std::to_string(100 + h) + " >>\nstream\n" + std::string(100 + h, static_cast<char>(0xa0 + h)) + "\nendstream\nendobj\n"),
                std::string::npos);
      // The last content stream has no object after it, so it ends where the cross-reference table
      // begins.
      std::string content = pdf.substr(offsets[p + 1], (p + 2 < offsets.size() ? offsets[p + 2] : xref) - offsets[p + 1]);
      // The drawing command is 35 bytes long, not counting the line feed before endstream.
      EXPECT_EQ(content, std::to_string(p + 2) + " 0 obj\n<< /Length 35 >>\nstream\nq 595.28 0 0 841.89 0 0 cm /Im Do Q\nendstream\nendobj\n");
    }
  }
}

}  // namespace
}  // namespace velmora
