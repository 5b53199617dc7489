// The playback timeline of a 10,000-note arrangement: the core function on a
// built player document, and the engine operation the editor calls after
// every change (player document, timeline and its JSON); also the
// arrangement's MIDI file. The WebAssembly side: bench/timeline_wasm_bench.mjs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "core/api/engine.h"
#include "core/model/files/player_file.h"
#include "core/playback/arrangement_midi.h"
#include "core/playback/timeline.h"
#include "core/testing/midi_builder.h"

namespace velmora {

constexpr int kNotes = 10000;

namespace {

struct Arranged {
  api::Engine engine;
  int handle = 0;
  ProjectPtr project;
  PlayerDocument document;
  Arranged() {
    Bytes midi = testing::generatedMidi(kNotes, 2);
    auto r = engine.run("importScore", Json{{"name", "generated.mid"}, {"arrange", true}}, midi);
    if (!r.ok()) throw std::runtime_error(r.failure().message);
    handle = r->json["project"].get<int>();
    project = engine.project(handle);
    document = buildPlayerDocument(*project).document;
  }
};

Arranged& arranged() {
  static Arranged a;
  return a;
}

void BM_BuildTimeline(benchmark::State& state) {
  const PlayerDocument& doc = arranged().document;
  for (auto _ : state) benchmark::DoNotOptimize(buildTimeline(doc));
  state.counters["presses"] = static_cast<double>(doc.score.events.size());
  state.counters["notes"] = static_cast<double>(arranged().project->notes.size());
}
BENCHMARK(BM_BuildTimeline)->Unit(benchmark::kMillisecond);

void BM_BuildTimelineOperation(benchmark::State& state) {
  Arranged& a = arranged();
  std::string args = Json{{"project", a.handle}}.dump();
  for (auto _ : state) {
    api::Reply reply = a.engine.call("buildTimeline", args);
    if (!reply.ok) state.SkipWithError(reply.json.c_str());
    benchmark::DoNotOptimize(reply.json.data());
  }
}
BENCHMARK(BM_BuildTimelineOperation)->Unit(benchmark::kMillisecond);

void BM_PlayerDocument(benchmark::State& state) {
  const Project& p = *arranged().project;
  for (auto _ : state) benchmark::DoNotOptimize(buildPlayerDocument(p));
}
BENCHMARK(BM_PlayerDocument)->Unit(benchmark::kMillisecond);

void BM_TimelineJsonText(benchmark::State& state) {
  PlaybackTimeline t = buildTimeline(arranged().document);
  for (auto _ : state) benchmark::DoNotOptimize(timelineToJsonText(t));
}
BENCHMARK(BM_TimelineJsonText)->Unit(benchmark::kMillisecond);

void BM_ArrangementMidi(benchmark::State& state) {
  const Project& p = *arranged().project;
  for (auto _ : state) benchmark::DoNotOptimize(arrangementMidi(p));
}
BENCHMARK(BM_ArrangementMidi)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

// `timeline_bench --write FILE` writes the generated score, for the WebAssembly side.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    velmora::Bytes bytes = velmora::testing::generatedMidi(velmora::kNotes, 2);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
