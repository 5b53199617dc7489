// Writing a left hand from chord symbols over 1,000 bars of 4/4, two symbols
// a bar (a chord every half bar, as in a busy jazz chart), in each style.
#include <benchmark/benchmark.h>

#include "core/model/arranger/accompaniment.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

// The 16 symbols of the cycle fill eight bars, so bar index 8 starts again at Cmaj7.
Project thousandBars() {
  static const char* const kCycle[] = {"Cmaj7", "Am7", "Dm9", "G7b9", "Em7b5", "A7#5", "Dm6", "G13",
                                       "F/A", "Fm6", "C/G", "Ebdim7", "Dm7", "G7sus4", "C6/9", "C+"};
  Project p;
  p.instrument = defaultInstrument();
  p.timeBase.tempo = {{0, 120}};
  p.timeBase.metres = {{0, 4, 4}};
  p.expression = {{0, 0.67, CurveShape::Step}};
  for (int bar = 0; bar < 1000; ++bar) {
    for (int half = 0; half < 2; ++half) {
      // A 4/4 bar is 3840 ticks and a half bar 1920: bar index 2, second half, starts at 7680 +
      // 1920 = 9600.
      Tick t = Tick(bar) * 3840 + half * 1920;
      p.labels.push_back({t, 'R', kCycle[(bar * 2 + half) % 16]});
      ProjectNote n;
      // Ids run from 1 to 2000 without a repeat.
      n.id = bar * 2 + half + 1;
      n.tick = t;
      n.dur = 1920;
      n.pitch = 72;
      n.hand = 'R';
      n.source = emptySource();
      p.notes.push_back(makeNote(n));
    }
  }
  // Derived once the loop has written every label; symbols taken earlier would miss the later
  // bars.
  p.chordSymbols = chordSymbolsOfLabels(p.labels);
  return p;
}

// The piece is built once, outside the timed loop, and stays const, so each iteration starts from
// the same input.
void BM_Accompany1000Bars(benchmark::State& state, const char* style) {
  const Project p = thousandBars();
  size_t notes = 0;
  for (auto _ : state) {
    Project q = accompanyBars(p, 1, 1000, style);
    notes = q.notes.size();
    benchmark::DoNotOptimize(q);
  }
  state.counters["notes"] = double(notes);
}
BENCHMARK_CAPTURE(BM_Accompany1000Bars, march, "march/polka")->Unit(benchmark::kMillisecond);
// The metre stays 4/4 here too.
BENCHMARK_CAPTURE(BM_Accompany1000Bars, waltz, "waltz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Accompany1000Bars, ballad, "ballad")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Accompany1000Bars, swing, "swing")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
