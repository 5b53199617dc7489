// `velmora check FILE [--instrument ID] [--left-system auto|ready|free]`:
// the issue list of the arranged file as the editor shows it, arranger and
// player-document issues together, sorted by time, each with bar and beat,
// level, code and text. Exit code 3 when any of them is an error.
#include <cstdio>

#include "core/model/checker/checker.h"
#include "core/model/document/timebase.h"
#include "core/model/files/player_file.h"
#include "native/cli/cli.h"
#include "native/cli/load.h"

namespace velmora::cli {

int cmdCheck(const Args& args) {
  OpenedInput input = openInput(args, "check");
  if (!input.project) return input.exitCode;
  const Project& p = *input.project;
  PlayerBuild build = buildPlayerDocument(p);
  std::vector<IssueEntry> entries = collectIssues(p, build.document.score, build.issues);
  if (entries.empty()) {
    std::printf("No issues \xE2\x80\x94 the file can be exported.\n");
    return kOk;
  }
  size_t errors = 0;
  for (const IssueEntry& e : entries) {
    BarBeat at = printedBarBeat(e.tick, p.timeBase);
    std::printf("bar %lld beat %lld  %-7s %-16s %s\n", static_cast<long long>(at.bar), static_cast<long long>(at.beat),
                e.level.c_str(), e.code.c_str(), issueText(e.code).c_str());
    errors += e.level == "error";
  }
  std::printf("%zu issues, %zu errors\n", entries.size(), errors);
  return errors ? kHasErrors : kOk;
}

}  // namespace velmora::cli
