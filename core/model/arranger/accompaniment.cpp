/*
 * Writes a left-hand accordion accompaniment into a project from its chord symbols and the metre
 * of each bar. A symbol is reduced to bass notes and one chord button, a style and metre give a
 * bar's pattern of steps, and a writer turns steps into notes under the symbol in force. The
 * public functions take a const project and return a changed copy. They meet in one bar-writing
 * helper, which replaces the left-hand notes of a range. The range and style are recorded on the
 * project, so that a later change of style or symbol can rewrite those bars.
 */
#include "core/model/arranger/accompaniment.h"

#include <algorithm>
#include <set>

#include "core/base/text.h"
#include "core/model/arranger/arranger.h"
#include "core/model/document/imported_score.h"
#include "core/model/document/timebase.h"

namespace velmora {

// The style "auto" is kept in the record as it stands and settled bar by bar when notes are
// written, so a piece that changes metre changes its pattern with it.
const std::vector<std::string> ACCOMPANIMENT_STYLES = {"auto", "march/polka", "waltz", "ballad", "swing"};

// Exact comparison. "none", which accompanyImport takes as a wish for no accompaniment, is not in
// the list, so accompanyBars leaves the project unchanged when given it.
bool isAccompanimentStyle(const std::string& style) {
  return std::find(ACCOMPANIMENT_STYLES.begin(), ACCOMPANIMENT_STYLES.end(), style) != ACCOMPANIMENT_STYLES.end();
}

namespace {

// Compound metres count their pulses in threes: 6/8, 9/8, 12/8, 6/4.
bool isCompound(int num) { return num > 3 && num % 3 == 0; }

}  // namespace

// A named style passes through whatever the metre is. For "auto" the numerator decides: 3/4 and
// 3/8 become a waltz, while 4/4 and 6/8 become march/polka.
std::string styleForMetre(const std::string& style, int num, int den) {
  if (style != "auto") return style;
  return num == 3 ? "waltz" : "march/polka";
}

// ---------------------------------------------------------------- buttons

PitchClassSet buttonChordPitchClasses(const ButtonChord& chord) {
  // Semitones above the button's root. The seventh and diminished buttons sound three notes
  // without a fifth: C seventh is C, E, B♭ and C diminished is C, E♭, A.
  static const std::map<Role, std::vector<int>> kIntervals = {
      {Role::Major, {0, 4, 7}}, {Role::Minor, {0, 3, 7}}, {Role::Seventh, {0, 4, 10}}, {Role::Diminished, {0, 3, 9}}};
  // A role missing from the table leaves the set empty, and the button then sounds no notes.
  PitchClassSet set;
  auto it = kIntervals.find(chord.role);
  if (it != kIntervals.end())
    for (int i : it->second) set.set((chord.root + i) % 12);
  return set;
}

namespace {

// The chord button of a symbol, from the notes it names above its root (I).
// Accordion practice, row by row; the first row that applies wins.
ButtonChord buttonChordFor(const PitchClassSet& I, int r) {
  auto at = [&](int interval) { return (r + interval) % 12; };
  auto has = [&](std::initializer_list<int> xs) {
    for (int x : xs)
      if (!I.test(x)) return false;
    return true;
  };
  // A chord that holds both intervals 3 and 4 counts as major with a raised ninth, so 7♯9 reaches
  // the seventh row and not the minor ones.
  const bool third = I.test(4), minorThird = I.test(3) && !I.test(4);
  if (minorThird && I.test(6) && I.test(9)) return {Role::Diminished, r};         // dim7
  if (minorThird && I.test(6) && I.test(10)) return {Role::Minor, at(3)};         // m7♭5: E♭m over C
  if (minorThird && I.test(6) && !I.test(7)) return {Role::Diminished, r};        // dim: the dim7 button
  if (minorThird && has({7, 11})) return {Role::Minor, r};                        // m(maj7): the minor button
  if (minorThird && has({7, 10})) return {Role::Major, at(3)};                    // m7, m9, m11: E♭ over C
  if (minorThird && has({7, 9})) return {Role::Diminished, r};                    // m6: C–E♭–A
  // Takes what the narrower minor rows left over; below this line the chord has a major third or
  // no third at all.
  if (minorThird) return {Role::Minor, r};                                        // m, m(add9)
  // Must stand before the rows that test 8, 9 and 11: a 13 also holds the sixth and a 7♯5 the
  // raised fifth, and those rows would lose the seventh.
  if (third && I.test(10)) return {Role::Seventh, r};                             // 7, 9, 13, 7♭9, 7♯5, alt…
  if (third && I.test(11) && I.test(8)) return {Role::Major, at(4)};              // maj7♯5: E over C
  if (third && I.test(11)) return {Role::Minor, at(4)};                           // maj7, maj9: Em over C
  if (third && I.test(9) && I.test(7)) return {Role::Minor, at(9)};               // 6, 6/9: Am over C
  if (third && I.test(8)) return {Role::Major, at(4)};                            // +: E over C
  if (third) return {Role::Major, r};                                             // major, add9
  if (I.test(5) && I.test(10)) return {Role::Major, at(10)};                      // 7sus4, 9sus4: B♭ over C
  if (I.test(5)) return {Role::Major, at(5)};                                     // sus4: F over C
  if (I.test(2)) return {Role::Major, at(7)};                                     // sus2: G over C
  return {Role::Major, r};                                                        // 5: the major button
}

// The order of the list is the order of preference, not of pitch: {7, 6, 8} takes a perfect fifth
// if there is one, then a diminished, then an augmented one.
int firstPresent(const PitchClassSet& I, std::initializer_list<int> intervals, int fallback) {
  for (int i : intervals)
    if (I.test(i)) return i;
  return fallback;
}

}  // namespace

// Works in pitch classes; octaves are chosen later by bassPitch and chordPitches. The fifth and
// third are counted from the chord's root even when the symbol names another bass.
StradellaReduction stradellaReduction(const ChordSymbol& symbol) {
  const PitchClassSet I = chordIntervals(symbol);
  const int r = symbol.root;
  StradellaReduction out;
  out.bass = symbol.bass.value_or(r);
  out.fifth = (r + firstPresent(I, {7, 6, 8}, 7)) % 12;
  // A chord without a third takes its fourth or second instead: Csus4 gives F here.
  out.third = (r + firstPresent(I, {4, 3, 5, 2}, 4)) % 12;
  out.chord = buttonChordFor(I, r);
  // The notes the button adds that the symbol does not name. C dim is C, E♭, G♭, but its button
  // sounds C, E♭, A, so A is foreign.
  out.foreign = buttonChordPitchClasses(out.chord) & ~chordPitchClasses(symbol);
  return out;
}

// ---------------------------------------------------------------- patterns

namespace {

// Bass and BassChord draw on the alternating bass, Walk and WalkChord on the walking bass. Both
// kinds advance the same counter in Writer; Chord leaves it alone.
enum class Slot { Bass, Chord, BassChord, Walk, WalkChord };

struct Step {
  Tick offset = 0;  // from the bar start
  Tick length = 0;
  Slot slot = Slot::Bass;
};

// The beat groups of a bar, in pulses, and the pulse length.
std::pair<Tick, std::vector<int>> beatGroups(int num, int den, int ppq) {
  // At 480 ticks per quarter, 6/8 has a pulse of 240 and groups {3, 3}, and 2/2 has 960, halved
  // below to 480 with groups {2, 2}. The lower bound of 1 keeps the steps advancing when the
  // division gives 0.
  Tick pulse = std::max<Tick>(1, Tick(ppq) * 4 / std::max(1, den));
  std::vector<int> groups;
  if (den <= 2) {  // cut time and the like: each beat is two pulses
    pulse = std::max<Tick>(1, pulse / 2);
    groups.assign(std::max(1, num), 2);
  } else if (isCompound(num)) {
    groups.assign(num / 3, 3);
  } else if (num == 4) {
    groups = {2, 2};
  } else if (num <= 3) {
    groups = {std::max(1, num)};
  } else {  // 5, 7, 11…: a group of three first when odd, then twos
    // 5 gives {3, 2} and 7 gives {3, 2, 2}. Taking the three first leaves an even rest, so the
    // loop ends exactly at zero.
    int left = num;
    if (left % 2) {
      groups.push_back(3);
      left -= 3;
    }
    for (; left > 0; left -= 2) groups.push_back(2);
  }
  return {pulse, groups};
}

// Expects a style already settled by styleForMetre. The first pulse of each group carries the
// bass: 4/4 gives bass, chord, bass, chord, and 3/4 gives bass, chord, chord. A ballad has one
// step for a whole group, and swing walks on each pulse.
std::vector<Step> barPattern(const std::string& style, int num, int den, int ppq) {
  auto [pulse, groups] = beatGroups(num, den, ppq);
  // The test on the denominator matches beatGroups, which tries cut time first: 6/2 is grouped in
  // twos there, so it must not get the rest meant for groups of three.
  const bool compound = den > 2 && isCompound(num);
  std::vector<Step> steps;
  Tick at = 0;
  for (int n : groups) {
    if (style == "ballad") {
      steps.push_back({at, pulse * n, Slot::BassChord});
    } else {
      for (int i = 0; i < n; ++i) {
        Slot s = i == 0 ? Slot::Bass : Slot::Chord;
        if (style == "swing") s = i == 0 ? Slot::Walk : Slot::WalkChord;
        // Marches and polkas in compound time: bass, rest, chord.
        bool rest = style == "march/polka" && compound && i == 1;
        if (!rest) steps.push_back({at + pulse * i, pulse, s});
      }
    }
    at += pulse * n;
  }
  return steps;
}

// Pitches: basses in the octave from C2, chord notes from F3 upwards (all of
// them at or above the pitch where written notes count as chords).
constexpr int kBassFrom = 36;
constexpr int kChordFrom = 53;

// Maps pitch class 0 to 36 and 11 to 47. The second modulo brings negative values into range as
// well.
int bassPitch(int pitchClass) { return kBassFrom + ((pitchClass % 12) + 12) % 12; }

// Puts the button's root at its first place from F3 upwards, then collects the button's notes in
// the octave above it, so the chord is in root position. F starts at 53 and C at 60; C seventh
// gives 60, 64, 70.
std::vector<int> chordPitches(const ButtonChord& chord) {
  std::vector<int> out;
  int root = kChordFrom + ((chord.root - kChordFrom) % 12 + 12) % 12;
  PitchClassSet pcs = buttonChordPitchClasses(chord);
  for (int p = root; p < root + 12; ++p)
    if (pcs.test(p % 12)) out.push_back(p);
  return out;
}

// The walking bass of one beat: chord tones upwards, and into the next chord
// by a semitone from below.
int walkingBass(const ChordSymbol& symbol, int beatInChord, std::optional<int> nextBass) {
  // Returns a pitch class. Within a C7 held for four beats the line is C, E, G, B♭, and the next
  // beat begins again with the bass.
  const PitchClassSet I = chordIntervals(symbol);
  const int r = symbol.root;
  if (beatInChord == 0) return symbol.bass.value_or(r);
  // nextBass is set when the next step belongs to another symbol. Adding 11 modulo 12 is one
  // semitone down: before D (2) comes C♯ (1). This overrides the chord tone but not the first
  // beat, which states the symbol's own bass.
  if (nextBass) return (*nextBass + 11) % 12;
  switch (beatInChord % 4) {
    case 1: return (r + firstPresent(I, {4, 3, 5, 2}, 4)) % 12;
    case 2: return (r + firstPresent(I, {7, 6, 8}, 7)) % 12;
    case 3: return (r + firstPresent(I, {9, 10, 11}, 7)) % 12;
    default: return symbol.bass.value_or(r);
  }
}

// Collects the notes of one writeBars call. It holds references to the project and the symbols, so
// both must outlive it, and the symbols must be in tick order for the lookups.
struct Writer {
  const Project& project;
  const std::vector<TimedChordSymbol>& symbols;
  std::string style;
  int nextId;
  std::vector<NotePtr> notes;
  // -1 matches no symbol, so the first step that has one resets the counter.
  int lastSymbol = -1;
  int basses = 0;  // bass steps since the symbol began

  void note(Tick tick, Tick dur, int pitch) {
    ProjectNote n;
    n.id = nextId++;
    n.tick = tick;
    n.dur = std::max<Tick>(1, dur);
    n.pitch = pitch;
    // The notes carry no file source of their own and belong to hand 'L', which is what writeBars
    // looks for when it replaces a bar.
    n.source = emptySource();
    n.hand = 'L';
    notes.push_back(makeNote(std::move(n)));
  }

  // The count runs across bar lines as long as the symbol stays: a C major march goes C, G, C, E,
  // and a waltz goes C, G from bar to bar. A symbol with its own bass note, such as C/E, keeps the
  // fifth in place of the third.
  int alternatingBass(const ChordSymbol& symbol, const StradellaReduction& red, const std::string& barStyle) {
    int k = basses++;
    if (k % 2 == 0) return red.bass;
    // Polkas and marches alternate on the fifth and then the counterbass third.
    if (barStyle == "march/polka" && k % 4 == 3 && !symbol.bass) return red.third;
    return red.fifth;
  }

  // Writes one step under the symbol in force at its start; before the first symbol nothing is
  // written. The caller splits steps at symbol changes, so one symbol holds for the whole length.
  // stepEnd is where the following step is looked up for the walking bass.
  void step(Tick tick, Tick length, Slot slot, const std::string& barStyle, Tick stepEnd) {
    int index = symbolIndexAt(symbols, tick);
    if (index < 0) return;
    const ChordSymbol& symbol = symbols[index].symbol;
    if (index != lastSymbol) {
      lastSymbol = index;
      basses = 0;
    }
    StradellaReduction red = stradellaReduction(symbol);
    auto chord = [&] {
      for (int p : chordPitches(red.chord)) note(tick, length, p);
    };
    switch (slot) {
      case Slot::Bass: note(tick, length, bassPitch(alternatingBass(symbol, red, barStyle))); break;
      case Slot::Chord: chord(); break;
      case Slot::BassChord:
        note(tick, length, bassPitch(alternatingBass(symbol, red, barStyle)));
        chord();
        break;
      case Slot::Walk:
      case Slot::WalkChord: {
        std::optional<int> next;
        int after = symbolIndexAt(symbols, stepEnd);
        // On a symbol's first bass no target is passed, so a chord that lasts a single beat sounds
        // its own bass and not a leading note.
        if (after != index && after >= 0 && basses > 0) next = stradellaReduction(symbols[after].symbol).bass;
        note(tick, length, bassPitch(walkingBass(symbol, basses++, next)));
        if (slot == Slot::WalkChord) chord();
        break;
      }
    }
  }
};

// Ranges include both ends, so neighbours join too: {1, 4} and {5, 8} become {1, 8}, while {1, 4}
// and {6, 8} stay apart. Sorting first means that comparing with the last range written is enough.
std::vector<std::pair<int64_t, int64_t>> mergedRanges(std::vector<std::pair<int64_t, int64_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& r : ranges) {
    if (!out.empty() && r.first <= out.back().second + 1) out.back().second = std::max(out.back().second, r.second);
    else out.push_back(r);
  }
  return out;
}

// A project without metres counts as 4/4 from tick 0. The fallback is static because a reference
// is returned; otherwise the reference points into the project and lasts no longer than its metre
// list.
const std::vector<TimeSignature>& signaturesOf(const Project& p) {
  static const std::vector<TimeSignature> k44 = {{0, 4, 4}};
  return p.timeBase.metres.empty() ? k44 : p.timeBase.metres;
}

bool fromAFile(const NoteSource& s) { return s.track || s.part; }

// The sources of the playable notes that came from the file.
std::set<std::string> fileSources(const Project& p) {
  std::set<std::string> out;
  for (const NotePtr& n : p.notes)
    if (!n->ghost && !n->isSkipped() && fromAFile(*n->source)) out.insert(sourceKey(*n->source));
  return out;
}

// A lead sheet: all the file's notes, whatever their pitch, are the right
// hand's melody (and never replaced by the accompaniment).
Project melodyToTheRight(const Project& project) {
  std::set<std::string> sources = fileSources(project);
  // With two or more sources, or none, there is no single melody to move, and the hands stay as
  // they are.
  if (sources.size() != 1) return project;
  Project out = project;
  for (NotePtr& n : out.notes)
    if (!n->ghost && !n->isSkipped() && fromAFile(*n->source) && n->hand != 'R')
      n = withHandAndAssignment(n, 'R', std::nullopt);
  out.sourceHands = {{*sources.begin(), "R"}};
  return out;
}

// Writes bars fromBar..toBar (no record kept) over the notes given.
Project writeBars(const Project& project, int64_t fromBar, int64_t toBar, const std::string& style) {
  const auto& sigs = signaturesOf(project);
  const Tick start = barStartTick(fromBar, project.timeBase.ppq, sigs);
  const Tick end = barStartTick(toBar + 1, project.timeBase.ppq, sigs);
  std::set<int> removed;
  Project out = project;
  out.notes.clear();
  // A left-hand note goes if it starts inside the range, wherever it ends; one that starts earlier
  // and rings into the range stays.
  for (const NotePtr& n : project.notes) {
    if (n->hand == 'L' && n->tick >= start && n->tick < end) removed.insert(n->id);
    else out.notes.push_back(n);
  }
  // A slur needs both its notes, so losing either end removes it.
  if (!removed.empty())
    std::erase_if(out.slurs, [&](const Slur& s) { return removed.count(s.from) || removed.count(s.to); });

  const std::vector<TimedChordSymbol> symbols = projectChordSymbols(project);
  // Ids continue from the highest in the incoming project, the removed notes included, so a new
  // note cannot take the id of one just removed.
  Writer w{project, symbols, style, project.maxNoteId() + 1, {}};
  for (int64_t bar = fromBar; bar <= toBar; ++bar) {
    Tick barStart = barStartTick(bar, project.timeBase.ppq, sigs);
    Tick barEnd = barStartTick(bar + 1, project.timeBase.ppq, sigs);
    // The metre in force at the bar's start; the lower bound picks the first metre when none
    // begins at or before it.
    const TimeSignature& ts = sigs[std::max(0, findLastAtOrBefore(sigs, barStart, [](const TimeSignature& t) { return t.tick; }))];
    std::string barStyle = styleForMetre(style, ts.num, ts.den);
    for (const Step& s : barPattern(barStyle, ts.num, ts.den, project.timeBase.ppq)) {
      // Steps are cut at the bar's end and dropped beyond it, so a bar shorter than its pattern
      // does not spill into the next.
      Tick from = barStart + s.offset, to = std::min(barEnd, from + s.length);
      if (from >= barEnd) break;
      // A symbol that begins inside a step starts a step of its own there.
      Tick at = from;
      // A ballad step over ticks 0 to 960 with a new symbol at 480 is written as 0 to 480 under
      // the old symbol and 480 to 960 under the new one. Symbols at or before the current position
      // are passed over, so no piece has zero length.
      for (int i = std::max(0, symbolIndexAt(symbols, from) + 1); i < int(symbols.size()) && symbols[i].tick < to; ++i) {
        if (symbols[i].tick <= at) continue;
        w.step(at, symbols[i].tick - at, s.slot, barStyle, symbols[i].tick);
        at = symbols[i].tick;
      }
      w.step(at, to - at, s.slot, barStyle, to);
    }
  }
  for (NotePtr& n : w.notes) out.notes.push_back(std::move(n));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- project

std::vector<TimedChordSymbol> projectChordSymbols(const Project& project) {
  // A stored list wins even when it is empty; the labels are read for chords as long as no list is
  // stored.
  return project.chordSymbols ? *project.chordSymbols : chordSymbolsOfLabels(project.labels);
}

// One tick is taken off a note's end so that a note ending exactly on a bar line does not count
// the next bar. A symbol counts at its own tick, so chords after the last note still extend the
// piece.
int64_t lastBarOf(const Project& project) {
  Tick last = 0;
  for (const NotePtr& n : project.notes) last = std::max(last, n->end() - 1);
  for (const TimedChordSymbol& s : projectChordSymbols(project)) last = std::max(last, s.tick);
  return tickToBarBeat(last, project.timeBase.ppq, signaturesOf(project)).bar;
}

// Both bar numbers are included and count from 1. An unknown style or an empty range returns the
// project unchanged, and a long range is cut to kMaxAccompaniedBars bars.
Project accompanyBars(const Project& project, int64_t fromBar, int64_t toBar, const std::string& style) {
  fromBar = std::max<int64_t>(1, fromBar);
  if (!isAccompanimentStyle(style) || toBar < fromBar) return project;
  toBar = std::min(toBar, fromBar + kMaxAccompaniedBars - 1);
  Project out = writeBars(melodyToTheRight(project), fromBar, toBar, style);
  AccompanimentRecord record = project.accompaniment.value_or(AccompanimentRecord{});
  record.style = style;
  record.bars.emplace_back(fromBar, toBar);
  // Merging keeps a bar that is accompanied twice from being listed, and later rewritten, twice.
  record.bars = mergedRanges(record.bars);
  out.accompaniment = std::move(record);
  // Stores the symbols the notes were made from, so projectChordSymbols no longer derives them
  // from the labels.
  if (!out.chordSymbols) out.chordSymbols = projectChordSymbols(project);
  return out;
}

// Each recorded range is written over the result of the one before, which replaces the left-hand
// notes starting there, including notes entered by hand.
Project restyleAccompaniment(const Project& project, const std::string& style) {
  if (!project.accompaniment || !isAccompanimentStyle(style)) return project;
  Project out = project;
  for (const auto& [from, to] : project.accompaniment->bars) out = writeBars(out, from, to, style);
  out.accompaniment->style = style;
  return out;
}

// Text that does not parse as a chord gives nullopt. Absent or blank text is a valid request that
// removes the symbol at the tick, and the symbol before it then governs the stretch.
std::optional<Project> setChordSymbol(const Project& project, Tick tick, const std::optional<std::string>& text) {
  std::optional<ChordSymbol> symbol;
  if (text && !std::string(trim(*text)).empty()) {
    symbol = parseChordSymbol(*text);
    if (!symbol) return std::nullopt;
  }
  tick = std::max<Tick>(0, tick);
  Project out = project;
  std::vector<TimedChordSymbol> symbols = projectChordSymbols(project);
  // Removing before adding leaves at most one symbol at this tick, and the sort restores the order
  // that symbolIndexAt relies on.
  std::erase_if(symbols, [&](const TimedChordSymbol& s) { return s.tick == tick; });
  if (symbol) symbols.push_back({tick, *symbol});
  std::stable_sort(symbols.begin(), symbols.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  // The label shown over the staff follows the symbol.
  char hand = 'R';
  for (const ChordLabel& l : project.labels)
    if (l.tick == tick && parseChordSymbol(l.text)) hand = l.hand;
  // Labels at the tick that do not read as chords are kept. A replaced label passes its hand on to
  // the new one, and with none to replace the hand is 'R'.
  std::erase_if(out.labels, [&](const ChordLabel& l) { return l.tick == tick && parseChordSymbol(l.text); });
  if (symbol) out.labels.push_back({tick, hand, symbol->text});
  std::stable_sort(out.labels.begin(), out.labels.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  out.chordSymbols = symbols;
  if (!project.accompaniment) return out;
  // The bars the symbol governs, and the one before it (a walking bass leads into it).
  const auto& sigs = signaturesOf(project);
  // After a removal this index is that of the earlier symbol, so adding one still gives the next
  // symbol after the tick.
  int next = symbolIndexAt(symbols, tick) + 1;
  int64_t first = std::max<int64_t>(1, tickToBarBeat(tick, project.timeBase.ppq, sigs).bar - 1);
  // The next symbol's bar is included because it may begin inside that bar. With the change in bar
  // 5 and the next symbol in bar 9, bars 4 to 9 are affected; if 1 to 6 are recorded, 4 to 6 are
  // rewritten.
  int64_t last = next < int(symbols.size()) ? tickToBarBeat(symbols[next].tick, project.timeBase.ppq, sigs).bar : lastBarOf(out);
  for (const auto& [from, to] : project.accompaniment->bars) {
    int64_t a = std::max(from, first), b = std::min(to, last);
    if (a <= b) out = writeBars(out, a, b, project.accompaniment->style);
  }
  return out;
}

// Without chord labels, or with the style "none", the project comes back unchanged. Otherwise the
// symbols are stored even when no accompaniment is written.
Project accompanyImport(const Project& project, const std::string& style) {
  std::vector<TimedChordSymbol> symbols = chordSymbolsOfLabels(project.labels);
  if (symbols.empty() || style == "none") return project;
  Project out = project;
  out.chordSymbols = symbols;
  if (fileSources(project).size() > 1) {
    // A trial arrangement, used just to see whether the file's own notes give the left hand
    // something to play. One such note is enough to leave the notes alone; the arranged copy is
    // dropped either way.
    Project arranged = arrangeProject(out);
    for (const NotePtr& n : arranged.notes)
      if (n->hand == 'L' && !n->ghost && !n->isSkipped()) return out;
  }
  // Reached by a file with at most one source, or one whose arrangement leaves the left hand
  // empty.
  return accompanyBars(out, 1, lastBarOf(out), style);
}

}  // namespace velmora
