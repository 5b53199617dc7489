// The entry point of libvelmora-desktop.so, the window the program loads
// when it starts the editor.
#include "native/shell/desktop.h"

extern "C" __attribute__((visibility("default"))) int velmora_run_desktop(int argc, char** argv, const char* file) {
  return velmora::shell::runDesktop(argc, argv, file ? std::optional<std::string>(file) : std::nullopt);
}
