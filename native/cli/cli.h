#pragma once
#include <map>
#include <string>
#include <vector>

namespace velmora::cli {

// The `velmora` program: a command runs without any window; the editor starts
// only with no words or one FILE.
int run(int argc, char** argv);

// Exit codes.
constexpr int kOk = 0;
constexpr int kImportFailed = 1;
constexpr int kUsage = 2;
constexpr int kHasErrors = 3;

// A command's words after the command name: positional arguments and --options.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "--json" -> "" for switches
  bool has(const std::string& name) const { return options.count(name) > 0; }
  std::string get(const std::string& name, const std::string& fallback = "") const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// Prints the message and a hint to --help on standard error; returns kUsage.
int usageError(const std::string& message);

// One file per command.
int cmdInfo(const Args& args);
int cmdConvert(const Args& args);
int cmdArrange(const Args& args);
int cmdCheck(const Args& args);

}  // namespace velmora::cli
