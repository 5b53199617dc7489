// velmora convert INPUT -o OUTPUT [--instrument ID] [--left-system S] [--variants ID,ID]
#include <cstdio>
#include <string>

#include "core/import/dispatch/import_score_file.h"
#include "native/cli/cli.h"
#include "native/cli/load.h"
#include "native/cli/output.h"

namespace velmora::cli {

int cmdConvert(const Args& args) {
  if (!args.has("--output")) return usageError("convert needs -o OUTPUT");
  std::string output = args.get("--output");
  std::string ext = fileExtension(output);
  if (ext != "json" && ext != "accproj" && ext != "accplay")
    return usageError("OUTPUT must end in .json, .accproj or .accplay");
  OpenedInput input = openInput(args, "convert");
  if (!input.project) return input.exitCode;
  return writeOutput(*input.project, output, args);
}

}  // namespace velmora::cli
