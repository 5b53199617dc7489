// Column gaps, systems, justification, pages and the drawing of one page.
#include "core/score_pdf/page_layout.h"

#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/notation/drawing/glyphs.h"

namespace velmora {

namespace {

using namespace page;

const Color INK = parseColor("#000000");

// The list must be sorted by tick, since it is searched by halves.
template <class List>
bool anyAt(const List& list, Tick tick) {
  auto it = std::lower_bound(list.begin(), list.end(), tick, [](const auto& item, Tick t) { return item.tick < t; });
  return it != list.end() && it->tick == tick;
}

// The most accidentals one segment prints at the tick, at most 3.
int accidentalsAt(const Notation& n, Tick tick) {
  int most = 0;
  for (int staff = 0; staff < 2; ++staff)
    for (const std::vector<Segment>* voice : voicesOf(n, staff)) {
      const std::vector<Segment>& list = *voice;
      // Finds the first segment at the tick; the loop then looks at all that share it. The counts
      // are not added up over segments, voices or staves: the largest one sets the room.
      auto it = std::lower_bound(list.begin(), list.end(), tick, [](const Segment& s, Tick t) { return s.tick < t; });
      for (; it != list.end() && it->tick == tick; ++it) {
        int count = static_cast<int>(std::count_if(it->heads.begin(), it->heads.end(), [](const Head& h) { return h.accidental.has_value(); }));
        most = std::max(most, count);
      }
    }
  return std::min(most, 3);
}

Font textFont(double size, int weight = 400) { return Font{kTextFont, size, weight}; }

}  // namespace

// The notation must have at least one bar. Each distinct tick at which a bar or a segment starts
// opens a column, and its gap reaches to the next column or to the end of the last bar. Widths are
// in staff spaces: fixed room for signs, which is never stretched, and flex for the duration,
// which layoutScore stretches.
std::vector<ColumnGap> columnGaps(const Notation& n) {
  Tick end = n.bars.back().end;
  std::vector<Tick> ticks;
  for (const NotationBar& b : n.bars) ticks.push_back(b.tick);
  for (int staff = 0; staff < 2; ++staff)
    for (const std::vector<Segment>* list : voicesOf(n, staff))
      for (const Segment& s : *list)
        if (s.tick < end) ticks.push_back(s.tick);
  std::sort(ticks.begin(), ticks.end());
  // Staves and voices share many ticks; a repeated one would make a gap of no length that still
  // takes its fixed room.
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());

  std::vector<ColumnGap> gaps;
  gaps.reserve(ticks.size());
  size_t bar = 0;  // the next bar start at or after the gap's end
  for (size_t i = 0; i < ticks.size(); ++i) {
    Tick next = i + 1 < ticks.size() ? ticks[i + 1] : end;
    while (bar < n.bars.size() && n.bars[bar].tick < next) ++bar;
    bool barStart = bar < n.bars.size() && n.bars[bar].tick == next;
    ColumnGap g{ticks[i], 1.5, 0};
    if (barStart || next == end) g.fixed += 2.4;
    // What is printed to the left of the next column, such as a key change, accidentals or grace
    // notes, is paid for by the gap before it.
    if (barStart && bar > 0)
      if (auto change = keyChangeAt(n, bar)) g.fixed += change->width;
    // A clef change: before the bar line, or inside the bar before its note.
    if (next > n.bars.front().tick && next < end)
      for (int staff = 0; staff < 2; ++staff)
        if (trebleClefAt(n, staff, next) != trebleClefAt(n, staff, next - 1)) {
          // Both staves changing clef at the same tick share this room, so it is added once.
          g.fixed += 2.6;
          break;
        }
    g.fixed += 1.1 * accidentalsAt(n, next);
    if (anyAt(n.graces[0], next) || anyAt(n.graces[1], next)) g.fixed += 2;
    if (anyAt(n.hints, next)) g.fixed += 2;
    double y = static_cast<double>(next - ticks[i]);
    // A multi-bar rest takes the room of one bar and its number.
    const NotationBar& in = n.bars[barIndexAt(n, ticks[i])];
    if (in.count > 1) {
      // A rest over 4 bars has in.count 4 and is spaced like a quarter of its length.
      y = std::min(y, static_cast<double>((in.end - in.tick) / in.count));
      g.fixed += 2;
    }
    // The width grows with the logarithm of the duration, so long notes get more room but not in
    // proportion. A gap of ppq ticks gives log2(5), about 2.3, one of half that log2(3), about
    // 1.6, and one of twice that log2(9), about 3.2, each times kFlexPerDoubling.
    g.flex = kFlexPerDoubling * std::log2(1 + 4 * y / n.ppq);
    gaps.push_back(g);
  }
  return gaps;
}

// ---------------------------------------------------------------- systems

std::vector<std::pair<size_t, size_t>> breakSystems(const Notation& n, const std::vector<ColumnGap>& gaps, double available) {
  // Each pair holds the first and the last bar of a system, both included. Bars are taken in order
  // at their unstretched width: with 100 available, bars of 40, 50 and 30 give one system of two
  // bars and one of the third. A bar wider than the line still gets a system of its own.
  std::vector<std::pair<size_t, size_t>> systems;
  double width = 0;
  size_t g = 0;
  for (size_t b = 0; b < n.bars.size(); ++b) {
    double bar = 0;
    // g runs on from bar to bar, so each gap is counted once, in the bar its tick lies in.
    for (; g < gaps.size() && gaps[g].tick < n.bars[b].end; ++g) bar += gaps[g].fixed + gaps[g].flex;
    if (!systems.empty() && width + bar <= available) {
      systems.back().second = b;
      width += bar;
    } else {
      systems.emplace_back(b, b);
      width = bar;
    }
  }
  return systems;
}

// The two lists must be of equal length and in ascending order, one x for each tick; both
// directions search them by halves.
SystemMapping::SystemMapping(std::vector<double> ticks, std::vector<double> xs) : ticks_(std::move(ticks)), xs_(std::move(xs)) {}

// Interpolates between the two columns around the tick and goes on at 0.05 per tick outside them.
// With ticks 0 and 480 at x 100 and 340, tick 120 lies at 160. The tests for the two ends come
// first, so that i - 1 and i are both valid below.
double SystemMapping::tickToX(double tick) const {
  if (ticks_.empty()) return tick * 0.05;
  if (tick <= ticks_.front()) return xs_.front() - (ticks_.front() - tick) * 0.05;
  if (tick >= ticks_.back()) return xs_.back() + (tick - ticks_.back()) * 0.05;
  size_t i = static_cast<size_t>(std::upper_bound(ticks_.begin(), ticks_.end(), tick) - ticks_.begin());
  double t0 = ticks_[i - 1], t1 = ticks_[i];
  return xs_[i - 1] + (xs_[i] - xs_[i - 1]) * (tick - t0) / (t1 - t0);
}

// The inverse of tickToX, with the same slope outside the columns.
double SystemMapping::xToTick(double x) const {
  if (xs_.empty()) return x / 0.05;
  if (x <= xs_.front()) return ticks_.front() - (xs_.front() - x) / 0.05;
  if (x >= xs_.back()) return ticks_.back() + (x - xs_.back()) / 0.05;
  size_t i = static_cast<size_t>(std::upper_bound(xs_.begin(), xs_.end(), x) - xs_.begin());
  double x0 = xs_[i - 1], x1 = xs_[i];
  return x1 > x0 ? ticks_[i - 1] + (ticks_[i] - ticks_[i - 1]) * (x - x0) / (x1 - x0) : ticks_[i - 1];
}

// ---------------------------------------------------------------- pages

double firstSystemTop(const ScoreTexts& texts) { return kMargin + (texts.subtitle ? 330 : 260); }

// Breaks the bars into systems first, then walks through them once, placing each on a page and
// stretching its gaps to the line. The result holds all that drawScorePage needs to place the
// music, in page coordinates.
ScoreLayout layoutScore(const Notation& n, const ScoreTexts& texts, const PrintMarks& marks) {
  ScoreLayout layout;
  layout.marks = marks;
  layout.gutter = staffGutter(n, kSpace);
  // In staff spaces, the unit of the column gaps; positions are turned into page units by kSpace
  // further down.
  layout.available = (kWidth - 2 * kMargin - layout.gutter) / kSpace;
  std::vector<ColumnGap> gaps = columnGaps(n);
  auto systems = breakSystems(n, gaps, layout.available);

  layout.pages.emplace_back();
  double y = firstSystemTop(texts);
  size_t g = 0;
  for (size_t k = 0; k < systems.size(); ++k) {
    PageSystem s;
    s.from = n.bars[systems[k].first].tick;
    s.to = n.bars[systems[k].second].end;
    s.first = k == 0;
    s.last = k + 1 == systems.size();
    MinimumMargins minimum = kSystemMinimum;
    minimum.fingers = marks.fingers;
    s.margins = staffMargins(n, s.from, s.to, minimum);
    // The 8 is the two staves themselves, four spaces each; the margins are in spaces as well.
    s.height = (s.margins.above + 8 + s.margins.gap + s.margins.below) * kSpace;
    // A system that would cross the bottom moves to a new page, unless the page is still empty:
    // one taller than a page is placed anyway, as a further page would not help.
    if (y + s.height > kBottom && !layout.pages.back().systems.empty()) {
      layout.pages.emplace_back();
      y = kMargin;
    }
    s.y = y;

    size_t begin = g;
    double fixed = 0, flex = 0;
    for (; g < gaps.size() && gaps[g].tick < s.to; ++g) {
      fixed += gaps[g].fixed;
      flex += gaps[g].flex;
    }
    // Only flex is stretched: with 150 available, 50 fixed and 80 flex the factor is 100 / 80 =
    // 1.25. It does not go below 1, so a bar too wide for the line runs over instead of being
    // squeezed.
    s.stretch = flex > 0 ? std::max(1.0, (layout.available - fixed) / flex) : 1;
    // Keeps a short last system from being pulled across the whole line.
    if (s.last) s.stretch = std::min(s.stretch, kLastStretch);
    std::vector<double> ticks, xs;
    double x = kMargin + layout.gutter;
    for (size_t i = begin; i < g; ++i) {
      ticks.push_back(static_cast<double>(gaps[i].tick));
      xs.push_back(x);
      x += (gaps[i].fixed + gaps[i].flex * s.stretch) * kSpace;
    }
    // The end of the system closes the mapping, so that the last column has a right edge to
    // interpolate towards.
    ticks.push_back(static_cast<double>(s.to));
    xs.push_back(x);
    s.mapping = SystemMapping(std::move(ticks), std::move(xs));

    layout.pages.back().systems.push_back(std::move(s));
    // s has been moved into the page, so the height is read from there.
    y += layout.pages.back().systems.back().height + kSystemSpacing * kSpace;
  }
  return layout;
}

// Drops characters of the private use area U+E000 to U+F8FF, turns each run of white space into
// one blank and leaves none at either end. Other UTF-8 bytes are copied one by one and stay
// intact.
std::string printableText(std::string_view text) {
  std::string out;
  bool space = false;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') {
      space = true;
      continue;
    }
    // In UTF-8 the characters U+E000 to U+FFFF start with 0xEE or 0xEF and take three bytes. Those
    // above U+F8FF fail the range test and are copied.
    if ((c == 0xEE || c == 0xEF) && i + 2 < text.size()) {
      unsigned cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                    (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      if (cp >= 0xE000 && cp <= 0xF8FF) {
        // The loop's own step passes the third byte. A pending blank is kept, so words on both
        // sides of a dropped sign stay one blank apart.
        i += 2;
        continue;
      }
    }
    // The blank is written only when more text follows, which is why none can end up at the start
    // or the end.
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(text[i]);
  }
  return out;
}

bool hasTempoLine(const ScoreTexts& texts) { return !texts.tempo.words.empty() || texts.tempo.bpm.has_value(); }
Font tempoWordsFont() { return textFont(50, 600); }

namespace {

// The title within the page's margins: at its full size when it fits, else
// smaller, and a long one on two lines broken at the space nearest its middle,
// made smaller again only as far as its longer line needs.
void titleLines(Surface& s, const std::string& title) {
  const double centre = kWidth / 2.0, room = kWidth - 2 * kMargin;
  constexpr double kFull = 96, kSmallest = 64, kTwoLines = 64;
  // Width is taken as proportional to size: a line measuring twice the room at size 96 comes back
  // as 48.
  auto fitted = [&](const std::string& line, double size) {
    double w = s.measureText(line, textFont(size, 600));
    return w > room ? size * room / w : size;
  };
  double size = fitted(title, kFull);
  // Stays npos when the title is large enough on one line or has no blank to break at; it is then
  // drawn on one line at the fitted size, however small. The middle is counted in bytes, and of
  // two blanks equally near the earlier one wins.
  size_t split = std::string::npos;
  if (size < kSmallest)
    for (size_t at = title.find(' '); at != std::string::npos; at = title.find(' ', at + 1))
      if (split == std::string::npos || std::abs(static_cast<double>(at) - title.size() / 2.0) <
                                            std::abs(static_cast<double>(split) - title.size() / 2.0))
        split = at;
  if (split == std::string::npos) {
    s.fillText(title, centre, 290, textFont(size, 600), INK, TextAlign::Center);
    return;
  }
  std::string first = title.substr(0, split), second = title.substr(split + 1);
  // Both lines take the smaller of their two sizes, so that they look like one title.
  size = std::min(fitted(first, kTwoLines), fitted(second, kTwoLines));
  s.fillText(first, centre, 244, textFont(size, 600), INK, TextAlign::Center);
  s.fillText(second, centre, 244 + 1.1 * size, textFont(size, 600), INK, TextAlign::Center);
}

void titleBlock(Surface& s, const ScoreTexts& texts) {
  double centre = kWidth / 2.0;
  if (!texts.title.empty()) titleLines(s, printableText(texts.title));
  if (texts.subtitle) s.fillText(printableText(*texts.subtitle), centre, 370, textFont(52), INK, TextAlign::Center);
  if (texts.composer)
    s.fillText(printableText(*texts.composer), kWidth - kMargin, texts.subtitle ? 460 : 390, textFont(44), INK, TextAlign::Right);
}

void tempoLine(Surface& s, const ScoreTexts& texts, const PageSystem& system, std::optional<double> wordsWidth) {
  // 3.4 spaces over the staff, but never lower than it stands over a system
  // of the least room: where chord symbols and finger numbers take more, it
  // keeps to the top row, over them.
  double y = system.y + (std::min(system.margins.above, kSystemMinimum.above) - 3.4) * kSpace;
  double x = kMargin;
  std::string words = printableText(texts.tempo.words);
  if (!words.empty()) {
    Font font = tempoWordsFont();
    s.fillText(words, x, y, font, INK, TextAlign::Left);
    // A width handed in replaces the measurement; it should be that of the printable words in
    // tempoWordsFont. Without words the note sign starts at the margin.
    x += (wordsWidth ? *wordsWidth : s.measureText(words, font)) + 1.2 * kSpace;
  }
  if (!texts.tempo.bpm) return;
  s.drawGlyph(glyph::metNoteQuarterUp, x, y, 3.2 * kSpace, INK);
  long long bpm = roundHalfUp(*texts.tempo.bpm);
  s.fillText("= " + std::to_string(bpm), x + 1.9 * kSpace, y, textFont(46, 600), INK, TextAlign::Left);
}

// The brace that joins a system's two staves, left of its opening line.
void systemBrace(Surface& s, const Rect& rect, const StaffMargins& margins) {
  StaffPlacement place = placeStaves(rect, kSpace, margins, true);
  // The brace reaches from the top line of the upper staff to the bottom line of the lower one.
  // Its glyph is drawn at that size, so its width grows with the height and is subtracted to keep
  // the right edge at the opening line.
  double height = place.yL - place.y0;
  s.drawGlyph(glyph::brace, rect.x + 0.4 * kSpace - 0.35 * kSpace - glyph::BRACE_WIDTH * height, place.yL, height, INK);
}

}  // namespace

// Draws nothing for an index past the last page. The notation and texts should be the ones the
// layout was made from, since the systems hold only ticks and positions.
void drawScorePage(Surface& s, const Notation& n, const ScoreTexts& texts, const ScoreLayout& layout, size_t index,
                   std::optional<double> tempoWordsWidth) {
  if (index >= layout.pages.size()) return;
  s.fillRect(Rect{0, 0, kWidth, kHeight}, parseColor("#ffffff"));
  if (index == 0) titleBlock(s, texts);
  for (const PageSystem& system : layout.pages[index].systems) {
    PageLayout pl;
    pl.space = kSpace;
    pl.margins = system.margins;
    // Points into the layout itself, and the two functions below capture this pointer, so the
    // layout must stay alive and unchanged while the staff is drawn.
    const SystemMapping* mapping = &system.mapping;
    pl.tickToX = [mapping](double t) { return mapping->tickToX(t); };
    pl.xToTick = [mapping](double x) { return mapping->xToTick(x); };
    StaffOptions o;
    o.palette = Palette::Print;
    o.layout = &pl;
    o.from = system.from;
    o.until = system.to;
    o.marks = layout.marks;
    o.chordStyle = layout.chordStyle;
    // Every system gets the full width between the margins, and the height that layoutScore
    // reserved for it.
    Rect rect{kMargin, system.y, kWidth - 2 * kMargin, system.height};
    drawStaff(s, n, rect, o);
    systemBrace(s, rect, system.margins);
    if (system.first && hasTempoLine(texts)) tempoLine(s, texts, system, tempoWordsWidth);
  }
  double centre = kWidth / 2.0;
  s.fillText(std::to_string(index + 1), centre, kHeight - 100, textFont(40), INK, TextAlign::Center);
  if (index == 0 && texts.copyright) s.fillText(printableText(*texts.copyright), centre, kHeight - 100 - 64, textFont(34), INK, TextAlign::Center);
}

}  // namespace velmora
