#pragma once
// The small records that the project, the imported score and the player
// document share: time base entries, marks, sources and note origins.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

using Tick = int64_t;

struct TempoPoint {
  Tick tick = 0;
  double bpm = 120;
  bool operator==(const TempoPoint&) const = default;
};

struct TimeSignature {
  Tick tick = 0;
  int num = 4;
  int den = 4;
  bool operator==(const TimeSignature&) const = default;
};

struct KeySignature {
  Tick tick = 0;
  int fifths = 0;
  bool operator==(const KeySignature&) const = default;
};

// A piece's time base: ticks a quarter note and what is in force from a tick
// on, each list sorted by tick. Documents hold it whole and copy it as one;
// their files keep the keys "ppq", "tempo", "timeSignatures" and
// "keySignatures".
struct TimeBase {
  int ppq = 960;
  std::vector<TempoPoint> tempo;
  std::vector<TimeSignature> metres;
  // Absent and empty both mean no key; a project file writes the list
  // whenever it is present, as it was read.
  std::optional<std::vector<KeySignature>> keys;
  bool hasKeys() const { return keys && !keys->empty(); }
  // The keys, empty when there are none.
  const std::vector<KeySignature>& keyList() const {
    static const std::vector<KeySignature> none;
    return keys ? *keys : none;
  }
  bool operator==(const TimeBase&) const = default;
};

enum class CurveShape { Step, Linear };

struct ExpressionPoint {
  Tick tick = 0;
  double value = 0.67;
  CurveShape shape = CurveShape::Step;
  bool operator==(const ExpressionPoint&) const = default;
};

struct LeftModeChange {
  Tick tick = 0;
  std::string mode;
  bool operator==(const LeftModeChange&) const = default;
};

struct RegisterChange {
  Tick tick = 0;
  std::string registerId;  // JSON key "register"
  bool operator==(const RegisterChange&) const = default;
};

struct HandRegisters {
  std::vector<RegisterChange> right;
  std::vector<RegisterChange> left;
  bool operator==(const HandRegisters&) const = default;
};

struct BellowsMark {
  Tick tick = 0;
  std::string dir;  // "push" or "pull"
  bool operator==(const BellowsMark&) const = default;
};

struct ChordLabel {
  Tick tick = 0;
  char hand = 'R';
  std::string text;
  bool operator==(const ChordLabel&) const = default;
};

// Words of the score a player reads: "cresc.", "rit.", "a tempo", "dolce", a
// tempo word met later in the piece. Printed above the staff in italic.
struct ScoreText {
  Tick tick = 0;
  std::string text;
  bool operator==(const ScoreText&) const = default;
};

// Swing from `tick` on: of each pair of `unit`-long notes (480 ticks for
// eighths, 240 for sixteenths) the first takes `ratio` percent of the pair's
// time; a unit of 0 or a ratio of 50 is straight again. The notes are held as
// played (swung); the score writes them straight with the swing marked.
struct SwingMark {
  Tick tick = 0;
  int unit = 0;
  double ratio = 50;
  bool swung() const { return unit > 0 && ratio != 50; }
  bool operator==(const SwingMark&) const = default;
};

struct Slur {
  int from = 0;
  int to = 0;
  bool operator==(const Slur&) const = default;
};

// A level mark (tick, mark) or a hairpin (tick, end, mark "cresc"/"dim").
struct DynamicMark {
  Tick tick = 0;
  std::string mark;
  std::optional<Tick> end;
  bool isHairpin() const { return end.has_value(); }
  bool operator==(const DynamicMark&) const = default;
};

// A track (MIDI) or a staff of a part (score files).
struct SourceEntry {
  std::string key;
  std::string name;
  std::optional<int> track;
  std::optional<std::string> part;
  std::optional<int> staff;
  bool operator==(const SourceEntry&) const = default;
};

// Where a note came from: track and channel (MIDI) or part, staff and voice.
struct NoteSource {
  std::optional<int> track;
  std::optional<int> channel;
  std::optional<std::string> part;
  std::optional<int> staff;
  std::optional<int> voice;
  bool empty() const { return !track && !channel && !part && !staff && !voice; }
  bool operator==(const NoteSource&) const = default;
};

struct Ornament {
  std::string kind;  // "trill", "mordent", "turn", "tremolo"
  bool startUpper = false;        // trill
  std::optional<double> speed;    // trill: notes per quarter (default 8)
  bool upper = false;             // mordent
  int strokes = 0;                // tremolo
  bool inverted = false;          // turn: from the lower note
  std::optional<int> upperAlter;  // an accidental written above the ornament
  std::optional<int> lowerAlter;  // an accidental written below it
  bool operator==(const Ornament&) const = default;
};

struct GraceGroup {
  std::vector<int> pitches;  // written order
  bool slash = false;
  bool operator==(const GraceGroup&) const = default;
};

struct WrittenNote {
  double tick = 0;  // whole numbers in a Project
  double dur = 1;
  int pitch = 60;
  bool operator==(const WrittenNote&) const = default;
};

// Shared by every note an ornament or grace group was expanded into.
struct NoteOrigin {
  std::string group;
  WrittenNote written;
  int fifths = 0;
  std::optional<Ornament> ornament;
  std::optional<GraceGroup> graces;
  bool collapsed = false;
  bool operator==(const NoteOrigin&) const = default;
};

enum Articulation : uint8_t { kStaccato = 1, kAccent = 2 };

struct Issue {
  std::string level;  // "error" or "warning"
  std::string code;
  std::vector<int> noteIds;
  std::string message;
  std::optional<int> eventId;
  bool operator==(const Issue&) const = default;
};

struct PieceMeta {
  std::vector<std::pair<std::string, std::string>> title;  // language -> text
  std::optional<std::string> subtitle;
  std::optional<std::string> composer;
  std::optional<std::string> copyright;
  std::optional<std::string> tempoMark;
  bool operator==(const PieceMeta&) const = default;
  // That language, "en", the first entry, the empty text.
  std::string titleFor(const std::string& language) const;
};

}  // namespace velmora
