// Legato filling against the plain reading of the rule: each legato note of a
// voice without an articulation lasts at least until the first later onset of
// that voice, but no longer than the longest note of its onset when a rest
// (more than a rounding gap) lies before that onset. Chords of many slurred notes at one tick are where a careless
// version turns quadratic; the results must be the same whatever the method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/import/expand/expand.h"

namespace velmora {
namespace {

struct Written {
  double tick, dur;
  const char* key;
  bool legato;
  bool articulated = false;
};

std::vector<PendingNote> pendingOf(const std::vector<Written>& written) {
  std::vector<PendingNote> notes;
  int pitch = 40;
  for (const auto& w : written) {
    PendingNote e;
    e.note.tick = w.tick;
    e.note.dur = w.dur;
    e.note.pitch = pitch++;
    e.key = w.key;
    e.legato = w.legato;
    if (w.articulated) e.articulation = 1.0;  // tenuto: the length stays as written
    notes.push_back(std::move(e));
  }
  return notes;
}

// The rule as stated, note by note over every other note.
std::vector<double> expectedDurations(const std::vector<PendingNote>& notes) {
  std::vector<double> out;
  for (const auto& e : notes) {
    double dur = e.note.dur;
    if (e.legato && !e.articulation) {
      bool found = false;
      double next = 0, onsetEnd = e.note.tick;
      for (const auto& o : notes) {
        if (o.key != e.key) continue;
        if (o.note.tick == e.note.tick) onsetEnd = std::max(onsetEnd, o.note.tick + o.note.dur);
        if (o.note.tick > e.note.tick && (!found || o.note.tick < next)) {
          next = o.note.tick;
          found = true;
        }
      }
      if (found) {
        double reach = next - onsetEnd <= kLegatoGapTolerance ? next : std::min(next, onsetEnd);
        dur = std::max(dur, reach - e.note.tick);
      }
    }
    out.push_back(dur);
  }
  return out;
}

std::vector<double> finishedDurations(const std::vector<PendingNote>& notes) {
  std::vector<double> out;
  for (const auto& n : finishNotes(notes)) out.push_back(n.dur);
  return out;
}

struct Case {
  const char* name;
  std::vector<Written> notes;
};

const Case kCases[] = {
    {"empty", {}},
    {"one note", {{0, 100, "a", true}}},
    {"run", {{0, 100, "a", true}, {480, 100, "a", true}, {960, 100, "a", true}}},
    {"run without rests", {{0, 470, "a", true}, {480, 480, "a", true}, {960, 100, "a", true}}},
    {"chord then note", {{0, 100, "a", true}, {0, 50, "a", true}, {0, 900, "a", true}, {960, 10, "a", false}}},
    {"written out of order",
     {{960, 10, "a", true}, {0, 100, "a", true}, {480, 10, "a", true}, {0, 20, "a", true}, {480, 5, "a", true}}},
    {"longer than the gap stays", {{0, 2000, "a", true}, {960, 10, "a", true}}},
    {"voices apart", {{0, 10, "a", true}, {100, 10, "b", true}, {960, 10, "a", true}, {200, 10, "b", false}}},
    {"articulated keeps its length", {{0, 10, "a", true, true}, {0, 10, "a", true}, {480, 10, "a", true}}},
    {"not legato keeps its length", {{0, 10, "a", false}, {0, 10, "a", true}, {480, 10, "a", true}}},
    {"last chord has no next onset", {{0, 10, "a", true}, {480, 10, "a", true}, {480, 30, "a", true}}},
    {"fractional ticks", {{0.5, 1, "a", true}, {0.5, 2, "a", true}, {0.75, 1, "a", true}, {10.25, 1, "a", true}}},
    {"negative ticks", {{-960, 10, "a", true}, {-960, 10, "a", true}, {0, 10, "a", true}}},
};

TEST(LegatoFill, SmallCasesFollowTheRule) {
  for (const auto& c : kCases) {
    auto notes = pendingOf(c.notes);
    EXPECT_EQ(finishedDurations(notes), expectedDurations(notes)) << c.name;
  }
}

// Many small voices of chords, drawn from a fixed sequence.
TEST(LegatoFill, GeneratedCasesFollowTheRule) {
  uint32_t state = 12345;
  auto next = [&](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  const char* keys[] = {"a", "b", "c"};
  for (int round = 0; round < 300; ++round) {
    std::vector<Written> written;
    uint32_t count = next(12);
    for (uint32_t i = 0; i < count; ++i)
      written.push_back({double(next(5) * 240), double(1 + next(1000)), keys[next(3)], next(4) != 0, next(6) == 0});
    auto notes = pendingOf(written);
    ASSERT_EQ(finishedDurations(notes), expectedDurations(notes)) << "round " << round;
  }
}

TEST(LegatoFill, AHugeSlurredChordReachesTheNextOnset) {
  std::vector<Written> written(30000, Written{0, 1, "a", true});
  written.push_back({0, 960, "a", false});
  written.push_back({960, 1, "a", true});
  auto durations = finishedDurations(pendingOf(written));
  ASSERT_EQ(durations.size(), written.size());
  EXPECT_EQ(std::count(durations.begin(), durations.end() - 1, 960.0), 30001);
  EXPECT_EQ(durations.back(), 1);
}

}  // namespace
}  // namespace velmora
