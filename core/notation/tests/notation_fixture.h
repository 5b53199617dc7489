#pragma once
// Notes for the notation's input, written briefly, for the tests of the
// notation, its drawing, the MusicXML writer and the cairo surface.
#include <optional>
#include <vector>

#include "core/notation/notation.h"

namespace velmora::testing {

inline NotationNote staffNote(int id, Tick tick, Tick dur, std::vector<int> pitches, char hand = 'R',
                              std::optional<int> alter = std::nullopt) {
  NotationNote n;
  n.id = id;
  n.hand = hand;
  n.tick = tick;
  n.dur = dur;
  n.pitches = std::move(pitches);
  n.alter = alter;
  return n;
}

// 4/4 from the start, 120 a minute, in the key of `fifths`.
inline NotationInput staffInput(std::vector<NotationNote> notes, std::vector<TimeSignature> signatures = {{0, 4, 4}},
                                int fifths = 0) {
  NotationInput in;
  in.timeBase.tempo = {{0, 120}};
  in.timeBase.metres = std::move(signatures);
  in.timeBase.keys = std::vector<KeySignature>{{0, fifths}};
  in.notes = std::move(notes);
  return in;
}

}  // namespace velmora::testing
