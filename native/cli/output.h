#pragma once
#include <string>

#include "core/model/document/project.h"
#include "native/cli/cli.h"

namespace velmora::cli {

// Writes the project to `path` in the kind its extension names (.json,
// .accproj, .accplay); returns the exit code.
int writeOutput(const Project& project, const std::string& path, const Args& args);

}  // namespace velmora::cli
