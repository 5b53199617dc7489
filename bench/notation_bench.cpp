// Staff notation of an arrangement, one tile of the staff strip drawn to a
// command list, and the MusicXML of the arrangement; natively and through
// the engine (the same operations bench/notation_wasm_bench.mjs times in the
// WebAssembly build).
//   build/bench/notation_bench
//   build/bench/notation_bench --write /tmp/piece.mid 10000   (the MIDI file the benchmarks arrange)
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

#include "core/api/engine.h"
#include "core/api/import_project.h"
#include "core/api/score_export.h"
#include "core/base/allocator.h"
#include "core/notation/drawing/command_list.h"
#include "core/notation/drawing/draw_staff.h"
#include "core/notation/staff_input.h"
#include "core/playback/arrangement_midi.h"
#include "core/testing/midi_builder.h"

namespace velmora {
namespace {

// An arranged project of about `notes` notes, made the way the editor makes one.
const Project& arranged(int notes) {
  static std::map<int, Project> made;
  auto it = made.find(notes);
  if (it == made.end()) {
    Bytes midi = testing::generatedMidi(notes, 2);
    auto project = api::importProject("bench.mid", midi, api::ImportOptions{});
    if (!project) throw std::runtime_error(project.failure().message);
    it = made.emplace(notes, std::move(*project)).first;
  }
  return it->second;
}

void BM_BuildNotation(benchmark::State& state) {
  const Project& p = arranged(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(projectNotation(p));
  state.counters["notes"] = static_cast<double>(p.notes.size());
}
BENCHMARK(BM_BuildNotation)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One 512 px tile of the strip (180 px high, 48 px a quarter) with 240 px of
// overlap on both sides, half way through the piece, as a command list.
void BM_StaffTile(benchmark::State& state) {
  Notation n = projectNotation(arranged(static_cast<int>(state.range(0))));
  StaffMargins margins = pieceMargins(n);
  double a = staffSpace(180, margins), header = headerWidth(n, a), scale = 48.0 / n.ppq;
  double tileStart = header + std::floor(n.bars.back().end * scale / 2 / 512) * 512;
  std::vector<StaffHit> hits;
  StaffOptions o;
  o.scale = scale;
  o.left = tileStart - header - 240;
  o.margins = &margins;
  o.hits = &hits;
  o.header = false;
  size_t commands = 0;
  for (auto _ : state) {
    hits.clear();
    CommandRecorder recorder;
    drawStaff(recorder, n, Rect{-240 - header, 0, header + 512 + 480, 180}, o);
    commands = recorder.commands().numbers.size();
    benchmark::DoNotOptimize(commandBytes(recorder.commands()));
  }
  state.counters["numbers"] = static_cast<double>(commands);
  state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_StaffTile)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_WriteMusicXml(benchmark::State& state) {
  const Project& p = arranged(static_cast<int>(state.range(0)));
  Notation n = projectNotation(p);
  ScoreTexts texts = api::scoreTexts(p, "en", "bench");
  size_t bytes = 0;
  for (auto _ : state) bytes = writeMusicXml(n, texts).size();
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteMusicXml)->Arg(10'000)->Arg(100'000)->Arg(245'000)->Unit(benchmark::kMillisecond);

// The MusicXML export of a project as the command line writes it (notation
// and writing), beside the arrangement's MIDI file of the same project: the
// export should cost about what writing the MIDI costs.
void BM_ProjectMusicXml(benchmark::State& state) {
  const Project& p = arranged(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) bytes = api::projectMusicXml(p, "en", "bench").size();
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["notes"] = static_cast<double>(p.notes.size());
}
BENCHMARK(BM_ProjectMusicXml)->Arg(245'000)->Unit(benchmark::kMillisecond);

void BM_ArrangementMidi(benchmark::State& state) {
  const Project& p = arranged(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) bytes = arrangementMidi(p).size();
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ArrangementMidi)->Arg(245'000)->Unit(benchmark::kMillisecond);

// Engine operations on a version the engine has not seen yet, so that the
// notation is built in each: the staff layout (notation and margins), the
// MusicXML export (notation and writing), and one tile of an already built notation.
struct EngineRig {
  api::Engine engine;
  ProjectPtr project;
  explicit EngineRig(int notes) : project(std::make_shared<const Project>(arranged(notes))) {}
  int fresh() { return engine.hold(std::make_shared<const Project>(*project)); }
};

// One engine operation on a version made for each run (making and releasing it untimed).
void timeOnFreshVersion(benchmark::State& state, const std::string& op, const std::string& moreArgs) {
  EngineRig rig(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    int h = rig.fresh();
    state.ResumeTiming();
    benchmark::DoNotOptimize(rig.engine.call(op, "{\"project\":" + std::to_string(h) + moreArgs + "}"));
    state.PauseTiming();
    rig.engine.release(h);
    state.ResumeTiming();
  }
}

void BM_EngineStaffLayout(benchmark::State& state) { timeOnFreshVersion(state, "staffLayout", ",\"height\":180"); }
BENCHMARK(BM_EngineStaffLayout)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_EngineWriteMusicXml(benchmark::State& state) { timeOnFreshVersion(state, "writeMusicXml", ""); }
BENCHMARK(BM_EngineWriteMusicXml)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    velmora::Bytes midi = velmora::testing::generatedMidi(std::atoi(argv[3]), 2);
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
    return 0;
  }
  velmora::tuneAllocator();  // as the program does
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
