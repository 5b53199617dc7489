#pragma once
// Where the instrument view draws things and what it writes on them: the
// accordion's body, each hand's board with its buttons or keys placed inside
// it, the text on every button, which button lies under a point, and which
// buttons a selection of notes lights. Pure functions of an Instrument (and a
// Project for the selection); the page only paints what these say.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/document/project.h"
#include "core/model/instrument/instrument.h"

namespace velmora::keyboard {

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  Point centre() const { return {x + w / 2, y + h / 2}; }
  bool contains(Point p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
};

// "front": as the audience sees the instrument; "player": through the player's eyes.
enum class ViewSide { Front, Player };
std::optional<ViewSide> viewSideFromName(std::string_view name);

// Naming of the text on the buttons (the editor's display options).
struct LabelStyle {
  std::string octaves = "ordinal";  // "ordinal" (middle C = C5) or "scientific" (C4)
  std::string names = "letters";    // "letters", "german", "solfege", "solfege-uk"
  std::string chords = "standard";  // "standard", "words", "uk", "uk-words"
};

// The text written on a button that makes `sound` (empty for none); a bass
// or counterbass root is spelled by `fifths` (see `stradellaFifths`).
std::string buttonLabel(const ButtonSound* sound, const LabelStyle& style, int fifths = 0);
// Black keys, and round buttons whose note is a black key of the piano, are dark.
bool isDarkButton(const Button& button, const ButtonSound* sound);

constexpr double kBoardMargin = 0.7;  // button units around a hand's buttons
constexpr double kBodyMargin = 0.6;   // button units above and below the taller hand
constexpr double kBellowsWidth = 6.5;
constexpr double kCaseMargin = 0.5;

// A hand's extent in button units, board margins included. A hand without
// buttons takes no room.
struct HandSize {
  double width = 0;
  double height = 0;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool empty = true;
};
HandSize handSize(const HandLayout& hand);

// The rectangles of the drawn accordion.
struct BodyLayout {
  double unit = 0;  // pixels per button unit
  Rect right;       // the right hand's layout
  Rect left;        // the left hand's layout
  Rect trebleCase;
  Rect bellows;
  Rect bassCase;
};
BodyLayout bodyLayout(const Instrument& instrument, const Rect& target, ViewSide view);

// One hand placed inside its rectangle of the body.
struct HandGeometry {
  double unit = 0;   // pixels per button unit
  double width = 0;  // the inner width of the board
  double left = 0;   // the inner origin
  double top = 0;
  Rect board;
  bool mirrorX = false;
  bool mirrorY = false;
  bool piano = false;
  HandSize size;

  Point project(const Button& button) const;
  // A piano key's rectangle; its front edge (where it is played) is the right
  // end, or the left end when mirrored in x.
  Rect keyRect(const Button& button) const;
  // Where a button is aimed at: a round button's centre, a key's middle.
  Point centre(const Button& button) const;
};
HandGeometry placeHand(const HandLayout& hand, const Rect& area, char handLetter, ViewSide view);

struct InstrumentGeometry {
  BodyLayout body;
  HandGeometry right;
  HandGeometry left;
  const HandGeometry& hand(char h) const { return h == 'L' ? left : right; }
};
InstrumentGeometry instrumentGeometry(const Instrument& instrument, const Rect& content, ViewSide view);

struct ButtonHit {
  char hand = 'R';
  ButtonId button;
  bool operator==(const ButtonHit&) const = default;
};
// The button under a point: the right hand is tried first; among piano keys
// black keys come before white ones and the first rectangle holding the point
// wins; among round buttons the nearest centre closer than half a unit.
std::optional<ButtonHit> hitTestInstrument(const Instrument& instrument, const Rect& content, ViewSide view, Point point);
std::optional<Point> buttonCentre(const Instrument& instrument, const Rect& content, ViewSide view, char hand,
                                  const ButtonId& button);

// Where and how large the text of a button may be.
struct LabelBox {
  Point at;
  double maxWidth = 0;
  double maxHeight = 0;
};
LabelBox labelBox(const HandGeometry& geometry, const Button& button);

// A button lit by the selection, with the finger that presses it.
struct MarkedButton {
  ButtonId button;
  std::optional<int> finger;
  bool fingerHidden = false;
};
struct SelectionMarks {
  std::string leftMode;  // the left-hand mode the view shows
  std::vector<MarkedButton> right;
  std::vector<MarkedButton> left;
};
// The buttons of the selected notes that have a hand and a button. The view
// shows the left-hand mode in force at the first selected note (by tick, then
// pitch), or at `playheadTick` when no selected note is in the project.
SelectionMarks selectionMarks(const Project& project, const std::vector<int>& selected, Tick playheadTick);

}  // namespace velmora::keyboard
