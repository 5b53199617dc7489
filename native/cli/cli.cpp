#include "native/cli/cli.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "native/cli/desktop_loader.h"
#include "native/cli/terminal_text.h"

namespace velmora::cli {

namespace {

const char kUsageText[] =
    "Usage:\n"
    "  velmora [FILE]                      start the editor, opening FILE if given\n"
    "  velmora info FILE [options]         what a score holds: title, tempo, metre, keys, sources\n"
    "  velmora convert INPUT -o OUTPUT     write the arranged project; OUTPUT ends in .json,\n"
    "                                      .accproj (project), .accplay (player file),\n"
    "                                      .musicxml (the score, as the editor shows it),\n"
    "                                      .pdf (the score engraved on A4 pages)\n"
    "                                      or .mid (the arrangement as it is played)\n"
    "  velmora arrange FILE [options]      print every note with its hand, button and finger\n"
    "  velmora check FILE                  list the arrangement's issues (exit 3 when there are errors)\n"
    "  velmora --help | --version\n"
    "\n"
    "FILE and INPUT: MIDI (.mid, .midi), MusicXML (.musicxml, .xml, .mxl), MuseScore (.mscx, .mscz),\n"
    "LilyPond (.ly, needs LilyPond 2.24 or newer) or a Velmora project (.accproj).\n"
    "\n"
    "Options:\n"
    "  --instrument ID          button-accordion-b (default), button-accordion-c or piano-accordion\n"
    "  --left-system SYSTEM     auto (default), ready (Stradella only) or free (free bass where needed)\n"
    "  --accompaniment STYLE    a left hand from the chord symbols where the score has none: auto (default,\n"
    "                           by the metre), march/polka, waltz, ballad, swing, or none\n"
    "  --json                   info: print one JSON object, stable for scripts\n"
    "  -o, --output FILE        convert: the file to write\n"
    "  --variants ID,ID         convert to .accplay: also arrange for these instruments\n"
    "  -h, --help               this text\n"
    "  --                       the end of the options: every word after it is a FILE,\n"
    "                           even one that begins with \"-\"\n"
    "\n"
    "Exit codes: 0 done, 1 the file could not be read or imported, 2 usage error,\n"
    "3 the arrangement has errors (check, convert to .accplay).\n";

const std::set<std::string> kValueOptions{"--instrument", "--left-system", "--accompaniment", "--output", "--variants"};
const std::set<std::string> kSwitches{"--json", "--help"};

// Parses the words after the command; returns an error text or nothing.
// After "--" every word is a file, even one that begins with "-".
std::optional<std::string> parseArgs(int argc, char** argv, int first, Args& out) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnded) {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "-o") a = "--output";
    if (a == "-h") a = "--help";
    std::string value;
    bool hasInlineValue = false;
    if (a.rfind("--", 0) == 0) {
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        hasInlineValue = true;
      }
      if (kValueOptions.count(a)) {
        if (!hasInlineValue) {
          if (i + 1 >= argc) return a + " needs a value";
          value = argv[++i];
        }
        out.options[a] = value;
      } else if (kSwitches.count(a) && !hasInlineValue) {
        out.options[a] = "";
      } else {
        return "unknown option " + a;
      }
    } else if (a == "-") {
      out.positional.push_back(a);
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      out.positional.push_back(a);
    }
  }
  return std::nullopt;
}

}  // namespace

int usageError(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\n\n%s", terminalText(message).c_str(), kUsageText);
  return kUsage;
}

int run(int argc, char** argv) {
  if (argc < 2) return startDesktop(argc, argv, std::nullopt);
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  if (command == "--version") {
    std::printf("velmora %s\n", VELMORA_VERSION);
    return kOk;
  }
  using Command = int (*)(const Args&);
  static const std::pair<const char*, Command> kCommands[] = {
      {"info", cmdInfo}, {"convert", cmdConvert}, {"arrange", cmdArrange}, {"check", cmdCheck}};
  for (const auto& [name, fn] : kCommands) {
    if (command != name) continue;
    Args args;
    if (auto err = parseArgs(argc, argv, 2, args)) return usageError(*err);
    if (args.has("--help")) {
      std::fputs(kUsageText, stdout);
      return kOk;
    }
    return fn(args);
  }
  // `velmora -- FILE`: a file whose name begins with "-".
  if (command == "--") {
    if (argc != 3) return usageError("-- takes one FILE");
    return startDesktop(argc, argv, std::string(argv[2]));
  }
  if (command.size() > 1 && command[0] == '-') return usageError("unknown option " + command);
  if (argc > 2) return usageError("unknown command " + command);
  // `velmora FILE`: the editor opens or imports it.
  return startDesktop(argc, argv, command);
}

}  // namespace velmora::cli
