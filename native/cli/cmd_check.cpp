// `velmora check FILE [--instrument ID] [--left-system auto|ready|free]`:
// the issue list of the arranged file as the editor shows it, arranger and
// player-document issues together, sorted by time, each with bar and beat,
// level, code and text. Exit code 3 when any of them is an error.
#include <cstdio>

#include "core/model/checker/checker.h"
#include "core/model/document/timebase.h"
#include "core/model/files/player_file.h"
#include "core/model/files/project_file.h"
#include "native/cli/cli.h"
#include "native/cli/load.h"

namespace velmora::cli {

namespace {

Result<Project> loadForCheck(const std::string& path, const api::ImportOptions& options) {
  if (!endsWith(toLower(path), ".accproj")) return loadProject(path, options);
  auto bytes = readWholeFile(path);
  if (!bytes) return bytes.failure();
  return loadProjectFile(*bytes);
}

}  // namespace

int cmdCheck(const Args& args) {
  if (args.positional.size() != 1) return usageError("check takes one FILE");
  api::ImportOptions options;
  std::string usage;
  if (!importOptionsFrom(args, options, usage)) return usageError(usage);
  const std::string& path = args.positional.front();
  Result<Project> project = loadForCheck(path, options);
  if (!project) {
    printFailure(path, project.failure());
    return kImportFailed;
  }
  const Project& p = *project;
  PlayerBuild build = buildPlayerDocument(p);
  std::vector<IssueEntry> entries = collectIssues(p, build.document.score, build.issues);
  if (entries.empty()) {
    std::printf("No issues \xE2\x80\x94 the file can be exported.\n");
    return kOk;
  }
  size_t errors = 0;
  for (const IssueEntry& e : entries) {
    BarBeat at = tickToBarBeat(e.tick, p.ppq, p.timeSignatures);
    std::printf("bar %lld beat %lld  %-7s %-16s %s\n", static_cast<long long>(at.bar), static_cast<long long>(at.beat),
                e.level.c_str(), e.code.c_str(), issueText(e.code).c_str());
    errors += e.level == "error";
  }
  std::printf("%zu issues, %zu errors\n", entries.size(), errors);
  return errors ? kHasErrors : kOk;
}

}  // namespace velmora::cli
