// What one edit from the piano roll costs in the engine, on a 5,000-note
// arrangement: the move itself (with arranging), the window's view of the new
// version against the shown one, and the roll's layout.
#include <benchmark/benchmark.h>

#include "core/api/engine.h"
#include "core/testing/midi_builder.h"

namespace {

using velmora::Bytes;
using velmora::Json;
using velmora::api::Engine;
using velmora::testing::MidiTrackBuilder;

// An eighth-note melody over basses and chords, as the browser measurements use.
Bytes tune(int count) {
  MidiTrackBuilder t;
  const int scale[] = {0, 2, 4, 5, 7, 9, 11};
  struct Ev {
    int at, off, channel, pitch;
  };
  std::vector<Ev> events;
  int made = 0;
  for (int beat = 0; made < count; ++beat) {
    for (int half = 0; half < 2 && made < count; ++half, ++made) {
      int step = (beat * 2 + half) % 14;
      // Seven steps up and the same seven down: steps 6 and 7 both give 67 + 11 = 78, so the top
      // note is struck twice in a row, as is the lowest when the pattern restarts.
      events.push_back({beat * 480 + half * 240, beat * 480 + (half + 1) * 240, 0, 67 + scale[step < 7 ? step : 13 - step]});
    }
    int root = std::vector<int>{36, 41, 43, 36}[(beat / 4) % 4];
    // Even beats have the bass alone, odd beats a major triad an octave higher: root 36 gives 48,
    // 52, 55.
    std::vector<int> acc = beat % 2 == 0 ? std::vector<int>{root} : std::vector<int>{root + 12, root + 16, root + 19};
    for (int p : acc) {
      // Stops inside a chord if need be, so the tune has exactly count notes.
      if (made >= count) break;
      events.push_back({beat * 480, beat * 480 + 480, 1, p});
      ++made;
    }
  }
  struct Msg {
    int tick, order, channel, pitch;
  };
  std::vector<Msg> msgs;
  for (const auto& e : events) {
    msgs.push_back({e.at, 1, e.channel, e.pitch});
    msgs.push_back({e.off, 0, e.channel, e.pitch});
  }
  // At equal ticks note-offs (order 0) go before note-ons (order 1). Otherwise, where a pitch
  // repeats without a gap, as 78 does at tick 1680, the end of the first note would cut off the
  // second.
  std::stable_sort(msgs.begin(), msgs.end(), [](const Msg& a, const Msg& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
  int last = 0;
  for (const auto& m : msgs) {
    if (m.order) t.noteOn(m.tick - last, m.channel, m.pitch);
    else t.noteOff(m.tick - last, m.channel, m.pitch);
    // MIDI events carry the time since the previous event, so the absolute ticks are turned into
    // differences.
    last = m.tick;
  }
  return velmora::testing::midiFile(480, {t.endOfTrack()});
}

// Holds an arranged project by its engine handle, and the id of its 150th right-hand note. The
// hands are read from the project after arranging; with fewer such notes the id would stay 0.
struct Fixture {
  Engine engine;
  int project = 0;
  int note = 0;
  Fixture() {
    Bytes midi = tune(5000);
    project = engine.run("importScore", {{"name", "tune.mid"}, {"arrange", true}}, midi)->json["project"].get<int>();
    Json notes = engine.run("projectJson", {{"project", project}})->json["notes"];
    int right = 0;
    for (const auto& n : notes)
      if (n["hand"] == "R" && ++right == 150) note = n["id"].get<int>();
  }
};

void BM_MoveNote5k(benchmark::State& state) {
  Fixture f;
  int i = 0;
  for (auto _ : state) {
    // The first move goes 960 ticks later, the next one back, so the note swings between two
    // places instead of drifting through the piece.
    auto moved = f.engine.run("moveNotes", {{"project", f.project}, {"notes", {f.note}}, {"tickDelta", ++i % 2 ? 960 : -960}, {"pitchDelta", 0}});
    int next = moved->json["project"].get<int>();
    if (state.range(0) >= 1) benchmark::DoNotOptimize(f.engine.run("projectView", {{"project", next}, {"since", f.project}}));
    // The old version is released after the view, which still needs it as the one to compare with.
    // The release falls within the measured time.
    f.engine.release(f.project);
    f.project = next;
  }
}
// 0: the move with arranging; 1: and the window's view.
BENCHMARK(BM_MoveNote5k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_RollLayout5k(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(f.engine.run("rollLayout", {{"project", f.project}}));
}
BENCHMARK(BM_RollLayout5k)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ViewOnly5k(benchmark::State& state) {
  Fixture f;
  // Both handles are the same version, so this times a view with no edit in between.
  for (auto _ : state) benchmark::DoNotOptimize(f.engine.run("projectView", {{"project", f.project}, {"since", f.project}}));
}
BENCHMARK(BM_ViewOnly5k)->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
