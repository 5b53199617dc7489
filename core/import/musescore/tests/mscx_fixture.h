/*
 * Builds MuseScore XML as plain strings from the inside out: notes go into chords, chords and
 * rests into a measure with one voice, measures into the staves of a part, and parts into a whole
 * score. The score text is then handed to the importer, and a failed import is reported as a test
 * failure while the test goes on with an empty score. Nothing is escaped, so markup characters in
 * the given text stay markup.
 */
#pragma once
// Small MuseScore documents written for the tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/import/musescore/musescore_reader.h"

namespace velmora::mscx {

inline std::string note(int pitch, const std::string& inner = "") {
  return "<Note><pitch>" + std::to_string(pitch) + "</pitch>" + inner + "</Note>";
}

// `inner` stands before the notes, so dots and grace marks come ahead of the first pitch.
inline std::string chord(const std::string& type, const std::string& notes, const std::string& inner = "") {
  return "<Chord><durationType>" + type + "</durationType>" + inner + notes + "</Chord>";
}

inline std::string rest(const std::string& type) { return "<Rest><durationType>" + type + "</durationType></Rest>"; }

// `attrs` must bring its own leading space, since it directly follows the element name.
inline std::string measure(const std::string& voice, const std::string& attrs = "", const std::string& outside = "") {
  return "<Measure" + attrs + ">" + outside + "<voice>" + voice + "</voice></Measure>";
}

// A part of `staves` staff definitions (each an inner text of <Staff>) with its music staves.
struct Part {
  std::vector<std::string> definitions;
  std::vector<std::string> music;  // the measures of each staff
  std::string head = "<trackName>Accordion</trackName>";
  std::string id;
};

inline std::string document(const std::vector<Part>& parts, const std::string& scoreHead = "",
                            const std::string& version = "4.20") {
  std::string defs, music;
  int staffId = 0;
  for (const auto& p : parts) {
    defs += p.id.empty() ? "<Part>" : "<Part id=\"" + p.id + "\">";
    for (const auto& d : p.definitions) defs += "<Staff id=\"" + std::to_string(++staffId) + "\">" + d + "</Staff>";
    defs += p.head + "</Part>";
  }
  // Numbering starts again so that the n-th music staff gets the id of the n-th definition: parts
  // of two and one staves give 1, 2, 3 in both runs.
  staffId = 0;
  for (const auto& p : parts)
    for (const auto& m : p.music) music += "<Staff id=\"" + std::to_string(++staffId) + "\">" + m + "</Staff>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<museScore version=\"" + version + "\"><Score>" + scoreHead +
         defs + music + "</Score></museScore>";
}

inline const std::string kPitched = "<StaffType group=\"pitched\"/>";

// One part, one pitched staff holding `measures`.
inline std::string single(const std::string& measures, const std::string& scoreHead = "") {
  return document({Part{{kPitched}, {measures}}}, scoreHead);
}

inline ImportedScore read(const std::string& text) {
  auto result = readMscx(text);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.failure().message);
  return result.ok() ? *result : ImportedScore{};
}

}  // namespace velmora::mscx
