#pragma once
// The player document built from a project, its variants for further
// instruments, the .accplay file and the export gate.
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"
#include "core/model/checker/player_document.h"

namespace velmora {

struct PlayerBuild {
  PlayerDocument document;    // without variants
  std::vector<Issue> issues;  // the checker's
};

PlayerBuild buildPlayerDocument(const Project& project);

struct VariantsBuild {
  std::vector<PlayerVariant> variants;
  std::vector<std::string> failed;  // instrument ids whose arrangement has checker errors
};

// The project's `variants` arranged for each catalogue instrument (the
// project's own instrument and unknown ids are passed over).
VariantsBuild buildVariants(const Project& project);

Bytes writePlayerFile(const PlayerDocument& document);

// The editor's export: refused with code "export-errors" and the message
// "Cannot export: N errors. Fix them in the issue list." while the checker
// finds errors; otherwise the file with the variants that could be made.
struct PlayerExport {
  Bytes bytes;
  std::vector<std::string> failed;  // instrument ids
  std::string notice;               // "Could not prepare it for: ... The rest was exported." or empty
};
Result<PlayerExport> exportPlayerFile(const Project& project);

std::string exportRefusal(size_t errorCount);
std::string variantsNotice(const std::vector<std::string>& failedIds);

}  // namespace velmora
