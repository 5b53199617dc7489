// The playback timeline of a 10,000-note arrangement: the core function on a
// built player document; the engine operation on a new version (player
// document, timeline and its JSON); what the window asks after one edit (the
// view, and the timeline as the presses that differ from the version before);
// also the arrangement's MIDI file. The WebAssembly side: bench/timeline_wasm_bench.mjs.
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
  // A new version each time (a note in the middle moved a semitone, not
  // timed), so that nothing of it has been derived yet.
  Arranged& a = arranged();
  Json notes = a.engine.run("projectView", {{"project", a.handle}})->json["document"]["notes"];
  int middle = notes[notes.size() / 2]["id"].get<int>();
  for (auto _ : state) {
    state.PauseTiming();
    auto edited = a.engine.run("moveNotes", {{"project", a.handle}, {"notes", {middle}}, {"tickDelta", 0}, {"pitchDelta", 1}});
    int e = edited->json["project"].get<int>();
    std::string args = Json{{"project", e}}.dump();
    state.ResumeTiming();
    api::Reply reply = a.engine.call("buildTimeline", args);
    if (!reply.ok) state.SkipWithError(reply.json.c_str());
    benchmark::DoNotOptimize(reply.json.data());
    state.PauseTiming();
    a.engine.release(e);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildTimelineOperation)->Unit(benchmark::kMillisecond);

// What the window asks after one edit (a note in the middle moved a
// semitone): the view and the timeline of the new version, the timeline as
// the presses that differ from the version before. The edit is not timed.
void BM_ViewAndTimelineAfterEdit(benchmark::State& state) {
  Arranged& a = arranged();
  Json notes = a.engine.run("projectView", {{"project", a.handle}})->json["document"]["notes"];
  int middle = notes[notes.size() / 2]["id"].get<int>();
  a.engine.call("buildTimeline", Json{{"project", a.handle}}.dump());
  bool withTimeline = state.range(0) != 0;
  size_t crossed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto edited = a.engine.run("moveNotes", {{"project", a.handle}, {"notes", {middle}}, {"tickDelta", 0}, {"pitchDelta", 1}});
    int e = edited->json["project"].get<int>();
    std::string args = Json{{"project", e}, {"since", a.handle}}.dump();
    state.ResumeTiming();
    api::Reply view = a.engine.call("projectView", args);
    benchmark::DoNotOptimize(view.json.data());
    if (withTimeline) {
      api::Reply timeline = a.engine.call("buildTimeline", args);
      crossed = timeline.json.size();
      benchmark::DoNotOptimize(timeline.json.data());
    }
    state.PauseTiming();
    a.engine.release(e);
    state.ResumeTiming();
  }
  state.counters["timelineBytes"] = static_cast<double>(crossed);
}
BENCHMARK(BM_ViewAndTimelineAfterEdit)->ArgName("timeline")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
