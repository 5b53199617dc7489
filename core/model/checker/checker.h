#pragma once
// The issue checker: everything a player could not perform in a player
// document, and the editor's one list of arranger and checker issues.
#include <string>
#include <vector>

#include "core/model/checker/player_document.h"

namespace velmora {

// Issues of the document in the order they are found: document-wide checks
// first (ppq, starts, modes, registers), then each event in turn.
std::vector<Issue> validatePlayerDocument(const Instrument& instrument, const PlayerScore& score);

// One entry of the editor's issue list.
struct IssueEntry {
  std::string key;  // unique in the list: "arranger-N" or "checker-N"
  std::string level;
  std::string code;
  std::vector<int> noteIds;
  Tick tick = 0;
  bool operator==(const IssueEntry&) const = default;
};

// The project's arranger issues and the checker's issues of its player
// document, sorted by tick (arranger entries first among equal ticks).
std::vector<IssueEntry> collectIssues(const Project& project, const PlayerScore& score,
                                      const std::vector<Issue>& checkerIssues);

// The English text shown for an issue code; the code itself when it has none.
std::string issueText(const std::string& code);

size_t countErrors(const std::vector<Issue>& issues);

Json issueEntryToJson(const IssueEntry& entry);

}  // namespace velmora
