// Project files and edits on large arrangements: saving and loading a
// 10,000-note project, and 200 one-note edits of a 5,000-note project with
// every version kept alive (the edit history's case).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/model/arranger/arranger.h"
#include "core/model/document/timebase.h"
#include "core/model/edits/edits.h"
#include "core/model/files/project_file.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

// A piece in 4/4: eighth notes of a C major melody in the right hand, bass on
// beats 1 and 3 and a triad on beats 2 and 4 in the left, 16 notes a bar.
Project piece(int noteCount) {
  Project p;
  p.meta.title = {{"uk", "Bench"}, {"en", "Bench"}};
  p.instrument = catalogueInstrument("button-accordion-b");
  p.timeBase.tempo = {{0, 120}};
  p.timeBase.metres = {{0, 4, 4}};
  p.expression = defaultExpression();
  static const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79};
  static const int roots[] = {48, 53, 55, 48};
  int id = 0;
  // Buttons and fingers as an arrangement gives them, without running the
  // arranger: saving and loading do not depend on it.
  const Instrument& instrument = *p.instrument;
  auto buttonOf = [&](int pitch, char hand, Role role) -> std::optional<ButtonId> {
    if (hand == 'R') {
      auto buttons = buttonsForPitch(instrument.rightHand, "main", pitch);
      if (buttons.empty()) return std::nullopt;
      return buttons.front();
    }
    return chordButton(instrument.leftHand, "ready", role, pitch);
  };
  auto add = [&](Tick tick, Tick dur, int pitch, char hand, Role role = Role::Note) {
    ProjectNote n;
    n.id = ++id;
    n.tick = tick;
    n.dur = dur;
    n.pitch = pitch;
    n.hand = hand;
    if (auto button = buttonOf(pitch, hand, role)) n.assignment = Assignment{*button, 1 + id % 5, false};
    p.notes.push_back(makeNote(std::move(n)));
  };
  for (int bar = 0; id < noteCount; ++bar) {
    Tick start = bar * 3840;
    int root = roots[bar % 4];
    for (int i = 0; i < 8 && id < noteCount; ++i) add(start + i * 480, 480, scale[(bar * 3 + i * 5) % 12], 'R');
    for (int beat = 0; beat < 4 && id < noteCount; ++beat) {
      Tick t = start + beat * 960;
      if (beat % 2 == 0) {
        add(t, 960, root - 12 + (beat == 2 ? 7 : 0), 'L', Role::Bass);
      } else {
        for (int interval : {0, 4, 7})
          if (id < noteCount) add(t, 960, root + 12 + interval, 'L', Role::Major);
      }
    }
  }
  return p;
}

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

const Project& tenThousand() {
  static const Project p = piece(10000);
  return p;
}

void BM_SaveProject10k(benchmark::State& state) {
  const Project& p = tenThousand();
  size_t size = 0;
  for (auto _ : state) {
    Bytes b = saveProjectFile(p);
    size = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveProject10k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadProject10k(benchmark::State& state) {
  const Bytes bytes = saveProjectFile(tenThousand());
  for (auto _ : state) {
    auto loaded = loadProjectFile(bytes);
    if (!loaded) state.SkipWithError(loaded.failure().message.c_str());
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadProject10k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Each iteration is one edit that arranges again; the versions stay alive as
// an edit history would keep them.
void BM_OneNoteEdits5k(benchmark::State& state) {
  std::vector<Project> history;
  history.reserve(201);
  history.push_back(piece(5000));
  const long before = statusKb("VmRSS:");
  const int count = static_cast<int>(history.front().notes.size());
  int step = 0;
  for (auto _ : state) {
    const Project& present = history.back();
    int id = 1 + (step * 97) % count;
    history.push_back(moveNotes(present, {id}, 0, step % 2 ? -1 : 1));
    ++step;
  }
  const long after = statusKb("VmRSS:");
  state.counters["historyMB"] = static_cast<double>(after - before) / 1024.0;
  state.counters["peakRssMB"] = static_cast<double>(statusKb("VmHWM:")) / 1024.0;
  state.counters["versions"] = static_cast<double>(history.size());
}
BENCHMARK(BM_OneNoteEdits5k)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
