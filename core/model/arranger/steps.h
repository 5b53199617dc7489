#pragma once
// The steps of one arranging pass. They work on mutable copies of the
// project's notes (the pass turns them back into shared notes at the end) and
// append what they could not do to an issue list.
#include <optional>
#include <string>
#include <vector>

#include "core/model/arranger/chord_access.h"
#include "core/model/document/project.h"
#include "core/model/instrument/instrument.h"

namespace velmora {

// Notes of one hand whose onsets lie within the onset window of the first,
// ordered by tick, then pitch.
using OnsetGroup = std::vector<ProjectNote*>;

namespace arranging {

constexpr int kSplitPitch = 60;
constexpr Tick kOnsetWindow = 24;
constexpr int kOctaveShifts[] = {12, -12, 24, -24, 36, -36};
constexpr int kMaxFreeBassVoices = 3;
// The left hand changes system only between phrases of this many bars.
constexpr int64_t kPhraseBars = 4;
// A melodic line of the left hand: at least four onsets of one or two notes
// whose top notes lie at 52 or higher and move by steps of at most four
// semitones, each within a crotchet of the last.
constexpr size_t kLineNotes = 4;
constexpr int kLineFrom = 52;
constexpr int kLineStep = 4;
constexpr Tick kLineGap = 960;
constexpr double kAuxiliaryRowPenalty = 10;

// The mode in force at a tick: the last change at or before it, else the
// hand's first mode.
class ModeTrack {
 public:
  ModeTrack(const HandLayout& hand, const std::vector<LeftModeChange>& changes);
  const std::string& at(Tick tick) const;

 private:
  std::vector<LeftModeChange> changes_;
  std::string first_;
};

// Some sound of the mode is a chord button (matched by pitch class, neither
// bass nor counterbass).
bool hasChordButtons(const HandMode& mode);

void addIssue(std::vector<Issue>& issues, const char* level, const char* code, const std::vector<ProjectNote*>& notes);

}  // namespace arranging

// Gives a hand to every note of `notes` that has none.
void splitHands(const Project& project, const std::vector<ProjectNote*>& notes);

// Clusters notes whose onsets lie within the onset window of a group's first note.
std::vector<OnsetGroup> groupOnsets(std::vector<ProjectNote*> notes);

// The melodic lines among the left groups (every note of each line's groups).
std::vector<std::vector<ProjectNote*>> melodicLines(const std::vector<OnsetGroup*>& groups);

// The left-hand mode changes for the given left groups.
std::vector<LeftModeChange> chooseLeftModes(const Project& project, const std::vector<OnsetGroup*>& leftGroups,
                                            arranging::StradellaFitter& fitter);

// Buttons that sound the notes' pitches exactly (right hand, free bass);
// moves out-of-range notes by octaves. Notes dropped for lack of fingers
// leave their group.
void assignExactButtons(const HandLayout& hand, const std::vector<OnsetGroup*>& groups,
                        const arranging::ModeTrack& modes, std::vector<Issue>& issues);

namespace arranging {
// The bass each left group is heard over, the "oom" before its "pah": for a
// group of several pitch classes without a note in the bass register, the
// lowest pitch of the latest earlier group of its bar whose notes share one
// pitch class and lie below the group; none otherwise. One entry per group.
std::vector<std::optional<int>> bassesHeard(const std::vector<OnsetGroup*>& groups, int ppq,
                                            const std::vector<TimeSignature>& signatures);
}  // namespace arranging

// Stradella bass and chord buttons for one group in the given mode; a chord
// over the bass heard just before it is read with that bass.
void assignStradellaGroup(arranging::StradellaFitter& fitter, const std::string& modeId, const OnsetGroup& group,
                          std::vector<Issue>& issues, std::optional<int> bassHeard = std::nullopt);

// Left-hand chords written as single notes, read with the chord labels.
void assignSingleNoteChords(arranging::StradellaFitter& fitter, const std::string& modeId,
                            const arranging::SingleNoteChords& chords, const OnsetGroup& group,
                            std::vector<Issue>& issues);

namespace arranging {
// What the player lets the left-hand search choose.
struct LeftHandChoices {
  bool counterbass = true;   // basses may go to the counterbass row
  double largestJump = 3;    // columns the hand moves within a crotchet without a heavy cost
};
}  // namespace arranging

// Chooses, among the copies of each Stradella bass and chord (and the
// counterbass row for a bass), the buttons that keep the hand's moves short.
// With a fitter, the other readings it remembered for a group (as faithful as
// the fit, by other chord buttons) are choices too.
void chooseStradellaColumns(const HandLayout& hand, const std::vector<OnsetGroup*>& groups,
                            const arranging::ModeTrack& modes, const arranging::LeftHandChoices& choices,
                            const arranging::StradellaFitter* fitter = nullptr);

}  // namespace velmora
