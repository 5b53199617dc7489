#pragma once
// Small MusicXML documents written for the tests of faithful and hostile
// reading.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/import/musicxml/musicxml_reader.h"
#include "core/model/document/tests/played_notes.h"

namespace velmora::mxml {

inline std::string pitched(const std::string& step, int octave, int alter = 0) {
  return "<pitch><step>" + step + "</step>" + (alter ? "<alter>" + std::to_string(alter) + "</alter>" : "") +
         "<octave>" + std::to_string(octave) + "</octave></pitch>";
}

// A note of `duration` divisions; `before` goes before the pitch (grace,
// chord), `after` after the duration (voice, staff, notations...).
inline std::string note(const std::string& pitch, int duration, const std::string& after = "",
                        const std::string& before = "") {
  return "<note>" + before + pitch + "<duration>" + std::to_string(duration) + "</duration>" + after + "</note>";
}
// A slashed grace note (an acciaccatura: 120 ticks from its main note).
inline std::string grace(const std::string& pitch, const std::string& after = "") {
  return "<note><grace slash=\"yes\"/>" + pitch + after + "</note>";
}
inline std::string rest(int duration, const std::string& after = "") {
  return "<note><rest/><duration>" + std::to_string(duration) + "</duration>" + after + "</note>";
}
inline std::string notations(const std::string& inner) { return "<notations>" + inner + "</notations>"; }
inline std::string voice(int v) { return "<voice>" + std::to_string(v) + "</voice>"; }
inline std::string backup(int d) { return "<backup><duration>" + std::to_string(d) + "</duration></backup>"; }
inline std::string forward(int d) { return "<forward><duration>" + std::to_string(d) + "</duration></forward>"; }

inline const std::string kDivisions1 = "<attributes><divisions>1</divisions></attributes>";

// One part P1 of `measures`.
inline std::string score(const std::vector<std::string>& measures) {
  std::string out =
      "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>Piano"
      "</part-name></score-part></part-list><part id=\"P1\">";
  for (size_t i = 0; i < measures.size(); ++i)
    out += "<measure number=\"" + std::to_string(i + 1) + "\">" + measures[i] + "</measure>";
  return out + "</part></score-partwise>";
}

inline ImportedScore read(const std::string& text) {
  auto r = readMusicXml(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.failure().message);
  return r.ok() ? std::move(r.value()) : ImportedScore{};
}

using testing::Played;
using testing::played;

}  // namespace velmora::mxml
