#include "native/cli/load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "core/import/dispatch/import_score_file.h"
#include "core/model/files/project_file.h"
#include "core/model/instrument/catalogue.h"
#include "native/lilypond/lilypond_import.h"

namespace velmora::cli {

Result<Bytes> readWholeFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Failure{"read-failed", std::strerror(errno)};
  if (S_ISDIR(st.st_mode)) return Failure{"read-failed", "is a folder, not a file"};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Failure{"read-failed", std::strerror(errno)};
  Bytes data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) return Failure{"read-failed", "the file could not be read"};
  return data;
}

Result<Project> loadProject(const std::string& path, const api::ImportOptions& options) {
  std::string ext = fileExtension(path);
  if (ext == "ly") {
    auto score = lilypond::importLilypondFile(path);
    if (!score) return score.failure();
    return api::projectFromScore(*score, path, options);
  }
  auto bytes = readWholeFile(path);
  if (!bytes) return bytes.failure();
  if (ext == "accproj") return loadProjectFile(*bytes);  // as saved: not arranged again
  return api::importProject(path, *bytes, options);
}

OpenedInput openInput(const Args& args, const char* command, bool arrange) {
  OpenedInput opened;
  if (args.positional.size() != 1) {
    opened.exitCode = usageError(std::string(command) + " takes one FILE");
    return opened;
  }
  api::ImportOptions options;
  std::string usage;
  if (!importOptionsFrom(args, options, usage)) {
    opened.exitCode = usageError(usage);
    return opened;
  }
  options.arrange = arrange;
  opened.path = args.positional.front();
  auto project = loadProject(opened.path, options);
  if (!project) {
    printFailure(opened.path, project.failure());
    opened.exitCode = kImportFailed;
    return opened;
  }
  opened.project = std::move(*project);
  return opened;
}

bool importOptionsFrom(const Args& args, api::ImportOptions& options, std::string& usage) {
  if (args.has("--instrument")) {
    options.instrument = args.get("--instrument");
    if (!catalogueInstrument(options.instrument)) {
      usage = "unknown instrument \"" + options.instrument + "\"; choose one of:";
      for (const auto& id : catalogueIds()) usage += " " + id;
      return false;
    }
  }
  if (args.has("--left-system")) {
    std::string s = args.get("--left-system");
    if (!api::isLeftSystemChoice(s)) {
      usage = "--left-system takes auto, ready or free";
      return false;
    }
    options.leftSystem = s;
  }
  return true;
}

void printFailure(const std::string& path, const Failure& f) {
  std::fprintf(stderr, "velmora: %s: %s%s%s\n", path.c_str(), f.code.c_str(), f.code.empty() ? "" : ": ",
               f.message.c_str());
}

}  // namespace velmora::cli
