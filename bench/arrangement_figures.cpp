// What an accordion teacher would count in the arrangements of a folder of
// scores: left-hand chords that sound a pitch class the score does not have,
// thirds played on the bass row instead of the counterbass, long quick moves
// of the left hand, one-bar system switches, runs of quick basses on one
// finger, right-hand legato steps on one finger, and arrangements the checker
// rejects.
//
//   arrangement_figures FOLDER [--instrument ID]... [--left-system S]
//
// Every file of the folder whose type the import reads is arranged with each
// instrument given (default: the B-system button accordion); one line per
// arrangement, then the totals.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/api/import_project.h"
#include "core/model/chords/chords.h"
#include "core/model/document/timebase.h"
#include "core/model/files/player_file.h"
#include "core/model/instrument/catalogue.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

constexpr Tick kQuaver = 480;
constexpr Tick kCrotchet = 960;
constexpr Tick kLegato = 30;
// --list: every long quick move and one-finger run is printed as well.
bool listing = false;

struct Figures {
  size_t pieces = 0;
  size_t chordGroups = 0;
  size_t foreignChords = 0;        // a chord button adds a pitch class not written ...
  size_t foreignAvoidable = 0;     // ... although a button chord without one exists
  size_t chordsAfterBass = 0;      // chords without a bass of their own after a bass below them in their bar
  size_t foreignAfterBass = 0;     // ... adding a pitch class foreign to the chord and that bass
  size_t foreignAfterBassAvoidable = 0;
  size_t thirdBasses = 0;          // single basses that are the major third of a neighbouring chord
  size_t thirdsOnCounterbass = 0;
  size_t moves = 0;                // from one Stradella onset to the next
  size_t longQuickMoves = 0;       // >= 4 columns within a crotchet
  size_t oneBarSwitches = 0;
  size_t oneFingerRuns = 0;        // four or more quick different basses on one finger
  size_t rightSteps = 0;           // right-hand melody steps to another button within a quaver
  size_t rightSameFingerLegato = 0;
  size_t leftOnsets = 0;
  size_t freeBassOnsets = 0;       // left onsets played on free bass
  size_t lineWarnings = 0;         // melodic lines reported on Stradella basses
  size_t checkedClean = 0;         // arrangements without checker errors
  double arrangeSeconds = 0;

  void add(const Figures& o) {
    pieces += o.pieces;
    chordGroups += o.chordGroups;
    foreignChords += o.foreignChords;
    foreignAvoidable += o.foreignAvoidable;
    chordsAfterBass += o.chordsAfterBass;
    foreignAfterBass += o.foreignAfterBass;
    foreignAfterBassAvoidable += o.foreignAfterBassAvoidable;
    thirdBasses += o.thirdBasses;
    thirdsOnCounterbass += o.thirdsOnCounterbass;
    moves += o.moves;
    longQuickMoves += o.longQuickMoves;
    oneBarSwitches += o.oneBarSwitches;
    oneFingerRuns += o.oneFingerRuns;
    rightSteps += o.rightSteps;
    rightSameFingerLegato += o.rightSameFingerLegato;
    checkedClean += o.checkedClean;
    leftOnsets += o.leftOnsets;
    freeBassOnsets += o.freeBassOnsets;
    lineWarnings += o.lineWarnings;
    arrangeSeconds += o.arrangeSeconds;
  }
};

struct Press {
  int pitch = 0;
  const Button* button = nullptr;
  const ButtonSound* sound = nullptr;
  std::optional<int> finger;
  Tick end = 0;
  std::optional<int> written;  // the finger written in the score
};

struct Onset {
  Tick tick = 0;
  std::vector<int> written;  // every playable note's pitch, with a button or not
  std::vector<Press> presses;
  bool stradella() const {
    return !presses.empty() && std::all_of(presses.begin(), presses.end(), [](const Press& p) {
      return p.sound && p.sound->match == Match::PitchClass;
    });
  }
  bool singleBass() const {
    if (!stradella()) return false;
    PitchClassSet roots;
    for (const Press& p : presses) {
      if (p.sound->role != Role::Bass && p.sound->role != Role::Counterbass) return false;
      roots.set(p.sound->root % 12);
    }
    return roots.count() == 1;
  }
  const Press* chord() const {
    for (const Press& p : presses)
      if (p.sound && p.sound->role != Role::Bass && p.sound->role != Role::Counterbass && p.sound->role != Role::Note)
        return &p;
    return nullptr;
  }
  const Press* bass() const {
    for (const Press& p : presses)
      if (p.sound && (p.sound->role == Role::Bass || p.sound->role == Role::Counterbass)) return &p;
    return nullptr;
  }
  double column() const {
    double sum = 0;
    for (const Press& p : presses) sum += p.button->col;
    return sum / presses.size();
  }
};

const std::string& modeAt(const Project& p, Tick tick) {
  const std::string* mode = &p.instrument->leftHand.modes.front().id;
  for (const LeftModeChange& c : p.leftMode)
    if (c.tick <= tick) mode = &c.mode;
  return *mode;
}

// Onsets of one hand: notes whose ticks lie within 24 ticks of the first.
std::vector<Onset> onsetsOf(const Project& p, char hand) {
  std::vector<const ProjectNote*> notes;
  for (const NotePtr& n : p.notes)
    if (n->hand == hand && !n->ghost && !n->isSkipped()) notes.push_back(n.get());
  std::stable_sort(notes.begin(), notes.end(), [](auto a, auto b) { return a->tick < b->tick; });
  const HandLayout& layout = hand == 'L' ? p.instrument->leftHand : p.instrument->rightHand;
  std::vector<Onset> out;
  for (const ProjectNote* n : notes) {
    if (out.empty() || n->tick > out.back().tick + 24) out.push_back({n->tick, {}, {}});
    Onset& o = out.back();
    o.written.push_back(n->pitch);
    if (!n->assignment) continue;
    const Button* b = layout.button(n->assignment->button);
    if (!b) continue;
    auto same = std::find_if(o.presses.begin(), o.presses.end(), [&](const Press& q) { return q.button == b; });
    if (same != o.presses.end()) {
      same->end = std::max(same->end, n->end());
      continue;
    }
    const std::string mode = hand == 'L' ? modeAt(p, n->tick) : layout.modes.front().id;
    o.presses.push_back({n->pitch, b, soundOf(layout, mode, b->id), n->assignment->finger, n->end(), n->fingering});
  }
  return out;
}

PitchClassSet soundClasses(const ButtonSound& s) {
  PitchClassSet set;
  for (int pitch : s.pitches) set.set(pitch % 12);
  return set;
}

const std::vector<std::pair<Role, std::vector<int>>> kButtonChords = {
    {Role::Major, {0, 4, 7}}, {Role::Minor, {0, 3, 7}}, {Role::Seventh, {0, 4, 10}}, {Role::Diminished, {0, 3, 9}}};

// Whether some button chord, with the bass, stays inside the written classes
// and holds at least as many of them as the chord chosen.
bool cleanChordExists(PitchClassSet written, std::optional<int> bassClass, size_t held) {
  for (const auto& [role, intervals] : kButtonChords)
    for (int root = 0; root < 12; ++root) {
      PitchClassSet chord;
      for (int i : intervals) chord.set((root + i) % 12);
      PitchClassSet sounding = chord;
      if (bassClass) sounding.set(*bassClass);
      if ((sounding & ~written).none() && (chord & written).count() >= std::min<size_t>(held, 2)) return true;
    }
  return false;
}

void countLeft(const Project& p, Figures& f) {
  std::vector<Onset> onsets = onsetsOf(p, 'L');
  std::vector<const Onset*> strad;
  for (const Onset& o : onsets) {
    if (o.stradella()) strad.push_back(&o);
    if (o.presses.empty()) continue;
    ++f.leftOnsets;
    f.freeBassOnsets += std::any_of(o.presses.begin(), o.presses.end(),
                                    [](const Press& x) { return x.sound && x.sound->match == Match::Exact; });
  }
  f.lineWarnings = static_cast<size_t>(std::count_if(p.issues.begin(), p.issues.end(),
                                                     [](const Issue& i) { return i.code == "line-on-basses"; }));

  auto barOf = [&](Tick tick) { return tickToBarBeat(tick, p.timeBase).bar; };
  for (size_t i = 0; i < strad.size(); ++i) {
    const Onset* o = strad[i];
    const Press* chord = o->chord();
    if (!chord) continue;
    ++f.chordGroups;
    // Oom-pah: the harmony of a chord on its own is that of the bass just
    // played in its bar.
    if (!o->bass()) {
      const Onset* before = nullptr;
      for (size_t j = i; j-- > 0 && barOf(strad[j]->tick) == barOf(o->tick);)
        if (strad[j]->singleBass()) {
          // The bass of the chord when it lies below it.
          if (*std::max_element(strad[j]->written.begin(), strad[j]->written.end()) <
              *std::min_element(o->written.begin(), o->written.end()))
            before = strad[j];
          break;
        }
      if (before) {
        ++f.chordsAfterBass;
        std::vector<int> harmony = o->written;
        harmony.insert(harmony.end(), before->written.begin(), before->written.end());
        const PitchClassSet written = pitchClassesOf(harmony);
        const int bassClass = before->bass()->sound->root % 12;
        PitchClassSet sounding = soundClasses(*chord->sound);
        sounding.set(bassClass);
        if ((sounding & ~written).any()) {
          ++f.foreignAfterBass;
          if (cleanChordExists(written, bassClass, (soundClasses(*chord->sound) & written).count())) {
            ++f.foreignAfterBassAvoidable;
            if (listing) {
              std::printf("  foreign after bass at bar %lld: [", static_cast<long long>(barOf(o->tick)));
              for (int pitch : before->written) std::printf(" %d", pitch);
              std::printf(" ] [");
              for (int pitch : o->written) std::printf(" %d", pitch);
              std::printf(" -> %s ]\n", chord->button->id.c_str());
            }
          }
        }
      }
    }
    PitchClassSet written = pitchClassesOf(o->written);
    PitchClassSet sounding = soundClasses(*chord->sound);
    const Press* bass = o->bass();
    if (bass) sounding.set(bass->sound->root % 12);
    if ((sounding & ~written).any()) {
      ++f.foreignChords;
      std::optional<int> bassClass;
      if (bass) bassClass = bass->sound->root % 12;
      if (cleanChordExists(written, bassClass, (soundClasses(*chord->sound) & written).count())) ++f.foreignAvoidable;
    }
  }

  // The root of an onset's harmony: its chord's, else its bass's.
  auto rootOf = [](const Onset* o) -> std::optional<int> {
    if (const Press* c = o->chord()) return c->sound->root % 12;
    return std::nullopt;
  };
  for (size_t i = 0; i < strad.size(); ++i) {
    if (!strad[i]->singleBass()) continue;
    const Press* b = strad[i]->bass();
    int pc = b->sound->role == Role::Counterbass ? b->sound->root % 12 : b->sound->root % 12;
    bool third = false;
    for (size_t j : {i - 1, i + 1}) {
      if (j >= strad.size()) continue;
      std::optional<int> root = rootOf(strad[j]);
      if (!root && strad[j]->singleBass()) root = strad[j]->bass()->sound->root % 12;
      if (root && (*root + 4) % 12 == pc && strad[j]->tick - strad[i]->tick <= 2 * kCrotchet &&
          strad[i]->tick - strad[j]->tick <= 2 * kCrotchet)
        third = true;
    }
    if (!third) continue;
    ++f.thirdBasses;
    f.thirdsOnCounterbass += b->sound->role == Role::Counterbass;
  }

  for (size_t i = 1; i < strad.size(); ++i) {
    ++f.moves;
    if (std::fabs(strad[i]->column() - strad[i - 1]->column()) >= 4 && strad[i]->tick - strad[i - 1]->tick <= kCrotchet) {
      ++f.longQuickMoves;
      if (listing) {
        std::printf("  long move at bar %lld:", static_cast<long long>(tickToBarBeat(strad[i]->tick, p.timeBase).bar));
        for (const Onset* o : {strad[i - 1], strad[i]}) {
          std::printf(" [");
          for (int pitch : o->written) std::printf(" %d", pitch);
          std::printf(" ->");
          for (const Press& q : o->presses) std::printf(" %s", q.button->id.c_str());
          std::printf(" ]");
        }
        std::printf("\n");
      }
    }
  }

  // Runs of quick different basses on one finger.
  size_t run = 0;
  for (size_t i = 0; i < strad.size(); ++i) {
    const Onset* o = strad[i];
    bool continues = false;
    if (run > 0 && o->singleBass()) {
      const Onset* prev = strad[i - 1];
      continues = prev->singleBass() && o->tick - prev->tick <= kQuaver && o->bass()->finger &&
                  o->bass()->finger == prev->bass()->finger && o->bass()->button != prev->bass()->button;
    }
    if (continues) {
      ++run;
      if (run == 4) ++f.oneFingerRuns;
    } else {
      run = o->singleBass() ? 1 : 0;
    }
  }

  // System switches that last one bar.
  for (size_t i = 0; i + 1 < p.leftMode.size(); ++i) {
    int64_t bar = tickToBarBeat(p.leftMode[i].tick, p.timeBase).bar;
    int64_t next = tickToBarBeat(p.leftMode[i + 1].tick, p.timeBase).bar;
    if (i > 0 && next - bar == 1) ++f.oneBarSwitches;
  }
}

// The melody of an onset: its highest press.
const Press* topOf(const Onset& o) {
  if (o.presses.empty()) return nullptr;
  return &*std::max_element(o.presses.begin(), o.presses.end(),
                            [](const Press& x, const Press& y) { return x.pitch < y.pitch; });
}

void printOnset(const Onset& o) {
  std::printf("    at %lld:", static_cast<long long>(o.tick));
  for (const Press& x : o.presses)
    std::printf(" %s/%d..%lld (written %d)", x.button->id.c_str(), x.finger.value_or(0), static_cast<long long>(x.end),
                x.written.value_or(0));
  std::printf("\n");
}

void countRight(const Project& p, Figures& f) {
  std::vector<Onset> onsets = onsetsOf(p, 'R');
  for (size_t i = 1; i < onsets.size(); ++i) {
    const Onset& a = onsets[i - 1];
    const Onset& b = onsets[i];
    const Press* r = topOf(a);
    const Press* q = topOf(b);
    if (!r || !q || b.tick - a.tick > kQuaver || q->button == r->button) continue;
    ++f.rightSteps;
    if (!q->finger || q->finger != r->finger || r->end + kLegato < b.tick) continue;
    // With every other finger holding a button there is no other choice.
    std::set<const Button*> held;
    for (size_t j = i; j-- > 0 && i - j < 64;)
      for (const Press& x : onsets[j].presses)
        if (x.end > b.tick && x.button != r->button) held.insert(x.button);
    for (const Press& x : b.presses)
      if (&x != q) held.insert(x.button);
    if (held.size() >= 4) continue;
    ++f.rightSameFingerLegato;
    if (!listing) continue;
    std::printf("  same finger %d at bar %lld, %lld ticks\n", *q->finger,
                static_cast<long long>(tickToBarBeat(b.tick, p.timeBase).bar),
                static_cast<long long>(b.tick - a.tick));
    printOnset(a);
    printOnset(b);
  }
}

std::string percent(size_t part, size_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * part / whole : 0.0);
  return text;
}

void print(const std::string& name, const Figures& f) {
  std::printf(
      "%-40s chords %zu foreign %zu avoidable %zu | after a bass %zu foreign %zu avoidable %zu | thirds %zu on-counterbass %zu (%s) | moves %zu long-quick %zu (%s) | "
      "1-bar switches %zu | 1-finger runs %zu | rh steps %zu same-finger legato %zu | free bass %zu/%zu onsets, "
      "line warnings %zu | clean %zu/%zu | %.3f s\n",
      name.c_str(), f.chordGroups, f.foreignChords, f.foreignAvoidable, f.chordsAfterBass, f.foreignAfterBass,
      f.foreignAfterBassAvoidable, f.thirdBasses, f.thirdsOnCounterbass,
      percent(f.thirdsOnCounterbass, f.thirdBasses).c_str(), f.moves, f.longQuickMoves,
      percent(f.longQuickMoves, f.moves).c_str(), f.oneBarSwitches, f.oneFingerRuns, f.rightSteps,
      f.rightSameFingerLegato, f.freeBassOnsets, f.leftOnsets, f.lineWarnings, f.checkedClean, f.pieces,
      f.arrangeSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: arrangement_figures FOLDER [--instrument ID]... [--left-system auto|ready|free]\n");
    return 2;
  }
  std::vector<std::string> instruments;
  std::optional<std::string> leftSystem;
  for (int i = 2; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--list") listing = true;
    else if (flag == "--instrument" && i + 1 < argc) instruments.push_back(argv[++i]);
    else if (flag == "--left-system" && i + 1 < argc) leftSystem = argv[++i];
  }
  if (instruments.empty()) instruments.push_back("button-accordion-b");

  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(argv[1], error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (error) {
    std::fprintf(stderr, "arrangement_figures: %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  Figures total;
  for (const fs::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& instrument : instruments) {
      api::ImportOptions options;
      options.instrument = instrument;
      options.leftSystem = leftSystem;
      auto start = std::chrono::steady_clock::now();
      Result<Project> project = api::importProject(path.filename().string(), bytes, options);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!project.ok()) continue;
      Figures f;
      f.pieces = 1;
      f.arrangeSeconds = seconds;
      countLeft(*project, f);
      countRight(*project, f);
      PlayerBuild build = buildPlayerDocument(*project);
      f.checkedClean = std::none_of(build.issues.begin(), build.issues.end(),
                                    [](const Issue& i) { return i.level == "error"; });
      print(path.filename().string() + " " + instrument, f);
      total.add(f);
    }
  }
  print("TOTAL", total);
  return 0;
}
