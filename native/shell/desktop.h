#pragma once
#include <optional>
#include <string>

namespace velmora::shell {

// Starts the desktop program; `file` is opened or imported once the page is up.
// Returns the process exit code.
int runDesktop(int argc, char** argv, const std::optional<std::string>& file);

}  // namespace velmora::shell
