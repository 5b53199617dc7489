// Ornaments and grace notes: a written note becomes the notes that are played.
#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/import/expand/expand.h"

namespace velmora {

namespace {

const int kMajorScale[] = {0, 2, 4, 5, 7, 9, 11};

// Step letters C D E F G A B (0..6) and their natural pitch classes.
const int kLetterPitch[] = {0, 2, 4, 5, 7, 9, 11};
// The letters in the order the key signature sharpens them (F C G D A E B);
// flats go the other way.
const int kSharpOrder[] = {3, 0, 4, 1, 5, 2, 6};

// How the key of `fifths` alters a letter: +1 for each sharp on it, -1 for
// each flat (beyond seven, double sharps and flats).
int keyAlter(int letter, int fifths) {
  const int f = std::clamp(fifths, -21, 21);
  int alter = 0;
  for (int i = 0; i < std::abs(f); ++i) {
    int onLetter = f > 0 ? kSharpOrder[i % 7] : kSharpOrder[6 - i % 7];
    if (onLetter == letter) alter += f > 0 ? 1 : -1;
  }
  return alter;
}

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

Ornament turnOrnament(bool inverted) {
  Ornament o = ofKind("turn");
  o.inverted = inverted;
  return o;
}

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

int scaleNeighbour(int pitch, std::optional<int> alter, int dir, int fifths, std::optional<int> accidental) {
  if (!alter || *alter < -2 || *alter > 2) return diatonicNeighbour(pitch, dir, fifths);
  const int natural = pitch - *alter;
  const int* found = std::find(std::begin(kLetterPitch), std::end(kLetterPitch), mod(natural, 12));
  if (found == std::end(kLetterPitch)) return diatonicNeighbour(pitch, dir, fifths);
  const int octave = (natural - mod(natural, 12)) / 12;
  const int step = octave * 7 + int(found - std::begin(kLetterPitch)) + dir;
  const int letter = mod(step, 7);
  const int next = (step - letter) / 7 * 12 + kLetterPitch[letter];
  const int by = accidental ? std::clamp(*accidental, -2, 2) : keyAlter(letter, fifths);
  return next + by;
}

std::vector<ImportedNote> expandOrnament(const ImportedNote& n, const Ornament& ornament, int fifths, double ppq) {
  const double L = n.dur;
  const int p = n.pitch;
  const int upper = scaleNeighbour(p, n.alter, +1, fifths, ornament.upperAlter);
  const int lower = scaleNeighbour(p, n.alter, -1, fifths, ornament.lowerAlter);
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
  if (ornament.kind == "turn") {
    const double unit = L <= ppq ? L / 4 : ppq / 8;
    return ornament.inverted ? layOut(n, {lower, p, upper, p}, unit) : layOut(n, {upper, p, lower, p}, unit);
  }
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
