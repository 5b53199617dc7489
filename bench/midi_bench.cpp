// Reading a Standard MIDI File of 100,000 notes over 16 tracks and making a
// project of it (not arranged).
#include <benchmark/benchmark.h>

#include "core/import/dispatch/import_score_file.h"
#include "core/model/document/create_project.h"
#include "core/model/instrument/catalogue.h"
#include "core/testing/midi_builder.h"

namespace {

const velmora::Bytes& file() {
  static const velmora::Bytes kFile = velmora::testing::generatedMidi(100000, 16);
  return kFile;
}

void BM_ReadMidi(benchmark::State& state) {
  for (auto _ : state) {
    auto score = velmora::importScoreFile("bench.mid", file());
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_ReadMidi)->Unit(benchmark::kMillisecond);

void BM_ReadMidiAndCreateProject(benchmark::State& state) {
  auto instrument = velmora::defaultInstrument();
  for (auto _ : state) {
    auto score = velmora::importScoreFile("bench.mid", file());
    auto project = velmora::createProject(*score, instrument, "bench");
    benchmark::DoNotOptimize(project);
  }
  state.counters["notes"] = 100000;
}
BENCHMARK(BM_ReadMidiAndCreateProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
