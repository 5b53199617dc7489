// Fingering a right hand of 10,000 notes on the B-system button accordion:
// an eighth-note melody with a three- or four-note chord on every other
// downbeat, each note already on the button the arranger would give it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>

#include "core/model/fingering/fingering.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

constexpr Tick kQuarter = 960;
constexpr Tick kEighth = kQuarter / 2;

// Each group holds indices into notes for one onset, so the order of notes must not change once
// the groups are built.
struct RightHand {
  std::vector<NotePtr> notes;
  std::vector<NoteGroup> groups;
};

// The first button of a pitch outside the auxiliary rows.
ButtonId mainButton(const HandLayout& hand, int pitch) {
  const HandMode& mode = hand.modes.front();
  for (const ButtonId& b : buttonsForPitch(hand, mode.id, pitch))
    if (!mode.isAuxiliaryRow(hand.button(b)->row)) return b;
  // Reached when every button of the pitch lies in an auxiliary row, or when it has no button: the
  // caller gets a value-initialized id instead of an error.
  return {};
}

RightHand generatedRightHand(const HandLayout& hand, size_t noteCount) {
  RightHand r;
  const int melody[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 12, 11, 9, 7, 5, 4, 2, 4, 7, 12, 7, 4, 0, -1, 2};
  // Semitone offsets from the melody note on top. Entry 0 stands for the top itself and is
  // skipped; the first shape has three notes, so its last 0 is padding. Onset 0 gives 72, 67, 64;
  // onset 16 has top 76 and gives 76, 73, 69, 64.
  const int chordShapes[2][4] = {{0, -5, -8, 0}, {0, -3, -7, -12}};
  Tick tick = 0;
  // The count is tested between onsets, so a chord at the end is completed and may exceed
  // noteCount by up to three notes.
  for (size_t onset = 0; r.notes.size() < noteCount; ++onset, tick += kEighth) {
    const int top = 72 + melody[onset % std::size(melody)];
    std::vector<int> pitches{top};
    if (onset % 16 == 0) {
      const int* shape = chordShapes[(onset / 16) % 2];
      const int size = (onset / 16) % 2 ? 4 : 3;
      for (int i = 1; i < size; ++i) pitches.push_back(top + shape[i]);
    }
    // Ascending order makes ids and group indices run from the lowest to the highest note of the
    // chord.
    std::sort(pitches.begin(), pitches.end());
    NoteGroup group;
    for (int pitch : pitches) {
      ProjectNote n;
      n.id = static_cast<int>(r.notes.size()) + 1;
      n.tick = tick;
      // A chord lasts a quarter while the next onset comes an eighth later, so it still sounds
      // under the following melody note.
      n.dur = pitches.size() > 1 ? kQuarter : kEighth;
      n.pitch = pitch;
      n.hand = 'R';
      // The button is fixed but the finger is left open and unlocked, so the choice of finger
      // remains for fingerHand.
      n.assignment = Assignment{mainButton(hand, pitch), std::nullopt, false};
      // The index is taken before the push, when the size still equals the position the note is
      // about to get.
      group.push_back(r.notes.size());
      r.notes.push_back(makeNote(std::move(n)));
    }
    r.groups.push_back(std::move(group));
  }
  return r;
}

void BM_FingerRightHand(benchmark::State& state) {
  const InstrumentPtr instrument = catalogueInstrument("button-accordion-b");
  const HandLayout& hand = instrument->rightHand;
  const RightHand piece = generatedRightHand(hand, static_cast<size_t>(state.range(0)));
  const std::string mode = hand.modes.front().id;
  for (auto _ : state) {
    // A fresh copy for each iteration keeps the piece unfingered, so all iterations start from the
    // same input. The copy is part of the measured time.
    std::vector<NotePtr> notes = piece.notes;
    std::vector<Issue> issues;
    fingerHand(notes, piece.groups, hand, [&](Tick) { return mode; }, FINGERING_DEFAULTS, issues);
    benchmark::DoNotOptimize(notes.data());
  }
  state.counters["notes"] = static_cast<double>(piece.notes.size());
}
BENCHMARK(BM_FingerRightHand)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same hand fingered again after one note in the middle got a locked
// finger, with the search remembering its previous tables.
void BM_RefingerAfterOneEdit(benchmark::State& state) {
  const InstrumentPtr instrument = catalogueInstrument("button-accordion-b");
  const HandLayout& hand = instrument->rightHand;
  RightHand piece = generatedRightHand(hand, static_cast<size_t>(state.range(0)));
  const std::string mode = hand.modes.front().id;
  const size_t edited = piece.notes.size() / 2;
  // Lives across all iterations. The untimed run below fills it, so even the first timed iteration
  // has an earlier search to build on.
  FingeringSearch search;
  {
    std::vector<NotePtr> notes = piece.notes;
    std::vector<Issue> issues;
    fingerHand(notes, piece.groups, hand, [&](Tick) { return mode; }, FINGERING_DEFAULTS, issues, &search);
  }
  int finger = 1;
  for (auto _ : state) {
    state.PauseTiming();
    ProjectNote note = *piece.notes[edited];
    note.assignment->finger = finger;
    note.assignment->locked = true;
    // The edit is kept in the piece, so successive inputs differ in this one note. The finger runs
    // 1, 2, 3, 4, 5, 1, which makes each iteration a real change and not a repeat of the last
    // input.
    piece.notes[edited] = makeNote(std::move(note));
    finger = finger % 5 + 1;
    // Unlike in the benchmark above, this copy is made while the timer is paused.
    std::vector<NotePtr> notes = piece.notes;
    std::vector<Issue> issues;
    state.ResumeTiming();
    fingerHand(notes, piece.groups, hand, [&](Tick) { return mode; }, FINGERING_DEFAULTS, issues, &search);
    benchmark::DoNotOptimize(notes.data());
  }
  state.counters["notes"] = static_cast<double>(piece.notes.size());
}
BENCHMARK(BM_RefingerAfterOneEdit)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
