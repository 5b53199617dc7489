#pragma once
// What the MuseScore reader knows of the score before it walks the staves,
// and what the walk collects.
#include <optional>
#include <string>
#include <vector>

#include "core/import/expand/expand.h"
#include "core/import/xml/xml.h"
#include "core/model/document/imported_score.h"

namespace velmora::musescore {

// The music of one pitched or tablature, unlinked staff.
struct KeptStaff {
  const XmlElement* music = nullptr;
  std::string part;      // the part's id, or its position from 1
  int staff = 1;         // within the part, counting kept staves only
  std::string partName;
  bool tablature = false;
  std::vector<const XmlElement*> measures;
  std::vector<int> keyAtStart;  // fifths in force at the start of each measure
};

// The measures in playing order with their start ticks.
struct PlayedMeasure {
  int index = 0;
  Tick start = 0;
};

struct Timeline {
  std::vector<Tick> length;  // per measure of the file
  std::vector<PlayedMeasure> played;
  // MuseScore 3 named the two mordents the other way round (its
  // "ornamentMordent" is the upper one); MuseScore 4 uses the SMuFL names.
  bool museScore3Names = false;
};

// Everything the walk over the staves collects, for the whole score.
struct Collected : ScoreMarks {
  std::vector<ImportedNote> notes;
};

// Walks one kept staff's voices in playing order; returns whether the staff
// holds any note (ghost notes count), or the budget's refusal once the score
// plays too many notes.
Result<bool> readStaff(const KeptStaff& staff, const Timeline& timeline, NoteBudget& budget, Collected& out);

}  // namespace velmora::musescore
