#pragma once
// A score engraved on pages of A4 at 300 dots per inch: the notation cut into
// systems of two staves at bar lines, each justified to the page width, the
// systems stacked on pages under a title block, with a tempo line over the
// first system and page numbers and the copyright at the foot.
//
// Everything here is measured in pixels of the page image; the layout is a
// plain value, computed once, and a page is drawn from it on any surface.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/notation/musicxml_writer/musicxml_writer.h"
#include "core/notation/drawing/draw_staff.h"
#include "core/notation/notation.h"

namespace velmora::page {

constexpr int kWidth = 2480;   // A4 at 300 dpi
constexpr int kHeight = 3508;
constexpr double kMargin = 200;
constexpr double kSpace = 19;  // staff space
constexpr double kBottom = kHeight - kMargin;
constexpr MinimumMargins kSystemMinimum{5.5, 6, 5};
constexpr double kSystemSpacing = 2.5;  // staff spaces between systems
constexpr double kLastStretch = 1.6;    // the widest stretch of the last system
// Room a column gains, in staff spaces, each time its duration doubles (from a
// sixteenth on): close to engraved piano music, about four bars of quarters a system.
constexpr double kFlexPerDoubling = 1.0;
constexpr double kJpegQuality = 0.92;
// A score of more pages is refused ("too-large"): every finished page is held
// as JPEG until the file is written, a dense page at 300 dpi taking a megabyte or two.
constexpr size_t kMaxPages = 250;
constexpr const char* kTextFont = "Georgia, \"Times New Roman\", serif";

}  // namespace velmora::page

namespace velmora {

// The room from one tick of the piece to the next, in staff spaces: `fixed`
// for what stands there (heads, accidentals, bar lines, key changes) and
// `flex` growing with the duration, which justification stretches.
struct ColumnGap {
  Tick tick = 0;
  double fixed = 0;
  double flex = 0;
  bool operator==(const ColumnGap&) const = default;
};

// One gap per distinct tick: bar starts and segment starts before the end of the last bar.
std::vector<ColumnGap> columnGaps(const Notation& notation);

// Where the ticks of one system lie on the page: the column ticks, their x,
// and the end tick with the x after the last gap. Ticks between columns are
// interpolated; before the first and after the end x moves 0.05 px a tick.
class SystemMapping {
 public:
  SystemMapping() = default;
  SystemMapping(std::vector<double> ticks, std::vector<double> xs);
  double tickToX(double tick) const;
  double xToTick(double x) const;
  const std::vector<double>& ticks() const { return ticks_; }
  const std::vector<double>& xs() const { return xs_; }

 private:
  std::vector<double> ticks_, xs_;  // the columns and the end
};

struct PageSystem {
  Tick from = 0;  // its first bar's start
  Tick to = 0;    // the end of its last bar
  double y = 0;   // top of its rectangle
  double height = 0;
  StaffMargins margins;
  double stretch = 1;
  SystemMapping mapping;
  bool first = false;  // of the piece
  bool last = false;
};

struct ScorePage {
  std::vector<PageSystem> systems;
};

struct ScoreLayout {
  double gutter = 0;     // header width and 2.2 spaces, in pixels
  double available = 0;  // width for music, in staff spaces
  std::vector<ScorePage> pages;  // never empty
  PrintMarks marks;              // the marks of the arrangement the pages show
  std::string chordStyle = "standard";  // how chord labels naming a role show
};

// Bars grouped into systems (first and last bar index of each): a bar joins
// the system while the system still fits, else it starts the next one.
std::vector<std::pair<size_t, size_t>> breakSystems(const Notation& notation, const std::vector<ColumnGap>& gaps,
                                                    double available);

ScoreLayout layoutScore(const Notation& notation, const ScoreTexts& texts, const PrintMarks& marks = {});

// Where the first system starts on page 1, below the title block.
double firstSystemTop(const ScoreTexts& texts);

// One page of the layout on a white page image of kWidth x kHeight.
// `tempoWordsWidth` is how wide the tempo words come out in the surface's
// fonts when the surface cannot measure them itself (the page's canvas).
void drawScorePage(Surface& surface, const Notation& notation, const ScoreTexts& texts, const ScoreLayout& layout,
                   size_t page, std::optional<double> tempoWordsWidth = std::nullopt);

// A text as a page prints it in its text font: line breaks and runs of white
// space as one space (as a canvas draws them), and the music font's symbols
// (the private use area, where SMuFL puts them) left out.
std::string printableText(std::string_view text);

// The tempo line's parts, as drawn over the first system.
bool hasTempoLine(const ScoreTexts& texts);
Font tempoWordsFont();

}  // namespace velmora
