#pragma once
// The player document: what a player program needs to show and sound an
// arrangement (every press with its finger, the time base, the volume curve,
// modes, registers and marks). Built in memory for every present project and
// written as an .accplay file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/model/document/project.h"

namespace velmora {

// One press of one button.
struct PlayerEvent {
  int id = 0;
  std::string hand;  // "R" or "L" in documents this editor builds
  Tick tick = 0;
  Tick dur = 1;
  ButtonId button;
  std::vector<int> pitches;  // what the button sounds in the mode in force; empty when silent
  std::optional<int> finger;
  std::optional<int> alter;                 // of the first note
  std::vector<std::string> articulations;   // union over the notes, in order of appearance
  std::optional<std::vector<int>> written;  // a chord written as its distinct pitches
  Tick end() const { return tick + dur; }
  bool operator==(const PlayerEvent&) const = default;
};

inline size_t mixHash(size_t h, size_t v) { return h ^ (v + size_t{0x9e3779b9} + (h << 6) + (h >> 2)); }

// One hand's button at one tick: the notes that share it sound as one press.
// The button's text is borrowed from a note or an event that outlives the key.
struct NotePress {
  char hand = 0;
  std::string_view button;
  Tick tick = 0;
  bool operator==(const NotePress&) const = default;
};

struct NotePressHash {
  size_t operator()(const NotePress& k) const {
    return mixHash(mixHash(std::hash<std::string_view>()(k.button), std::hash<Tick>()(k.tick)),
                   static_cast<unsigned char>(k.hand));
  }
};

// A bracketed note (a ghost note) shown to the player but not pressed.
struct PlayerHint {
  char hand = 'R';
  Tick tick = 0;
  int pitch = 60;
  std::optional<int> alter;
  bool operator==(const PlayerHint&) const = default;
};

struct PlayerScore {
  TimeBase timeBase;  // keys only when there are any
  std::optional<std::string> chordNotes;
  std::vector<ExpressionPoint> expression;
  std::vector<LeftModeChange> leftMode;
  HandRegisters registers;
  std::vector<PlayerEvent> events;
  std::vector<DynamicMark> dynamics;
  std::vector<BellowsMark> bellows;
  std::vector<ChordLabel> labels;
  std::vector<Slur> slurs;  // between event ids
  std::vector<PlayerHint> hints;
  bool operator==(const PlayerScore&) const = default;
};

struct PlayerManifest {
  PieceMeta meta;
  Tick lengthTicks = 0;
  bool operator==(const PlayerManifest&) const = default;
};

// The same piece arranged for a further instrument.
struct PlayerVariant {
  InstrumentPtr instrument;
  PlayerScore score;
};

struct PlayerDocument {
  PlayerManifest manifest;
  InstrumentPtr instrument;
  PlayerScore score;
  std::vector<PlayerVariant> variants;
};

// The entries' JSON, keys in the order the file writes them.
Json playerManifestToJson(const PlayerManifest& manifest);
Json playerScoreToJson(const PlayerScore& score);
Json playerEventToJson(const PlayerEvent& event);

// The left-hand mode in force at a tick by a list of changes, else the hand's first mode.
const std::string& leftModeAt(const std::vector<LeftModeChange>& leftMode, const HandLayout& leftHand, Tick tick);

}  // namespace velmora
