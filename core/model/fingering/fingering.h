#pragma once
// Fingering: which finger presses each button of a hand, and which of several
// buttons that sound the same pitch to use. The hand's notes are taken as a
// sequence of onsets; a dynamic programme over the finger permutations of each
// onset finds the cheapest sequence under a cost model whose weights depend on
// the kind of keyboard and on the user's preferences.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/document/project.h"
#include "core/model/instrument/instrument.h"

namespace velmora {

// ---------------------------------------------------------------------------
// Options (stored in the project as `fingering`: only the keys that differ
// from the defaults). Each enum lists the stored values in order, default first.

enum class ThumbUse { Rare, Sometimes, Free };        // "thumb": "rare", "sometimes", "free"
enum class AuxRowUse { Avoid, WhenHelpful };          // "auxRows": "avoid", "when-helpful"
enum class RowFingerUse { Strict, Prefer, Off };      // "rowFingers": "strict", "prefer", "off"
enum class FifthUse { Normal, Avoid };                // "fifth": "normal", "avoid"
enum class RepeatedNotes { Change, Same };            // "repeatedNotes": "change", "same"
enum class RepeatedBasses { Same, Change };           // "repeatedBasses": "same", "change"
enum class WrittenFingers { File, Auto };             // "written": "file", "auto"
// Whether a bass may be played on the counterbass row (a bass that is the
// major third of a neighbouring root lies there, next to it).
enum class CounterbassUse { Use, Avoid };             // "counterbass": "use", "avoid"
// The largest move of the left hand along the Stradella columns within a
// crotchet that the search accepts without a heavy cost.
enum class LeftJump { Three, Two, Four, Six, Any };   // "leftJump": "3", "2", "4", "6", "any"
// The columns a left jump allows; a large number for "any".
int leftJumpColumns(LeftJump jump);

struct FingeringOptions {
  ThumbUse thumb = ThumbUse::Rare;
  AuxRowUse auxRows = AuxRowUse::Avoid;
  RowFingerUse rowFingers = RowFingerUse::Strict;
  FifthUse fifth = FifthUse::Normal;
  RepeatedNotes repeatedNotes = RepeatedNotes::Change;
  RepeatedBasses repeatedBasses = RepeatedBasses::Same;
  WrittenFingers written = WrittenFingers::File;
  CounterbassUse counterbass = CounterbassUse::Use;
  LeftJump leftJump = LeftJump::Three;
  bool operator==(const FingeringOptions&) const = default;
};

inline const FingeringOptions FINGERING_DEFAULTS{};

// Stored form: key -> value pairs, as in the project file.
using FingeringOverrides = std::vector<std::pair<std::string, std::string>>;

// One option as the file and the dialog know it.
struct FingeringOptionKey {
  std::string key;                  // "thumb", "auxRows", ...
  std::vector<std::string> values;  // default first
};
// All the options in the order of the table above.
const std::vector<FingeringOptionKey>& fingeringOptionKeys();

// The value of one option as stored text; none for an unknown key.
std::optional<std::string> fingeringOptionValue(const FingeringOptions& options, const std::string& key);
// Sets one option from stored text. Returns false (and changes nothing) for an
// unknown key or a value the key does not have.
bool setFingeringOption(FingeringOptions& options, const std::string& key, const std::string& value);
// `base` with every known key/value pair of `overrides` applied in order;
// unknown keys and values are ignored.
FingeringOptions withFingeringOverrides(FingeringOptions base, const FingeringOverrides& overrides);
// The defaults overlaid with the project's stored `fingering`.
FingeringOptions resolveFingeringOptions(const std::optional<FingeringOverrides>& stored);
// The keys whose value differs from the defaults, in key order (empty when
// all are defaults).
FingeringOverrides fingeringOverrides(const FingeringOptions& options);

// ---------------------------------------------------------------------------
// Cost model.

struct CostParameters {
  double thumb = 2.5;
  std::array<double, 5> weak{0, 0, 0, 0.15, 0.4};  // by finger 1..5
  double move = 1;
  double repeat = 3;
  double repeatLegato = 8;
  double written = 6;
  double crossing = 5;
  double stretch = 2;
  double home = 0;
  double thumbOnBlack = 0;
  double thumbOnRareRow = 0;
  double crossingWithoutThumb = 0;
  double span = 1;
  double leapToLowerFinger = 0;
  double melodicStretch = 0;
  double repeatNote = 10;
  double repeatStradella = 0;
  double thumbCrossing = 3;
  // One finger moving to another button within a quaver (onset to onset):
  // on notes (broken octaves, a top voice on finger 5, quick legato steps)
  // and between Stradella buttons (quick basses alternate fingers).
  double quickSameFinger = 0;
  double quickSameFingerStradella = 0;
  bool operator==(const CostParameters&) const = default;
};

inline const CostParameters COST_DEFAULTS{};

// Cost of fingers 1..5 on a Stradella button by its role (never Role::Note).
std::array<double, 5> stradellaFingerCosts(Role role);

// The y distance one finger step covers along the hand's rows (signed: the
// direction in which the fingers ascend); 0.5 when it cannot be measured.
double handSpan(const HandLayout& hand);

CostParameters costParametersFor(const HandLayout& hand, const FingeringOptions& options);

// Fixed constants of the search.
inline constexpr double FORBIDDEN_COST = 1000;
// A finger holding two buttons at a crowded onset (see FingeringEvent).
inline constexpr double CROWDED_CLASH_COST = FORBIDDEN_COST / 2;
inline constexpr size_t STATE_LIMIT = 600;
inline constexpr double STRETCH_TOLERANCE = 1.5;
inline constexpr Tick REST_THRESHOLD = 960;
inline constexpr double REST_FACTOR = 0.2;
inline constexpr Tick LEGATO_WINDOW = 30;
inline constexpr double START_PREFERENCE = 0.1;
inline constexpr double SIDEWAYS_WEIGHT = 0.3;
inline constexpr double STRADELLA_STEP_BONUS = -1;
// Onsets at most this far apart count as quick for `quickSameFinger`: a quaver.
inline constexpr Tick QUICK_STEP = 480;
// A press still held at a later onset keeps its finger: the states of an event
// also carry the fingers (and buttons) of the presses of earlier onsets that
// are still down at the next one. Their number per event has the same bound
// as the choices of alternative buttons; beyond it the groups of states with
// the cheapest paths are kept (the search is exact below it).
inline constexpr size_t HELD_STATE_LIMIT = STATE_LIMIT;
// An onset of this many presses or more, at which no press of an earlier
// onset is still down, keeps only the choices whose own cost lies within
// OWN_COST_MARGIN of its cheapest: a chord played with crossed fingers, the
// thumb on a row it avoids or several fingers off their rows never wins
// there, and the search no longer carries hundreds of such choices.
inline constexpr size_t PRUNED_FROM_PRESSES = 3;
inline constexpr double OWN_COST_MARGIN = 12;

// ---------------------------------------------------------------------------
// Events and presses.

// Whether a thumb belongs on a chromatic keyboard's row.
enum class ThumbRow { None, Free, Rare };

// Where a button lies and what the cost model reads of it.
struct ButtonPlace {
  double x = 0;
  double y = 0;
  int row = 0;
  std::optional<int> home;  // the row's own finger (buttons sounding role "note")
  bool black = false;
  ThumbRow thumb = ThumbRow::None;
  bool operator==(const ButtonPlace&) const = default;
};

// One button that could play a press.
struct PressAlternative : ButtonPlace {
  ButtonId button;
  double cost = 0;  // auxiliary-row cost, else 0
  bool operator==(const PressAlternative&) const = default;
};

// The notes of one onset on one button (the place is its assigned button's).
struct FingeringPress : ButtonPlace {
  ButtonId button;
  std::optional<int> pitch;  // the first note's pitch
  Tick tick = 0;
  Tick end = 0;              // latest end of its notes
  // When the same button is pressed again while this press still sounds, the
  // finger lets go of it just before (as the player document cuts the press
  // short); none: the finger holds the button until `end`.
  std::optional<Tick> release;
  std::optional<std::array<double, 5>> fingerCosts;  // Stradella buttons
  std::optional<int> written;  // finger written in the file
  std::optional<int> locked;   // finger locked by the user
  std::vector<PressAlternative> options;  // empty, or at least two candidates
  bool operator==(const FingeringPress&) const = default;
};

struct FingeringEvent {
  Tick tick = 0;
  std::vector<FingeringPress> presses;  // by the y of their buttons, ascending
  // More buttons sound at this onset (with those still held) than the hand
  // has fingers: a finger that holds two buttons cannot be avoided here, and
  // costs less than anywhere else, so that the search puts it here.
  bool crowded = false;
  bool operator==(const FingeringEvent&) const = default;
};

// The result for one press.
struct PressChoice {
  int finger = 0;
  ButtonId button;
  bool operator==(const PressChoice&) const = default;
};

// Per event, the finger and button of each of its presses (in press order).
std::vector<std::vector<PressChoice>> findFingering(const std::vector<FingeringEvent>& events,
                                                    const std::vector<int>& fingers,
                                                    const CostParameters& params);

// `findFingering` that keeps the tables of its last search (and no more).
// When a search has the fingers and parameters of the last one and its events
// begin with the same events as the last one's, the tables of that common
// beginning are reused and the programme starts again at the event before the
// first one that differs (the states of an event depend on when the next one
// starts). The result is always exactly `findFingering`'s.
class FingeringSearch {
 public:
  std::vector<std::vector<PressChoice>> find(std::vector<FingeringEvent> events, const std::vector<int>& fingers,
                                             const CostParameters& params);
  void clear();

 private:
  friend std::vector<std::vector<PressChoice>> findFingering(const std::vector<FingeringEvent>&,
                                                             const std::vector<int>&, const CostParameters&);
  // What the programme keeps of each event, in flat arrays: its states'
  // accumulated costs and best predecessors, and their button combinations.
  struct Tables {
    std::vector<size_t> stateStart{0};  // per event, its first state; then the end
    std::vector<size_t> comboStart{0};  // per event, its first entry in `combos`; then the end
    std::vector<size_t> choiceCount;    // per event, finger choices per combination
    std::vector<size_t> baseCount;      // per event, combinations x finger choices
    std::vector<size_t> heldStart{0};   // per event, its first entry in `held`; then the end
    // Per event that keeps only some of its choices, per state, its place
    // among them all (combination * choiceCount + choice); none for the others.
    std::vector<size_t> codeStart{0};
    std::vector<uint32_t> codes;
    std::vector<int> combos;            // per combination, per press: option index or -1 (its own button)
    // Per event, per group of its states, the finger and button chosen for
    // each press still held from earlier events (see HeldPresses).
    std::vector<uint16_t> held;
    std::vector<double> accumulated;    // per state: group * baseCount + combination * choiceCount + choice
    std::vector<uint32_t> predecessor;
    // Drops what follows the first `events` events.
    void keep(size_t events);
  };
  // Fills `tables` from event `from` on (those before stand) and traces the result back.
  static std::vector<std::vector<PressChoice>> run(const std::vector<FingeringEvent>& events,
                                                   const std::vector<int>& fingers, const CostParameters& params,
                                                   size_t from, Tables& tables);

  std::vector<FingeringEvent> events_;
  std::vector<int> fingers_;
  std::optional<CostParameters> params_;
  Tables tables_;
};

// ---------------------------------------------------------------------------
// Fingering one hand of an arrangement.

// One onset group of one hand (as the arranger's onset grouping makes them):
// indices into the arranger's working note list, ordered by tick, then pitch.
// The group's tick is the tick of its first note. Groups are passed in order.
using NoteGroup = std::vector<size_t>;

// The id of the hand's mode in force at a tick.
using ModeAt = std::function<std::string(Tick)>;

// Fingers the assigned notes of `groups`: every note of a press gets the
// chosen button and finger (a locked note keeps its button, its locked finger
// when it has one, and its `locked` flag). Notes without an assignment are
// left alone. Appends one "too-many-notes" error per onset that needs more
// fingers than the hand has (counting presses still held from earlier onsets).
// Indices outside `notes` are ignored.
// With a `search`, the search remembers its tables for the next call (see
// FingeringSearch); the result is the same.
void fingerHand(std::vector<NotePtr>& notes, const std::vector<NoteGroup>& groups, const HandLayout& hand,
                const ModeAt& modeAt, const FingeringOptions& options, std::vector<Issue>& issues,
                FingeringSearch* search = nullptr);

// The notes the fingering reads, by index: shared notes, or the arranger's
// own working copies (which it fingers before they become shared notes).
class NoteList {
 public:
  NoteList(const std::vector<NotePtr>& notes) : shared_(notes.data()), size_(notes.size()) {}
  NoteList(const std::vector<ProjectNote>& notes) : values_(notes.data()), size_(notes.size()) {}
  size_t size() const { return size_; }
  // Note `i`; null when there is none.
  const ProjectNote* at(size_t i) const {
    if (i >= size_) return nullptr;
    return values_ ? values_ + i : shared_[i].get();
  }

 private:
  const NotePtr* shared_ = nullptr;
  const ProjectNote* values_ = nullptr;
  size_t size_ = 0;
};

// The assignment the fingering gives the note at `index`.
struct FingeredNote {
  size_t index = 0;
  Assignment assignment;
  bool operator==(const FingeredNote&) const = default;
};

// `fingerHand` that leaves the notes as they are and appends to `fingered`
// the new assignment of every note it fingers, in group order.
void fingerHand(const NoteList& notes, const std::vector<NoteGroup>& groups, const HandLayout& hand,
                const ModeAt& modeAt, const FingeringOptions& options, std::vector<Issue>& issues,
                std::vector<FingeredNote>& fingered, FingeringSearch* search = nullptr);

}  // namespace velmora
