/*
 * Starts the editor window from a shared library loaded at run time, so the commands run without
 * loading it. The library is looked for from the program's own folder, not the working directory.
 * A failed load or a missing entry point is told on standard error and returns 1; otherwise the
 * result is the window's own.
 */
#include "native/cli/desktop_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>

namespace velmora::cli {

namespace {

// The folder the running program lies in.
std::string programFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the length it returns is what bounds the string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The window module: beside the program in the build, in its library folder
// once installed.
std::string moduleFile() {
  const std::string folder = programFolder();
  std::string beside = folder + "/libvelmora-desktop.so";
#ifdef VELMORA_MODULE_FROM_PROGRAM
  if (::access(beside.c_str(), F_OK) != 0) return folder + "/" VELMORA_MODULE_FROM_PROGRAM "/libvelmora-desktop.so";
#endif
  return beside;
}

}  // namespace

int startDesktop(int argc, char** argv, const std::optional<std::string>& file) {
  std::string module = moduleFile();
  // RTLD_NOW resolves the functions at once, so a missing library function is reported here and
  // not in the middle of a session.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "error while running velmora: the desktop window cannot be loaded (%s)\n", dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**, const char*);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "velmora_run_desktop"));
  if (!entry) {
    std::fprintf(stderr, "error while running velmora: %s has no entry point\n", module.c_str());
    return 1;
  }
  return entry(argc, argv, file ? file->c_str() : nullptr);
}

}  // namespace velmora::cli
