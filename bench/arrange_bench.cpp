// Arranging a two-hand piece of 10,000 notes: from scratch, and again after
// the user locks one finger (every edit of the editor runs the arranger).
// Peak memory: /usr/bin/time -v ./arrange_bench
// Side by side with another build: the same repetitions for both, e.g.
//   --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/model/arranger/arranger.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

constexpr Tick kQuarter = 960;
constexpr Tick kEighth = kQuarter / 2;
constexpr Tick kBar = 4 * kQuarter;

// Right hand: an eighth-note melody with a three- or four-note chord on
// every other downbeat. Left hand: bass and chord on alternate beats, and
// every eighth bar three-note semitone clusters that only free bass can play.
Project generatedPiece(size_t noteCount) {
  Project p;
  p.instrument = catalogueInstrument("button-accordion-b");
  p.timeBase.tempo = {{0, 120}};
  p.timeBase.metres = {{0, 4, 4}};
  p.expression = {{0, 0.67, CurveShape::Step}};
  auto right = std::make_shared<const NoteSource>(NoteSource{1, 0, std::nullopt, std::nullopt, std::nullopt});
  auto left = std::make_shared<const NoteSource>(NoteSource{2, 1, std::nullopt, std::nullopt, std::nullopt});
  const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 12, 11, 9, 7, 5, 4, 2};
  const int roots[] = {0, 5, 7, 0, 9, 2, 7, 0};
  int id = 1;
  auto add = [&](Tick tick, Tick dur, int pitch, const std::shared_ptr<const NoteSource>& source) {
    ProjectNote n;
    n.id = id++;
    n.tick = tick;
    n.dur = dur;
    n.pitch = pitch;
    n.source = source;
    p.notes.push_back(makeNote(std::move(n)));
  };
  for (int64_t bar = 0; p.notes.size() < noteCount; ++bar) {
    Tick start = bar * kBar;
    int root = roots[bar % 8];
    for (int e = 0; e < 8; ++e) add(start + e * kEighth, kEighth, 67 + scale[(bar * 3 + e) % 16], right);
    if (bar % 2 == 0) {
      add(start, kQuarter, 60 + root % 12, right);
      add(start, kQuarter, 64 + root % 12, right);
      if (bar % 4 == 0) add(start, kQuarter, 55 + root % 12, right);
    }
    if (bar % 8 == 7) {
      for (int q = 0; q < 4; ++q) {
        add(start + q * kQuarter, kQuarter, 50 + q, left);
        add(start + q * kQuarter, kQuarter, 51 + q, left);
        add(start + q * kQuarter, kQuarter, 52 + q, left);
      }
      continue;
    }
    for (int q = 0; q < 4; q += 2) {
      add(start + q * kQuarter, kQuarter, 36 + (root + (q ? 7 : 0)) % 12, left);
      for (int interval : {0, 4, 7}) add(start + (q + 1) * kQuarter, kQuarter, 60 + (root + interval) % 12, left);
    }
  }
  return p;
}

// What the pass made of the piece, beside the timings. `digest` sums up
// every note's pitch, hand, button and finger (FNV-1a, 32 bits): builds that
// arrange alike show the same number.
void report(benchmark::State& state, const Project& arranged) {
  size_t fingered = 0, errors = 0;
  uint32_t digest = 2166136261u;
  auto mix = [&](const std::string& text) {
    for (unsigned char c : text) digest = (digest ^ c) * 16777619u;
  };
  for (const NotePtr& n : arranged.notes) {
    fingered += n->assignment && n->assignment->finger;
    mix(std::to_string(n->pitch) + n->hand);
    if (n->assignment) mix(n->assignment->button + std::to_string(n->assignment->finger.value_or(0)));
    mix(";");
  }
  for (const Issue& issue : arranged.issues) errors += issue.level == "error";
  state.counters["notes"] = static_cast<double>(arranged.notes.size());
  state.counters["fingered"] = static_cast<double>(fingered);
  state.counters["issues"] = static_cast<double>(arranged.issues.size());
  state.counters["errors"] = static_cast<double>(errors);
  state.counters["modeChanges"] = static_cast<double>(arranged.leftMode.size());
  state.counters["digest"] = static_cast<double>(digest);
}

// A whole pass without memory of an earlier one (argument 0: the piece as
// imported, without hands or buttons; 1: the piece already arranged once).
void BM_ArrangeFromScratch(benchmark::State& state) {
  Project piece = generatedPiece(10'000);
  if (state.range(0) == 1) piece = arrangeProject(piece, nullptr);
  for (auto _ : state) {
    Project arranged = arrangeProject(piece, nullptr);
    benchmark::DoNotOptimize(arranged.notes.data());
  }
  report(state, arrangeProject(piece, nullptr));
}
BENCHMARK(BM_ArrangeFromScratch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each iteration locks another finger on one note and arranges the result,
// as the editor does after the edit (first argument 0: a right-hand note, 1: a
// left-hand note; second: where the note lies, in percent of the piece). The
// pass remembers the previous one: only the edited hand is fingered again,
// and its search starts again at the edited onset.
void BM_ArrangeAfterOneEdit(benchmark::State& state) {
  const char hand = state.range(0) == 0 ? 'R' : 'L';
  Project arranged = arrangeProject(generatedPiece(10'000));
  size_t index = arranged.notes.size() * static_cast<size_t>(state.range(1)) / 100;
  while (index < arranged.notes.size() && arranged.notes[index]->hand != hand) ++index;
  int finger = 1;
  for (auto _ : state) {
    state.PauseTiming();
    Project edited = arranged;
    ProjectNote note = *edited.notes[index];
    if (note.assignment) note.assignment = Assignment{note.assignment->button, finger, true};
    edited.notes[index] = makeNote(std::move(note));
    finger = finger % 5 + 1;
    state.ResumeTiming();
    arranged = arrangeProject(edited);
    benchmark::DoNotOptimize(arranged.notes.data());
  }
  report(state, arranged);
}
BENCHMARK(BM_ArrangeAfterOneEdit)
    ->Args({0, 50})
    ->Args({1, 50})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
