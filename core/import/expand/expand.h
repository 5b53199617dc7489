#pragma once
// Turning what a score writes into what is played, shared by the MusicXML,
// MuseScore and LilyPond readers: ornaments and grace notes become their
// notes, articulations shorten or mark notes, fermatas slow the tempo and
// repeats are played out. Every expanded note keeps a NoteOrigin so that the
// editor can show and re-expand the written note.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/import/expand/budget.h"
#include "core/model/document/imported_score.h"

namespace velmora {

// ---------------------------------------------------------------- tables

// Factor of the written length: "staccatissimo" 0.25, "spiccato" 0.25,
// "staccato" 0.5, "detached-legato" 0.75, "tenuto" 1.
extern const std::vector<std::pair<std::string, double>> ARTICULATION_LENGTHS;
// "accent" 0.15, "strong-accent" 0.25.
extern const std::vector<std::pair<std::string, double>> ACCENT_AMOUNTS;

std::optional<double> articulationLength(std::string_view name);
std::optional<double> accentAmount(std::string_view name);

constexpr double kGraceUnitQuarters = 1.0 / 8;      // 120 ticks at 960 a quarter
constexpr double kArpeggioStep = 60;                // ticks at 960 a quarter
constexpr double kFermataTempoFactor = 2;
constexpr double kDefaultTempo = 120;
// The repeat walk takes at most this many steps beyond kRepeatStepsPerMeasure
// for each measure of the score; a walk that would take more is refused.
constexpr int kRepeatUnfoldLimit = 10000;
constexpr int kRepeatStepsPerMeasure = 16;
// Bounds on what one written note may expand into, whatever the file says.
constexpr int kMaxTremoloStrokes = 8;
constexpr int kMaxOrnamentNotes = 4096;
// A grace group longer than this keeps its last graces, those that lead into
// the main note (real groups hold a handful).
constexpr size_t kMaxGraceGroup = 64;
// Numbers of one volta beyond these are ignored (real voltas name a few).
constexpr size_t kMaxVoltaNumbers = 32;
// Repeats read the measures' elements again: a score may play its elements
// kMaxElementReplays times and this many more, however a file nests its
// repeats; one that would play more is refused.
constexpr size_t kMaxPlayedElements = 1000000;
constexpr size_t kMaxElementReplays = 4;

// ------------------------------------------------------ ornaments, graces

// The next note of the major scale of `fifths` from `pitch` in direction
// `dir` (+1 up, -1 down): a step, else a whole step, else pitch + 2*dir.
int diatonicNeighbour(int pitch, int dir, int fifths);

// The neighbour of a spelled note: the next step letter from the written
// note (pitch - alter) in direction `dir`, altered as the key of `fifths`
// alters that letter, or by `accidental` when the ornament writes one. A
// note whose spelling is not known (no alter) falls back to
// diatonicNeighbour.
int scaleNeighbour(int pitch, std::optional<int> alter, int dir, int fifths,
                   std::optional<int> accidental = std::nullopt);

Ornament trillOrnament(bool startUpper);
Ornament mordentOrnament(bool upper);
Ornament turnOrnament(bool inverted = false);
Ornament tremoloOrnament(int strokes);

// The played notes of `note` under `ornament`, each at least a tick long.
// The neighbours are the next steps of the key from the written note (see
// scaleNeighbour; the note's alter is its spelling).
// Every note keeps the source; the first one the fingering, articulations
// and a slur start, the last one a slur end; notes at the written pitch keep
// its alter. The result carries no origin (the caller sets it).
std::vector<ImportedNote> expandOrnament(const ImportedNote& note, const Ornament& ornament, int fifths,
                                         double ppq);

// The grace notes followed by the shortened main note. Graces are played on
// the beat and take their time from the main note. `fingerings[i]` is the
// finger of the i-th grace (missing entries: none).
std::vector<ImportedNote> spreadGraces(const ImportedNote& main, const GraceGroup& graces, double ppq,
                                       const std::vector<std::optional<int>>& fingerings = {});

// A written note expanded again from its origin: its graces, then its
// ornament on the main note. Notes carry no origin (the caller sets it).
std::vector<ImportedNote> expandWritten(const ImportedNote& written, const NoteOrigin& origin, double ppq);

// ------------------------------------------------ readers' pending notes

// A grace note waiting for its main note in one voice.
struct PendingGrace {
  int pitch = 60;
  bool slash = false;
  std::optional<int> fingering;
};

// One played note as a reader collects it, before finishNotes.
struct PendingNote {
  ImportedNote note;                  // tick, dur, pitch, source, fingering, alter, origin
  std::string key;                    // voice key: legato filling and ties
  bool tied = false;                  // tied on to a following note
  std::optional<double> articulation; // smallest ARTICULATION_LENGTHS factor
  bool accent = false;
  bool slurStart = false;
  bool slurEnd = false;
  bool legato = false;                // under a slur
  bool slurUnclosed = false;          // that slur never closes: legato fills no rest
  bool arpeggio = false;
  std::optional<Ornament> ornament;
  int fifths = 0;                     // key in force at the note
};

// Gives `main` the graces waiting in its voice: appends the grace notes to
// `out` and moves `main` (tick, dur, origin) after them. The caller appends
// `main` itself afterwards and clears its waiting list. Nothing happens for
// an empty list; of a list longer than kMaxGraceGroup the last ones are taken.
void attachGraces(PendingNote& main, const std::vector<PendingGrace>& graces, std::vector<PendingNote>& out);

// A gap this short between a note and the next onset of its voice is left by
// durations that round separately, not a rest.
constexpr double kLegatoGapTolerance = 30;

// Legato filling (a slurred note reaches the next note of its voice but
// never over a rest), articulations, arpeggios and ornaments, in that order;
// the result keeps the entries' order (ornaments expand in place).
std::vector<ImportedNote> finishNotes(std::vector<PendingNote> notes);
// The same, counting every played note against `budget`: the budget's
// refusal once the notes pass it.
Result<std::vector<ImportedNote>> finishNotes(std::vector<PendingNote> notes, NoteBudget& budget);

// Marks the legato entries of each voice of `fromByVoice` (voice key ->
// index of the entry where its first unclosed slur begins) from there on as
// lying under a slur that never closes (PendingNote::slurUnclosed).
void markUnclosedSlurs(std::vector<PendingNote>& notes, const std::map<std::string, size_t>& fromByVoice);

// Ticks by which a tied note may end before the note that continues it:
// durations round separately.
constexpr double kTieGapTolerance = 30;
// Whether a tie from `open` can go on to a note at `onset`: `open` reaches
// it. A tie over a rest joins nothing.
bool continuesTie(const PendingNote& open, double onset);

// A tremolo between two chords of one voice: the chord at `first` and the
// chord at `second` (ticks as read) alternate from the first's onset to the
// second's end, in steps of a quarter note / 2^strokes.
struct TwoChordTremolo {
  std::string key;  // voice key
  double first = 0, second = 0;
  int strokes = 1;
};
// Plays each tremolo of the list: the entries of its first chord take the
// first step, those of the second chord the second, and the later steps are
// appended. A tremolo whose chords are not both found is left as written.
void alternateTremolos(std::vector<PendingNote>& notes, const std::vector<TwoChordTremolo>& tremolos);

// A unison written in two voices of one staff is one note: of the notes of
// one part and staff that start together on one pitch, the longest stays (the
// first of equally long ones). Expanded notes (with an origin) and ghost
// notes are left as they are. `notes` must be sorted by tick, then pitch.
void mergeUnisons(std::vector<ImportedNote>& notes);

// ------------------------------------------------------ tempo and metre

struct Fermata {
  Tick tick = 0;
  Tick length = 0;
};

// Halves the tempo under every fermata (the longest of several at one tick).
std::vector<TempoPoint> stretchForFermatas(std::vector<TempoPoint> tempo, std::vector<Fermata> fermatas);

// Keys of the bars in playing order -> the changes; the first moves to tick 0.
std::vector<KeySignature> keyChanges(const std::vector<KeySignature>& barKeys);

// The signature that names a bar of `barLength` ticks (at 960 a quarter):
// num/den when it fits, else the same length over den, 8 or 16. Tick is 0.
TimeSignature fitTimeSignature(int num, int den, double barLength);

// Appends fitTimeSignature(num, den, barLength) at `tick` when it differs
// from the last signature listed: what every reader does bar by bar.
void listTimeSignature(std::vector<TimeSignature>& list, Tick tick, int num, int den, double barLength);

// ---------------------------------------------------------------- swing

// Swing in force from `tick` on: of each pair of `unit`-long notes (480 ticks
// for eighths, 240 for sixteenths) the first takes `ratio` percent of the
// pair's time (50 or a unit of 0: straight; 60 MuseScore's swing, 66.7 a
// triplet feel). The written rhythm stays as it is; only the playing moves.
struct SwingSetting {
  double tick = 0;
  int unit = 0;
  double ratio = 50;
};
// MuseScore's swing when a score asks for swing without saying how much.
constexpr double kDefaultSwingRatio = 60;

// A played bar: its start, its length and the length of a full bar of its
// metre (a shorter first bar is a pickup: its beats count from its end).
struct PlayedBar {
  double start = 0;
  double length = 0;
  double nominal = 0;
};

// Plays the notes swung where a setting is in force: a note at least a unit
// long that starts on the second unit of a pair starts later by the pair's
// time x (ratio - 50) / 100, and one that ends there ends later by as much.
// `bars` are the played bars in order.
void applySwing(std::vector<ImportedNote>& notes, std::vector<SwingSetting> settings, const std::vector<PlayedBar>& bars);

// The settings as the score keeps them: by tick, ticks rounded, each one
// only where what is in force changes (a straight start is no mark).
std::vector<SwingMark> swingMarks(std::vector<SwingSetting> settings);

// The swing that words ask for: "Swing" (or "Medium swing", "Slow swing"...)
// swung eighths, "Straight" straight; none for other words.
std::optional<SwingSetting> swingOfWords(std::string_view words, double tick);

// ------------------------------------------------- marks of the whole score

// What a reader collects over the whole score besides the notes.
struct ScoreMarks {
  std::vector<TempoPoint> tempo;
  std::optional<std::string> tempoText;
  std::vector<Fermata> fermatas;
  std::vector<MarkEvent> marks;  // dynamics and hairpins
  std::vector<BellowsMark> bellows;
  std::vector<ChordLabel> labels;
  std::vector<ScoreText> texts;
  std::vector<Registration> registrations;
  std::vector<SwingSetting> swing;
};

// Puts the marks into the score: tempo = stretchForFermatas(dedupeByTick(
// tempo), fermatas), the tempo text, expression and dynamics of the marks,
// bellows in the order found, labels and registrations sorted by tick.
void applyScoreMarks(ScoreMarks marks, ImportedScore& score);

// By tick, then pitch; notes equal in both keep their order.
void sortNotes(std::vector<ImportedNote>& notes);

// Drops the notes whose pitch lies outside the MIDI range 0..127 (a far
// transposition or octave line, an ornament above the top note): no
// instrument plays them and no project can hold them.
void dropPitchesOutOfRange(std::vector<ImportedNote>& notes);

// -------------------------------------------------------------- repeats

struct MeasureFlags {
  bool repeatStart = false;
  int repeatEnd = 0;          // times the section is played (>= 2), 0 without a repeat
  std::vector<int> endings;   // volta numbers that play this measure
  bool segno = false;
  bool coda = false;          // the coda a jump goes to
  bool toCoda = false;        // jump from here to the coda after a D.C./D.S.
  bool fine = false;
  bool daCapo = false;
  bool dalSegno = false;
};

// Measure indices in playing order, or "too-large" for a walk that would not
// end within kRepeatUnfoldLimit + kRepeatStepsPerMeasure steps a measure (a
// score is read whole or not at all).
Result<std::vector<int>> unfoldRepeats(const std::vector<MeasureFlags>& measures);

// The playing order of a score whose measure i holds `elements[i]` elements
// and `notes[i]` written notes, with the count of written notes; refused
// ("too-large") when the walk would not end, when the played elements pass
// kMaxElementReplays times the written ones and kMaxPlayedElements more, or
// when the played notes pass the note budget.
struct PlayingOrder {
  std::vector<int> measures;
  size_t writtenNotes = 0;
};
Result<PlayingOrder> playingOrder(const std::vector<MeasureFlags>& flags, const std::vector<size_t>& elements,
                                  const std::vector<size_t>& notes);

// Volta numbers of an ending's text: split at commas and white space, zeros,
// non-numbers and repeated numbers dropped, at most kMaxVoltaNumbers
// ("1, 2" -> 1 2).
std::vector<int> parseEndingNumbers(std::string_view text);

// --------------------------------------------------- staves and percussion

// A tablature staff and a standard staff of one part often carry the same
// music: the tablature staff of `tablature` (part, staff) is dropped, notes
// and source entry, when a staff of its part that is not tablature plays the
// same pitches at the same ticks. A tablature staff of its own music stays.
void dropCopiedTablature(std::vector<ImportedNote>& notes, std::vector<SourceEntry>& sources,
                         const std::set<std::pair<std::string, int>>& tablature);

// The refusal of a score whose only notes are percussion: "percussion-only".
ImportError percussionOnlyScore();

// ---------------------------------------------------------------- texts

// The trimmed text when it is a chord label (root A-H with an accidental,
// and/or a quality such as "m7", "dim", "sus4", "зм"); none otherwise.
std::optional<std::string> recogniseChordLabel(std::string_view text);

// The trimmed words when a player can read them: none for a text of music
// font glyphs (private-use characters such as a metronome note), combining
// marks and blanks only.
std::optional<std::string> readableWords(std::string_view text);

// "push" or "pull" for "push", "accdnPush", "pull", "accdnPull" (any case).
std::optional<std::string> recogniseBellowsMark(std::string_view text);

// The mark event of a dynamic's name: a level of MARK_LEVELS, a spike of
// SPIKE_MARKS or "fp"; none for anything else.
std::optional<MarkEvent> dynamicMarkEvent(std::string_view name, double tick);

// A fraction of a whole note ("3/8", "-1/4") as round(n * 3840 / d) ticks;
// any other text, or a zero denominator, is 0.
Tick fractionTicks(std::string_view text);

}  // namespace velmora
