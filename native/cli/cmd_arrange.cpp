// `velmora arrange FILE [--instrument ID] [--left-system auto|ready|free]`:
// imports and arranges a score and prints, bar by bar, what each hand plays:
// beat, note, hand, button and finger, then the issues.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "core/model/checker/checker.h"
#include "core/model/chords/chords.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/catalogue.h"
#include "native/cli/cli.h"
#include "native/cli/load.h"
#include "native/cli/terminal_text.h"

namespace velmora::cli {

namespace {

// "3" on a beat, "3.5" between beats.
std::string beatText(const Project& p, Tick tick) {
  // Two decimals are kept: a beat of 2.3333 becomes 2.33.
  return formatNumber(std::round(printedPlace(tick, p.timeBase).beat * 100) / 100);
}

// The key a note's name is spelled in: its own written accidental, else the
// key signature in force.
int spellingOf(const Project& p, const ProjectNote& n) {
  // Only the sign counts, so a double flat gives -1 just as a flat does. An alter of 0 is treated
  // like none at all and leaves the choice to the key signature.
  if (n.alter && *n.alter != 0) return *n.alter < 0 ? -1 : 1;
  return keyFifthsAt(p, n.tick);
}

std::string nameOf(const Project& p, const ProjectNote& n) {
  return pitchName(n.pitch, "scientific", "letters", spellingOf(p, n));
}

// What a left-hand button plays in Stradella: "bass C", "B♭7" (roots spelled
// by the key in force); empty for single notes.
std::string stradellaText(const Project& p, const ProjectNote& n) {
  if (n.hand != 'L' || !n.assignment || !p.instrument) return "";
  const HandLayout& left = p.instrument->leftHand;
  std::string mode = left.modes.empty() ? "" : left.modes.front().id;
  // The layout's first mode holds until the first change. With changes at ticks 960 and 1920, a
  // note at 480 keeps that first mode and a note at 1500 takes the one set at 960; a negative
  // index means no change has come yet.
  if (int i = findLastAtOrBefore(p.leftMode, static_cast<double>(n.tick)); i >= 0) mode = p.leftMode[i].mode;
  const ButtonSound* s = soundOf(left, mode, n.assignment->button);
  if (!s || s->role == Role::Note) return "";
  const int fifths = keyFifthsAt(p, n.tick);
  if (s->role == Role::Bass || s->role == Role::Counterbass)
    return std::string(roleName(s->role)) + " " + noteName(s->root, "letters", fifths);
  return noteName(s->root, "letters", fifths) + chordSymbol(s->role);
}

std::string noteLine(const Project& p, const ProjectNote& n) {
  std::string name = nameOf(p, n);
  if (n.ghost) name = "(" + name + ")";
  char line[160];
  // The order matters: skipped hides ghost, and ghost hides the button. The finger below is still
  // read from the assignment, so a ghost note that has one can show a finger.
  std::string button = n.isSkipped() ? "skipped" : n.ghost ? "ghost" : n.assignment ? n.assignment->button : "none";
  std::string finger = n.assignment && n.assignment->finger ? std::to_string(*n.assignment->finger) : "-";
  // The star marks a locked assignment, and it follows the "-" too when no finger is set.
  if (n.assignment && n.assignment->locked) finger += "*";
  // Padded by letters, not bytes: "B♭4" is three wide.
  size_t width = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. "B♭4" has five
  // bytes, two of them such, so its width is 3 and it gets three spaces.
  for (unsigned char c : name) width += (c & 0xC0) != 0x80;
  // Without the comparison, 6 - width would wrap round to a huge unsigned number for a name wider
  // than six.
  name.append(width < 6 ? 6 - width : 0, ' ');
  // The name goes in without a printf width, because that would count bytes and undo the padding
  // above. snprintf cuts a line that does not fit the buffer instead of writing past it.
  std::snprintf(line, sizeof line, "  %-6s %c  %s %-9s %-3s %s", beatText(p, n.tick).c_str(), n.hand ? n.hand : '-',
                name.c_str(), button.c_str(), finger.c_str(), stradellaText(p, n).c_str());
  // The padded finger column leaves spaces at the end when there is no Stradella text; they are
  // trimmed off.
  std::string text = line;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void printArrangement(const Project& p) {
  const Instrument* instrument = p.instrument.get();
  std::printf("%s\n", terminalText(p.meta.titleFor("en")).c_str());
  std::printf("%s, left-hand system: %s\n", instrument ? localizedName(instrument->name, "en").c_str() : "no instrument",
              p.leftSystem.value_or("auto").c_str());

  // These pointers are borrowed from the project, which must outlive the list and the byId map
  // built from it.
  std::vector<const ProjectNote*> notes;
  for (const NotePtr& n : p.notes) notes.push_back(n.get());
  // Notes at one tick are listed right hand before left, and within a hand from the highest pitch
  // down. Stable sorting keeps full ties in the project's order.
  std::stable_sort(notes.begin(), notes.end(), [](const ProjectNote* a, const ProjectNote* b) {
    if (a->tick != b->tick) return a->tick < b->tick;
    if (a->hand != b->hand) return a->hand == 'R';
    return a->pitch > b->pitch;
  });
  // Walks through the mode changes alongside the sorted notes and never goes back, so each change
  // is printed at most once.
  size_t nextMode = 0;
  // No real bar has this value, so the first note always prints a heading, even in a pickup
  // numbered 0.
  int64_t bar = std::numeric_limits<int64_t>::min();
  for (const ProjectNote* n : notes) {
    int64_t noteBar = printedBarBeat(n->tick, p.timeBase).bar;
    if (noteBar != bar) {
      bar = noteBar;
      std::printf("Bar %lld\n", static_cast<long long>(bar));
    }
    // All changes up to this note's tick are printed before it. A change during a rest therefore
    // appears under the bar of the next note, and one after the last note is not printed.
    for (; nextMode < p.leftMode.size() && p.leftMode[nextMode].tick <= n->tick; ++nextMode) {
      const HandMode* mode = instrument ? modeOf(instrument->leftHand, p.leftMode[nextMode].mode) : nullptr;
      std::printf("  left hand: %s\n",
                  terminalText(mode ? localizedName(mode->name, "en") : p.leftMode[nextMode].mode).c_str());
    }
    std::printf("%s\n", terminalText(noteLine(p, *n)).c_str());
  }

  // Issues name their notes by id; this map leads back to the note for its name and place.
  std::map<int, const ProjectNote*> byId;
  for (const ProjectNote* n : notes) byId[n->id] = n;
  const NoteCount count = countNotes(p);
  std::printf("%zu notes played%s, %zu issues (%zu errors)\n", count.played,
              count.hints ? (", " + std::to_string(count.hints) + " bracketed hints").c_str() : "", p.issues.size(),
              countErrors(p.issues));
  for (const Issue& issue : p.issues) {
    std::printf("%-7s %s:", issue.level.c_str(), issueText(issue.code).c_str());
    for (int id : issue.noteIds) {
      auto it = byId.find(id);
      // An id without a note is left out, and the issue's line is still printed.
      if (it == byId.end()) continue;
      BarBeat bb = printedBarBeat(it->second->tick, p.timeBase);
      std::printf(" %s (bar %lld beat %s)", nameOf(p, *it->second).c_str(), static_cast<long long>(bb.bar),
                  beatText(p, it->second->tick).c_str());
    }
    std::printf("\n");
  }
}

}  // namespace

// An arrangement with errors is printed in full like any other; only the exit code tells them
// apart.
int cmdArrange(const Args& args) {
  OpenedInput input = openInput(args, "arrange");
  if (!input.project) return input.exitCode;
  const auto& project = input.project;
  printArrangement(*project);
  return countErrors(project->issues) > 0 ? kHasErrors : kOk;
}

}  // namespace velmora::cli
