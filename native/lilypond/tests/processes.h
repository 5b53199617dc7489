#pragma once
// The processes of the machine whose command line holds a text: what a run
// that should be gone may have left behind.
#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>

namespace velmora::lilypond::testing {

inline size_t processesWith(const std::string& needle) {
  size_t found = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
    std::string cmdline;
    try {
      cmdline.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
      continue;  // a process that cannot be read (gone meanwhile: "No such process") is none of ours
    }
    // A process that has ended but not been collected holds no command line.
    if (cmdline.find(needle) != std::string::npos) ++found;
  }
  ::closedir(proc);
  return found;
}

}  // namespace velmora::lilypond::testing
