// Tempo, keys and metre as the readers collect them, made fit for a score.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/base/text.h"
#include "core/import/expand/expand.h"

namespace velmora {

namespace {

// The last point at or before the tick wins, and a tick before the first point gets the first
// point's tempo. The list must not be empty and must be sorted, since front() is read unchecked
// and the loop stops at the first later point.
double tempoAt(const std::vector<TempoPoint>& tempo, Tick tick) {
  double bpm = tempo.front().bpm;
  for (const auto& p : tempo) {
    if (p.tick > tick) break;
    bpm = p.bpm;
  }
  return bpm;
}

void sortByTick(std::vector<TempoPoint>& tempo) {
  std::stable_sort(tempo.begin(), tempo.end(), [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
}

}  // namespace

// With 120 at tick 0 and a fermata at 960 lasting 960, the result is 120 at 0, 120 /
// kFermataTempoFactor at 960 and 120 again at 1920. Fermatas are worked in one after another on
// the changed list, so where two overlap the tempo is divided twice.
std::vector<TempoPoint> stretchForFermatas(std::vector<TempoPoint> tempo, std::vector<Fermata> fermatas) {
  // A fermata over nothing holds nothing; halving the tempo from its tick on
  // would slow the rest of the piece.
  fermatas.erase(std::remove_if(fermatas.begin(), fermatas.end(), [](const Fermata& f) { return f.length <= 0; }),
                 fermatas.end());
  if (fermatas.empty()) return tempo;
  if (tempo.empty()) tempo.push_back(TempoPoint{0, kDefaultTempo});
  sortByTick(tempo);

  std::stable_sort(fermatas.begin(), fermatas.end(), [](const Fermata& a, const Fermata& b) { return a.tick < b.tick; });
  // One fermata per tick, the longest: several voices may hold the same moment, and each would
  // otherwise slow it again. Equal ticks are neighbours after the sort, so a look at the last
  // entry is enough.
  std::vector<Fermata> longest;
  for (const auto& f : fermatas) {
    if (!longest.empty() && longest.back().tick == f.tick) longest.back().length = std::max(longest.back().length, f.length);
    else longest.push_back(f);
  }

  for (const auto& f : longest) {
    const Tick s = f.tick, e = f.tick + f.length;
    // Both tempos are read before any point changes. A tempo change inside the span is divided
    // below, but the music after the span must go on at its undivided value.
    const double atStart = tempoAt(tempo, s), atEnd = tempoAt(tempo, e);
    bool hasEnd = false;
    for (auto& p : tempo) {
      if (p.tick > s && p.tick < e) p.bpm /= kFermataTempoFactor;
      if (p.tick == e) hasEnd = true;
    }
    tempo.erase(std::remove_if(tempo.begin(), tempo.end(), [&](const TempoPoint& p) { return p.tick == s; }),
                tempo.end());
    tempo.push_back(TempoPoint{s, atStart / kFermataTempoFactor});
    // A point already at the end is left alone; the loop above did not divide it, so it restores
    // the tempo by itself.
    if (!hasEnd) tempo.push_back(TempoPoint{e, atEnd});
    sortByTick(tempo);
  }
  return tempo;
}

void applyScoreMarks(ScoreMarks marks, ImportedScore& score) {
  auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  score.timeBase.tempo = stretchForFermatas(dedupeByTick(std::move(marks.tempo)), std::move(marks.fermatas));
  score.tempoText = std::move(marks.tempoText);
  // Has to come before marksToDynamics, which takes the same list by move.
  score.expression = buildExpressionCurve(marks.marks);
  score.dynamics = marksToDynamics(std::move(marks.marks));
  score.bellows = std::move(marks.bellows);
  score.labels = std::move(marks.labels);
  std::stable_sort(score.labels.begin(), score.labels.end(), byTick);
  score.texts = std::move(marks.texts);
  std::stable_sort(score.texts.begin(), score.texts.end(), byTick);
  score.texts.erase(std::unique(score.texts.begin(), score.texts.end()), score.texts.end());  // one per staff read
  score.registrations = std::move(marks.registrations);
  std::stable_sort(score.registrations.begin(), score.registrations.end(), byTick);
}

void sortNotes(std::vector<ImportedNote>& notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const ImportedNote& a, const ImportedNote& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.pitch < b.pitch;
  });
}

void dropPitchesOutOfRange(std::vector<ImportedNote>& notes) {
  auto outside = [](const ImportedNote& n) { return n.pitch < 0 || n.pitch > 127; };
  notes.erase(std::remove_if(notes.begin(), notes.end(), outside), notes.end());
}

// Bars with the same fifths as the last kept entry are dropped. The first entry is moved to tick 0
// so that the piece has a key from its start.
std::vector<KeySignature> keyChanges(const std::vector<KeySignature>& barKeys) {
  std::vector<KeySignature> out;
  for (const auto& k : barKeys)
    if (out.empty() || out.back().fifths != k.fifths) out.push_back(k);
  if (!out.empty()) out.front().tick = 0;
  return out;
}

// A signature whose length is the bar's is kept. Otherwise the bar is counted in the written unit,
// then in eighths, then in sixteenths: a 4/4 bar of 1440 ticks is 1.5 quarters, which is not
// whole, but 3 eighths, so it becomes 3/8. When nothing fits, the written signature stands.
TimeSignature fitTimeSignature(int num, int den, double barLength) {
  TimeSignature written{0, num, den};
  if (den > 0 && double(roundHalfUp(double(num) * 3840 / den)) == barLength) return written;
  for (int d : {den, 8, 16}) {
    if (d <= 0) continue;
    double n = barLength / (3840.0 / d);
    if (n > 0 && n == std::floor(n) && n <= INT_MAX) return TimeSignature{0, int(n), d};
  }
  return written;
}

void listTimeSignature(std::vector<TimeSignature>& list, Tick tick, int num, int den, double barLength) {
  TimeSignature fitted = fitTimeSignature(num, den, barLength);
  if (!list.empty() && list.back().num == fitted.num && list.back().den == fitted.den) return;
  fitted.tick = tick;
  list.push_back(fitted);
}

// Measure 0, measure 1 under ending 1 with repeatEnd 2, and measure 2 under ending 2 give the
// order 0, 1, 0, 2. Skipped endings use up steps too, so the step limit also bounds a walk that
// plays nothing.
Result<std::vector<int>> unfoldRepeats(const std::vector<MeasureFlags>& measures) {
  const int count = int(measures.size());
  int segno = -1, coda = -1, lastEnding = 1;
  for (int i = 0; i < count; ++i) {
    if (measures[i].segno && segno < 0) segno = i;
    if (measures[i].coda && coda < 0) coda = i;
    for (int e : measures[i].endings) lastEnding = std::max(lastEnding, e);
  }

  std::vector<int> order;
  int repeatStart = 0, pass = 1, i = 0;
  bool jumped = false;
  const long long maxSteps = kRepeatUnfoldLimit + static_cast<long long>(kRepeatStepsPerMeasure) * count;
  for (long long step = 0; i >= 0 && i < count; ++step) {
    if (step >= maxSteps)
      return ImportError{"too-large", "the score's repeats play more than " + std::to_string(maxSteps) +
                                          " measures; it cannot be imported whole"};
    const MeasureFlags& m = measures[i];
    // Going back lands on repeatStart itself, which must not reset the pass, or the repeat would
    // never finish.
    if (m.repeatStart && i != repeatStart) {
      repeatStart = i;
      pass = 1;
    }
    // After a da capo or dal segno repeats are not taken again, and only the highest ending is
    // played.
    const int ending = jumped ? lastEnding : pass;
    if (!m.endings.empty() && std::find(m.endings.begin(), m.endings.end(), ending) == m.endings.end()) {
      ++i;
      continue;
    }
    order.push_back(i);
    if (jumped && m.fine) break;
    if (jumped && m.toCoda && coda > i) {
      i = coda;
      continue;
    }
    if (!jumped && m.repeatEnd > 0) {
      if (pass < m.repeatEnd) {
        ++pass;
        i = repeatStart;
        continue;
      }
      pass = 1;
      repeatStart = i + 1;
    }
    // The jump is taken once; jumped stays set, so the same mark does not send the walk back
    // again.
    if (!jumped && (m.daCapo || (m.dalSegno && segno >= 0))) {
      jumped = true;
      i = m.daCapo ? 0 : segno;
      continue;
    }
    ++i;
  }
  return order;
}

// Both count lists are indexed by measure and need an entry for every measure in flags.
Result<PlayingOrder> playingOrder(const std::vector<MeasureFlags>& flags, const std::vector<size_t>& elements,
                                  const std::vector<size_t>& notes) {
  auto order = unfoldRepeats(flags);
  if (!order) return order.failure();
  size_t written = 0, played = 0, writtenNotes = 0, playedNotes = 0;
  for (size_t count : elements) written += count;
  for (size_t count : notes) writtenNotes += count;
  for (int m : *order) {
    played += elements[static_cast<size_t>(m)];
    playedNotes += notes[static_cast<size_t>(m)];
  }
  const size_t allowed = written * kMaxElementReplays + kMaxPlayedElements;
  if (played > allowed)
    return ImportError{"too-large", "the score's repeats read " + std::to_string(played) + " elements of its " +
                                        std::to_string(written) + "; at most " + std::to_string(allowed) +
                                        " can be imported"};
  if (auto refusal = noteBudgetRefusal(writtenNotes, playedNotes)) return *refusal;
  return PlayingOrder{std::move(*order), writtenNotes};
}

}  // namespace velmora
