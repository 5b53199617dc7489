/*
 * Turns an instrument's button coordinates into rectangles, points, labels and hit tests for a
 * target area, and a note selection into lit buttons. Sizes flow one way: each hand's extent in
 * button units fixes the body's scale, the body gives each hand a rectangle, and the placed hand
 * converts its buttons to target coordinates. Hit testing and centre lookup rebuild that same
 * chain, so they agree with what is drawn as long as they get the same instrument, area and side.
 * Nothing is kept between calls.
 */
#include "core/views/keyboard/keyboard_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/base/text.h"
#include "core/model/checker/player_document.h"
#include "core/model/instrument/catalogue.h"
#include "core/model/instrument/lower_case.h"
#include "core/playback/timeline.h"

namespace velmora::keyboard {

namespace {

constexpr double kButtonRadius = 0.42;  // of a unit
constexpr double kPianoWidth = 5;       // units across a piano keyboard
constexpr double kBlackKeyShare = 0.62;

bool isBlackPitchClass(int pc) { return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10; }

// Half a turn about the centre of `about`, size unchanged: inside x 0, width 100, a rectangle at x
// 10 with width 20 moves to x 70.
Rect turned(const Rect& r, const Rect& about) {
  return {2 * about.x + about.w - r.x - r.w, 2 * about.y + about.h - r.y - r.h, r.w, r.h};
}

// NaN, infinite, zero and negative sizes all become 0, so a scale made from them is 0 and never
// negative.
double finiteOrZero(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

}  // namespace

std::optional<ViewSide> viewSideFromName(std::string_view name) {
  if (name == "front") return ViewSide::Front;
  if (name == "player") return ViewSide::Player;
  return std::nullopt;
}

std::string buttonLabel(const ButtonSound* sound, const LabelStyle& style, int fifths) {
  if (!sound) return {};
  // An exact sound is named by its first pitch alone, and `fifths` has no effect on that spelling.
  if (sound->match == Match::Exact) {
    if (sound->pitches.empty()) return {};
    return pitchName(sound->pitches.front(), style.octaves, style.names);
  }
  switch (sound->role) {
    case Role::Major:
    case Role::Minor:
    case Role::Seventh:
    case Role::Diminished:
      return chordSymbol(sound->role, style.chords);
    case Role::Counterbass:
      // Lower case tells a counterbass apart from a bass button with the same root.
      return lowerCaseText(noteName(sound->root, style.names, fifths));
    default:
      return noteName(sound->root, style.names, fifths);
  }
}

bool isDarkButton(const Button& button, const ButtonSound* sound) {
  if (button.shape == Shape::Black) return true;
  if (button.shape != Shape::Round || !sound) return false;
  // The first exact pitch decides, otherwise the root: pitch 61 gives class 1, a black key, so the
  // button is dark.
  int pc = sound->match == Match::Exact && !sound->pitches.empty() ? mod(sound->pitches.front(), 12) : mod(sound->root, 12);
  return isBlackPitchClass(pc);
}

HandSize handSize(const HandLayout& hand) {
  HandSize s;
  if (hand.buttons.empty()) return s;
  s.empty = false;
  s.minX = s.maxX = hand.buttons.front().x;
  s.minY = s.maxY = hand.buttons.front().y;
  for (const auto& b : hand.buttons) {
    s.minX = std::min(s.minX, b.x);
    s.maxX = std::max(s.maxX, b.x);
    s.minY = std::min(s.minY, b.y);
    s.maxY = std::max(s.maxY, b.y);
  }
  bool piano = hand.kind == LayoutKind::Piano;
  // Button positions are centres, so the span needs one more unit: x from 0 to 4 gives 5, or 6.4
  // with both margins. A piano ignores its x values and takes the fixed width.
  s.width = (piano ? kPianoWidth : s.maxX - s.minX + 1) + 2 * kBoardMargin;
  s.height = s.maxY - s.minY + 1 + 2 * kBoardMargin;
  return s;
}

BodyLayout bodyLayout(const Instrument& instrument, const Rect& target, ViewSide view) {
  HandSize r = handSize(instrument.rightHand);
  HandSize l = handSize(instrument.leftHand);
  double heightUnits = std::max(r.height, l.height) + 2 * kBodyMargin;
  double widthUnits = kCaseMargin + r.width + kCaseMargin + kBellowsWidth + kCaseMargin + l.width + kCaseMargin;
  BodyLayout b;
  // The tighter direction sets the scale, and the spare room in the other is split evenly. With
  // 21.3 by 22.6 units in a 426 by 904 target, the candidates are 20 and 40, so the unit is 20 and
  // y0 lies 226 below the target's top. The fixed margins keep both divisors above zero even when
  // both hands are empty.
  double u = std::min(finiteOrZero(target.w) / widthUnits, finiteOrZero(target.h) / heightUnits);
  b.unit = u;
  double x0 = target.x + (target.w - widthUnits * u) / 2;
  double y0 = target.y + (target.h - heightUnits * u) / 2;
  double depth = heightUnits * u;
  b.trebleCase = {x0, y0, (r.width + 2 * kCaseMargin) * u, depth};
  b.right = {x0 + kCaseMargin * u, y0 + (depth - r.height * u) / 2, r.width * u, r.height * u};
  b.bellows = {b.trebleCase.right(), y0 + 0.35 * u, kBellowsWidth * u, depth - 0.7 * u};
  b.bassCase = {b.bellows.right(), y0, (l.width + 2 * kCaseMargin) * u, depth};
  b.left = {b.bassCase.x + kCaseMargin * u, y0 + (depth - l.height * u) / 2, l.width * u, l.height * u};
  // The turn moves whole rectangles only; the buttons inside them are flipped by the mirror flags
  // that placeHand sets for the same side.
  if (view == ViewSide::Player) {
    for (Rect* rect : {&b.right, &b.left, &b.trebleCase, &b.bellows, &b.bassCase}) *rect = turned(*rect, target);
  }
  return b;
}

HandGeometry placeHand(const HandLayout& hand, const Rect& area, char handLetter, ViewSide view) {
  HandGeometry g;
  g.size = handSize(hand);
  g.piano = hand.kind == LayoutKind::Piano;
  bool front = view == ViewSide::Front;
  // The two hands are mirrored oppositely in x, and changing the side flips both axes for both
  // hands, which matches the half turn of the body.
  g.mirrorX = front ? handLetter == 'R' : handLetter == 'L';
  g.mirrorY = !front;
  // Must return before the scale is computed, since an empty hand has width and height 0 to divide
  // by. The unit stays 0, which hitHand checks.
  if (g.size.empty) {
    g.board = {area.centre().x, area.centre().y, 0, 0};
    g.left = g.board.x;
    g.top = g.board.y;
    return g;
  }
  double s = std::min(finiteOrZero(area.w) / g.size.width, finiteOrZero(area.h) / g.size.height);
  g.unit = s;
  double w = g.size.width * s;
  double h = g.size.height * s;
  g.board = {area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
  g.left = g.board.x + kBoardMargin * s;
  g.top = g.board.y + kBoardMargin * s;
  g.width = (g.size.width - 2 * kBoardMargin) * s;
  return g;
}

Point HandGeometry::project(const Button& button) const {
  // Mirroring counts from the far end. With x from 0 to 4, a button at 1 lands 1.5 units from the
  // left edge, or 3.5 when mirrored; the half unit centres it in its cell.
  double f = mirrorX ? size.maxX - button.x : button.x - size.minX;
  double m = mirrorY ? size.maxY - button.y : button.y - size.minY;
  return {left + (f + 0.5) * unit, top + (m + 0.5) * unit};
}

Rect HandGeometry::keyRect(const Button& button) const {
  bool black = button.shape == Shape::Black;
  double w = black ? kBlackKeyShare * width : width;
  double h = black ? kBlackKeyShare * unit : unit;
  double cy = project(button).y;
  // Black keys are shorter and keep to the back edge, opposite the front: 3.1 of 5 units, starting
  // 1.9 units in when mirrored.
  double x = mirrorX ? left + width - w : left;
  return {x, cy - h / 2, w, h};
}

Point HandGeometry::centre(const Button& button) const {
  return piano ? keyRect(button).centre() : project(button);
}

InstrumentGeometry instrumentGeometry(const Instrument& instrument, const Rect& content, ViewSide view) {
  InstrumentGeometry g;
  g.body = bodyLayout(instrument, content, view);
  g.right = placeHand(instrument.rightHand, g.body.right, 'R', view);
  g.left = placeHand(instrument.leftHand, g.body.left, 'L', view);
  return g;
}

namespace {

std::optional<ButtonId> hitHand(const HandLayout& hand, const HandGeometry& g, Point p) {
  if (g.size.empty || g.unit <= 0) return std::nullopt;
  if (g.piano) {
    // Black keys get a full pass first because their rectangles can overlap white ones.
    for (Shape pass : {Shape::Black, Shape::White}) {
      for (const auto& b : hand.buttons) {
        bool black = b.shape == Shape::Black;
        if (black != (pass == Shape::Black)) continue;
        if (g.keyRect(b).contains(p)) return b.id;
      }
    }
    return std::nullopt;
  }
  const Button* best = nullptr;
  // The comparison below is strict, so a point exactly half a unit away misses, and of two equally
  // near buttons the first listed wins.
  double bestDistance = 0.5 * g.unit;
  for (const auto& b : hand.buttons) {
    Point c = g.project(b);
    double d = std::hypot(c.x - p.x, c.y - p.y);
    if (d < bestDistance) {
      bestDistance = d;
      best = &b;
    }
  }
  if (!best) return std::nullopt;
  return best->id;
}

}  // namespace

std::optional<ButtonHit> hitTestInstrument(const Instrument& instrument, const Rect& content, ViewSide view, Point point) {
  InstrumentGeometry g = instrumentGeometry(instrument, content, view);
  for (char h : {'R', 'L'}) {
    if (auto id = hitHand(instrument.hand(h), g.hand(h), point)) return ButtonHit{h, *id};
  }
  return std::nullopt;
}

std::optional<Point> buttonCentre(const Instrument& instrument, const Rect& content, ViewSide view, char hand,
                                  const ButtonId& button) {
  const Button* b = instrument.hand(hand).button(button);
  if (!b) return std::nullopt;
  InstrumentGeometry g = instrumentGeometry(instrument, content, view);
  return g.hand(hand).centre(*b);
}

LabelBox labelBox(const HandGeometry& g, const Button& button) {
  double s = g.unit;
  if (!g.piano) {
    double r = kButtonRadius * s;
    return {g.project(button), 1.55 * r, 0.34 * s};
  }
  Rect key = g.keyRect(button);
  if (button.shape == Shape::Black) return {key.centre(), 0.9 * key.w, 0.8 * key.h};
  // Keeps the text of a white key near its front edge, clear of the black keys: on a 5 unit key it
  // spans 3.95 to 4.95, while black keys end at 3.1.
  double x = g.mirrorX ? key.x + 0.55 * s : key.right() - 0.55 * s;
  return {{x, key.centre().y}, s, 0.7 * key.h};
}

SelectionMarks selectionMarks(const Project& project, const std::vector<int>& selected, Tick playheadTick) {
  SelectionMarks out;
  if (!project.instrument) return out;
  const Instrument& instrument = *project.instrument;
  // As a set, repeated ids count once and ids that match no note are ignored.
  std::unordered_set<int> wanted(selected.begin(), selected.end());
  std::vector<const ProjectNote*> notes;
  for (const auto& n : project.notes)
    if (wanted.count(n->id)) notes.push_back(n.get());
  std::sort(notes.begin(), notes.end(), [](const ProjectNote* a, const ProjectNote* b) {
    // The id settles equal tick and pitch, so which note counts as later does not depend on the
    // project's order.
    return a->tick != b->tick ? a->tick < b->tick : a->pitch != b->pitch ? a->pitch < b->pitch : a->id < b->id;
  });
  Tick shownAt = notes.empty() ? playheadTick : notes.front()->tick;
  out.leftMode = leftModeAt(project.leftMode, instrument.leftHand, shownAt);

  // A later note on the same button replaces an earlier one.
  std::unordered_map<ButtonId, size_t> rightAt, leftAt;
  for (const ProjectNote* n : notes) {
    if ((n->hand != 'R' && n->hand != 'L') || !n->assignment) continue;
    const Assignment& a = *n->assignment;
    bool left = n->hand == 'L';
    // An assignment may name a button this instrument lacks; such a note lights nothing.
    if (!instrument.hand(n->hand).button(a.button)) continue;
    MarkedButton mark{a.button, a.finger, false};
    // Uses the mode at this note's own tick, which can differ from the one shown for the first
    // note.
    if (left) mark.fingerHidden = leftFingerHidden(instrument.leftHand, leftModeAt(project.leftMode, instrument.leftHand, n->tick), a.button, a.finger);
    auto& list = left ? out.left : out.right;
    auto& at = left ? leftAt : rightAt;
    // The map holds each button's index in its list, so the size must be read before the push.
    // Buttons A, B, A give indices 0 and 1, and the third note overwrites entry 0, leaving two
    // marks.
    auto [it, fresh] = at.emplace(a.button, list.size());
    if (fresh) list.push_back(std::move(mark));
    else list[it->second] = std::move(mark);
  }
  return out;
}

}  // namespace velmora::keyboard
