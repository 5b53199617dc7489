#pragma once
// From a score file to a project, the way the editor does it: read, create,
// and (when asked) arrange and add chord labels.
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/model/document/imported_score.h"
#include "core/model/document/project.h"

namespace velmora::api {

struct ImportOptions {
  std::string instrument;                 // catalogue id; empty: the default instrument
  std::optional<std::string> leftSystem;  // "auto", "ready", "free"
  std::optional<std::string> title;       // overrides the score's and the file's
  bool arrange = true;
  // The style of a left hand written from chord symbols where the score has
  // none ("auto" follows the metre; "none" writes no left hand).
  std::string accompaniment = "auto";
};

// "auto", "ready" or "free": the left-hand systems an import may ask for.
bool isLeftSystemChoice(const std::string& system);

// A freshly imported project arranged: a lead sheet (or a score whose left hand
// would stay empty) first gets a left hand from its chord symbols in the style;
// a written left hand gets chord labels and bracketed root basses.
Project arrangeImported(const Project& project, const std::string& accompaniment = "auto");

// A project of an imported score: created, then arranged when asked.
Result<Project> projectFromScore(const ImportedScore& score, const std::string& fileName, const ImportOptions& options);
Result<Project> importProject(const std::string& fileName, ByteView bytes, const ImportOptions& options);

// What a user wants to know before arranging, and after: title, time base,
// sources with note counts and ranges, hands and issues.
Json projectSummary(const Project& project);

}  // namespace velmora::api
