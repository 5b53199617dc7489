// Staff notation of an arrangement, one tile of the staff strip drawn to a
// command list, and the MusicXML of the arrangement.
//   build/bench/notation_bench
#include <benchmark/benchmark.h>

#include "core/api/import_project.h"
#include "core/notation/drawing/command_list.h"
#include "core/notation/drawing/draw_staff.h"
#include "core/notation/staff_input.h"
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

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
