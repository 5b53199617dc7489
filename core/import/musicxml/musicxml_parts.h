#pragma once
// What the MusicXML reader's pieces share: the per-part reading state, the
// conversion of divisions to ticks, and the marks collected over all parts.
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/import/expand/expand.h"
#include "core/import/xml/xml.h"
#include "core/model/document/imported_score.h"

namespace velmora::musicxml {

constexpr double kPpq = 960;
// No single duration, offset or bar may pass this many ticks (about a
// million quarter notes): it keeps nonsense numbers from overflowing.
constexpr double kMaxTicks = 960.0 * (1 << 20);

struct PartState {
  double divisions = 1;  // per quarter note
  int fifths = 0;
  int transpose = 0;     // semitones added to every written pitch
  int num = 4;
  int den = 4;
};

// round(d * 960 / divisions), bounded; 0 when missing or not a number.
Tick toTicks(std::optional<double> divisionsCount, const PartState& state);
// The "duration" child of an element, in ticks.
Tick durationOf(const XmlElement& e, const PartState& state);
// round(num * 3840 / den): the length of a full bar of the state's metre.
Tick nominalBarLength(const PartState& state);

// Applies an "attributes" element; raises *staves to its "staves" count.
void applyAttributes(const XmlElement& attributes, PartState& state, int* staves);

// Marks collected over all parts during the second pass.
struct Collected : ScoreMarks {};

// The swing a "sound" element's "swing" child sets at tick x, if it has one.
std::optional<SwingSetting> soundSwing(const XmlElement& sound, Tick x);

// A "sound" element's tempo when it is a number above 0.
std::optional<double> soundTempo(const XmlElement& sound);
// A "direction" at tick x: tempo, dynamics, wedges, bellows, tempo text,
// chord labels from words and accordion registrations.
void readDirection(const XmlElement& direction, Tick x, Collected& out);
// The chord label a "harmony" element spells, if any.
std::optional<std::string> harmonyLabel(const XmlElement& harmony);
// A jump written as words: "D.C.", "Da capo" (al Fine, al Coda), "D.S.",
// "Dal segno" (al Fine, al Coda), "Fine", "To Coda"; dots, blanks and case
// do not count.
enum class JumpWord { None, DaCapo, DalSegno, Fine, ToCoda };
JumpWord jumpWord(std::string_view words);

// "R", or "L" for an element whose "staff" is above 1.
char handOf(const XmlElement& e);

}  // namespace velmora::musicxml
