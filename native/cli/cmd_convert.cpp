// velmora convert INPUT -o OUTPUT [--instrument ID] [--left-system S] [--variants ID,ID]
#include <cstdio>
#include <string>

#include "core/import/dispatch/import_score_file.h"
#include "native/cli/cli.h"
#include "native/cli/load.h"
#include "native/cli/output.h"

namespace velmora::cli {

int cmdConvert(const Args& args) {
  if (args.positional.size() != 1) return usageError("convert takes one INPUT");
  if (!args.has("--output")) return usageError("convert needs -o OUTPUT");
  std::string output = args.get("--output");
  std::string ext = fileExtension(output);
  if (ext != "json" && ext != "accproj" && ext != "accplay")
    return usageError("OUTPUT must end in .json, .accproj or .accplay");
  api::ImportOptions options;
  std::string usage;
  if (!importOptionsFrom(args, options, usage)) return usageError(usage);
  auto project = loadProject(args.positional[0], options);
  if (!project) {
    printFailure(args.positional[0], project.failure());
    return kImportFailed;
  }
  return writeOutput(*project, output, args);
}

}  // namespace velmora::cli
