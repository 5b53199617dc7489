#pragma once
// Small readings of MuseScore elements: register symbols, octave lines,
// texts and durations.
#include <optional>
#include <string>
#include <string_view>

#include "core/import/xml/xml.h"
#include "core/model/document/imported_score.h"

namespace velmora::musescore {

// The SMuFL accordion register symbol (accdnRH3RanksMaster,
// accdnLH2Ranks8Plus16Round, ...) as a registration at `tick`; none for any
// other name.
std::optional<Registration> registrationOfSymbol(std::string_view name, double tick);

// Semitones of an octave line from its subtype: an index (0 = 8va, 1 = 8vb,
// ... 5 = 22mb) or a name such as "8va", "15mb", "22ma".
int octaveShift(std::string_view subtype);

// The element's own text, then its children's flattened texts, "sym"
// children left out.
std::string flattenText(const XmlElement* e);

// A tempo mark's text as the tempo text: the words without "= 132" and the
// number after the first "=", joined by a blank ("Allegro 132"); empty when
// there is neither.
std::string tempoTextOf(std::string_view flattened);

// Quarter notes of a "durationType" ("eighth" 0.5, ...; unknown 1).
double durationTypeQuarters(std::string_view type);

// A number read from a file as an integer: `fallback` for NaN, clamped to a
// range no score needs to leave.
int toInt(double value, int fallback);

}  // namespace velmora::musescore

namespace velmora::musescore {

// A key signature's fifths: its "concertKey", else "accidental", else
// "subtype", the first that is a number; none without one.
std::optional<int> keySigFifths(const XmlElement* keySig);

// Ticks of a length computed from a file, NaN as 0 and bounded so that sums
// of many of them stay exact.
Tick boundedTicks(double ticks);

}  // namespace velmora::musescore
