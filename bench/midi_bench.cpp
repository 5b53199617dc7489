// Reading a Standard MIDI File of 100,000 notes over 16 tracks and making a
// project of it (not arranged).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "core/api/engine.h"
#include "core/base/allocator.h"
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

// The engine operation the page calls, as the WebAssembly benchmark times it.
void BM_EngineImportScore(benchmark::State& state) {
  velmora::api::Engine engine;
  for (auto _ : state) {
    auto reply = engine.call("importScore", R"({"name": "bench.mid", "arrange": false})", file());
    auto handle = velmora::Json::parse(reply.json)["project"].get<int>();
    engine.release(handle);
  }
}
BENCHMARK(BM_EngineImportScore)->Unit(benchmark::kMillisecond);

// Import and arrange a two-track piece of 10,000 notes, as the editor does.
const velmora::Bytes& smallFile() {
  static const velmora::Bytes kFile = velmora::testing::generatedMidi(10000, 2);
  return kFile;
}

void BM_EngineImportAndArrange(benchmark::State& state) {
  velmora::api::Engine engine;
  for (auto _ : state) {
    auto reply = engine.call("importScore", R"({"name": "bench.mid"})", smallFile());
    engine.release(velmora::Json::parse(reply.json)["project"].get<int>());
  }
}
BENCHMARK(BM_EngineImportAndArrange)->Unit(benchmark::kMillisecond);

}  // namespace

// `midi_bench --write FILE` writes the generated file, so that the
// WebAssembly benchmark (wasm_bench.mjs) reads the very same bytes.
int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--write") == 0 || std::strcmp(argv[1], "--write-small") == 0)) {
    const velmora::Bytes& bytes = std::strcmp(argv[1], "--write") == 0 ? file() : smallFile();
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
  }
  velmora::tuneAllocator();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
