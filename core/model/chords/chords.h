#pragma once
// Harmony for the left hand: the chord table, chord recognition at three
// levels of tolerance, fitting simultaneous notes onto Stradella buttons,
// chord labels, chords written as single notes, and the chord labels and
// root hints added after an import.
#include <bitset>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/document/project.h"

namespace velmora {

// Pitch classes 0..11 as a set.
using PitchClassSet = std::bitset<12>;
PitchClassSet pitchClassesOf(const std::vector<int>& pitches);

struct ChordShape {
  Role role;
  std::vector<int> intervals;  // semitones above the root
};

// In recognition order.
extern const std::vector<ChordShape> CHORD_TABLE;
// Rows 1..4 of the table: the chords the Stradella chord buttons play.
extern const std::vector<ChordShape> BUTTON_CHORDS;

struct ChordMatch {
  Role role = Role::Major;
  int root = 0;         // pitch class
  PitchClassSet keep;   // the pitch classes of the group the chord button covers
  bool operator==(const ChordMatch&) const = default;
};

// Exact: the set is one chord of the table (keep = the whole set).
std::optional<ChordMatch> recognizeChord(PitchClassSet set);
// Loose: a button chord inside a set of three or four pitch classes, leaving
// at most one over.
std::optional<ChordMatch> looseChord(PitchClassSet set, int preferredRoot);
// Reduced: the button chord sharing the most pitch classes (at least two).
std::optional<ChordMatch> reducedChord(PitchClassSet set, int preferredRoot);

// Fit levels in order of growing tolerance.
enum class FitLevel { Exact, Loose, Reduced };
const char* fitLevelName(FitLevel level);  // "exact", "loose", "reduced"

struct StradellaFit {
  std::vector<std::optional<ButtonId>> buttons;  // one per pitch, ascending
  FitLevel fit = FitLevel::Exact;
  bool operator==(const StradellaFit&) const = default;
};

// A note below this pitch counts as a bass note when fitting.
constexpr int STRADELLA_BASS_BELOW = 52;

// Fits a group of simultaneous notes onto one bass and one chord button of
// the mode, trying the levels up to `highest`. `pitches` in any order.
std::optional<StradellaFit> fitStradella(const HandLayout& left, const std::string& modeId,
                                         std::vector<int> pitches, FitLevel highest = FitLevel::Exact);

// The same fit, but a chord button that with the bass sounds a pitch class
// the group does not have gives way to one that sounds none, as long as that
// one plays as many of the notes: bass F under A-C is F major, not A minor
// (which would sound F major seventh). A note below the bass limit that the
// fit plays on a chord button keeps its bass button when a chord over it
// adds nothing foreign.
std::optional<StradellaFit> fitWrittenHarmony(const HandLayout& left, const std::string& modeId,
                                              std::vector<int> pitches, FitLevel highest = FitLevel::Exact);

// The fit of `fitWrittenHarmony` first, then every other reading of the group
// by one bass and one chord button that is as faithful: it plays as many
// notes, sounds as many foreign pitch classes and keeps or drops the bass as
// it does (G-B♭ reads as G minor or as E♭ major). The left hand's search
// chooses among them by how far the hand moves.
std::vector<StradellaFit> equalReadings(const HandLayout& left, const std::string& modeId, std::vector<int> pitches,
                                        FitLevel highest = FitLevel::Exact);

// The preferred root first, then 0 to 11 without it.
std::vector<int> rootOrder(int preferredRoot);
// The pitch classes of a chord shape on a root.
PitchClassSet chordClasses(const ChordShape& shape, int root);

// The label written for each chord role: "M", "m", "7", "зм".
extern const std::map<Role, std::string> CHORD_LABEL_TEXT;
std::string chordLabelText(Role role);  // empty for the roles that are no chord

// The chord role a label names, or none.
std::optional<Role> labelChordRole(std::string_view text);

struct LabelRole {
  Tick tick = 0;
  Role role = Role::Major;
  bool operator==(const LabelRole&) const = default;
};
// The left-hand labels that name a role, sorted by tick.
std::vector<LabelRole> leftChordLabels(const std::vector<ChordLabel>& labels);

// Single-note chords: a score writing each left-hand chord as one note with a
// chord label over it. Single notes at 55 and above are always chords, below
// 52 always basses.
constexpr int SINGLE_NOTE_CHORD_FROM = 55;

bool detectSingleNoteChords(const Project& project);
// The project's own setting when it has one, else the guess.
bool usesSingleNoteChords(const Project& project);

class SingleNoteChordReader {
 public:
  explicit SingleNoteChordReader(const Project& project);
  // Whether the note (one of `group`, the notes sounding with it) stands for a chord.
  bool isChord(const ProjectNote& note, const std::vector<const ProjectNote*>& group) const;
  // The role of the label in force at the tick, or none.
  std::optional<Role> quality(Tick tick) const;
  bool isStrong(Tick tick) const;

 private:
  struct Bar {
    int64_t number = 1;
    Tick start = 0;
    Tick length = 0;
    int numerator = 4;
  };
  Bar barOf(Tick tick) const;

  int ppq_;
  std::vector<TimeSignature> signatures_;
  std::vector<LabelRole> labels_;
  std::vector<int64_t> labelBars_;  // the bar of each label
  std::vector<std::pair<int64_t, int>> lowestStrong_;  // bar number -> lowest pitch on a strong position, sorted
};

// Chord labels and bracketed root basses of the left hand, after an import.
Project addChordLabelsAndHints(const Project& project);

// How many notes a piece has, as every count shows it: the notes that are
// played (each note of an expanded ornament counts), and apart from them the
// bracketed hints (ghost notes), which are shown but not played.
struct NoteCount {
  size_t played = 0;
  size_t hints = 0;
};
NoteCount countNotes(const Project& project);

// The key signature in force at a tick, as its fifths: the last at or before
// the tick, else the first; 0 (C major) when the piece has none. Root names
// and bracketed basses are spelled by it.
int keyFifthsAt(const Project& project, Tick tick);

}  // namespace velmora
