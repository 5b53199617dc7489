/*
 * Turns the command line into either a start of the editor or a call to one command function. run
 * decides by the first word: help and version are answered at once, a command name sends the
 * remaining words through parseArgs into an Args for that command's function, and another word
 * must pass looksLikeFile to be opened in the editor. Complaints about the words leave through
 * usageError, whose return value becomes the exit code. The progress line is set from --quiet
 * before the command function is called, because that function may already report progress.
 */
#include "native/cli/cli.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include <sys/stat.h>

#include "core/base/version.h"
#include "native/cli/desktop_loader.h"
#include "native/cli/progress.h"
#include "native/cli/terminal_text.h"

namespace velmora::cli {

namespace {

// The short form of the manual (velmora.1).
const char kUsageText[] =
    "Usage:\n"
    "  velmora [FILE]                      start the editor, opening FILE if given\n"
    "  velmora info FILE [options]         what a score holds: title, tempo, metre, keys, sources,\n"
    "                                      and how it is arranged: hands and issues\n"
    "  velmora convert INPUT -o OUTPUT     write the arranged project; OUTPUT ends in .json,\n"
    "                                      .accproj (project), .accplay (player file),\n"
    "                                      .musicxml (the score, as the editor shows it),\n"
    "                                      .pdf (the score engraved on A4 or Letter pages)\n"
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
    "  --paper a4|letter        convert to .pdf: the paper size (a4 by default)\n"
    "  --pdf-images             convert to .pdf: each page as an image, for printers that need it\n"
    "  --marks LIST             convert to .pdf or .musicxml: the marks printed, of fingers, bellows,\n"
    "                           registers, rows (fingers,bellows,registers by default)\n"
    "  --no-marks               convert to .pdf or .musicxml: the notes without the marks\n"
    "  -q, --quiet              no progress line on the terminal during long jobs\n"
    "  -h, --help               this text\n"
    "  --                       the end of the options: every word after it is a FILE,\n"
    "                           even one that begins with \"-\"\n"
    "\n"
    "Exit codes: 0 done, 1 the file could not be read or imported, 2 usage error,\n"
    "3 the arrangement has errors (check, convert to .accplay).\n"
    "The manual: man velmora\n";

// Only long names stand here, since parseArgs rewrites the short forms before it looks them up.
// The two sets serve all commands alike, so the parser accepts --json after "convert" as well;
// what an option means is left to the command function.
const std::set<std::string> kValueOptions{"--instrument", "--left-system", "--accompaniment", "--output", "--variants", "--paper", "--marks"};
const std::set<std::string> kSwitches{"--json", "--help", "--quiet", "--pdf-images", "--no-marks"};

// A word of the command line in a message, as the user typed it.
std::string quotedWord(const std::string& word) { return "\"" + word + "\""; }

// Whether the first word names a file for the editor rather than a command
// mistyped: something that is there, or a name with a folder or an extension.
bool looksLikeFile(const std::string& word) {
  // A folder passes this test too, because stat succeeds for it.
  struct stat info {};
  if (::stat(word.c_str(), &info) == 0) return true;
  // The search for a dot starts at the second character: a missing "song.mid" still counts as a
  // file, while a missing ".mid" does not. "chekc" has neither a slash nor a dot, so run reports
  // it as an unknown command.
  return word.find('/') != std::string::npos || word.find('.', 1) != std::string::npos;
}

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
    // From here on an option has one spelling, for the sets and for the keys of Args. Only the
    // whole word is matched, so "-oout.pdf" is not split and ends as an unknown option.
    if (a == "-o") a = "--output";
    if (a == "-h") a = "--help";
    if (a == "-q") a = "--quiet";
    std::string value;
    bool hasInlineValue = false;
    if (a.rfind("--", 0) == 0) {
      // The first "=" splits the word: "--output=a=b.pdf" gives the key "--output" and the value
      // "a=b.pdf". "--marks=" counts as having a value, an empty one, and does not take the next
      // word.
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        hasInlineValue = true;
      }
      if (kValueOptions.count(a)) {
        if (!hasInlineValue) {
          if (i + 1 >= argc) return a + " needs a value";
          // The next word is the value whatever it looks like, even "--" or another option, and
          // advancing i keeps it from being parsed again.
          value = argv[++i];
        }
        // A repeated option overwrites the earlier one, so the last value counts.
        out.options[a] = value;
      } else if (kSwitches.count(a) && !hasInlineValue) {
        // The empty text only marks presence, which is what has() tests. A switch written with a
        // value, such as "--json=1", goes to the branch below and is refused.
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

// The message passes through terminalText because it can repeat words exactly as they were typed.
int usageError(const std::string& message) {
  progressLine().finish();
  std::fprintf(stderr, "velmora: %s\nTry 'velmora --help' for more information.\n", terminalText(message).c_str());
  return kUsage;
}

int run(int argc, char** argv) {
  // This also covers an argc of 0, so argv[1] exists for everything below.
  if (argc < 2) return startDesktop(argc, argv, std::nullopt);
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  if (command == "--version") {
    std::printf("velmora %s\n", kVelmoraVersion);
    return kOk;
  }
  using Command = int (*)(const Args&);
  static const std::pair<const char*, Command> kCommands[] = {
      {"info", cmdInfo}, {"convert", cmdConvert}, {"arrange", cmdArrange}, {"check", cmdCheck}};
  for (const auto& [name, fn] : kCommands) {
    if (command != name) continue;
    Args args;
    // Parsing starts at index 2, after the program's name and the command.
    if (auto err = parseArgs(argc, argv, 2, args)) return usageError(*err);
    // Help wins over whatever else was given, but only once parsing succeeded: "velmora info
    // --bogus --help" reports the unknown option.
    if (args.has("--help")) {
      std::fputs(kUsageText, stdout);
      return kOk;
    }
    progressLine().enable(!args.has("--quiet"));
    return fn(args);
  }
  // `velmora -- FILE`: a file whose name begins with "-".
  if (command == "--") {
    // "velmora -- -tune.mid" has an argc of exactly 3. The file is passed on separately because
    // argv still holds the "--".
    if (argc != 3) return usageError("-- takes one FILE");
    return startDesktop(argc, argv, std::string(argv[2]));
  }
  // This comes before the file test, so a file whose name begins with "-" is refused here even if
  // it exists, and needs the "--" form. A lone "-" gets past this line.
  if (command.size() > 1 && command[0] == '-') return usageError("unknown option " + command);
  // Tested before the number of words, so "velmora chekc song.mid" is told of the unknown command
  // rather than that the editor takes one file.
  if (!looksLikeFile(command)) return usageError("unknown command " + quotedWord(command));
  if (argc > 2) return usageError("the editor takes one FILE and no options");
  // `velmora FILE`: the editor opens or imports it.
  return startDesktop(argc, argv, command);
}

}  // namespace velmora::cli
