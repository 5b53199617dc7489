// velmora convert INPUT -o OUTPUT(.json|.accproj|.accplay|.musicxml|.pdf|.mid) [--instrument ID] [--left-system S] [--variants ID,ID] [--paper a4|letter] [--pdf-images] [--marks LIST | --no-marks]
#include <cstdio>
#include <optional>
#include <string>

#include "core/api/score_export.h"
#include "core/import/dispatch/import_score_file.h"
#include "core/model/files/atomic_write.h"
#include "core/notation/notation.h"
#include "core/playback/arrangement_midi.h"
#include "native/cli/cli.h"
#include "native/cli/load.h"
#include "native/cli/output.h"
#include "native/cli/progress.h"
#include "native/cli/terminal_text.h"
#include "native/pdf_export/pdf_export.h"

namespace velmora::cli {

namespace {

// The input file's name without folder and extension: the score's title when it has none.
std::string scoreName(const std::string& input) {
  std::string name = input.substr(input.find_last_of("/\\") + 1);
  return name.substr(0, name.find_last_of('.'));
}

int writeScoreFile(const std::string& output, ByteView bytes) {
  auto saved = writeFileAtomically(output, bytes);
  if (!saved) {
    printFailure(output, saved.failure());
    return kImportFailed;
  }
  return kOk;
}

// The score as the editor's "Export score" writes it.
int writeMusicXmlFile(const Project& project, const std::string& input, const std::string& output, const PrintMarks& marks) {
  std::string xml = api::projectMusicXml(project, "en", scoreName(input), marks);
  return writeScoreFile(output, ByteView(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
}

bool knownPaper(const Args& args) { return !args.has("--paper") || args.get("--paper") == "a4" || args.get("--paper") == "letter"; }

// The marks --marks names (the default ones without it), none with --no-marks;
// or what is wrong with the options.
std::optional<PrintMarks> marksOf(const Args& args, std::string& error) {
  if (args.has("--no-marks")) {
    if (args.has("--marks")) error = "--marks and --no-marks exclude each other";
    return args.has("--marks") ? std::nullopt : std::optional(noPrintMarks());
  }
  if (!args.has("--marks")) return PrintMarks{};
  try {
    return parsePrintMarks(args.get("--marks"));
  } catch (const std::invalid_argument& e) {
    error = std::string("--marks: ") + e.what();
    return std::nullopt;
  }
}

int writePdfFile(const Project& project, const std::string& input, const std::string& output, const Args& args,
                 const PrintMarks& marks) {
  render::PdfOptions options;
  options.marks = marks;
  options.asImages = args.has("--pdf-images");
  options.paper = args.has("--paper") && args.get("--paper") == "letter" ? Paper::Letter : Paper::A4;
  auto pdf = [&] {
    ProgressStep engraving("engraving " + terminalText(output.substr(output.find_last_of('/') + 1)));
    return render::projectPdf(project, "en", scoreName(input), options,
                              [](size_t done, size_t count) { progressLine().count(done, count, "page"); });
  }();
  if (!pdf) {
    printFailure(output, pdf.failure());
    return kImportFailed;
  }
  return writeScoreFile(output, *pdf);
}

bool isMidi(const std::string& ext) { return ext == "mid" || ext == "midi"; }

// The arrangement as playback sounds it, for any synthesiser.
int writeArrangementMidiFile(const Project& project, const std::string& path) {
  return writeScoreFile(path, arrangementMidi(project));
}

}  // namespace

int cmdConvert(const Args& args) {
  if (!args.has("--output")) return usageError("convert needs -o OUTPUT");
  std::string output = args.get("--output");
  std::string ext = fileExtension(output);
  if (ext != "json" && ext != "accproj" && ext != "accplay" && ext != "musicxml" && ext != "pdf" && !isMidi(ext))
    return usageError("OUTPUT must end in .json, .accproj, .accplay, .musicxml, .pdf or .mid");
  if (ext == "pdf" && !knownPaper(args)) return usageError("--paper takes a4 or letter");
  std::string marksError;
  std::optional<PrintMarks> marks = marksOf(args, marksError);
  if (!marks) return usageError(marksError);
  OpenedInput input = openInput(args, "convert");
  if (!input.project) return input.exitCode;
  try {
    if (ext == "musicxml") return writeMusicXmlFile(*input.project, input.path, output, *marks);
    if (ext == "pdf") return writePdfFile(*input.project, input.path, output, args, *marks);
  } catch (const NotationTooLarge& e) {
    // The notation's budget: a score that would print beyond it is refused as the readers refuse one.
    printFailure(output, Failure{"too-large", e.what()});
    return kImportFailed;
  }
  if (isMidi(ext)) return writeArrangementMidiFile(*input.project, output);
  return writeOutput(*input.project, output, args);
}

}  // namespace velmora::cli
