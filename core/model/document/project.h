#pragma once
// The arrangement document. A Project is an immutable value: operations take
// one and return a new one. Notes are held by shared pointers so that versions
// of a project share every note they did not change.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/document/chord_symbols.h"
#include "core/model/document/records.h"
#include "core/model/instrument/instrument.h"

namespace velmora {

struct Assignment {
  ButtonId button;
  std::optional<int> finger;  // 1..5
  bool locked = false;
  bool operator==(const Assignment&) const = default;
};

struct ProjectNote {
  int id = 0;
  Tick tick = 0;
  Tick dur = 1;
  int pitch = 60;  // where it sounds
  // The pitch as written, kept while the arranger has moved the note by
  // octaves to a button (`pitch` is then the moved one).
  std::optional<int> writtenPitch;
  std::shared_ptr<const NoteSource> source;  // never null; empty record for notes made in the editor
  std::optional<int> fingering;
  std::shared_ptr<const NoteOrigin> origin;  // null when the note was not expanded
  char hand = 0;                              // 'R', 'L' or 0 (the arranger decides)
  std::optional<Assignment> assignment;
  std::optional<int> alter;
  uint8_t articulations = 0;  // Articulation bits; JSON lists "staccato" before "accent"
  bool ghost = false;
  std::optional<bool> skipped;
  Tick end() const { return tick + dur; }
  bool isSkipped() const { return skipped.value_or(false); }
  bool operator==(const ProjectNote& o) const;
};

using NotePtr = std::shared_ptr<const ProjectNote>;

NotePtr makeNote(ProjectNote note);
const std::shared_ptr<const NoteSource>& emptySource();

// Returns `note` itself when hand and assignment are unchanged, else a copy with them set.
NotePtr withHandAndAssignment(const NotePtr& note, char hand, const std::optional<Assignment>& assignment);

struct ArrangementSnapshot {
  std::optional<std::string> leftSystem;
  std::vector<LeftModeChange> leftMode;
  HandRegisters registers;
  std::optional<std::vector<std::pair<std::string, std::string>>> fingering;
  struct Entry {
    char hand = 0;
    std::optional<Assignment> assignment;
    bool operator==(const Entry&) const = default;
  };
  std::map<int, Entry> assignments;  // note id -> hand and assignment
  bool operator==(const ArrangementSnapshot&) const = default;
};

struct Project {
  std::string format = "accproj";
  int formatVersion = 1;
  PieceMeta meta;
  InstrumentPtr instrument;
  TimeBase timeBase;
  std::vector<ExpressionPoint> expression;
  std::vector<LeftModeChange> leftMode;
  std::vector<SourceEntry> sources;
  std::vector<std::pair<std::string, std::string>> sourceHands;  // source key -> "auto", "R", "L", "skip"
  HandRegisters registers;
  std::vector<NotePtr> notes;  // not kept in any order
  std::vector<BellowsMark> bellows;
  std::vector<ChordLabel> labels;
  std::vector<ScoreText> texts;  // sorted by tick; files before them have none
  std::vector<SwingMark> swing;  // sorted by tick; the notes are held as swung
  std::vector<Slur> slurs;
  std::vector<DynamicMark> dynamics;
  std::vector<Issue> issues;
  std::optional<std::string> leftSystem;     // "auto", "ready", "free", "manual"
  std::optional<bool> singleNoteChords;
  std::optional<std::string> chordNotes;     // "full" or "single"
  // Fingering options that differ from the defaults, as stored: key -> value.
  std::optional<std::vector<std::pair<std::string, std::string>>> fingering;
  std::optional<std::map<std::string, ArrangementSnapshot>> arrangements;
  std::optional<std::vector<std::string>> variants;
  std::optional<std::vector<TimedChordSymbol>> chordSymbols;  // the lead sheet's symbols, by tick
  std::optional<AccompanimentRecord> accompaniment;          // bars written from them

  bool operator==(const Project& o) const;
  int maxNoteId() const;
  std::string sourceHandFor(const std::string& key) const;  // "auto" when missing
};

using ProjectPtr = std::shared_ptr<const Project>;

// project.json: every field but the instrument (withInstrument adds it, for
// the command line's JSON output).
Json projectToJson(const Project& project, bool withInstrument = false);
// Reads project.json; the instrument is left null. Throws JsonShapeError.
Project projectFromJson(const Json& j);

Json noteToJson(const ProjectNote& note);
Json issueToJson(const Issue& issue);
Json sourceToJson(const NoteSource& source);
Json originToJson(const NoteOrigin& origin);

}  // namespace velmora
