// Ornaments and grace notes: a written note becomes the notes that are played.
#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/import/expand/expand.h"

namespace velmora {

namespace {

const int kMajorScale[] = {0, 2, 4, 5, 7, 9, 11};

bool inMajorScale(int pitch, int tonic) {
  int degree = mod(pitch - tonic, 12);
  return std::find(std::begin(kMajorScale), std::end(kMajorScale), degree) != std::end(kMajorScale);
}

ImportedNote playedNote(const ImportedNote& written, double tick, double dur, int pitch) {
  ImportedNote n;
  n.tick = tick;
  n.dur = dur;
  n.pitch = pitch;
  n.source = written.source;
  if (pitch == written.pitch) n.alter = written.alter;
  return n;
}

// Lays `pitches` out from the written note's onset, each `unit` long; the
// last one ends where the written note ends. The first note keeps the
// finger, the accents and a slur start; the last one a slur end.
std::vector<ImportedNote> layOut(const ImportedNote& n, const std::vector<int>& pitches, double unit) {
  std::vector<ImportedNote> out;
  out.reserve(pitches.size());
  // Every played note lasts at least a tick, however short the written one.
  for (size_t i = 0; i < pitches.size(); ++i)
    out.push_back(playedNote(n, n.tick + double(i) * unit, std::max(1.0, unit), pitches[i]));
  if (out.empty()) return out;
  out.back().dur = std::max(1.0, n.tick + n.dur - out.back().tick);
  out.front().fingering = n.fingering;
  out.front().articulations = n.articulations;
  out.front().slurStart = n.slurStart;
  out.back().slurEnd = n.slurEnd;
  return out;
}

std::vector<int> alternating(int first, int second, int count) {
  std::vector<int> pitches;
  pitches.reserve(size_t(count) + 1);
  for (int i = 0; i < count; ++i) pitches.push_back(i % 2 == 0 ? first : second);
  return pitches;
}

Ornament ofKind(const char* kind) {
  Ornament o;
  o.kind = kind;
  return o;
}

}  // namespace

Ornament trillOrnament(bool startUpper) {
  Ornament o = ofKind("trill");
  o.startUpper = startUpper;
  return o;
}

Ornament mordentOrnament(bool upper) {
  Ornament o = ofKind("mordent");
  o.upper = upper;
  return o;
}

Ornament turnOrnament() { return ofKind("turn"); }

Ornament tremoloOrnament(int strokes) {
  Ornament o = ofKind("tremolo");
  o.strokes = strokes;
  return o;
}

int diatonicNeighbour(int pitch, int dir, int fifths) {
  int tonic = mod(7 * fifths, 12);
  if (inMajorScale(pitch + dir, tonic)) return pitch + dir;
  return pitch + 2 * dir;
}

std::vector<ImportedNote> expandOrnament(const ImportedNote& n, const Ornament& ornament, int fifths, double ppq) {
  const double L = n.dur;
  const int p = n.pitch;
  const int upper = diatonicNeighbour(p, +1, fifths);
  const int lower = diatonicNeighbour(p, -1, fifths);
  auto mordent = [&](bool up) {
    return layOut(n, {p, up ? upper : lower, p}, std::min(ppq / 8, L / 4));
  };

  if (ornament.kind == "trill") {
    double speed = ornament.speed.value_or(8);
    if (!(speed > 0) || !std::isfinite(speed)) speed = 8;
    double count = std::floor(L / (ppq / speed));
    if (count < 3) return mordent(true);
    int c = int(std::min<double>(count, kMaxOrnamentNotes));
    std::vector<int> pitches = ornament.startUpper ? alternating(upper, p, c) : alternating(p, upper, c);
    if (pitches.back() != p) pitches.push_back(p);
    return layOut(n, pitches, L / double(pitches.size()));
  }
  if (ornament.kind == "mordent") return mordent(ornament.upper);
  if (ornament.kind == "turn") return layOut(n, {upper, p, lower, p}, L <= ppq ? L / 4 : ppq / 8);
  if (ornament.kind == "tremolo") {
    int strokes = std::clamp(ornament.strokes, 0, kMaxTremoloStrokes);
    double unit = ppq / std::pow(2.0, strokes);
    double count = std::clamp<double>(double(roundHalfUp(L / unit)), 1, kMaxOrnamentNotes);
    return layOut(n, std::vector<int>(size_t(count), p), L / count);
  }
  return {n};
}

std::vector<ImportedNote> spreadGraces(const ImportedNote& main, const GraceGroup& graces, double ppq,
                                       const std::vector<std::optional<int>>& fingerings) {
  const size_t k = graces.pitches.size();
  if (k == 0) return {main};
  const double L = main.dur;
  const double each = (k == 1 && !graces.slash) ? L / 2 : ppq * kGraceUnitQuarters;
  const double s = std::min(each * double(k), L / 2);
  const double step = s / double(k);
  std::vector<ImportedNote> out;
  out.reserve(k + 1);
  for (size_t i = 0; i < k; ++i) {
    ImportedNote g;
    g.tick = main.tick + double(i) * step;
    g.dur = std::max(1.0, step);
    g.pitch = graces.pitches[i];
    g.source = main.source;
    if (i < fingerings.size()) g.fingering = fingerings[i];
    out.push_back(std::move(g));
  }
  const double shift = double(roundHalfUp(s));
  ImportedNote m = main;
  m.tick = main.tick + shift;
  m.dur = std::max(1.0, L - shift);
  out.push_back(std::move(m));
  return out;
}

std::vector<ImportedNote> expandWritten(const ImportedNote& written, const NoteOrigin& origin, double ppq) {
  std::vector<ImportedNote> notes = origin.graces ? spreadGraces(written, *origin.graces, ppq) : std::vector{written};
  if (origin.ornament) {
    ImportedNote main = notes.back();
    notes.pop_back();
    for (auto& n : expandOrnament(main, *origin.ornament, origin.fifths, ppq)) notes.push_back(std::move(n));
  }
  return notes;
}

}  // namespace velmora
