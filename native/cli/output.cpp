/*
 * Saves a project in the format its output extension names. The whole content is built in memory
 * first and reaches the disk in one atomic write at the end, so a usage error or a refused export
 * leaves an existing file as it was. A player export that is refused is explained by running the
 * checker again and listing its errors by bar and beat.
 */
#include "native/cli/output.h"

#include <cstdio>

#include "core/import/dispatch/import_score_file.h"
#include "core/model/checker/checker.h"
#include "core/model/document/timebase.h"
#include "core/model/files/atomic_write.h"
#include "core/model/files/player_file.h"
#include "core/model/files/project_file.h"
#include "core/model/instrument/catalogue.h"
#include "native/cli/load.h"

namespace velmora::cli {

namespace {

// Errors listed one by one; the rest are given as a number.
constexpr size_t kErrorsShown = 10;

// Blanks around an id and empty items are dropped: "a, b,,c" gives a, b and c. The loop admits
// start == size, so a trailing comma ends in one empty item that is skipped.
std::vector<std::string> splitIds(const std::string& list) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string id(trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (!id.empty()) ids.push_back(id);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ids;
}

// The export gate: nothing is written while the checker finds errors.
int refuseExport(const Project& project) {
  // The player document is built afresh here because the failed export hands back no list of
  // issues, and the checker needs both the built score and the build's own issues.
  PlayerBuild build = buildPlayerDocument(project);
  auto entries = collectIssues(project, build.document.score, build.issues);
  size_t errors = 0;
  for (const auto& e : entries) errors += e.level == "error";
  std::fprintf(stderr, "%s\n", exportRefusal(errors).c_str());
  size_t shown = 0;
  for (const auto& e : entries) {
    if (e.level != "error") continue;
    if (shown == kErrorsShown) break;
    ++shown;
    BarBeat at = printedBarBeat(e.tick, project.timeBase);
    std::fprintf(stderr, "  bar %lld beat %lld  %s  %s\n", static_cast<long long>(at.bar),
                 static_cast<long long>(at.beat), e.code.c_str(), issueText(e.code).c_str());
  }
  // With 12 errors, 10 are listed and this says 2 more.
  if (errors > shown) std::fprintf(stderr, "  … and %zu more\n", errors - shown);
  return kHasErrors;
}

}  // namespace

int writeOutput(const Project& input, const std::string& path, const Args& args) {
  std::string ext = fileExtension(path);
  Bytes bytes;
  if (ext == "json") {
    std::string text = projectToJson(input, true).dump() + "\n";
    bytes.assign(text.begin(), text.end());
  } else if (ext == "accproj") {
    bytes = saveProjectFile(input);
  } else if (ext == "accplay") {
    // A copy, so that --variants changes the exported file and not the caller's project.
    Project project = input;
    if (args.has("--variants")) {
      auto ids = splitIds(args.get("--variants"));
      for (const auto& id : ids)
        if (!catalogueInstrument(id)) return usageError("unknown instrument \"" + id + "\" in --variants");
      project.variants = ids;
    }
    auto exported = exportPlayerFile(project);
    if (!exported) return refuseExport(project);
    if (!exported->notice.empty()) std::fprintf(stderr, "%s\n", exported->notice.c_str());
    bytes = std::move(exported->bytes);
  } else {
    return usageError("OUTPUT must end in .json, .accproj or .accplay");
  }
  auto saved = writeFileAtomically(path, bytes);
  if (!saved) {
    printFailure(path, saved.failure());
    return kImportFailed;
  }
  return kOk;
}

}  // namespace velmora::cli
