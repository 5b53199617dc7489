// velmora convert INPUT -o OUTPUT [--instrument ID] [--left-system S] [--variants ID,ID]
#include <cstdio>
#include <string>

#include "core/api/score_export.h"
#include "core/import/dispatch/import_score_file.h"
#include "core/model/files/atomic_write.h"
#include "native/cli/cli.h"
#include "native/cli/load.h"
#include "native/cli/output.h"

namespace velmora::cli {

namespace {

// The score as the editor's "Export score" writes it, titled like the input file when it has no title.
int writeMusicXmlFile(const Project& project, const std::string& input, const std::string& output) {
  std::string name = input.substr(input.find_last_of("/\\") + 1);
  name = name.substr(0, name.find_last_of('.'));
  std::string xml = api::projectMusicXml(project, "en", name);
  auto saved = writeFileAtomically(output, ByteView(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
  if (!saved) {
    printFailure(output, saved.failure());
    return kImportFailed;
  }
  return kOk;
}

}  // namespace

int cmdConvert(const Args& args) {
  if (!args.has("--output")) return usageError("convert needs -o OUTPUT");
  std::string output = args.get("--output");
  std::string ext = fileExtension(output);
  if (ext != "json" && ext != "accproj" && ext != "accplay" && ext != "musicxml")
    return usageError("OUTPUT must end in .json, .accproj, .accplay or .musicxml");
  OpenedInput input = openInput(args, "convert");
  if (!input.project) return input.exitCode;
  if (ext == "musicxml") return writeMusicXmlFile(*input.project, input.path, output);
  return writeOutput(*input.project, output, args);
}

}  // namespace velmora::cli
