#pragma once
// Staff notation: the notes of an arrangement as a two-staff score, the right
// hand on a treble staff and the left hand on a bass staff, each with a second
// voice where its notes overlap and a clef that follows a hand staying high or
// low. It settles the key, the spelling of every pitch, note values with dots
// and tuplets, rests, ties, accidentals, grace notes, beams, stems and slurs,
// and carries the marks of the project through. Long silences are held as
// multi-bar rests, and a score beyond the budgets below is refused. The staff drawing, the page layout and
// the MusicXML writer all read this one value.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/document/records.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/instrument.h"

namespace velmora {

// Diatonic steps: 7 x octave + letter (0..6 for C..B, scientific octaves), so
// MIDI 60 (C4) is step 28. Lines of a staff are even steps.
constexpr int TREBLE_BOTTOM_STEP = 30;  // E4
constexpr int TREBLE_TOP_STEP = 38;     // F5
constexpr int BASS_BOTTOM_STEP = 18;    // G2
constexpr int BASS_TOP_STEP = 26;       // A3
constexpr int TREBLE_MIDDLE_STEP = 34;
constexpr int BASS_MIDDLE_STEP = 22;

// Staves are indexed 0 (right hand, treble) and 1 (left hand, bass).
inline int staffOf(char hand) { return hand == 'L' ? 1 : 0; }
inline char handOfStaff(int staff) { return staff == 1 ? 'L' : 'R'; }
inline int middleStepOf(int staff) { return staff == 1 ? BASS_MIDDLE_STEP : TREBLE_MIDDLE_STEP; }

// ---------------------------------------------------------------- input

struct NotationNote {
  int id = 0;
  char hand = 'R';
  Tick tick = 0;
  Tick dur = 1;
  std::vector<int> pitches;  // what the staff shows for the note
  std::optional<int> finger;
  std::optional<int> alter;  // written alteration -2..2
  uint8_t articulations = 0;  // Articulation bits
};

struct HintNote {
  char hand = 'L';
  Tick tick = 0;
  int pitch = 60;
  std::optional<int> alter;
};

struct RegisterMark {
  char hand = 'R';
  Tick tick = 0;
  ReedProfile profile;
};

// The button a note is played on, where a score of the accordion shows it:
// the row of a right-hand button of a button accordion, and for a Stradella
// button of the left hand its role, its root and the root's place on the
// circle of fifths (how the instrument names it: B♭, E♭ beyond F, F♯ beyond B).
struct ButtonMark {
  int noteId = 0;
  char hand = 'R';
  Tick tick = 0;
  Tick end = 0;
  int row = 0;  // right hand of a button accordion; 0 otherwise
  std::optional<Role> role;  // left hand: Bass, Counterbass or a chord
  int root = 0;    // pitch class
  int fifths = 0;  // of the root
  bool operator==(const ButtonMark&) const = default;
};

struct NotationInput {
  TimeBase timeBase;
  std::vector<NotationNote> notes;
  std::vector<HintNote> hints;
  std::vector<Slur> slurs;
  std::vector<DynamicMark> dynamics;
  std::vector<BellowsMark> bellows;
  std::vector<ChordLabel> labels;
  std::vector<ScoreText> texts;
  std::vector<RegisterMark> registers;
  std::vector<ButtonMark> buttons;
  std::vector<SwingMark> swing;  // the notes come written straight (see straightenSwing)
};

// ---------------------------------------------------------------- result

// A bar, or a run of `count` bars of one metre in which neither staff has
// anything to show: such a run is held as one entry (a multi-bar rest), so
// that silence costs nothing however long it lasts. `number` is the number
// printed for the (first) bar, counted as printed music counts: a pickup
// bar is bar 0, shown in the metre that follows it.
struct NotationBar {
  Tick tick = 0;
  Tick end = 0;
  int num = 4;
  int den = 4;
  int64_t number = 1;
  int64_t count = 1;
  bool pickup = false;
  bool operator==(const NotationBar&) const = default;
};

// Runs of at least this many empty bars become one multi-bar rest.
constexpr int64_t kRestRunFrom = 16;
// A score that would need more bars (multi-bar rests counting one each) or
// more segments than these is refused as too large.
constexpr size_t kMaxNotationBars = 100'000;
constexpr size_t kMaxNotationSegments = 2'000'000;

// A score too large to write out: code "too-large", as the readers use it.
struct NotationTooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct NotationEvent {
  char hand = 'R';
  Tick tick = 0;
  Tick end = 0;
  std::optional<int> finger;
  int id = 0;
  std::optional<int> alter;  // only for notes of one pitch
  uint8_t articulations = 0;
};

struct Head {
  int pitch = 60;
  int step = 28;
  int alter = 0;                  // of the spelled note
  std::optional<int> accidental;  // the alteration printed, if any
  int event = 0;                  // index into Notation::events
  bool tieToNext = false;
  bool operator==(const Head&) const = default;
};

struct Segment {
  char hand = 'R';
  Tick tick = 0;
  Tick len = 0;
  double value = 1;  // in quarter notes: 4 whole ... 0.125 thirty-second
  int dots = 0;
  bool rest = false;
  bool wholeBar = false;
  std::vector<Head> heads;  // ascending by step
  std::optional<int> beam;  // group number, from 1 per hand and voice
  bool stemUp = false;
  uint8_t articulations = 0;
  bool rolled = false;  // a rolled chord (its notes struck one after another), with an arpeggio sign
  int voice = 0;        // 0 the staff's first voice, 1 its second, 2 and 3 its third and fourth
  int restOffset = 0;   // steps a rest moves from its place, in bars of two voices
  // A tuplet: `tupletActual` notes in the time of `tupletNormal` (3:2 for
  // triplets), the value written being the one the normal notes would have;
  // 0 when none. The tuplet's first and last segments open and close it.
  int tupletActual = 0;
  int tupletNormal = 0;
  bool tupletStart = false;
  bool tupletStop = false;

  Tick end() const { return tick + len; }
};

struct GraceChord {
  char hand = 'R';
  Tick tick = 0;
  std::vector<Head> heads;  // ascending by step
};

struct NotationSlur {
  char hand = 'R';
  Tick from = 0;
  Tick to = 0;
  int fromStep = 0;
  int toStep = 0;
  bool above = false;
  int voice = 0;  // of the staff; both ends lie in it
  bool operator==(const NotationSlur&) const = default;
};

// A staff's clef from a bar on: the treble clef, or the bass clef.
struct ClefChange {
  Tick tick = 0;
  bool treble = true;
  bool operator==(const ClefChange&) const = default;
};

struct NotationHint {
  char hand = 'L';
  Tick tick = 0;
  int pitch = 60;
  int step = 28;
  int alter = 0;
};

struct Notation {
  int ppq = 960;
  TempoMap tempo{960, {}};
  int fifths = 0;
  std::vector<KeySignature> keys;  // sorted by tick, never empty
  std::vector<NotationBar> bars;   // never empty
  std::vector<NotationEvent> events;
  std::array<std::vector<Segment>, 2> segments;  // by staff: its first voice
  // By staff: the second voice, only in bars where notes of the staff
  // overlap (a note held under moving ones), filled with rests in those bars.
  std::array<std::vector<Segment>, 2> voice2;
  // By staff: a third and a fourth voice, likewise, where more than two
  // lines of the hand overlap (the parts of several instruments in one hand).
  std::array<std::vector<Segment>, 2> voice3;
  std::array<std::vector<Segment>, 2> voice4;
  std::array<std::vector<GraceChord>, 2> graces;
  // By staff: where its clef changes, the first entry at the first bar (the
  // right staff starts in treble, the left in bass). A hand that stays high
  // or low for a while changes clef at a bar line, and back only when it
  // leaves that range clearly.
  std::array<std::vector<ClefChange>, 2> clefs;
  std::vector<NotationSlur> slurs;
  std::vector<DynamicMark> dynamics;
  std::vector<BellowsMark> bellows;
  std::vector<ChordLabel> labels;  // sorted by tick
  std::vector<ScoreText> texts;    // sorted by tick, above the right staff
  std::vector<SwingMark> swing;    // sorted by tick: where the straight notes are played swung
  std::vector<RegisterMark> registers;
  std::vector<ButtonMark> buttons;  // sorted by tick
  std::vector<NotationHint> hints;
  Tick maxLen = 1;
};

// The segment lists of a staff: its first voice, then its second, third and fourth.
constexpr int kVoicesPerStaff = 4;
inline std::array<const std::vector<Segment>*, kVoicesPerStaff> voicesOf(const Notation& n, int staff) {
  return {&n.segments[staff], &n.voice2[staff], &n.voice3[staff], &n.voice4[staff]};
}
inline std::array<std::vector<Segment>*, kVoicesPerStaff> voicesOf(Notation& n, int staff) {
  return {&n.segments[staff], &n.voice2[staff], &n.voice3[staff], &n.voice4[staff]};
}

// Whether the staff shows the treble clef at the tick.
bool trebleClefAt(const Notation& n, int staff, Tick tick);
// Steps to add to a head's step to place it on its staff under the clef in
// force at the tick (0 under the staff's own clef, -12 for the left staff in
// treble, 12 for the right staff in bass).
int clefShift(const Notation& n, int staff, Tick tick);

// ---------------------------------------------------------------- printed marks

// Which marks of the arrangement a score shows: finger numbers, push/pull
// bellows signs, register symbols and (for button accordions) the row of each
// right-hand button. The staff strip, the PDF and the MusicXML follow it.
struct PrintMarks {
  bool fingers = true;
  bool bellows = true;
  bool registers = true;
  bool rows = false;
  bool operator==(const PrintMarks&) const = default;
};
// No mark at all.
inline PrintMarks noPrintMarks() { return PrintMarks{false, false, false, false}; }
// A comma-separated list of the names "fingers", "bellows", "registers" and
// "rows" (spaces around names ignored, an empty list shows none); an unknown
// name throws std::invalid_argument naming it.
PrintMarks parsePrintMarks(std::string_view list);
// The names of the marks shown, comma-separated, in the order above.
std::string printMarksText(const PrintMarks& marks);

// A chord label as a score shows it in a chord symbol style ("standard",
// "words", "uk", "uk-words"): a label naming a chord role ("M", "m", "7",
// "зм", "dim" ...) as that style's symbol, any other text as it is.
std::string shownLabel(std::string_view text, const std::string& chordStyle);

// The written alteration of a pitch class named from its place on the circle
// of fifths (-1 for B♭ at -2, 1 for F♯ at 6).
int alterOfFifths(int fifths);
// The place on the circle of fifths of a chord's note, `interval` semitones
// over a root at `rootFifths` (a third, fifth, seventh or sixth spelled from the root).
int fifthsOfInterval(int rootFifths, int interval);

// The button a note of the score is played on, where the score marks it; null otherwise.
const ButtonMark* buttonOf(const Notation& n, const NotationEvent& e);
// Whether a segment holds a note played on a counterbass.
bool holdsCounterbass(const Notation& n, const Segment& seg);

// The heads of a segment that carry a finger number, ascending: one per note
// (its lowest head when it has several) and one per press of a chord button
// (its notes are one press), and none for a head tied in from the segment
// before it in its voice (`before`, or none).
std::vector<size_t> fingeredHeads(const Notation& n, const Segment* before, const Segment& seg);

// ---------------------------------------------------------------- interfaces

struct SpelledPitch {
  int letter = 0;  // 0..6 for C..B
  int alter = 0;
  int step = 28;
  bool operator==(const SpelledPitch&) const = default;
};

// The letter (0..6 for C..B) whose natural pitch class this is, or -1 for a black key.
int naturalLetter(int pitchClass);
// The alteration a key gives a letter (sharps F C G D A E B, flats B E A D G C F).
int keyAlteration(int fifths, int letter);
SpelledPitch spellPitch(int pitch, int fifths, std::optional<int> writtenAlter = std::nullopt);
int stepToPitch(int step, int fifths);
// The key most like the notes' pitch classes weighted by duration (Krumhansl–Kessler).
int estimateKey(const std::vector<NotationNote>& notes);
// The keys the score of this input shows, in tick order, each of -7..7: its
// key signatures, or one key estimated from its notes at tick 0.
std::vector<KeySignature> notationKeys(const NotationInput& input);
// Fifths of the last key at or before the tick, else the first key's (0 without keys).
int keyAt(const std::vector<KeySignature>& keys, Tick tick);

Notation buildNotation(const NotationInput& input);

// Fifths of the last key at or before the tick, else the first key's.
int keyAt(const Notation& notation, Tick tick);

struct KeyTimeChange {
  int from = 0;  // fifths before the bar
  int to = 0;    // fifths at the bar
  bool keyChanges = false;
  bool timeChanges = false;
  int kept = 0;      // accidentals both keys share
  int naturals = 0;  // accidentals of the old key cancelled
  int signs = 0;     // naturals + the new key's accidentals (0 when the key stays)
  int num = 4;
  int den = 4;
  double width = 0;  // in staff spaces
};
// The key and time change at the start of bar `barIndex` (1 or more), or none.
std::optional<KeyTimeChange> keyChangeAt(const Notation& notation, size_t barIndex);

// The bar holding the tick: the last that starts at or before it (0 before the first).
size_t barIndexAt(const Notation& notation, Tick tick);

// A note as the score writes it: tied pieces joined, graces and hints left out.
struct WrittenHead {
  int staff = 0;
  Tick tick = 0;
  Tick dur = 0;
  int pitch = 60;
  auto operator<=>(const WrittenHead&) const = default;
};
// Sorted by staff, tick and pitch.
std::vector<WrittenHead> writtenHeads(const Notation& notation);

}  // namespace velmora
