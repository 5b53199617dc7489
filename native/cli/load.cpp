/*
 * Turns a file named on the command line into a Project and words its failures for the terminal.
 * openInput checks the argument count and the options before the file is touched, then loadProject
 * chooses by extension: .ly goes through a LilyPond run, .accproj is restored as saved, and other
 * files go to the importer with their bytes. During a LilyPond run two file-level variables link
 * the signal handler to the run it cancels, so one run at a time can be interruptible. Failures
 * travel back as values until printFailure prints them.
 */
#include "native/cli/load.h"

#include <csignal>
#include <signal.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "core/import/dispatch/import_score_file.h"
#include "core/model/files/project_file.h"
#include "core/model/files/read_file.h"
#include "core/model/arranger/accompaniment.h"
#include "core/model/instrument/catalogue.h"
#include "native/lilypond/lilypond_import.h"
#include "native/cli/progress.h"
#include "native/cli/terminal_text.h"

namespace velmora::cli {

// The messages are worded to follow the path in printFailure, as in "velmora: PATH: read-failed:
// is a folder, not a file".
Result<Bytes> readWholeFile(const std::string& path) {
  Result<Bytes> bytes = readRegularFile(path);
  if (bytes.ok()) return bytes;
  const Failure& f = bytes.failure();
  if (f.code == "is-folder") return Failure{"read-failed", "is a folder, not a file"};
  if (f.code == "not-regular") return Failure{"read-failed", "is not a regular file (a device, a pipe or a socket)"};
  if (f.code == "too-large") return Failure{"read-failed", "is " + f.message + ": too large to be a score"};
  return Failure{"read-failed", f.message};
}

namespace {

// Interrupting the program (Ctrl-C, a TERM or HUP) while LilyPond runs stops
// LilyPond and removes its folder first; the program then ends by the signal.
lilypond::Cancellation* interruptible = nullptr;
// Written by the handler and read after the run, hence volatile sig_atomic_t; 0 means no signal
// came.
volatile sig_atomic_t interruption = 0;

class StopLilyPondOnSignals {
 public:
  // The pointer is set before the handlers go in, because a signal may arrive as soon as the first
  // sigaction returns.
  explicit StopLilyPondOnSignals(lilypond::Cancellation& cancellation) {
    interruptible = &cancellation;
    struct sigaction on {};
    on.sa_handler = [](int signal) {
      interruption = signal;
      if (interruptible) interruptible->cancel();
    };
    sigemptyset(&on.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &on, &saved_[i]);
  }
  // The earlier handlers come back before the pointer is cleared and before the raise, so the
  // raised signal meets the action that was in force before the run. With the default action the
  // process ends by that signal, which is what a calling shell expects to see.
  ~StopLilyPondOnSignals() {
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
    interruptible = nullptr;
    if (interruption) {
      progressLine().finish();
      std::fputs("velmora: interrupted\n", stderr);
      ::raise(interruption);
    }
  }

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> saved_{};
};

// LilyPond's own failure codes in words for the command line; "not-installed"
// says what to install.
Failure lilypondFailure(Failure f) {
  if (f.code == "not-installed")
    f.message = "LilyPond 2.24 or newer is needed to import .ly files and was not found "
                "(install it, on Debian: apt install lilypond; or set LILYPOND to the program)";
  return f;
}

// The order of the two locals matters: `stopping` is destroyed first, so the handler is gone
// before the Cancellation it points to. The import has already returned by then, and only
// afterwards is a caught signal raised again.
ImportResult importLilyPond(const std::string& path) {
  lilypond::Cancellation cancellation;
  StopLilyPondOnSignals stopping(cancellation);
  lilypond::RunControl control;
  control.cancellation = &cancellation;
  return lilypond::importLilypondFile(path, control);
}

}  // namespace

Result<Project> loadProject(const std::string& path, const api::ImportOptions& options) {
  std::string ext = fileExtension(path);
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name is kept
  // whole.
  const std::string name = terminalText(path.substr(path.find_last_of('/') + 1));
  const char* arranging = options.arrange ? " and arranging " : " ";
  if (ext == "ly") {
    // The lambda bounds the first progress step: its line is wiped before a failure is returned or
    // the next step starts with its own clock.
    ImportResult score = [&] {
      ProgressStep running("running LilyPond on " + name);
      return importLilyPond(path);
    }();
    if (!score) return lilypondFailure(score.failure());
    ProgressStep step(std::string(options.arrange ? "arranging " : "reading ") + name);
    return api::projectFromScore(*score, path, options);
  }
  ProgressStep step(std::string("reading") + arranging + name);
  auto bytes = readWholeFile(path);
  if (!bytes) return bytes.failure();
  if (ext == "accproj") return loadProjectFile(*bytes);  // as saved: not arranged again
  return api::importProject(path, *bytes, options);
}

// On failure `project` stays empty and the message is already printed, so the caller just returns
// exitCode.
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

// Options are filled in as they are checked, and an unknown instrument is stored before it is
// refused, so `options` must be dropped when this returns false.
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
  if (args.has("--accompaniment")) {
    options.accompaniment = args.get("--accompaniment");
    // "none" is accepted beside the styles because isAccompanimentStyle is not relied on to know
    // it.
    if (options.accompaniment != "none" && !isAccompanimentStyle(options.accompaniment)) {
      usage = "--accompaniment takes auto, march/polka, waltz, ballad, swing or none";
      return false;
    }
  }
  return true;
}

void printFailure(const std::string& path, const Failure& f) {
  progressLine().finish();
  // LilyPond's messages begin with their code already ("failed: ..."): it is said once.
  std::string_view message = f.message;
  // With code "failed" and message "failed: no output" the prefix "failed: " is cut, and the line
  // ends "failed: no output". An empty code prints neither the code nor its colon.
  const std::string codePrefix = f.code + ": ";
  if (!f.code.empty() && message.substr(0, codePrefix.size()) == codePrefix) message.remove_prefix(codePrefix.size());
  std::fprintf(stderr, "velmora: %s: %s%s%s\n", terminalText(path).c_str(), terminalText(f.code).c_str(),
               f.code.empty() ? "" : ": ", terminalText(message).c_str());
}

}  // namespace velmora::cli
