#pragma once
// The score of a project as it leaves the program: its texts and its MusicXML.
#include <string>

#include "core/notation/musicxml_writer/musicxml_writer.h"
#include "core/model/document/project.h"

namespace velmora::api {

// Title in the language (else English, else any, else `name`), subtitle,
// composer, copyright, and the tempo as the score info shows it.
ScoreTexts scoreTexts(const Project& project, const std::string& language, const std::string& name);

std::string projectMusicXml(const Project& project, const std::string& language, const std::string& name,
                           const PrintMarks& marks = {});

}  // namespace velmora::api
