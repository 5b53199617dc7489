// Built without the desktop shell (VELMORA_SHELL=OFF): the command line only.
#include <cstdio>

#include "native/shell/desktop.h"

namespace velmora::shell {

int runDesktop(int, char**, const std::optional<std::string>&) {
  std::fputs("error while running velmora: this build has no desktop window\n", stderr);
  return 1;
}

}  // namespace velmora::shell
