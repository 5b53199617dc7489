#pragma once
// Helpers of tests that run other programs (poppler, the command line) and
// read what they wrote, and that use MuseScore 3's demo scores where the
// machine has them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/base/text.h"

namespace velmora::testing {

// What a shell command printed; its exit status in `status` when asked.
inline std::string runCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int s = ::pclose(p);
  if (status) *status = s;
  return out;
}

inline Bytes slurpFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One of MuseScore 3's demo scores, or an empty path where it is not installed.
inline std::filesystem::path museScoreDemo(const char* name) {
  for (const char* d : {"/usr/share/mscore3-3.2/demos", "/usr/share/mscore3/demos"})
    if (std::filesystem::exists(std::filesystem::path(d) / name)) return std::filesystem::path(d) / name;
  return {};
}

}  // namespace velmora::testing
