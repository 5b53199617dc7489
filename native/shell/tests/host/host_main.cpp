// Runs the desktop as `velmora [FILE]` does.
#include <optional>
#include <string>

#include "native/shell/desktop.h"

int main(int argc, char** argv) {
  std::optional<std::string> file;
  if (argc > 1) file = argv[1];
  return velmora::shell::runDesktop(argc > 1 ? 1 : argc, argv, file);
}
