#pragma once
// Drawing a notation on a surface: the two staves with clefs and key, bars,
// notes with their accidentals, dots, ties, stems, beams and flags, grace
// notes, slurs, hints and the marks. The same routine draws the editor's
// staff strip (dark palette, one endless system) and the systems of a page
// (print palette, a fixed staff space and a tick-to-x mapping of its own).
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/notation/drawing/surface.h"
#include "core/notation/notation.h"

namespace velmora {

enum class Palette { Dark, Print };

// The row that the words of the score take above everything else over the
// right staff, in staff spaces.
constexpr double TEXT_ROW = 2.2;

// Room around the staves, in staff spaces.
struct StaffMargins {
  double above = 4;
  double gap = 4;
  double below = 3;
  double dynamics = 2;  // the dynamics line, below the treble staff's bottom line
  bool operator==(const StaffMargins&) const = default;
};

struct MinimumMargins {
  double above = 4;
  double gap = 4;
  double below = 3;
  // Room for the finger numbers outside the staves (a page's systems); the
  // staff strip keeps its staff space and draws them in the room it has.
  bool fingers = false;
};

// The margins that the things between the ticks `from` and `to` need.
StaffMargins staffMargins(const Notation& notation, Tick from, Tick to, const MinimumMargins& minimum = {});
// The margins of the whole piece, with the staff strip's minimums.
StaffMargins pieceMargins(const Notation& notation);
// The staff space that fits a height: min(height / (above + 8 + gap + below), 12).
double staffSpace(double height, const StaffMargins& piece);
double staffSpace(double height, const Notation& notation);
// Clefs, the widest key and a time signature, at staff space a.
double headerWidth(const Notation& notation, double a);
// Where tick 0 lies: the header and 2.2 spaces.
double staffGutter(const Notation& notation, double a);

struct StaffHit {
  double x = 0, y = 0, w = 0, h = 0;
  int id = 0;  // the note
};

// A drag in progress: the notes, by how many pixels and steps.
struct StaffGhost {
  std::vector<int> ids;
  double dx = 0;
  int dSteps = 0;
};

// Pages: a fixed staff space and margins, and their own mapping of ticks to x.
struct PageLayout {
  double space = 19;
  StaffMargins margins;
  std::function<double(double)> tickToX;
  std::function<double(double)> xToTick;
};

struct StaffOptions {
  Palette palette = Palette::Dark;
  double scale = 0.05;  // pixels per tick
  double left = 0;      // pixels scrolled
  std::optional<double> playhead;
  const std::unordered_set<int>* selected = nullptr;
  std::vector<StaffHit>* hits = nullptr;  // filled with one rectangle per drawn notehead
  std::optional<StaffGhost> ghost;
  std::optional<Tick> from, until;  // a page's system
  const PageLayout* layout = nullptr;
  const StaffMargins* margins = nullptr;  // the piece's, when already known
  bool musicFont = true;  // false until the font is loaded: lines, bar lines and numbers only
  bool music = true;      // everything but the header
  bool header = true;     // the clefs, key and time over the left edge
  PrintMarks marks;       // which marks of the arrangement show
  std::string chordStyle = "standard";  // how chord labels naming a role show
};

void drawStaff(Surface& surface, const Notation& notation, const Rect& rect, const StaffOptions& options);

// Where the staves lie in a rectangle of the staff strip.
struct StaffPlacement {
  double space = 0;
  double y0 = 0;  // the treble staff's top line
  double yR = 0;  // its bottom line
  double yL = 0;  // the bass staff's bottom line
  double stepY(int staff, int step) const;
};
StaffPlacement placeStaves(const Rect& rect, double a, const StaffMargins& margins, bool page = false);

// A point of the strip as the staff and step under it: the treble staff
// above the middle between the staves, else the bass staff.
struct StaffStep {
  char hand = 'R';
  int step = 0;
};
StaffStep stepAt(const StaffPlacement& placement, double y);

}  // namespace velmora
