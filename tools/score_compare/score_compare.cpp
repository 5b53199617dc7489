// Compares what the score readers play with a MIDI file of the same score
// written by another program (MuseScore's own playback, `mscore3 -o x.mid`).
//
//   score_compare [--verbose] [--intended NAME=REASON ...] SCORE MIDI [SCORE MIDI ...]
//
// For every pair it prints one line: the file, "agree", "agree-intended" or
// "differ", the note counts and what differs. Two notes agree when they have
// the same pitch and start within a 64th note of each other, and their
// lengths are within a quarter note or a quarter of the longer one (MIDI
// files play slurs, staccato and gate times their own way). Differences that
// the reader makes on purpose are set aside: the notes of a realised
// ornament or grace group (on either side, inside the written note's time).
// The last line counts the files of each kind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/import/dispatch/import_score_file.h"
#include "core/import/midi/midi_reader.h"

namespace velmora {
namespace {

struct Played {
  double tick;
  double dur;
  int pitch;
  bool matched = false;
};

struct Span {
  double from, to;
};

constexpr double kOnsetTolerance = 60;  // a 64th note at 960 a quarter

bool lengthsAgree(double a, double b) {
  double d = std::fabs(a - b);
  return d <= 960 || d <= 0.25 * std::max(a, b);
}

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string barOf(double tick) {
  // Only a hint for reading the differences: bars of 4/4.
  return std::to_string(static_cast<long>(tick / 3840) + 1);
}

int compare(const std::string& scorePath, const std::string& midiPath, bool verbose, const std::string& reason, int& agree,
            int& intended) {
  Bytes scoreBytes = readBytes(scorePath);
  ImportResult score = importScoreFile(scorePath, scoreBytes);
  Bytes midiBytes = readBytes(midiPath);
  auto raw = readMidi(midiBytes);
  if (!raw) {
    std::printf("%s\terror\tMIDI: %s\n", scorePath.c_str(), raw.failure().message.c_str());
    return 1;
  }
  if (!score) {
    std::printf("%s\terror\t%s: %s\n", scorePath.c_str(), score.failure().code.c_str(), score.failure().message.c_str());
    return 1;
  }
  ImportedScore reference = midiToImported(*raw);
  std::vector<Played> ours, theirs;
  std::vector<Span> ornamentSpans;
  for (const auto& n : score->notes) {
    if (n.ghost) continue;
    ours.push_back({n.tick, n.dur, n.pitch});
    if (n.origin && (n.origin->ornament || n.origin->graces))
      ornamentSpans.push_back({n.origin->written.tick, n.origin->written.tick + n.origin->written.dur});
  }
  for (const auto& n : reference.notes) theirs.push_back({n.tick, n.dur, n.pitch});
  auto byTick = [](const Played& a, const Played& b) { return a.tick < b.tick; };
  std::sort(ours.begin(), ours.end(), byTick);
  std::sort(theirs.begin(), theirs.end(), byTick);

  // Greedy matching in time order: each of their notes takes the nearest
  // free note of ours with its pitch within the tolerance.
  size_t lengthDiffers = 0;
  size_t from = 0;
  for (auto& t : theirs) {
    while (from < ours.size() && ours[from].tick < t.tick - kOnsetTolerance) ++from;
    Played* best = nullptr;
    for (size_t k = from; k < ours.size() && ours[k].tick <= t.tick + kOnsetTolerance; ++k) {
      Played& o = ours[k];
      if (o.matched || o.pitch != t.pitch) continue;
      if (!best || std::fabs(o.tick - t.tick) < std::fabs(best->tick - t.tick)) best = &o;
    }
    if (!best) continue;
    best->matched = t.matched = true;
    if (!lengthsAgree(best->dur, t.dur)) {
      ++lengthDiffers;
      if (verbose)
        std::printf("  length bar %s tick %.0f pitch %d: ours %.0f, theirs %.0f\n", barOf(t.tick).c_str(), t.tick, t.pitch,
                    best->dur, t.dur);
      best->matched = t.matched = false;  // counted as different
      best->dur = -1;                     // not reported again as extra/missing
      t.dur = -1;
    }
  }
  auto inOrnament = [&](const Played& p) {
    for (const auto& s : ornamentSpans)
      if (p.tick >= s.from - kOnsetTolerance && p.tick < s.to) return true;
    return false;
  };
  size_t missing = 0, extra = 0, setAside = 0;
  for (const auto& t : theirs)
    if (!t.matched && t.dur >= 0) {
      if (inOrnament(t)) ++setAside;
      else {
        ++missing;
        if (verbose) std::printf("  missing bar %s tick %.0f pitch %d dur %.0f\n", barOf(t.tick).c_str(), t.tick, t.pitch, t.dur);
      }
    }
  for (const auto& o : ours)
    if (!o.matched && o.dur >= 0) {
      if (inOrnament(o)) ++setAside;
      else {
        ++extra;
        if (verbose) std::printf("  extra bar %s tick %.0f pitch %d dur %.0f\n", barOf(o.tick).c_str(), o.tick, o.pitch, o.dur);
      }
    }
  const bool exact = missing == 0 && extra == 0 && lengthDiffers == 0 && setAside == 0;
  const bool closeEnough = (missing == 0 && extra == 0 && lengthDiffers == 0) || (!exact && !reason.empty());
  const std::string verdict = exact ? "agree" : closeEnough ? "agree-intended" : "differ";
  if (exact) ++agree;
  if (closeEnough) ++intended;
  std::printf("%s\t%s\tours %zu theirs %zu missing %zu extra %zu length %zu ornament %zu%s%s\n", scorePath.c_str(),
              verdict.c_str(), ours.size(), theirs.size(), missing, extra, lengthDiffers, setAside,
              !exact && !reason.empty() ? "\tset aside: " : "", !exact ? reason.c_str() : "");
  return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<std::string> args;
  std::map<std::string, std::string> reasons;  // file name -> why it differs on purpose
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--verbose" || a == "-v") verbose = true;
    else if (a == "--intended" && i + 1 < argc) {
      std::string entry = argv[++i];
      auto eq = entry.find('=');
      reasons[entry.substr(0, eq)] = eq == std::string::npos ? "intended" : entry.substr(eq + 1);
    } else args.push_back(a);
  }
  if (args.empty() || args.size() % 2) {
    std::fprintf(stderr, "usage: score_compare [--verbose] SCORE MIDI [SCORE MIDI ...]\n");
    return 2;
  }
  int agree = 0, intended = 0, errors = 0;
  for (size_t i = 0; i < args.size(); i += 2) {
    std::string name = args[i].substr(args[i].find_last_of('/') + 1);
    auto reason = reasons.find(name);
    errors += velmora::compare(args[i], args[i + 1], verbose, reason == reasons.end() ? "" : reason->second, agree, intended);
  }
  const int files = static_cast<int>(args.size() / 2);
  std::printf("files %d agree %d (%.1f%%) agree-with-intended-differences-set-aside %d (%.1f%%) errors %d\n", files, agree,
              100.0 * agree / files, intended, 100.0 * intended / files, errors);
  return 0;
}
