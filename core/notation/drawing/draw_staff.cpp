// The staff drawing.
#include "core/notation/drawing/draw_staff.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/notation/drawing/accordion_glyphs.h"
#include "core/notation/drawing/chord_symbol.h"
#include "core/notation/drawing/glyphs.h"

namespace velmora {

namespace {

// Without an area colour, as in PRINT, draw() paints no background.
struct Colours {
  Color ink, lines, header;
  std::optional<Color> area;
};

const Colours DARK{parseColor("rgba(236, 231, 221, 0.92)"), parseColor("rgba(236, 231, 221, 0.42)"),
                   parseColor("rgba(17, 14, 12, 0.97)"), parseColor("rgba(0, 0, 0, 0.3)")};
const Colours PRINT{parseColor("#000000"), parseColor("#000000"), parseColor("#ffffff"), std::nullopt};
const Color SELECTED = parseColor("#4cc2ff");
const Color PLAYHEAD = parseColor("rgba(229, 72, 77, 0.85)");
// Finger colours 1..5, and a press without a finger.
const Color FINGERS[6] = {parseColor("#e5484d"), parseColor("#a374e0"), parseColor("#3d8fe0"),
                          parseColor("#24b07a"), parseColor("#f0a020"), parseColor("#e5484d")};

constexpr int SHARP_STEPS[7] = {38, 35, 39, 36, 33, 37, 34};  // F5 C5 G5 D5 A4 E5 B4
constexpr int FLAT_STEPS[7] = {34, 37, 33, 36, 32, 35, 31};   // B4 E5 A4 D5 G4 C5 F4
constexpr double FADED = 0.45;
constexpr double CUE = 0.62;
constexpr double HINT_SIZE = 0.75;
const char* const BAR_NUMBER_FONT = "system-ui, -apple-system, sans-serif";
const char* const LABEL_FONT = "Georgia, \"Times New Roman\", serif";
const char* const FINGER_FONT = LABEL_FONT;
constexpr double FINGER_SIZE = 1.35;  // in staff spaces
constexpr double FINGER_STEP = 1.25;  // between the numbers of a chord
constexpr double ROW_SIZE = 0.85;     // a button's row, low beside its finger number
constexpr double BELLOWS_SIZE = 0.6;      // of the bellows signs' full size

// Values count in quarter notes. The thresholds pick the longest rest that fits, so 1.5 gets the
// quarter rest, and values under 0.25 share the last glyph. The offsets rely on the rest glyphs
// following each other from whole to short.
char32_t restGlyph(double value) {
  if (value >= 4) return glyph::restWhole;
  if (value >= 2) return glyph::restWhole + 1;
  if (value >= 1) return glyph::restWhole + 2;
  if (value >= 0.5) return glyph::restWhole + 3;
  if (value >= 0.25) return glyph::restWhole + 4;
  return glyph::restWhole + 5;
}

// The number of beams or flags: 0.5, an eighth, has one, 0.25 two, 0.125 and shorter three, and
// longer values none.
int beamLevels(double value) { return value <= 0.125 ? 3 : value <= 0.25 ? 2 : value <= 0.5 ? 1 : 0; }

// A binary search, so the list must be sorted by tick. It returns the list's size when nothing is
// left. With ticks 0, 480, 480, 960, a search for 480 gives 1 and one for 480.5 gives 3.
template <class List>
size_t firstAtOrAfter(const List& list, double tick) {
  return static_cast<size_t>(
      std::lower_bound(list.begin(), list.end(), tick, [](const auto& item, double t) { return static_cast<double>(item.tick) < t; }) -
      list.begin());
}

// Where the parts of one segment go, before anything is drawn.
struct SegmentShape {
  double hx = 0;  // left edge of the notehead column
  double nw = 0;
  std::vector<double> shift;       // per head: moved to the other side of the stem for a second
  std::vector<double> accidentalX; // per head: x of its accidental (NaN without one)
  double maxShift = 0;             // the largest shift to the right
  double leftEdge = 0;             // of the heads and accidentals
};

// y grows downwards, so an upward stem has `to` smaller than `from`; stemLine() sorts the two
// before drawing.
struct Stem {
  double x = 0;
  double from = 0;  // at the far head
  double to = 0;    // the free end
};

class StaffPainter {
 public:
  StaffPainter(Surface& surface, const Notation& n, const Rect& r, const StaffOptions& o, const StaffMargins& margins)
      : s_(surface), n_(n), r_(r), o_(o), colours_(o.palette == Palette::Print ? PRINT : DARK), margins_(margins) {}

  void draw() {
    a_ = o_.layout ? o_.layout->space : staffSpace(r_.h, margins_);
    if (!(a_ >= 3) || r_.w < 120) return;
    place_ = placeStaves(r_, a_, margins_, o_.layout != nullptr);
    H_ = headerWidth(n_, a_);
    L_ = r_.x + H_;
    origin_ = L_ + 2.2 * a_;
    visFrom_ = o_.from ? static_cast<double>(*o_.from) : tickAt(L_) - n_.ppq;
    // A page's system ends before its end tick, where the next system begins.
    visTo_ = o_.until ? static_cast<double>(*o_.until) - 0.5 : tickAt(r_.right());
    hits_ = o_.hits ? o_.hits : &ownHits_;

    s_.save();
    s_.clip(r_);
    if (o_.music) {
      if (colours_.area) s_.fillRect(r_, *colours_.area);
      staffLines(r_.x + 0.4 * a_, pageSystem() ? systemEnd() + 0.3 * a_ : r_.right());
      bars();
      if (pageSystem()) closingLine();
      if (o_.musicFont) {
        clefChanges();
        for (int staff = 0; staff < 2; ++staff) {
          graces(staff);
          segments(staff);
        }
        slurs();
        hints();
        if (o_.marks.bellows) bellows();
        if (o_.marks.registers) registers();
        labels();
        texts();
        dynamics();
        ghost();
      }
    }
    if (o_.header) header();
    if (o_.header && pageSystem()) systemNumber();
    if (o_.music) playhead();
    s_.restore();
  }

 private:
  // ---------------------------------------------------------------- geometry

  double x(double tick) const {
    if (o_.layout) return o_.layout->tickToX(tick);
    return origin_ + tick * o_.scale - o_.left;
  }
  double tickAt(double px) const {
    if (o_.layout) return o_.layout->xToTick(px);
    return o_.scale > 0 ? (px - origin_ + o_.left) / o_.scale : 0;
  }
  // The y of a head's step under the clef in force where the staff is being
  // drawn (set by `clefAt`), and of a position on the staff's own lines.
  double y(int staff, int step) const { return place_.stepY(staff, step + shift_[staff]); }
  double lineY(int staff, int step) const { return place_.stepY(staff, step); }
  void clefAt(int staff, Tick tick) { shift_[staff] = clefShift(n_, staff, tick); }
  void clefsAt(Tick tick) {
    clefAt(0, tick);
    clefAt(1, tick);
  }
  double topLine(int staff) const { return staff == 0 ? place_.y0 : place_.yL - 4 * a_; }

  // The start counts and the end does not, so of two notes that meet at a tick only the later one
  // lights up there.
  bool sounding(const NotationEvent& e) const {
    return o_.playhead && static_cast<double>(e.tick) <= *o_.playhead && *o_.playhead < static_cast<double>(e.end);
  }
  bool passed(double tick) const { return o_.playhead && tick <= *o_.playhead; }
  // For marks that have a tick but no length, such as graces, hints and labels: they stay bright
  // for n_.ppq ticks after the playhead reaches them. Things with an end use passed() on that end.
  bool longPassed(double tick) const { return o_.playhead && tick < *o_.playhead - n_.ppq; }
  bool selected(int id) const { return o_.selected && o_.selected->count(id); }

  Color headColour(const Head& h) const {
    const NotationEvent& e = n_.events[h.event];
    // Selection wins over sounding, so a selected note keeps its colour while it plays.
    if (selected(e.id)) return SELECTED;
    // A missing finger, or one outside 1 to 5, falls back to entry 0.
    if (sounding(e)) return FINGERS[e.finger && *e.finger >= 1 && *e.finger <= 5 ? *e.finger : 0];
    return colours_.ink;
  }

  void glyphAt(char32_t g, double gx, double gy, double size, const Color& c) { s_.drawGlyph(g, gx, gy, size, c); }
  // Music fonts are drawn so that the em equals the staff height, four spaces. That is why glyph
  // widths, given in spaces, are multiplied by a_ elsewhere.
  void music(char32_t g, double gx, double gy, const Color& c) { glyphAt(g, gx, gy, 4 * a_, c); }

  void hline(double x1, double x2, double cy, double thickness, const Color& c) {
    if (x2 > x1) s_.fillRect(Rect{x1, cy - thickness / 2, x2 - x1, thickness}, c);
  }

  // ---------------------------------------------------------------- staves and bars

  void staffLines(double from, double to) {
    double w = std::max(1.0, 0.11 * a_);
    for (int i = 0; i < 5; ++i) {
      hline(from, to, place_.y0 + i * a_, w, colours_.lines);
      hline(from, to, place_.yL - i * a_, w, colours_.lines);
    }
  }

  // In staff spaces, not pixels; 0 for a bar without a key or time change.
  double changeWidth(size_t bar) const {
    auto c = keyChangeAt(n_, bar);
    return c ? c->width : 0;
  }

  // Leaves room between the line and the first note for the signs of a change. With a space of 10
  // and a change 3 wide, the line stands 51 pixels before the bar's tick. Bar 0 adds nothing for a
  // change. bars() computes the same position, so keep the two in step.
  double barLineX(size_t bar) const {
    if (bar == 0) return x(static_cast<double>(n_.bars[0].tick)) - 2.1 * a_;
    return x(static_cast<double>(n_.bars[bar].tick)) - a_ * (2.1 + changeWidth(bar));
  }

  // The clef in force at the tick, its glyph's left edge at x, drawn at `size`.
  void clef(int staff, Tick tick, double cx, double size) {
    bool treble = trebleClefAt(n_, staff, tick);
    int own = staff == 0 ? 0 : BASS_BOTTOM_STEP - TREBLE_BOTTOM_STEP;  // a treble line's step on this staff
    if (treble) glyphAt(glyph::gClef, cx, lineY(staff, 32 + own), size, colours_.ink);
    else glyphAt(glyph::fClef, cx, lineY(staff, 24 + own + 12), size, colours_.ink);
  }

  void keySignature(double from, const std::vector<int>& positions, char32_t sign) {
    for (size_t i = 0; i < positions.size(); ++i) {
      int step = positions[i];
      for (int staff = 0; staff < 2; ++staff) {
        // Treble positions under a treble clef, 14 steps lower under a bass clef.
        bool treble = shift_[staff] == (staff == 0 ? 0 : BASS_BOTTOM_STEP - TREBLE_BOTTOM_STEP);
        music(sign, from + 1.05 * a_ * static_cast<double>(i), y(staff, treble ? step : step - 14), colours_.ink);
      }
    }
  }

  // Takes `count` signs after skipping `first`. Cancelling three of four sharps while keeping one
  // asks for first 1 and count 3, which gives 35, 39, 36.
  static std::vector<int> keyPositions(int fifths, int first, int count) {
    std::vector<int> out;
    const int* order = fifths > 0 ? SHARP_STEPS : FLAT_STEPS;
    for (int i = first; i < first + count && i < 7; ++i) out.push_back(order[i]);
    return out;
  }

  void key(int fifths, double from) {
    int count = std::min(7, std::abs(fifths));
    keySignature(from, keyPositions(fifths, 0, count), fifths > 0 ? glyph::accidentalSharp : glyph::accidentalFlat);
  }

  void timeSignature(int num, int den, double from) {
    std::string top = std::to_string(num), bottom = std::to_string(den);
    auto width = [](const std::string& digits) {
      double w = 0;
      for (char c : digits) w += glyph::TIME_DIGIT_WIDTH[c - '0'];
      return w;
    };
    double wide = std::max(width(top), width(bottom));
    for (int staff = 0; staff < 2; ++staff) {
      int middle = middleStepOf(staff);
      for (const auto& [digits, step] : {std::pair{top, middle + 2}, std::pair{bottom, middle - 2}}) {
        double dx = from + (wide - width(digits)) / 2 * a_;
        for (char c : digits) {
          music(glyph::timeSig0 + static_cast<char32_t>(c - '0'), dx, lineY(staff, step), colours_.ink);
          dx += glyph::TIME_DIGIT_WIDTH[c - '0'] * a_;
        }
      }
    }
  }

  void bars() {
    Font numbers{BAR_NUMBER_FONT, std::max(9.0, 0.95 * a_), 400};
    size_t first = barIndexAt(n_, static_cast<Tick>(std::floor(std::max(visFrom_, -1e15))));
    for (size_t i = std::max<size_t>(1, first); i < n_.bars.size(); ++i) {
      // A page's system shows its first bar in the header and closes at its end.
      if (o_.from && n_.bars[i].tick <= *o_.from + 1) continue;
      if (o_.until && n_.bars[i].tick >= *o_.until) break;
      auto change = keyChangeAt(n_, i);
      double w = change ? change->width : 0;
      double bx = x(static_cast<double>(n_.bars[i].tick)) - a_ * (2.1 + w);
      if (bx > r_.right()) break;
      if (bx < L_ - a_ * (1 + w)) continue;
      s_.fillRect(Rect{bx - 0.09 * a_, place_.y0, 0.18 * a_, place_.yL - place_.y0}, colours_.lines);
      // A clef that changes at the bar stands before its bar line, smaller.
      if (o_.musicFont)
        for (int staff = 0; staff < 2; ++staff)
          if (trebleClefAt(n_, staff, n_.bars[i].tick) != trebleClefAt(n_, staff, n_.bars[i].tick - 1))
            clef(staff, n_.bars[i].tick, bx - 2.4 * a_, 0.75 * 4 * a_);
      clefsAt(n_.bars[i].tick);
      s_.fillText(std::to_string(n_.bars[i].number), bx + 0.4 * a_, place_.yR - 4.6 * a_, numbers, colours_.lines, TextAlign::Left);
      if (!change || !o_.musicFont) continue;
      double cx = bx + 0.45 * a_;
      if (change->naturals > 0) {
        keySignature(cx, keyPositions(change->from, change->kept, change->naturals), glyph::accidentalNatural);
        cx += 1.05 * a_ * change->naturals;
      }
      if (change->keyChanges && change->to != 0) {
        key(change->to, cx);
        cx += 1.05 * a_ * std::min(7, std::abs(change->to));
      }
      if (change->timeChanges) timeSignature(change->num, change->den, cx + 0.2 * a_);
    }
  }

  // Clefs that change inside a bar, small, just left of the note they change
  // at (and of its accidentals); and on a page, the clef the next system
  // starts with, before the system's closing line.
  void clefChanges() {
    const double size = 0.75 * 4 * a_;
    for (int staff = 0; staff < 2; ++staff) {
      const std::vector<ClefChange>& list = n_.clefs[staff];
      auto it = std::lower_bound(list.begin(), list.end(), static_cast<Tick>(std::floor(std::max(visFrom_, -1e15))),
                                 [](const ClefChange& c, Tick t) { return c.tick < t; });
      for (; it != list.end() && static_cast<double>(it->tick) <= visTo_; ++it) {
        if (it == list.begin() || n_.bars[barIndexAt(n_, it->tick)].tick == it->tick) continue;
        if (o_.from && it->tick <= *o_.from) continue;
        double cx = x(static_cast<double>(it->tick)) - (0.65 + 0.3 + 2.05 + 1.1 * accidentalsAt(staff, it->tick)) * a_;
        clef(staff, it->tick, cx, size);
      }
      if (pageSystem() && *o_.until < n_.bars.back().end &&
          trebleClefAt(n_, staff, *o_.until) != trebleClefAt(n_, staff, *o_.until - 1))
        clef(staff, *o_.until, systemEnd() - 2.4 * a_, size);
    }
  }

  // The accidentals the staff's segments print at the tick, at most 3.
  int accidentalsAt(int staff, Tick tick) const {
    size_t most = 0;
    for (const std::vector<Segment>* list : voicesOf(n_, staff)) {
      auto it = std::lower_bound(list->begin(), list->end(), tick, [](const Segment& s, Tick t) { return s.tick < t; });
      for (; it != list->end() && it->tick == tick; ++it)
        most = std::max<size_t>(most, std::count_if(it->heads.begin(), it->heads.end(), [](const Head& h) { return h.accidental.has_value(); }));
    }
    return static_cast<int>(std::min<size_t>(most, 3));
  }

  // ---------------------------------------------------------------- a page's system

  bool pageSystem() const { return o_.layout && o_.from && o_.until; }
  double systemEnd() const { return x(static_cast<double>(*o_.until)) - 2.1 * a_; }

  // The number of the bar the system starts with, over the header (but on the first system).
  void systemNumber() {
    size_t first = barIndexAt(n_, *o_.from);
    if (*o_.from <= n_.bars.front().tick + 1 || std::abs(static_cast<double>(n_.bars[first].tick - *o_.from)) > 1) return;
    Font numbers{BAR_NUMBER_FONT, std::max(9.0, 0.95 * a_), 400};
    s_.fillText(std::to_string(n_.bars[first].number), r_.x + 0.4 * a_, place_.y0 - 0.6 * a_, numbers, colours_.lines, TextAlign::Left);
  }

  // The system's closing line: a final double bar at the end of the piece.
  void closingLine() {
    double end = systemEnd(), top = place_.y0, height = place_.yL - place_.y0;
    if (*o_.until >= n_.bars.back().end) {
      s_.fillRect(Rect{end - 0.6 * a_, top, 0.16 * a_, height}, colours_.lines);
      s_.fillRect(Rect{end - 0.12 * a_, top, 0.5 * a_, height}, colours_.lines);
    } else {
      s_.fillRect(Rect{end - 0.09 * a_, top, 0.18 * a_, height}, colours_.lines);
    }
  }

  // ---------------------------------------------------------------- segments

  SegmentShape shape(const Segment& seg) const {
    SegmentShape sh;
    sh.nw = (seg.value >= 4 ? glyph::WHOLE_NOTEHEAD_WIDTH : glyph::NOTEHEAD_WIDTH) * a_;
    // The head column is centred on the tick.
    sh.hx = x(static_cast<double>(seg.tick)) - sh.nw / 2;
    size_t count = seg.heads.size();
    sh.shift.assign(count, 0);
    // NaN marks a head without an accidental; heads() tests h.accidental before it reads this.
    sh.accidentalX.assign(count, std::numeric_limits<double>::quiet_NaN());
    // Seconds: walking from the stem's far end, a head a second from an unmoved one moves across the stem.
    double move = (sh.nw - 0.1 * a_) * (seg.stemUp ? 1 : -1);
    bool previousMoved = false;
    for (size_t k = 0; k < count; ++k) {
      size_t i = seg.stemUp ? k : count - 1 - k;
      bool moved = false;
      if (k > 0) {
        size_t prev = seg.stemUp ? i - 1 : i + 1;
        // A head beside a moved one stays put, so clusters alternate. With the stem up, C D E
        // leaves C, moves D to the right and leaves E.
        moved = std::abs(seg.heads[i].step - seg.heads[prev].step) == 1 && !previousMoved;
      }
      if (moved) sh.shift[i] = move;
      previousMoved = moved;
      // Stems down move heads to the left, a negative shift, so this stays 0 and the dots keep
      // their place.
      sh.maxShift = std::max(sh.maxShift, sh.shift[i]);
    }
    double leftmost = sh.hx;
    // Starts from the leftmost head, so accidentals also clear heads moved left.
    for (double d : sh.shift) leftmost = std::min(leftmost, sh.hx + d);
    sh.leftEdge = leftmost;
    // Accidentals from the top down, in columns while they lie close.
    int column = 0;
    std::optional<int> previousStep;
    for (size_t k = count; k-- > 0;) {
      const Head& h = seg.heads[k];
      if (!h.accidental) continue;
      // Less than six steps below the previous accidental goes one column further left; otherwise
      // the columns start again. Accidentals on 38, 35, 30 and 24 get columns 0, 1, 2 and 0, the
      // last because 30 - 24 is 6.
      column = previousStep && *previousStep - h.step < 6 ? column + 1 : 0;
      previousStep = h.step;
      sh.accidentalX[k] = leftmost - a_ * (0.25 + glyph::accidentalWidth(*h.accidental)) - column * 1.1 * a_;
      sh.leftEdge = std::min(sh.leftEdge, sh.accidentalX[k]);
    }
    return sh;
  }

  Stem stem(const Segment& seg, int staff, const SegmentShape& sh) const {
    Stem st;
    double low = y(staff, seg.heads.front().step), high = y(staff, seg.heads.back().step);
    double middle = lineY(staff, middleStepOf(staff));
    if (seg.stemUp) {
      st.x = sh.hx + sh.nw - 0.05 * a_;
      st.from = low - 0.16 * a_;
      st.to = std::min(high - 3.5 * a_, middle);
    } else {
      st.x = sh.hx + 0.05 * a_;
      st.from = high + 0.17 * a_;
      st.to = std::max(low + 3.5 * a_, middle);
    }
    return st;
  }

  void ledgerLines(int staff, int step, double from, double width, double thickness) {
    int bottom = staff == 0 ? TREBLE_BOTTOM_STEP : BASS_BOTTOM_STEP;
    step += shift_[staff];
    for (int s = bottom - 2; s >= step; s -= 2) hline(from, from + width, lineY(staff, s), thickness, colours_.lines);
    for (int s = bottom + 10; s <= step; s += 2) hline(from, from + width, lineY(staff, s), thickness, colours_.lines);
  }

  // A run of empty bars: a thick bar on the middle line between two strokes,
  // the number of bars over the staff.
  void multiBarRest(int staff, double left, double right, int64_t count) {
    int middle = middleStepOf(staff);
    double ym = lineY(staff, middle), from = left + 1.2 * a_, to = std::max(from + 2 * a_, right - 1.2 * a_);
    s_.fillRect(Rect{from, ym - 0.45 * a_, to - from, 0.9 * a_}, colours_.ink);
    for (double ex : {from, to}) s_.fillRect(Rect{ex - 0.08 * a_, ym - a_, 0.16 * a_, 2 * a_}, colours_.ink);
    std::string digits = std::to_string(count);
    double w = 0;
    for (char c : digits) w += glyph::TIME_DIGIT_WIDTH[c - '0'];
    double dx = (from + to) / 2 - w * a_ / 2;
    for (char c : digits) {
      music(glyph::timeSig0 + static_cast<char32_t>(c - '0'), dx, lineY(staff, middle + 7), colours_.ink);
      dx += glyph::TIME_DIGIT_WIDTH[c - '0'] * a_;
    }
  }

  void rest(const Segment& seg, int staff) {
    int middle = middleStepOf(staff);
    double rx;
    if (seg.wholeBar) {
      size_t b = barIndexAt(n_, seg.tick);
      double right = b + 1 < n_.bars.size() ? barLineX(b + 1) : x(static_cast<double>(n_.bars[b].end)) - 2.1 * a_;
      if (n_.bars[b].count > 1) {
        multiBarRest(staff, barLineX(b), right, n_.bars[b].count);
        return;
      }
      rx = (barLineX(b) + right) / 2 - 0.65 * a_;
    } else {
      rx = x(static_cast<double>(seg.tick)) - 0.5 * a_;
    }
    music(restGlyph(seg.value), rx, lineY(staff, (seg.value >= 4 ? middle + 2 : middle) + seg.restOffset), colours_.ink);
  }

  // A tie from a head to the next segment's; on a page, one that goes on in
  // the next system ends at the staff's end.
  void tie(const Segment& seg, double hx, double hy, const Color& c) {
    double x2 = x(static_cast<double>(seg.end())) - 0.65 * a_;
    if (pageSystem() && seg.end() >= *o_.until) x2 = systemEnd() + 0.2 * a_;
    arc(seg, hx, x2, hy, c);
  }

  // The rest of a tie from the previous system, from the staff's start to the head.
  void tieIn(const Segment& seg, double hx, double hy, const Color& c) { arc(seg, L_ + 0.4 * a_, hx - 0.15 * a_, hy, c); }

  // The segment before this one in the voice being drawn, or none.
  const Segment* before(const Segment& seg) const {
    if (!list_ || list_->empty() || &seg <= list_->data() || &seg >= list_->data() + list_->size()) return nullptr;
    return &seg - 1;
  }

  // Whether the head continues a tie from the segment before it in its voice.
  bool tiedIn(const Segment& seg, const Head& h) const {
    const Segment* b = before(seg);
    return b && std::any_of(b->heads.begin(), b->heads.end(), [&](const Head& x) { return x.tieToNext && x.pitch == h.pitch; });
  }

  // Finger numbers, one per note: the right hand's over the notes and the
  // staff, the left hand's under them, a chord's stacked in the order of its
  // heads (the highest note's number on top). A second voice's numbers stand
  // beyond those of the first voice's notes struck with it.
  void fingers(const Segment& seg, int staff, const SegmentShape& sh, const Stem& st, bool withStem) {
    std::vector<size_t> fingered = fingeredHeads(n_, before(seg), seg);
    if (fingered.empty()) return;
    Font font{FINGER_FONT, FINGER_SIZE * a_, 400};
    double cx = sh.hx + sh.nw / 2, step = FINGER_STEP * a_;
    double baseline = fingerStart(seg, staff, withStem ? std::optional<double>(st.to) : std::nullopt);
    if (seg.voice == 1)
      if (const Segment* first = segmentAt(staff, seg.tick, true)) {
        const Segment* previous = first == n_.segments[staff].data() ? nullptr : first - 1;
        double other = fingerStart(*first, staff, std::nullopt);
        double count = static_cast<double>(fingeredHeads(n_, previous, *first).size());
        baseline = staff == 0 ? std::min(baseline, other - count * step) : std::max(baseline, other + count * step);
      }
    if (staff == 0) {
      for (size_t k : fingered) {
        fingerNumber(seg.heads[k], cx, baseline, font);
        baseline -= step;
      }
    } else {
      for (size_t j = fingered.size(); j-- > 0;) {
        fingerNumber(seg.heads[fingered[j]], cx, baseline, font);
        baseline += step;
      }
    }
  }

  // A head's finger number, and the row of its button small to its right
  // (only the row when finger numbers are not shown).
  void fingerNumber(const Head& h, double cx, double baseline, const Font& font) {
    const NotationEvent& e = n_.events[h.event];
    const ButtonMark* button = o_.marks.rows ? buttonOf(n_, e) : nullptr;
    std::string row = button && button->row > 0 ? std::to_string(button->row) : "";
    Font small{font.family, ROW_SIZE * a_, font.weight};
    if (!o_.marks.fingers) {
      if (!row.empty()) s_.fillText(row, cx, baseline, small, colours_.ink, TextAlign::Center);
      return;
    }
    s_.fillText(std::to_string(*e.finger), cx, baseline, font, colours_.ink, TextAlign::Center);
    if (!row.empty()) s_.fillText(row, cx + 0.5 * a_, baseline + 0.35 * a_, small, colours_.ink, TextAlign::Left);
  }

  // A counterbass is marked as accordion scores mark it: a short line under
  // the note, below its stem when that points down. Not on the note a tie
  // carries on.
  void counterbassLine(const Segment& seg, int staff, const SegmentShape& sh, const Stem& st, bool withStem) {
    if (seg.heads.empty() || tiedIn(seg, seg.heads.front()) || !holdsCounterbass(n_, seg)) return;
    double cx = sh.hx + sh.nw / 2;
    hline(cx - 0.6 * a_, cx + 0.6 * a_, counterbassLineY(seg, staff, withStem ? std::optional<double>(st.to) : std::nullopt),
          std::max(1.0, 0.2 * a_), colours_.ink);
  }

  // Where a counterbass's line goes: under the note (under its stem when that
  // points down), and under the staff, apart from its lines.
  double counterbassLineY(const Segment& seg, int staff, std::optional<double> stemEnd) const {
    double low = y(staff, seg.heads.front().step);
    double line = low + 1.45 * a_;
    if (seg.value < 4 && !seg.stemUp) line = std::max(line, (stemEnd ? *stemEnd : low + 3.5 * a_) + 0.45 * a_);
    return std::max(line, place_.yL + 0.55 * a_);
  }

  // The baseline of a segment's first finger number: over the right staff and
  // its notes (with the stem's free end, when known), under the left's.
  // Beyond the other voices' notes, stems and beams there as well.
  double fingerStart(const Segment& seg, int staff, std::optional<double> stemEnd) {
    bool stem = seg.value < 4;
    double cx = x(static_cast<double>(seg.tick));
    double others = inkEdge(staff, staff == 0, cx - 0.6 * a_, cx + 0.6 * a_, false);
    if (staff == 0) {
      double top = y(staff, seg.heads.back().step) - 0.6 * a_;
      if (stem && seg.stemUp) top = std::min(top, stemEnd ? *stemEnd : y(staff, seg.heads.back().step) - 3.5 * a_);
      return std::min({top, topLine(0) - 0.2 * a_, others - 0.2 * a_}) - 0.45 * a_;
    }
    double bottom = y(staff, seg.heads.front().step) + 0.6 * a_;
    if (stem && !seg.stemUp) bottom = std::max(bottom, stemEnd ? *stemEnd : y(staff, seg.heads.front().step) + 3.5 * a_);
    if (holdsCounterbass(n_, seg)) bottom = std::max(bottom, counterbassLineY(seg, staff, stemEnd) + 0.3 * a_);
    return std::max({bottom, place_.yL + 0.2 * a_, others + 0.2 * a_}) + FINGER_SIZE * 0.75 * a_;
  }

  void arc(const Segment& seg, double x1, double x2, double hy, const Color& c) {
    double length = x2 - x1;
    if (length < 0.5 * a_) return;
    double dir = seg.stemUp ? 1 : -1;
    double bulge = std::min(1.2 * a_, 0.18 * length + 0.3 * a_);
    double yb = hy + dir * 0.55 * a_, mid = (x1 + x2) / 2;
    Path p;
    p.moveTo(x1, yb).quadTo(mid, yb + dir * 2 * bulge, x2, yb).quadTo(mid, yb + dir * 2 * (bulge - 0.21 * a_), x1, yb).close();
    s_.fillPath(p, c);
  }

  // A rolled chord's sign: a wavy line left of its heads and accidentals,
  // from below the lowest head to above the highest.
  void arpeggio(const Segment& seg, int staff, const SegmentShape& sh) {
    double left = sh.hx;
    for (size_t k = 0; k < seg.heads.size(); ++k)
      if (seg.heads[k].accidental) left = std::min(left, sh.accidentalX[k]);
    double x = left - 0.75 * a_, top = y(staff, seg.heads.back().step) - 0.8 * a_;
    double bottom = y(staff, seg.heads.front().step) + 0.8 * a_;
    Path p;
    p.moveTo(x, bottom);
    int side = 1;
    for (double yy = bottom - 0.5 * a_; yy > top - 1e-9; yy -= 0.5 * a_, side = -side) p.lineTo(x + side * 0.3 * a_, yy);
    s_.strokePath(p, colours_.ink, std::max(1.0, 0.14 * a_));
  }

  // Heads with their ledger lines, accidentals, dots, ties and articulations.
  void heads(const Segment& seg, int staff, const SegmentShape& sh) {
    char32_t head = seg.value >= 4 ? glyph::noteheadWhole : seg.value >= 2 ? glyph::noteheadHalf : glyph::noteheadBlack;
    double ledger = std::max(1.0, 0.16 * a_);
    for (size_t i = 0; i < seg.heads.size(); ++i)
      ledgerLines(staff, seg.heads[i].step, sh.hx + sh.shift[i] - 0.33 * a_, sh.nw + 0.66 * a_, ledger);
    for (size_t k = seg.heads.size(); k-- > 0;) {
      const Head& h = seg.heads[k];
      Color c = headColour(h);
      double hx = sh.hx + sh.shift[k], hy = y(staff, h.step);
      music(head, hx, hy, c);
      hits_->push_back(StaffHit{hx, hy - 0.55 * a_, sh.nw, 1.1 * a_, n_.events[h.event].id});
      if (h.accidental) music(glyph::accidental(*h.accidental), sh.accidentalX[k], hy, c);
      double dotY = y(staff, h.step % 2 == 0 ? h.step + 1 : h.step);
      for (int d = 0; d < seg.dots; ++d)
        music(glyph::augmentationDot, sh.hx + sh.nw + a_ * (0.3 + 0.5 * d) + sh.maxShift, dotY, c);
      if (h.tieToNext) tie(seg, hx + sh.nw, hy, c);
      if (pageSystem() && seg.tick <= *o_.from + 1 && tiedIn(seg, h)) tieIn(seg, hx, hy, c);
    }
    if (seg.rolled) arpeggio(seg, staff, sh);
    if (!seg.articulations) return;
    double cx = sh.hx + sh.nw / 2;
    double outer = seg.stemUp ? y(staff, seg.heads.front().step) : y(staff, seg.heads.back().step);
    int k = 0;
    for (uint8_t bit : {uint8_t(kStaccato), uint8_t(kAccent)}) {
      if (!(seg.articulations & bit)) continue;
      double w = (bit == kStaccato ? glyph::STACCATO_WIDTH : glyph::ACCENT_WIDTH) * a_;
      double distance = (1.3 + 1.1 * k) * a_;
      char32_t g = bit == kStaccato ? (seg.stemUp ? glyph::articStaccatoBelow : glyph::articStaccatoAbove)
                                    : (seg.stemUp ? glyph::articAccentBelow : glyph::articAccentAbove);
      double gy = seg.stemUp ? outer + distance + 0.25 * a_ : outer - distance + 0.15 * a_;
      music(g, cx - w / 2, gy, colours_.ink);
      ++k;
    }
  }

  void flag(const Segment& seg, const Stem& st, double stemWidth) {
    int levels = beamLevels(seg.value);
    if (levels == 0) return;
    char32_t up[] = {glyph::flag8thUp, glyph::flag16thUp, glyph::flag32ndUp};
    char32_t down[] = {glyph::flag8thDown, glyph::flag16thDown, glyph::flag32ndDown};
    music(seg.stemUp ? up[levels - 1] : down[levels - 1], st.x - stemWidth / 2, st.to, colours_.ink);
  }

  void stemLine(const Stem& st, double width) {
    double top = std::min(st.from, st.to), bottom = std::max(st.from, st.to);
    s_.fillRect(Rect{st.x - width / 2, top, width, bottom - top}, colours_.ink);
  }

  // One segment, or a beam group of several.
  void group(const std::vector<const Segment*>& members, int staff) {
    clefAt(staff, members.front()->tick);
    double stemWidth = std::max(1.0, 0.1 * a_);
    std::vector<SegmentShape> shapes;
    std::vector<Stem> stems;
    bool allStems = true;
    for (const Segment* seg : members) {
      shapes.push_back(seg->heads.empty() ? SegmentShape{} : shape(*seg));
      if (seg->heads.empty() || seg->value >= 4) {
        allStems = false;
        stems.push_back(Stem{});
      } else {
        stems.push_back(stem(*seg, staff, shapes.back()));
      }
    }
    bool beamed = members.size() >= 2 && allStems;
    if (beamed) {
      bool up = members.front()->stemUp;
      double end = stems.front().to;
      for (const Stem& st : stems) end = up ? std::min(end, st.to) : std::max(end, st.to);
      for (Stem& st : stems) st.to = end;
    }
    for (size_t i = 0; i < members.size(); ++i) {
      const Segment& seg = *members[i];
      bool faded = passed(static_cast<double>(seg.end()));
      if (faded) {
        s_.save();
        s_.setAlpha(FADED);
      }
      if (seg.rest) {
        rest(seg, staff);
      } else if (!seg.heads.empty()) {
        heads(seg, staff, shapes[i]);
        if (seg.value < 4) {
          stemLine(stems[i], stemWidth);
          if (!beamed && seg.value < 1) flag(seg, stems[i], stemWidth);
        }
        if (staff == 1) counterbassLine(seg, staff, shapes[i], stems[i], seg.value < 4);
        if (o_.marks.fingers || o_.marks.rows) fingers(seg, staff, shapes[i], stems[i], seg.value < 4);
      }
      if (faded) s_.restore();
    }
    if (beamed) beams(members, stems);
  }

  void beams(const std::vector<const Segment*>& members, const std::vector<Stem>& stems) {
    bool up = members.front()->stemUp;
    bool faded = passed(static_cast<double>(members.back()->end()));
    if (faded) {
      s_.save();
      s_.setAlpha(FADED);
    }
    double thick = 0.5 * a_, end = stems.front().to;
    // Further beams stack from the free end towards the heads, 0.75 space apart: 0.5 of beam and
    // 0.25 of gap. With stems down the first beam's lower edge lies on the free end, hence the
    // extra 0.5.
    auto levelTop = [&](int level) { return up ? end + 0.75 * a_ * level : end - 0.5 * a_ - 0.75 * a_ * level; };
    auto bar = [&](double x1, double x2, int level) { s_.fillRect(Rect{x1, levelTop(level), x2 - x1, thick}, colours_.ink); };
    bar(stems.front().x - 0.05 * a_, stems.back().x + 0.05 * a_, 0);
    // The first beam spans the group, so only the second and third are worked out per member.
    for (int level = 2; level <= 3; ++level) {
      auto needs = [&](size_t i) { return beamLevels(members[i]->value) >= level; };
      for (size_t i = 0; i < members.size(); ++i) {
        if (!needs(i)) continue;
        bool withNext = i + 1 < members.size() && needs(i + 1);
        bool withPrevious = i > 0 && needs(i - 1);
        // The left note of each pair draws the joint, so it is drawn once. A note with no
        // neighbour at this level gets a stub 1.1 spaces long, to the right unless it is the last:
        // values 0.5 and 0.25 give a stub to the left of the second stem.
        if (withNext) bar(stems[i].x - 0.05 * a_, stems[i + 1].x + 0.05 * a_, level - 1);
        if (withNext || withPrevious) continue;
        if (i + 1 < members.size()) bar(stems[i].x, stems[i].x + 1.1 * a_, level - 1);
        else bar(stems[i].x - 1.1 * a_, stems[i].x, level - 1);
      }
    }
    if (faded) s_.restore();
  }

  void segments(int staff) {
    for (const std::vector<Segment>* list : voicesOf(n_, staff)) segments(staff, *list);
  }

  // A tuplet's number over (or under) its notes on the stem side; with a
  // bracket unless its notes share one beam.
  void tuplet(const std::vector<Segment>& list, size_t first, int staff) {
    size_t last = first;
    while (last < list.size() && !list[last].tupletStop) ++last;
    if (last == list.size()) --last;
    const Segment& a = list[first];
    const Segment& z = list[last];
    bool up = a.rest ? z.stemUp : a.stemUp;
    double edge = up ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
    for (size_t i = first; i <= last; ++i)
      for (const Head& h : list[i].heads) {
        double hy = y(staff, h.step) + (up ? -3.5 * a_ : 3.5 * a_);
        edge = up ? std::min(edge, hy) : std::max(edge, hy);
      }
    double middle = lineY(staff, middleStepOf(staff));
    if (edge == std::numeric_limits<double>::max() || edge == std::numeric_limits<double>::lowest()) edge = middle;
    double line = up ? std::min(edge, middle - 3 * a_) - 1.0 * a_ : std::max(edge, middle + 3 * a_) + 1.0 * a_;
    double x1 = x(static_cast<double>(a.tick)) - 0.7 * a_, x2 = x(static_cast<double>(z.tick)) + 0.7 * a_;
    double cx = (x1 + x2) / 2;
    std::string digits = std::to_string(a.tupletActual);
    double w = glyph::TUPLET_DIGIT_WIDTH * a_ * static_cast<double>(digits.size());
    double dx = cx - w / 2;
    for (char c : digits) {
      music(glyph::tuplet0 + static_cast<char32_t>(c - '0'), dx, line + 0.8 * a_, colours_.ink);
      dx += glyph::TUPLET_DIGIT_WIDTH * a_;
    }
    bool beamed = a.beam && z.beam && a.beam == z.beam;
    if (beamed) return;
    double t = std::max(1.0, 0.12 * a_), hook = (up ? 1 : -1) * 0.8 * a_;
    hline(x1, cx - w / 2 - 0.3 * a_, line, t, colours_.ink);
    hline(cx + w / 2 + 0.3 * a_, x2, line, t, colours_.ink);
    s_.fillRect(Rect{x1, std::min(line, line + hook), t, std::abs(hook)}, colours_.ink);
    s_.fillRect(Rect{x2 - t, std::min(line, line + hook), t, std::abs(hook)}, colours_.ink);
  }

  void segments(int staff, const std::vector<Segment>& list) {
    list_ = &list;
    size_t i = firstAtOrAfter(list, visFrom_ - static_cast<double>(n_.maxLen));
    if (o_.from) i = firstAtOrAfter(list, static_cast<double>(*o_.from));
    // Begin with the whole beam group the first visible segment belongs to.
    while (i > 0 && i < list.size() && list[i].beam && list[i - 1].beam == list[i].beam) --i;
    std::vector<const Segment*> members;
    while (i < list.size() && static_cast<double>(list[i].tick) <= visTo_) {
      members.clear();
      members.push_back(&list[i]);
      while (list[i].beam && i + 1 < list.size() && list[i + 1].beam == list[i].beam) members.push_back(&list[++i]);
      group(members, staff);
      for (const Segment* m : members)
        if (m->tupletStart) tuplet(list, static_cast<size_t>(m - list.data()), staff);
      ++i;
    }
  }

  // ---------------------------------------------------------------- graces, slurs, hints

  void graces(int staff) {
    const auto& list = n_.graces[staff];
    double size = CUE * 4 * a_, gw = glyph::NOTEHEAD_WIDTH * CUE * a_;
    double ledger = std::max(1.0, 0.12 * a_);
    for (size_t i = firstAtOrAfter(list, visFrom_); i < list.size() && static_cast<double>(list[i].tick) <= visTo_; ++i) {
      const GraceChord& g = list[i];
      if (g.heads.empty()) continue;
      clefAt(staff, g.tick);
      bool faded = longPassed(static_cast<double>(g.tick));
      if (faded) {
        s_.save();
        s_.setAlpha(FADED);
      }
      double gx = x(static_cast<double>(g.tick)) - 1.4 * a_ - gw;
      for (const Head& h : g.heads) ledgerLines(staff, h.step, gx - 0.2 * a_, gw + 0.4 * a_, ledger);
      for (size_t k = g.heads.size(); k-- > 0;) {
        const Head& h = g.heads[k];
        Color c = headColour(h);
        double hy = y(staff, h.step);
        glyphAt(glyph::noteheadBlack, gx, hy, size, c);
        hits_->push_back(StaffHit{gx, hy - 0.4 * a_, gw, 0.8 * a_, n_.events[h.event].id});
        if (h.accidental) glyphAt(glyph::accidental(*h.accidental), gx - 0.9 * a_, hy, size, c);
      }
      double sx = gx + gw - 0.05 * a_, sw = std::max(1.0, 0.09 * a_);
      double top = y(staff, g.heads.back().step) - 2.6 * a_, bottom = y(staff, g.heads.front().step) - 0.1 * a_;
      s_.fillRect(Rect{sx - sw / 2, top, sw, bottom - top}, colours_.ink);
      glyphAt(glyph::flag8thUp, sx - sw / 2, top, size, colours_.ink);
      Path slash;
      slash.moveTo(sx - 0.55 * a_, top + 1.5 * a_).lineTo(sx + 0.75 * a_, top + 0.4 * a_);
      s_.strokePath(slash, colours_.ink, std::max(1.0, 0.1 * a_));
      if (faded) s_.restore();
    }
  }

  void crescent(double x1, double y1, double x2, double y2, double cy, double thickness, const Color& c) {
    // The inner curve's control point is moved back towards the ends by twice the thickness, which
    // leaves that thickness in the middle and points at both ends. `dir` works for curves above
    // and below.
    double mid = (x1 + x2) / 2, dir = cy < (y1 + y2) / 2 ? 1 : -1;
    Path p;
    p.moveTo(x1, y1).quadTo(mid, cy, x2, y2).quadTo(mid, cy + dir * 2 * thickness, x1, y1).close();
    s_.fillPath(p, c);
  }

  void slurs() {
    for (const NotationSlur& sl : n_.slurs) {
      if (static_cast<double>(sl.from) > visTo_ || static_cast<double>(sl.to) < visFrom_) continue;
      if (o_.from && sl.from < *o_.from) continue;  // a page draws the slurs that start in its system
      int staff = staffOf(sl.hand);
      clefAt(staff, sl.from);
      double x1 = x(static_cast<double>(sl.from)) + 0.2 * a_, x2 = x(static_cast<double>(sl.to)) - 0.2 * a_;
      double dir = sl.above ? -1 : 1;
      double y1 = y(staff, sl.fromStep) + dir * 1.1 * a_, y2 = y(staff, sl.toStep) + dir * 1.1 * a_;
      double outer = sl.above ? std::min(y1, y2) : std::max(y1, y2);
      double lift = std::min(3 * a_, 1.2 * a_ + 0.04 * (x2 - x1));
      bool faded = passed(static_cast<double>(sl.to));
      if (faded) {
        s_.save();
        s_.setAlpha(FADED);
      }
      crescent(x1, y1, x2, y2, outer + dir * lift, 0.24 * a_, colours_.ink);
      if (faded) s_.restore();
    }
  }

  // Finds the last segment starting at or before the tick: half a tick more makes the search land
  // just after it, and i - 1 steps back. `exact` wants the same start; otherwise the segment must
  // still last at the tick. Rests give null. The pointer leads into the notation's own list.
  const Segment* segmentAt(int staff, Tick tick, bool exact) const {
    const auto& list = n_.segments[staff];
    size_t i = firstAtOrAfter(list, static_cast<double>(tick) + 0.5);
    if (i == 0) return nullptr;
    const Segment& s = list[i - 1];
    if (s.heads.empty() || (exact ? s.tick != tick : s.end() <= tick)) return nullptr;
    return &s;
  }

  void hints() {
    double size = HINT_SIZE * 4 * a_, hw = glyph::NOTEHEAD_WIDTH * HINT_SIZE * a_;
    double ledger = std::max(1.0, 0.12 * a_);
    for (size_t i = firstAtOrAfter(n_.hints, visFrom_); i < n_.hints.size() && static_cast<double>(n_.hints[i].tick) <= visTo_; ++i) {
      const NotationHint& h = n_.hints[i];
      int staff = staffOf(h.hand);
      clefAt(staff, h.tick);
      double bx;
      if (const Segment* chord = segmentAt(staff, h.tick, true))
        bx = shape(*chord).leftEdge - 0.3 * a_ - 2.15 * a_ * HINT_SIZE;
      else
        bx = x(static_cast<double>(h.tick)) - 0.65 * a_ - 0.3 * a_ - 1.6125 * a_;
      bool faded = longPassed(static_cast<double>(h.tick));
      if (faded) {
        s_.save();
        s_.setAlpha(FADED);
      }
      double hy = y(staff, h.step), headX = bx + 0.3 * a_;
      ledgerLines(staff, h.step, headX - 0.2 * a_, hw + 0.4 * a_, ledger);
      glyphAt(glyph::parenthesisLeft, bx, hy, size, colours_.ink);
      glyphAt(glyph::noteheadBlack, headX, hy, size, colours_.ink);
      glyphAt(glyph::parenthesisRight, bx + 1.3125 * a_, hy, size, colours_.ink);
      if (faded) s_.restore();
    }
  }

  // ---------------------------------------------------------------- marks

  // How far the notes of a staff reach out from it between two x positions,
  // up or down: heads, accidentals, stems with their beams and flags,
  // articulations, and (outside the staff, over the right hand and under the
  // left) finger numbers and counterbass lines; the staff's outer line on
  // that side when nothing does. Without `fingers`, the notes alone. The clef
  // state is left as it was.
  double inkEdge(int staff, double x1, double x2) { return inkEdge(staff, staff == 0, x1, x2); }
  double inkEdge(int staff, bool up, double x1, double x2, bool fingers = true) {
    const int kept[2] = {shift_[0], shift_[1]};
    double edge = up ? topLine(staff) : (staff == 0 ? place_.yR : place_.yL);
    auto further = [&](double y) { edge = up ? std::min(edge, y) : std::max(edge, y); };
    const bool outside = (staff == 0) == up;  // the side the finger numbers stand on
    for (const std::vector<Segment>* list : voicesOf(n_, staff)) {
      size_t i = firstAtOrAfter(*list, tickAt(x1 - 4 * a_));
      const Segment* previous = i > 0 ? &(*list)[i - 1] : nullptr;
      for (; i < list->size() && x(static_cast<double>((*list)[i].tick)) <= x2 + 4 * a_; previous = &(*list)[i], ++i) {
        const Segment& seg = (*list)[i];
        if (seg.heads.empty()) continue;
        clefAt(staff, seg.tick);
        // The beam to the next note of its group, where it passes over the range.
        if (seg.beam && seg.stemUp == up && seg.value < 4 && i + 1 < list->size() && (*list)[i + 1].beam == seg.beam &&
            x(static_cast<double>(seg.tick)) < x2 && x(static_cast<double>((*list)[i + 1].tick)) > x1)
          further(stemEnd(*list, i, staff) + (up ? -0.8 : 0.8) * a_);
        SegmentShape sh = shape(seg);
        if (sh.hx + sh.nw + std::max(0.0, sh.maxShift) < x1 || sh.leftEdge > x2) continue;
        for (size_t k = 0; k < seg.heads.size(); ++k) {
          double hy = y(staff, seg.heads[k].step);
          further(hy + (up ? -0.6 : 0.6) * a_);
          if (const auto& acc = seg.heads[k].accidental; acc && sh.accidentalX[k] <= x2 &&
                                                          sh.accidentalX[k] + glyph::accidentalWidth(*acc) * a_ >= x1)
            further(up ? hy - glyph::accidentalAbove(*acc) * a_ : hy + glyph::accidentalBelow(*acc) * a_);
        }
        double outer = y(staff, (up ? seg.heads.back() : seg.heads.front()).step);
        if (seg.value < 4 && seg.stemUp == up) further(stemEnd(*list, i, staff) + (up ? -0.8 : 0.8) * a_);
        if (seg.articulations && seg.stemUp != up) {
          int count = ((seg.articulations & kStaccato) ? 1 : 0) + ((seg.articulations & kAccent) ? 1 : 0);
          double reach = (1.3 + 1.1 * (count - 1)) * a_ + 1.0 * a_;
          further(up ? outer - reach : outer + reach);
        }
        if (!outside) continue;
        if (staff == 1 && holdsCounterbass(n_, seg)) further(counterbassLineY(seg, staff, std::nullopt) + 0.2 * a_);
        if ((!o_.marks.fingers && !o_.marks.rows) || !fingers) continue;
        size_t count = fingeredHeads(n_, previous, seg).size();
        if (count == 0) continue;
        double first = fingerStart(seg, staff, std::nullopt), reach = (static_cast<double>(count) - 1) * FINGER_STEP * a_;
        further(up ? first - reach - FINGER_SIZE * 0.75 * a_ : first + reach + 0.3 * a_);
      }
    }
    shift_[0] = kept[0];
    shift_[1] = kept[1];
    return edge;
  }

  // The free end of a segment's stem, at its beam group's extreme.
  double stemEnd(const std::vector<Segment>& list, size_t i, int staff) const {
    size_t from = i, to = i;
    if (list[i].beam) {
      while (from > 0 && list[from - 1].beam == list[i].beam) --from;
      while (to + 1 < list.size() && list[to + 1].beam == list[i].beam) ++to;
    }
    double end = stem(list[i], staff, shape(list[i])).to;
    for (size_t k = from; k <= to; ++k)
      if (!list[k].heads.empty() && list[k].value < 4) {
        double e = stem(list[k], staff, shape(list[k])).to;
        end = list[i].stemUp ? std::min(end, e) : std::max(end, e);
      }
    return end;
  }

  // Push and pull as the font's accordion signs, centred over the tick, over
  // the notes and finger numbers there.
  void bellows() {
    const double k = BELLOWS_SIZE;
    for (size_t i = firstAtOrAfter(n_.bellows, visFrom_); i < n_.bellows.size() && static_cast<double>(n_.bellows[i].tick) <= visTo_; ++i) {
      const BellowsMark& b = n_.bellows[i];
      double cx = x(static_cast<double>(b.tick));
      double cy = bellowsY(b.tick);
      glyphAt(b.dir == "push" ? glyph::accdnPush : glyph::accdnPull, cx - glyph::BELLOWS_WIDTH * k * a_ / 2,
              cy + glyph::BELLOWS_HEIGHT * k * a_ / 2, k * 4 * a_, colours_.ink);
    }
  }

  static constexpr double REGISTER_K = 0.75;  // of the register signs' full size

  // The centre of a register sign: in its row, or further out, clear of the
  // notes and numbers beside it.
  std::pair<double, double> registerCentre(const RegisterMark& m) {
    const double half = glyph::REGISTER_SIZE * REGISTER_K * a_ / 2;
    double cx = x(static_cast<double>(m.tick)) + 2.2 * a_;
    double cy = m.hand == 'L' ? place_.yL + 3.2 * a_ : place_.yR - 6.4 * a_;
    if (m.hand == 'L') cy = std::max(cy, inkEdge(1, cx - half, cx + half) + 0.4 * a_ + half);
    else cy = std::min(cy, inkEdge(0, cx - half, cx + half) - 0.4 * a_ - half);
    // The strip keeps its staff space: the sign stays inside it.
    if (!o_.layout) cy = std::clamp(cy, r_.y + half + 0.2 * a_, r_.bottom() - half - 0.2 * a_);
    return {cx, cy};
  }

  // Register changes as the font's register symbols, over the right staff
  // for the treble side and under the left for the bass side.
  void registers() {
    const double k = REGISTER_K, half = glyph::REGISTER_SIZE * k * a_ / 2;
    // A page's system shows the changes inside it; the strip also those just before its left edge.
    for (size_t i = firstAtOrAfter(n_.registers, o_.from ? static_cast<double>(*o_.from) : visFrom_ - 2 * n_.ppq);
         i < n_.registers.size() && static_cast<double>(n_.registers[i].tick) <= visTo_; ++i) {
      const RegisterMark& m = n_.registers[i];
      auto [cx, cy] = registerCentre(m);
      glyphAt(glyph::registerGlyph(m.hand, m.profile), cx - half, cy + half, k * 4 * a_, colours_.ink);
    }
  }

  bool bellowsAt(Tick tick) const {
    size_t i = firstAtOrAfter(n_.bellows, static_cast<double>(tick));
    return i < n_.bellows.size() && n_.bellows[i].tick == tick;
  }

  // Where a bellows sign at the tick stands: its centre.
  double bellowsY(Tick tick) {
    const double half = glyph::BELLOWS_HEIGHT * BELLOWS_SIZE * a_ / 2;
    double cx = x(static_cast<double>(tick)), cy = place_.yR - 5.8 * a_;
    cy = std::min(cy, inkEdge(0, cx - a_, cx + a_) - 0.4 * a_ - half);
    // The strip keeps its staff space: the sign stays inside it.
    return o_.layout ? cy : std::max(cy, r_.y + half + 0.2 * a_);
  }

  // Chord labels and symbols, set as lead sheets set them, centred a little
  // right of their tick and above everything of their staff beneath them
  // (heads, accidentals, ledger lines, stems, articulations, the right
  // hand's finger numbers and a bellows sign at the same tick).
  void labels() {
    Font font{LABEL_FONT, 1.7 * a_, 400};
    for (size_t i = firstAtOrAfter(n_.labels, visFrom_); i < n_.labels.size() && static_cast<double>(n_.labels[i].tick) <= visTo_; ++i) {
      const ChordLabel& l = n_.labels[i];
      int staff = staffOf(l.hand);
      SetChordSymbol set = setChordSymbol(s_, chordSymbolParts(l.text, o_.chordStyle), font);
      double left = x(static_cast<double>(l.tick)) + 0.6 * a_ - set.width / 2;
      if (pageSystem()) left = std::max(left, L_ + 0.4 * a_);  // not into a system's header
      double baseline = std::min(topLine(staff) - a_, inkEdge(staff, true, left - 0.2 * a_, left + set.width + 0.2 * a_) - 0.55 * a_);
      // Over the number of a bar whose line it reaches.
      if (staff == 0)
        for (size_t b = barIndexAt(n_, static_cast<Tick>(tickAt(left - 2 * a_))); b < n_.bars.size() && barLineX(b) < left + set.width; ++b)
          if (b > 0 && barLineX(b) + 1.5 * a_ > left) baseline = std::min(baseline, place_.y0 - 1.9 * a_);
      if (staff == 0 && o_.marks.bellows && bellowsAt(l.tick))
        baseline = std::min({baseline, place_.yR - 7.2 * a_, bellowsY(l.tick) - glyph::BELLOWS_HEIGHT * BELLOWS_SIZE * a_ / 2 - 0.5 * a_});
      // Over a register sign of the right hand that it would meet.
      if (staff == 0 && o_.marks.registers) {
        const double half = glyph::REGISTER_SIZE * REGISTER_K * a_ / 2;
        for (size_t k = firstAtOrAfter(n_.registers, static_cast<double>(l.tick) - 2 * n_.ppq);
             k < n_.registers.size() && x(static_cast<double>(n_.registers[k].tick)) < left + set.width; ++k) {
          if (n_.registers[k].hand == 'L') continue;
          auto [cx, cy] = registerCentre(n_.registers[k]);
          if (cx + half > left && cx - half < left + set.width) baseline = std::min(baseline, cy - half - 0.5 * a_);
        }
      }
      bool faded = longPassed(static_cast<double>(l.tick));
      if (faded) {
        s_.save();
        s_.setAlpha(FADED);
      }
      drawChordSymbol(s_, set, left + set.width / 2, baseline, font, colours_.ink);
      if (faded) s_.restore();
    }
  }

  // The words of the score in italic, in the top row of the room above the right staff.
  void texts() {
    Font font{LABEL_FONT, 1.7 * a_, 400, true};
    double baseline = topLine(0) - (margins_.above - TEXT_ROW + 0.3) * a_;
    for (size_t i = firstAtOrAfter(n_.texts, visFrom_); i < n_.texts.size() && static_cast<double>(n_.texts[i].tick) <= visTo_; ++i) {
      const ScoreText& t = n_.texts[i];
      bool faded = longPassed(static_cast<double>(t.tick));
      if (faded) {
        s_.save();
        s_.setAlpha(FADED);
      }
      s_.fillText(t.text, x(static_cast<double>(t.tick)), baseline, font, colours_.ink, TextAlign::Left);
      if (faded) s_.restore();
    }
  }

  // Where the letters of each dynamic mark go: at their tick, or after the
  // letters of a mark just before them that they would meet.
  struct LetterSpan {
    Tick tick;
    double left, right;
  };
  std::vector<LetterSpan> letterSpans() const {
    std::vector<LetterSpan> out;
    double end = -std::numeric_limits<double>::infinity();
    for (const DynamicMark& d : n_.dynamics) {
      if (d.isHairpin()) continue;
      double start = static_cast<double>(d.tick);
      if (start > visTo_) break;
      double left = std::max(x(start) - 0.8 * a_, end + 0.8 * a_), right = left;
      for (char c : d.mark)
        if (glyph::dynamicLetter(c)) right += glyph::dynamicAdvance(c) * a_;
      if (right > left) end = right;
      out.push_back({d.tick, left, right});
    }
    return out;
  }

  void dynamics() {
    double line = place_.yR + margins_.dynamics * a_;
    double lw = std::max(1.0, 0.12 * a_);
    std::vector<LetterSpan> spans = letterSpans();
    size_t letters = 0;
    for (const DynamicMark& d : n_.dynamics) {
      size_t mine = d.isHairpin() ? 0 : letters++;
      double start = static_cast<double>(d.tick), end = d.end ? static_cast<double>(*d.end) : start;
      if (start > visTo_) break;
      if (end < visFrom_) continue;
      bool faded = passed(end);
      if (faded) {
        s_.save();
        s_.setAlpha(FADED);
      }
      if (d.isHairpin()) {
        double x1 = x(start), x2 = x(end) - 0.8 * a_, cy = line - 0.3 * a_, h = 0.65 * a_;
        // Clear of the letters at its start and at its end.
        for (const LetterSpan& l : spans) {
          if (l.right <= l.left) continue;
          if (l.tick == d.tick) x1 = std::max(x1, l.right + 0.5 * a_);
          if (d.end && l.tick == *d.end) x2 = std::min(x2, l.left - 0.8 * a_);
        }
        x2 = std::max(x1 + a_, x2);
        // On a page a hairpin is broken at the system's ends: it goes on from the staff's start and stops at its end.
        if (pageSystem()) {
          if (start < static_cast<double>(*o_.from)) x1 = L_ + 0.4 * a_;
          if (end >= static_cast<double>(*o_.until)) x2 = std::min(x2, systemEnd());
          x2 = std::max(x2, x1 + a_);
        }
        Path p;
        if (d.mark == "cresc")
          p.moveTo(x2, cy - h).lineTo(x1, cy).lineTo(x2, cy + h);
        else
          p.moveTo(x1, cy - h).lineTo(x2, cy).lineTo(x1, cy + h);
        s_.strokePath(p, colours_.ink, lw);
      } else {
        double gx = mine < spans.size() ? spans[mine].left : x(start) - 0.8 * a_;
        for (char c : d.mark) {
          char32_t g = glyph::dynamicLetter(c);
          if (!g) continue;
          music(g, gx, line, colours_.ink);
          gx += glyph::dynamicAdvance(c) * a_;
        }
      }
      if (faded) s_.restore();
    }
  }

  void ghost() {
    if (!o_.ghost || o_.ghost->ids.empty()) return;
    std::unordered_set<int> ids(o_.ghost->ids.begin(), o_.ghost->ids.end());
    std::vector<StaffHit> drawn = *hits_;
    s_.save();
    s_.setAlpha(0.6);
    // h.y + h.h / 2 is the centre of the original head. A step is half a space and y grows
    // downwards, so a positive dSteps moves the copy up.
    for (const StaffHit& h : drawn)
      if (ids.count(h.id)) music(glyph::noteheadBlack, h.x + o_.ghost->dx, h.y + h.h / 2 - o_.ghost->dSteps * a_ / 2, SELECTED);
    s_.restore();
  }

  // ---------------------------------------------------------------- header and playhead

  void header() {
    s_.fillRect(Rect{r_.x, r_.y, H_, r_.h}, colours_.header);
    staffLines(r_.x + 0.4 * a_, L_);
    s_.fillRect(Rect{r_.x + 0.4 * a_, place_.y0, 0.18 * a_, place_.yL - place_.y0}, colours_.lines);
    if (!o_.musicFont) return;
    double at = o_.from ? static_cast<double>(*o_.from) : tickAt(L_);
    size_t index = barIndexAt(n_, static_cast<Tick>(std::floor(std::max(at, 0.0))));
    const NotationBar& bar = n_.bars[index];
    clefsAt(bar.tick);
    for (int staff = 0; staff < 2; ++staff) clef(staff, bar.tick, r_.x + 0.9 * a_, 4 * a_);
    int fifths = keyAt(n_, bar.tick);
    key(fifths, r_.x + 3.6 * a_);
    // A page's system repeats clefs and key; the time only where it changes.
    if (pageSystem() && index > 0) {
      auto change = keyChangeAt(n_, index);
      if (!change || !change->timeChanges) return;
    }
    timeSignature(bar.num, bar.den, r_.x + 3.6 * a_ + 1.05 * a_ * std::min(7, std::abs(fifths)) + 0.2 * a_);
  }

  void playhead() {
    if (!o_.playhead) return;
    double px = x(*o_.playhead);
    // Left of L_ it would run over the header, so it is left out there.
    if (px < L_ || px > r_.right()) return;
    double w = std::max(1.5, 0.16 * a_);
    double top = place_.yR - 6 * a_, bottom = place_.yL + 2 * a_;
    s_.fillRect(Rect{px - w / 2, top, w, bottom - top}, PLAYHEAD);
  }

 private:
  Surface& s_;
  const Notation& n_;
  Rect r_;
  const StaffOptions& o_;
  Colours colours_;
  StaffMargins margins_;
  double a_ = 0, H_ = 0, L_ = 0, origin_ = 0, visFrom_ = 0, visTo_ = 0;
  int shift_[2] = {0, 0};  // steps a head moves under the clef in force (see y)
  const std::vector<Segment>* list_ = nullptr;  // the voice being drawn
  StaffPlacement place_;
  std::vector<StaffHit>* hits_ = nullptr;
  std::vector<StaffHit> ownHits_;
};

}  // namespace

void drawStaff(Surface& surface, const Notation& notation, const Rect& rect, const StaffOptions& options) {
  // A layout's margins come first, then the caller's own, and only without either are they worked
  // out from the piece.
  StaffMargins margins = options.layout ? options.layout->margins : options.margins ? *options.margins : pieceMargins(notation);
  StaffPainter(surface, notation, rect, options, margins).draw();
}

}  // namespace velmora
