/*
 * Turns a project's piece info into the optional text fields of a score, and hands them to the
 * MusicXML writer together with the project's notation and print marks.
 */
#include "core/api/score_export.h"

#include "core/model/edits/edits.h"
#include "core/notation/staff_input.h"

namespace velmora::api {

ScoreTexts scoreTexts(const Project& p, const std::string& language, const std::string& name) {
  PieceInfo info = pieceInfo(p, language);
  // An empty string becomes an absent value, so these fields hold real text or nothing.
  auto present = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
  ScoreTexts t;
  t.title = info.title.empty() ? name : info.title;
  t.subtitle = present(info.subtitle);
  t.composer = present(info.composer);
  t.copyright = present(info.copyright);
  t.tempo = parseTempoText(info.tempo);
  return t;
}

std::string projectMusicXml(const Project& p, const std::string& language, const std::string& name, const PrintMarks& marks) {
  return writeMusicXml(projectNotation(p), scoreTexts(p, language, name), marks);
}

}  // namespace velmora::api
