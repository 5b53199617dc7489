#pragma once
#include <optional>
#include <string>

namespace velmora::cli {

// Loads the desktop window module (beside the program, or in its installed
// library folder) and starts the editor, opening `file` when given. Returns
// the exit code.
int startDesktop(int argc, char** argv, const std::optional<std::string>& file);

}  // namespace velmora::cli
