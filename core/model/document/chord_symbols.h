#pragma once
// Chord symbols of a lead sheet as the project keeps them, and the record of
// the bars whose left hand was written from them. Both are optional fields
// of a project: files written before they existed simply lack them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/model/document/records.h"

namespace velmora {

// One chord symbol, such as "G7", "BMaj7", "G♯m9", "Cm7♭5" or "F/A".
struct ChordSymbol {
  std::string text;      // as written
  int root = 0;          // pitch class 0..11
  std::string rootName;  // spelled: "C", "F#", "Bb"
  // "major", "minor", "augmented", "diminished", "dominant", "major-seventh",
  // "minor-seventh", "diminished-seventh", "half-diminished",
  // "augmented-seventh", "minor-major", "suspended-second",
  // "suspended-fourth", "power"
  std::string quality = "major";
  std::vector<int> extensions;           // 6, 9, 11, 13 in ascending order
  std::vector<std::string> alterations;  // "b5", "#5", "b9", "#9", "#11", "b13", "add9", "sus4", "no3", …
  std::optional<int> bass;               // slash bass, pitch class
  std::optional<std::string> bassName;
  bool operator==(const ChordSymbol&) const = default;
};

struct TimedChordSymbol {
  Tick tick = 0;
  ChordSymbol symbol;
  bool operator==(const TimedChordSymbol&) const = default;
};

// Which bars have a left hand written from the chord symbols, and in which
// style ("auto" follows the metre).
struct AccompanimentRecord {
  std::string style = "auto";
  std::vector<std::pair<int64_t, int64_t>> bars;  // inclusive ranges of bar numbers, sorted, disjoint
  bool operator==(const AccompanimentRecord&) const = default;
};

Json chordSymbolsToJson(const std::vector<TimedChordSymbol>& symbols);
std::vector<TimedChordSymbol> chordSymbolsFromJson(const Json& j);  // throws JsonShapeError
Json accompanimentToJson(const AccompanimentRecord& record);
AccompanimentRecord accompanimentFromJson(const Json& j);  // throws JsonShapeError

}  // namespace velmora
