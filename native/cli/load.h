#pragma once
// Reading the command line's input files.
#include <optional>
#include <string>

#include "core/api/import_project.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "native/cli/cli.h"

namespace velmora::cli {

// The whole file; failure code "read-failed" with the system's reason.
Result<Bytes> readWholeFile(const std::string& path);

// Any supported score (or a project file), as the editor would have it after
// opening: imported, created and, when asked, arranged with chord labels.
Result<Project> loadProject(const std::string& path, const api::ImportOptions& options);

// The import options given by --instrument, --left-system; a usage error is
// reported through `usage` (false on error).
bool importOptionsFrom(const Args& args, api::ImportOptions& options, std::string& usage);

// Prints a coded failure the way every command does: "velmora: CODE: message".
void printFailure(const std::string& path, const Failure& f);

// What every command that reads one FILE does first: check that there is one,
// read --instrument and --left-system, load the file. On failure the message
// is printed and `exitCode` says how the command ends.
struct OpenedInput {
  std::optional<Project> project;
  std::string path;
  int exitCode = kOk;
};
OpenedInput openInput(const Args& args, const char* command, bool arrange = true);

}  // namespace velmora::cli
