// From notes to a two-staff score: bars, key, chords and grace notes, note
// values with ties and rests, accidentals, beams, stems and slurs.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <numeric>
#include <span>
#include <tuple>
#include <unordered_map>

#include "core/base/text.h"
#include "core/model/document/timebase.h"
#include "core/notation/notation.h"

namespace velmora {

namespace {

// ------------------------------------------------------------ bars and keys

// Spans of ticks where something is shown, sorted and merged; bars that
// meet none of them are empty and may be held as multi-bar rests.
using Span = std::pair<Tick, Tick>;

std::vector<Span> mergeSpans(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<Span> out;
  for (const Span& s : spans) {
    if (!out.empty() && s.first <= out.back().second) out.back().second = std::max(out.back().second, s.second);
    else out.push_back(s);
  }
  return out;
}

class BarMaker {
 public:
  BarMaker(const std::vector<Span>& busy, std::vector<NotationBar>& bars) : busy_(busy), bars_(bars) {}

  // Bars of `length` from `start` while they start before `limit`, the last
  // one cut at `cutAt` (the next signature) when given.
  void section(Tick start, Tick length, Tick limit, std::optional<Tick> cutAt, int num, int den) {
    const Tick count = (limit - start + length - 1) / length;
    Tick k = 0;
    auto barEnd = [&](Tick i) { return cutAt ? std::min(start + (i + 1) * length, *cutAt) : start + (i + 1) * length; };
    auto emptyBars = [&](Tick until) {
      if (until - k >= kRestRunFrom) {
        push(NotationBar{start + k * length, barEnd(until - 1), num, den, 0, until - k, false});
        k = until;
      }
      for (; k < until; ++k) push(NotationBar{start + k * length, barEnd(k), num, den, 0, 1, false});
    };
    auto first = std::upper_bound(busy_.begin(), busy_.end(), start, [](Tick t, const Span& s) { return t < s.second; });
    for (auto it = first; it != busy_.end() && it->first < start + count * length && k < count; ++it) {
      Tick from = std::max(it->first, start), to = std::min(it->second, start + count * length);
      Tick a = std::max(k, (from - start) / length), z = (to - 1 - start) / length;
      emptyBars(a);
      for (; k <= z && k < count; ++k) push(NotationBar{start + k * length, barEnd(k), num, den, 0, 1, false});
    }
    emptyBars(count);
  }

 private:
  void push(const NotationBar& bar) {
    if (bars_.size() >= kMaxNotationBars)
      throw NotationTooLarge("the score would print more than " + std::to_string(kMaxNotationBars) + " bars");
    bars_.push_back(bar);
  }
  const std::vector<Span>& busy_;
  std::vector<NotationBar>& bars_;
};

// A first bar of its own metre at most two thirds as long as the bars after
// it is a pickup (the readers give a pickup the metre of its length): it is
// printed in the metre that follows and numbered 0. A last bar shorter than
// the bars before it then completes the pickup and is printed in their metre.
void numberBars(std::vector<NotationBar>& bars) {
  auto length = [](const NotationBar& b) { return (b.end - b.tick) / b.count; };
  if (bars.size() >= 2 && bars[0].count == 1 &&
      isPickupBar(length(bars[0]), bars[0].num, bars[0].den, length(bars[1]), bars[1].num, bars[1].den)) {
    bars[0].pickup = true;
    bars[0].num = bars[1].num;
    bars[0].den = bars[1].den;
  }
  const size_t last = bars.size() - 1;
  if (bars[0].pickup && bars.size() >= 3 && bars[last].count == 1 && length(bars[last]) < length(bars[last - 1]) &&
      bars[last - 1].end == bars[last].tick && (bars[last].num != bars[last - 1].num || bars[last].den != bars[last - 1].den)) {
    bars[last].num = bars[last - 1].num;
    bars[last].den = bars[last - 1].den;
  }
  int64_t number = bars[0].pickup ? 0 : 1;
  for (NotationBar& b : bars) {
    b.number = number;
    number += b.count;
  }
}

// Bars of every time signature up to the next one; after the last they run
// while they start before `musicEnd`. The first signature also holds before
// its own tick, so that every note lies in a bar. Empty stretches of
// kRestRunFrom bars or more are held as one entry each.
std::vector<NotationBar> makeBars(int ppq, std::vector<TimeSignature> signatures, Tick musicEnd,
                                  const std::vector<Span>& busy) {
  std::stable_sort(signatures.begin(), signatures.end(),
                   [](const TimeSignature& a, const TimeSignature& b) { return a.tick < b.tick; });
  signatures.erase(std::remove_if(signatures.begin(), signatures.end(),
                                  [](const TimeSignature& s) { return s.num <= 0 || s.den <= 0; }),
                   signatures.end());
  if (signatures.empty()) signatures.push_back(TimeSignature{0, 4, 4});
  // A bar shorter than the shortest written value (a thirty-second) could not be filled.
  const Tick shortest = std::max<Tick>(1, ppq / 8);
  std::vector<NotationBar> bars;
  BarMaker maker(busy, bars);
  for (size_t i = 0; i < signatures.size(); ++i) {
    const TimeSignature& sig = signatures[i];
    Tick start = i == 0 ? std::min<Tick>(0, sig.tick) : sig.tick;
    if (!bars.empty()) start = std::max(start, bars.back().end);
    double exact = ppq * 4.0 / sig.den * sig.num;
    Tick length = std::max(shortest, exact > 1e15 ? Tick(1e15) : static_cast<Tick>(std::llround(exact)));
    bool last = i + 1 == signatures.size();
    Tick limit = last ? std::max(musicEnd, sig.tick + 1) : signatures[i + 1].tick;
    if (start >= limit) continue;
    maker.section(start, length, limit, last ? std::nullopt : std::optional<Tick>(limit), sig.num, sig.den);
  }
  if (bars.empty()) bars.push_back(NotationBar{0, 4 * static_cast<Tick>(ppq), 4, 4});
  numberBars(bars);
  return bars;
}

// A binary search for the last bar that starts at or before the tick, so the bars must be sorted
// and not empty. Ticks before the first bar give 0 and ticks after the end give the last bar, so a
// result does not prove that the bar contains the tick.
size_t barIndexIn(const std::vector<NotationBar>& bars, Tick tick) {
  auto it = std::upper_bound(bars.begin(), bars.end(), tick, [](Tick t, const NotationBar& b) { return t < b.tick; });
  return it == bars.begin() ? 0 : static_cast<size_t>(it - bars.begin() - 1);
}

// ------------------------------------------------------------ chords

struct ChordPitch {
  int pitch;
  // Index into the notation's events. It travels on into the heads, where spelling and slurs use
  // it to find the event again.
  int event;
};

// A chord's pitches lie in the hand's pool from `first` on (chords are made
// one after another, so a chord's pitches are contiguous).
struct Chord {
  Tick tick = 0;
  Tick end = 0;
  uint32_t first = 0;
  uint32_t count = 0;
  uint8_t articulations = 0;
  bool rolled = false;
};

struct HandChords {
  std::vector<Chord> chords;
  std::vector<ChordPitch> pool;
  // A view into the pool, which becomes invalid when the pool grows; take it anew after each
  // addition.
  std::span<const ChordPitch> pitches(const Chord& c) const { return {pool.data() + c.first, c.count}; }
};

// A note in tick order with its pitches sorted and without repeats.
struct OrderedNote {
  const NotationNote* note;
  std::span<const int> pitches;
  Tick dur;
  bool rolled = false;
};

bool inNoteOrder(const OrderedNote& a, const OrderedNote& b) {
  if (a.note->tick != b.note->tick) return a.note->tick < b.note->tick;
  if (a.pitches.front() != b.pitches.front()) return a.pitches.front() < b.pitches.front();
  return a.note->id < b.note->id;
}

// Rolled chords: three or more notes of a hand struck one after another,
// each within a thirty-second of the one before and all within an eighth,
// that end together and last far longer than the spread (a chord played
// spread, not a run). They become one chord at the first onset, each note
// keeping its end, with an arpeggio sign. `copies` holds the moved notes.
void gatherRolledChords(std::vector<OrderedNote>& notes, std::deque<NotationNote>& copies, int ppq) {
  for (char hand : {'R', 'L'}) {
    std::vector<size_t> idx;
    for (size_t i = 0; i < notes.size(); ++i)
      if ((notes[i].note->hand == 'L' ? 'L' : 'R') == hand) idx.push_back(i);
    for (size_t a = 0; a < idx.size();) {
      const Tick start = notes[idx[a]].note->tick, end = start + notes[idx[a]].dur;
      Tick last = start;
      size_t b = a + 1;
      for (; b < idx.size(); ++b) {
        const OrderedNote& x = notes[idx[b]];
        Tick t = x.note->tick;
        if (t - last > ppq / 8 || t - start > ppq / 2 || std::llabs(t + x.dur - end) > ppq / 8 || x.dur < 4 * (t - start)) break;
        last = t;
      }
      if (last > start && b - a >= 3)
        for (size_t k = a; k < b; ++k) {
          OrderedNote& x = notes[idx[k]];
          x.rolled = true;
          if (x.note->tick == start) continue;
          copies.push_back(*x.note);
          copies.back().tick = start;
          copies.back().dur = x.note->tick + x.dur - start;
          x.dur = copies.back().dur;
          x.note = &copies.back();
        }
      a = b;
    }
  }
  std::stable_sort(notes.begin(), notes.end(), inNoteOrder);
}

// Beats (quarter notes from tick 0) whose notes lie on the grid of a tuplet:
// n notes in the time of the largest power of two below n.
struct TupletBeats {
  std::vector<std::pair<Tick, int>> beats;  // beat start and n, sorted
  int at(Tick beat) const {
    auto it = std::lower_bound(beats.begin(), beats.end(), beat, [](const std::pair<Tick, int>& b, Tick t) { return b.first < t; });
    return it != beats.end() && it->first == beat ? it->second : 0;
  }
  // The first tuplet beat starting after `tick`, or none.
  std::optional<Tick> nextAfter(Tick tick) const {
    auto it = std::upper_bound(beats.begin(), beats.end(), tick, [](Tick t, const std::pair<Tick, int>& b) { return t < b.first; });
    return it == beats.end() ? std::nullopt : std::optional<Tick>(it->first);
  }
};

// Tuplets of a beat tried, the coarser first: triplets and sextuplets, then
// quintuplets, septuplets and nonuplets.
constexpr int TUPLET_SIZES[] = {3, 6, 5, 7, 9};

int tupletNormal(int actual) {
  int m = 1;
  while (m * 2 < actual) m *= 2;
  return m;
}

struct Grid {
  int ppq;
  double q;  // one thirty-second
  const TupletBeats* tuplets = nullptr;
  Tick beatOf(Tick tick) const { return static_cast<Tick>(std::floor(static_cast<double>(tick) / ppq)) * ppq; }
  // The shortest written length at a tick: a thirty-second, or a tuplet's unit.
  Tick shortest(Tick tick) const {
    int n = tuplets ? tuplets->at(beatOf(tick)) : 0;
    return n ? ppq / n : static_cast<Tick>(q);
  }
  Tick snap(double tick) const {
    if (tuplets && !tuplets->beats.empty()) {
      Tick beat = beatOf(static_cast<Tick>(std::floor(tick)));
      if (int n = tuplets->at(beat)) {
        double unit = static_cast<double>(ppq) / n;
        return beat + static_cast<Tick>(std::llround(roundHalfUp((tick - static_cast<double>(beat)) / unit) * unit));
      }
    }
    return static_cast<Tick>(std::llround(roundHalfUp(tick / q) * q));
  }
};

// The beats of a hand whose notes are written in a tuplet: some onset off
// the thirty-second grid and every onset and end within the beat on the grid
// of n notes in the beat (within a few ticks). Triplets and sextuplets need
// two onsets; the rarer groups need the notes themselves to show the group,
// n - 1 of its n places struck, since a pair of swung eighths (3:2, say)
// lies on the grid of quintuplets too, and a swung pair never becomes one.
TupletBeats findTuplets(int ppq, const std::vector<OrderedNote>& notes, const std::vector<int>& order) {
  TupletBeats out;
  if (ppq < 48) return out;  // too coarse a time base for tuplet units
  const double graceBelow = ppq / 12.0, q = ppq / 8.0;
  auto near = [](double value, double unit, double within) {
    double r = std::fmod(value, unit);
    return r <= within || unit - r <= within;
  };
  struct Onset {
    Tick beat, offset, length;
    bool operator<(const Onset& o) const { return std::tie(beat, offset, length) < std::tie(o.beat, o.offset, o.length); }
  };
  std::vector<Onset> onsets;
  for (int e : order) {
    if (static_cast<double>(notes[e].dur) < graceBelow) continue;
    Tick tick = notes[e].note->tick;
    Tick beat = static_cast<Tick>(std::floor(static_cast<double>(tick) / ppq)) * ppq;
    onsets.push_back({beat, tick - beat, notes[e].dur});
  }
  std::sort(onsets.begin(), onsets.end());
  const double within = std::max(2.0, ppq / 320.0);
  for (size_t i = 0; i < onsets.size();) {
    size_t j = i;
    bool binary = true;
    for (; j < onsets.size() && onsets[j].beat == onsets[i].beat; ++j)
      binary = binary && near(static_cast<double>(onsets[j].offset), q, within);
    size_t places = 0;
    for (size_t k = i; k < j; ++k) places += k == i || onsets[k].offset != onsets[k - 1].offset;
    if (!binary && places >= 2)
      for (int n : TUPLET_SIZES) {
        double unit = static_cast<double>(ppq) / n;
        bool common = n == 3 || n == 6;
        if (!common && places + 1 < static_cast<size_t>(n)) continue;
        bool fits = true;
        for (size_t k = i; k < j && fits; ++k) {
          fits = near(static_cast<double>(onsets[k].offset), unit, within + 1);
          double end = static_cast<double>(onsets[k].offset + onsets[k].length);
          if (fits && !common && end < ppq - within) fits = near(end, unit, within + 1);
        }
        if (fits) {
          out.beats.push_back({onsets[i].beat, n});
          break;
        }
      }
    i = j;
  }
  return out;
}

// The chords and grace chords of one hand, from its events in tick order.
void collectChords(const Grid& grid, const std::vector<NotationEvent>& events, const std::vector<OrderedNote>& notes,
                   const std::vector<int>& order, HandChords& hand, std::vector<GraceChord>& graces) {
  const double graceBelow = grid.ppq / 12.0;
  std::vector<Chord>& chords = hand.chords;
  chords.reserve(order.size());
  hand.pool.reserve(order.size());
  for (int e : order) {
    const OrderedNote& note = notes[e];
    Tick tick = note.note->tick;
    Tick at = grid.snap(static_cast<double>(tick));
    if (static_cast<double>(note.dur) < graceBelow) {
      if (graces.empty() || graces.back().tick != at) graces.push_back(GraceChord{note.note->hand, at, {}});
      for (int p : note.pitches) graces.back().heads.push_back(Head{p, 0, 0, std::nullopt, e, false});
      continue;
    }
    Tick end = std::max(at + grid.shortest(at), grid.snap(static_cast<double>(tick + note.dur)));
    if (chords.empty() || chords.back().tick != at) {
      chords.push_back(Chord{at, end, static_cast<uint32_t>(hand.pool.size()), 0, 0});
    } else {
      chords.back().end = std::max(chords.back().end, end);
    }
    Chord& chord = chords.back();
    for (int p : note.pitches) {
      auto held = hand.pitches(chord);
      if (std::none_of(held.begin(), held.end(), [&](const ChordPitch& c) { return c.pitch == p; })) {
        hand.pool.push_back(ChordPitch{p, e});
        ++chord.count;
      }
    }
    chord.articulations |= events[e].articulations;
    chord.rolled = chord.rolled || note.rolled;
  }
  // Ends: played legato up to the next chord, else rounded to a grid.
  const double ppq = grid.ppq;
  for (size_t i = 0; i < chords.size(); ++i) {
    Chord& c = chords[i];
    if (i + 1 < chords.size()) {
      Tick n = chords[i + 1].tick;
      double gap = static_cast<double>(n - c.end);
      if (gap < ppq / 4 || (c.end >= c.tick + 0.75 * static_cast<double>(n - c.tick) && gap <= ppq / 2)) {
        c.end = n;
        continue;
      }
    }
    double length = static_cast<double>(c.end - c.tick);
    double g = length >= ppq / 2 ? ppq / 4 : ppq / 8;
    if (int n = grid.tuplets ? grid.tuplets->at(grid.beatOf(c.tick)) : 0) g = ppq / n;  // a tuplet's unit
    c.end = c.tick + static_cast<Tick>(std::llround(std::max(g, roundHalfUp(length / g) * g)));
    // On the grid of the beat it ends in, which may be another than the one it starts in.
    c.end = std::max(c.tick + grid.shortest(c.tick), grid.snap(static_cast<double>(c.end)));
  }
}

// ------------------------------------------------------------ voices

// Whether the notes of a hand are written music rather than a performance,
// whose held notes overlap the next ones by a little when played legato:
// every onset and end on the grid of thirty-seconds or of the hand's tuplets,
// or on the one place within the beat where swung notes fall, as the score
// readers give them (all but one note in twenty).
bool writtenExactly(const Grid& grid, const std::vector<OrderedNote>& notes, const std::vector<int>& order) {
  const Tick ppq = grid.ppq;
  auto onGrid = [&](Tick t) { return std::llabs(grid.snap(static_cast<double>(t)) - t) <= 1; };
  auto inBeat = [&](Tick t) { return ((t % ppq) + ppq) % ppq; };
  std::map<Tick, size_t> offGrid;  // places within the beat off the grid, and how often
  size_t counted = 0;
  for (int e : order) {
    const OrderedNote& note = notes[e];
    if (static_cast<double>(note.dur) < ppq / 12.0) continue;
    ++counted;
    for (Tick t : {note.note->tick, note.note->tick + note.dur})
      if (!onGrid(t)) ++offGrid[inBeat(t)];
  }
  Tick swing = -1;
  size_t most = 0;
  for (const auto& [place, count] : offGrid)
    if (count > most) {
      most = count;
      swing = place;
    }
  size_t off = 0;
  for (int e : order) {
    const OrderedNote& note = notes[e];
    if (static_cast<double>(note.dur) < ppq / 12.0) continue;
    auto fits = [&](Tick t) { return onGrid(t) || std::llabs(inBeat(t) - swing) <= 1; };
    if (!fits(note.note->tick) || !fits(note.note->tick + note.dur)) ++off;
  }
  return off * 20 <= counted;
}

// Splits a hand's notes (event indices in tick order) into up to four
// voices, as a score writes a note held under moving ones or the lines of
// several parts in one hand: a note joins a voice's chord at its tick when it
// lasts as long, or starts the next chord of the first voice that is free by
// then. A performance's legato overlap (a held note reaching a little into the
// next one) does not open another voice; where all four voices are busy the
// note goes to the first, whose held chord is then cut. Grace notes stay in
// the first voice.
std::array<std::vector<int>, kVoicesPerStaff> splitVoices(const Grid& grid, const std::vector<OrderedNote>& notes,
                                                          const std::vector<int>& order) {
  std::array<std::vector<int>, kVoicesPerStaff> out;
  struct Voice {
    Tick tick = std::numeric_limits<Tick>::min();
    Tick end = std::numeric_limits<Tick>::min();
    std::vector<int> pitches;  // of its chord at `tick`
  };
  std::array<Voice, kVoicesPerStaff> voices;
  const Tick ppq = grid.ppq;
  const double graceBelow = grid.ppq / 12.0;
  const bool written = writtenExactly(grid, notes, order);
  const Tick slack = written ? 0 : ppq / 4;  // an end this close to the next start is a legato overlap
  for (int e : order) {
    const OrderedNote& note = notes[e];
    if (static_cast<double>(note.dur) < graceBelow) {
      out[0].push_back(e);
      continue;
    }
    Tick t = grid.snap(static_cast<double>(note.note->tick));
    Tick u = std::max(t + grid.shortest(t), grid.snap(static_cast<double>(note.note->tick + note.dur)));
    // Written chords hold their notes equally long; a performance's chord
    // notes end within a sixteenth or so of each other.
    auto alike = [&](const Voice& v) {
      Tick a = v.end - v.tick, b = u - t;
      return written ? std::abs(a - b) < ppq / 8 : std::abs(a - b) <= std::max(ppq / 2, std::min(a, b) / 2);
    };
    // A pitch the chord holds already joins it (the chord then lasts the longer of the two).
    auto repeats = [&](const Voice& v) {
      return std::any_of(note.pitches.begin(), note.pitches.end(),
                         [&](int p) { return std::find(v.pitches.begin(), v.pitches.end(), p) != v.pitches.end(); });
    };
    auto joins = [&](const Voice& v) { return v.tick == t && (alike(v) || repeats(v)); };
    auto freeAt = [&](const Voice& v) {
      return v.tick != t && (v.end <= t + slack || (!written && v.end < u && v.end - t <= ppq / 2));
    };
    auto firstWhere = [&](auto&& test) {
      for (int k = 0; k < kVoicesPerStaff; ++k)
        if (test(voices[k])) return k;
      return -1;
    };
    int chosen = -1;
    // A pitch struck again while it sounds cuts the voice holding it: one key cannot sound twice.
    if (!repeats(voices[0])) {
      for (int k = 1; k < kVoicesPerStaff && chosen < 0; ++k)
        if (repeats(voices[k]) && voices[k].end > t) chosen = k;
    } else {
      chosen = 0;
    }
    if (chosen < 0) chosen = firstWhere([&](const Voice& v) { return joins(v) || freeAt(v); });
    if (chosen < 0) chosen = firstWhere([&](const Voice& v) { return v.tick != t && v.end <= t; });
    if (chosen < 0) chosen = 0;
    Voice& v = voices[chosen];
    if (v.tick == t) {
      v.end = std::max(v.end, u);
    } else {
      v.tick = t;
      v.end = u;
      v.pitches.clear();
    }
    v.pitches.insert(v.pitches.end(), note.pitches.begin(), note.pitches.end());
    out[chosen].push_back(e);
  }
  return out;
}

// ------------------------------------------------------------ note values

struct ValueRow {
  double length;  // quarters
  double value;   // the undotted value
  int dots;
};

// Sorted from long to short, because the search takes the first row that fits. The last row is
// also the fallback when none does. A dotted row is 1.5 times its value: 3 quarters are a half (2)
// with one dot.
constexpr ValueRow VALUE_TABLE[] = {{4, 4, 0},      {3, 2, 1},        {2, 2, 0},       {1.5, 1, 1},   {1, 1, 0},
                                    {0.75, 0.5, 1}, {0.5, 0.5, 0},    {0.375, 0.25, 1}, {0.25, 0.25, 0}, {0.125, 0.125, 0}};

bool wholeMultiple(double a, double b) {
  // An offset of zero is a multiple of any value, so at the start of a bar each length in the
  // table is allowed.
  double r = a / b;
  return std::fabs(r - std::round(r)) < 1e-6;
}

class SegmentFiller {
 public:
  SegmentFiller(const Grid& grid, const std::vector<NotationBar>& bars, char hand, std::vector<Segment>& out)
      : grid_(grid), bars_(bars), hand_(hand), out_(out) {}

  void rests(Tick from, Tick to) { fill(from, to, nullptr, {}); }
  void notes(Tick from, Tick to, const Chord& chord, std::span<const ChordPitch> pitches) { fill(from, to, &chord, pitches); }

 private:
  void fill(Tick from, Tick to, const Chord* chord, std::span<const ChordPitch> pitches) {
    if (to <= from) return;
    size_t first = out_.size();
    for (size_t b = barIndexIn(bars_, from); b < bars_.size() && bars_[b].tick < to; ++b) {
      const NotationBar& bar = bars_[b];
      Tick a = std::max(from, bar.tick), z = std::min(to, bar.end);
      if (z <= a) continue;
      if (!chord && a == bar.tick && z == bar.end) {
        Segment s;
        s.hand = hand_;
        s.tick = a;
        s.len = z - a;
        s.value = 4;
        s.rest = true;
        s.wholeBar = true;
        push(std::move(s));
        continue;
      }
      cut(a, z, bar, chord, pitches);
    }
    if (!chord || out_.size() == first) return;
    out_[first].articulations = chord->articulations;
    out_[first].rolled = chord->rolled;
    for (Head& h : out_.back().heads) h.tieToNext = false;
  }

  bool allowed(const ValueRow& row, double offset, Tick pos, Tick e, const NotationBar& bar, bool rest) const {
    const double ppq = grid_.ppq;
    if (row.dots == 0) {
      if (wholeMultiple(offset, row.value * ppq)) return true;
      if (row.value == 2 && wholeMultiple(offset, ppq)) {
        double pieceEnd = static_cast<double>(pos) + std::min(2 * ppq, static_cast<double>(e - pos));
        if (std::fabs(static_cast<double>(bar.end) - pieceEnd) <= grid_.q / 2) return true;
      }
      // Syncopated only as a whole note, never as a piece tied on.
      return !rest && std::fabs(static_cast<double>(e - pos) - row.value * ppq) <= grid_.q / 2 &&
             syncopation(row.value, offset, bar);
    }
    if (rest) return false;
    return wholeMultiple(offset, 2 * row.value * ppq) || wholeMultiple(offset, 1.5 * row.value * ppq);
  }

  // A syncopated note written as one, as printed music writes it: a note
  // starting half its value off its grid, within its beat (up to an eighth),
  // its half bar (a quarter) or its bar (a half), so that the beat structure
  // still shows: a sixteenth-eighth-sixteenth beat, an eighth-quarter-eighth
  // half bar, a quarter-half-quarter bar of 4/4.
  bool syncopation(double value, double offset, const NotationBar& bar) const {
    const double ppq = grid_.ppq, length = value * ppq;
    if (value > 2 || !wholeMultiple(offset, length / 2)) return false;
    const double barLength = static_cast<double>(bar.end - bar.tick);
    double span = value <= 0.5 ? ppq : value <= 1 ? (wholeMultiple(barLength, 2 * ppq) && barLength > 2 * ppq ? 2 * ppq : barLength)
                                                  : barLength;
    if (value == 2 && barLength != 4 * ppq) return false;
    double start = std::floor(offset / span + 1e-9) * span;
    return offset + length <= start + span + 1e-6;
  }

  // A span cut into pieces: tuplet beats in their units, the rest by the value table.
  void cut(Tick pos, Tick e, const NotationBar& bar, const Chord* chord, std::span<const ChordPitch> pitches) {
    while (pos < e) {
      Tick beat = grid_.beatOf(pos);
      int n = grid_.tuplets ? grid_.tuplets->at(beat) : 0;
      if (n) {
        Tick until = std::min(e, beat + grid_.ppq);
        // Only what lies on the tuplet's grid is written in it (an end cut elsewhere is written plain).
        const double unit = static_cast<double>(grid_.ppq) / n;
        auto onGrid = [&](Tick t) {
          double r = std::fmod(static_cast<double>(t - beat), unit);
          return r < 0.5 || unit - r < 0.5;
        };
        if (onGrid(pos) && onGrid(until)) cutTuplet(pos, until, beat, n, chord, pitches);
        else cutPlain(pos, until, bar, chord, pitches);
        pos = until;
        continue;
      }
      std::optional<Tick> next = grid_.tuplets ? grid_.tuplets->nextAfter(pos) : std::nullopt;
      Tick until = next ? std::min(e, *next) : e;
      cutPlain(pos, until, bar, chord, pitches);
      pos = until;
    }
  }

  // Within a tuplet beat: pieces of whole units, each the largest value of
  // the table (no dotted rests) that fits, written as the normal notes' value.
  void cutTuplet(Tick pos, Tick e, Tick beat, int n, const Chord* chord, std::span<const ChordPitch> pitches) {
    const int m = tupletNormal(n);
    const double unit = static_cast<double>(grid_.ppq) / n;  // ticks
    const double unitValue = 1.0 / m;                         // quarters written
    auto unitsAt = [&](Tick t) { return static_cast<int>(std::llround(static_cast<double>(t - beat) / unit)); };
    int from = unitsAt(pos), to = unitsAt(e);
    if (from == 0 && to == n) {  // the whole beat: a plain quarter
      piece(pos, e - pos, 1, 0, chord, pitches, 0);
      return;
    }
    while (from < to) {
      const ValueRow* row = nullptr;
      for (const ValueRow& r : VALUE_TABLE) {
        double units = r.length / unitValue;
        if ((r.dots && !chord) || std::fabs(units - std::round(units)) > 1e-9 || units > to - from + 1e-9) continue;
        row = &r;
        break;
      }
      int units = row ? static_cast<int>(std::llround(row->length / unitValue)) : 1;
      Tick start = beat + static_cast<Tick>(std::llround(from * unit));
      Tick end = beat + static_cast<Tick>(std::llround((from + units) * unit));
      if (from + units == to) end = e;
      piece(start, end - start, row ? row->value : unitValue, row ? row->dots : 0, chord, pitches, n);
      from += units;
    }
  }

  void piece(Tick at, Tick len, double value, int dots, const Chord* chord, std::span<const ChordPitch> pitches, int tuplet) {
    if (len <= 0) return;
    Segment s;
    s.hand = hand_;
    s.tick = at;
    s.len = len;
    s.value = value;
    s.dots = dots;
    s.rest = !chord;
    if (tuplet) {
      s.tupletActual = tuplet;
      s.tupletNormal = tupletNormal(tuplet);
    }
    if (chord) {
      s.heads.reserve(pitches.size());
      for (const ChordPitch& p : pitches) s.heads.push_back(Head{p.pitch, 0, 0, std::nullopt, p.event, true});
    }
    push(std::move(s));
  }

  void cutPlain(Tick pos, Tick e, const NotationBar& bar, const Chord* chord, std::span<const ChordPitch> pitches) {
    const double ppq = grid_.ppq;
    while (static_cast<double>(e - pos) >= grid_.q / 2) {
      double offset = static_cast<double>(pos - bar.tick);
      const ValueRow* row = &VALUE_TABLE[std::size(VALUE_TABLE) - 1];
      for (const ValueRow& r : VALUE_TABLE)
        if (r.length * ppq <= static_cast<double>(e - pos) + grid_.q / 2 && allowed(r, offset, pos, e, bar, !chord)) {
          row = &r;
          break;
        }
      Tick piece = std::min(static_cast<Tick>(std::llround(row->length * ppq)), e - pos);
      Segment s;
      s.hand = hand_;
      s.tick = pos;
      s.len = piece;
      s.value = row->value;
      s.dots = row->dots;
      s.rest = !chord;
      if (chord) {
        s.heads.reserve(pitches.size());
        for (const ChordPitch& p : pitches) s.heads.push_back(Head{p.pitch, 0, 0, std::nullopt, p.event, true});
      }
      push(std::move(s));
      pos += piece;
    }
  }

  void push(Segment&& s) {
    if (out_.size() >= kMaxNotationSegments / 2)
      throw NotationTooLarge("a staff of the score would hold more than " + std::to_string(kMaxNotationSegments / 2) +
                             " notes and rests");
    out_.push_back(std::move(s));
  }

  const Grid& grid_;
  const std::vector<NotationBar>& bars_;
  char hand_;
  std::vector<Segment>& out_;
};

// A further voice (the second, third or fourth): its chords, with rests only
// in the bars it sounds in.
std::vector<Segment> makeFurtherVoice(const Grid& grid, const std::vector<NotationBar>& bars, char hand, const HandChords& hc,
                                      int voice) {
  std::vector<Segment> out;
  const std::vector<Chord>& chords = hc.chords;
  if (chords.empty()) return out;
  out.reserve(chords.size() * 2);
  SegmentFiller filler(grid, bars, hand, out);
  auto barOf = [&](Tick t) { return barIndexIn(bars, t); };
  Tick pos = bars[barOf(chords.front().tick)].tick;
  for (size_t i = 0; i < chords.size(); ++i) {
    const Chord& c = chords[i];
    if (c.tick > pos) {
      size_t from = barOf(pos), to = barOf(c.tick);
      if (from == to) {
        filler.rests(pos, c.tick);
      } else {
        if (pos > bars[from].tick) filler.rests(pos, bars[from].end);
        filler.rests(bars[to].tick, c.tick);
      }
    }
    Tick until = i + 1 < chords.size() ? std::min(c.end, chords[i + 1].tick) : c.end;
    filler.notes(c.tick, until, c, hc.pitches(c));
    pos = std::max(pos, until);
  }
  size_t last = barOf(pos - 1);
  filler.rests(pos, bars[last].end);
  for (Segment& seg : out) seg.voice = voice;
  return out;
}

std::vector<Segment> makeSegments(const Grid& grid, const std::vector<NotationBar>& bars, char hand, const HandChords& hc) {
  std::vector<Segment> out;
  const std::vector<Chord>& chords = hc.chords;
  out.reserve(chords.size() * 2 + 1);
  SegmentFiller filler(grid, bars, hand, out);
  Tick pos = bars.front().tick;
  for (size_t i = 0; i < chords.size(); ++i) {
    const Chord& c = chords[i];
    if (c.tick > pos) filler.rests(pos, c.tick);
    Tick until = i + 1 < chords.size() ? std::min(c.end, chords[i + 1].tick) : c.end;
    filler.notes(c.tick, until, c, hc.pitches(c));
    pos = std::max(pos, until);
  }
  filler.rests(pos, bars.back().end);
  return out;
}

// ------------------------------------------------------------ spelling, beams, stems

// The alterations written so far in the bar, by step; emptied at each bar line.
class BarMemory {
 public:
  // Emptying costs one increment: slots stamped with an older bar number no longer count. The
  // counter starts at 1 and slots at 0, so a fresh memory is empty too.
  void clear() { ++bar_; }
  const int* find(int step) const {
    const Slot* s = slot(step);
    return s && s->bar == bar_ ? &s->alter : nullptr;
  }
  void set(int step, int alter) {
    if (Slot* s = slot(step)) *s = Slot{bar_, alter};
  }

 private:
  struct Slot {
    uint32_t bar = 0;
    int alter = 0;
  };
  // Steps of MIDI pitches lie between -8 and 75.
  static constexpr int kLowest = -16, kCount = 112;
  Slot* slot(int step) { return step >= kLowest && step < kLowest + kCount ? &slots_[step - kLowest] : nullptr; }
  const Slot* slot(int step) const { return step >= kLowest && step < kLowest + kCount ? &slots_[step - kLowest] : nullptr; }
  std::array<Slot, kCount> slots_{};
  uint32_t bar_ = 1;
};

void spellSegments(std::vector<Segment>& segments, const Notation& n) {
  BarMemory memory;
  // No bar has this index, so the first segment always loads its key.
  size_t bar = SIZE_MAX;
  int fifths = 0;
  const Segment* previous = nullptr;
  for (Segment& s : segments) {
    size_t b = barIndexIn(n.bars, s.tick);
    if (b != bar) {
      bar = b;
      memory.clear();
      // The key at the start of the bar holds for the whole bar.
      fifths = keyAt(n.keys, n.bars[b].tick);
    }
    for (Head& h : s.heads) {
      SpelledPitch sp = spellPitch(h.pitch, fifths, n.events[h.event].alter);
      h.step = sp.step;
      h.alter = sp.alter;
      // A head tied from the segment just before repeats no accidental. A rest has no heads, so it
      // breaks the chain.
      bool tiedIn = previous && std::any_of(previous->heads.begin(), previous->heads.end(),
                                           [&](const Head& p) { return p.tieToNext && p.pitch == h.pitch; });
      const int* known = memory.find(sp.step);
      // What the reader would assume: the last alteration of this step in the bar, or else the key
      // signature. In C major a first F♯ gets a sign, a second one does not, and an F after it
      // gets a natural.
      int expected = known ? *known : keyAlteration(fifths, sp.letter);
      h.accidental = expected == sp.alter || tiedIn ? std::nullopt : std::optional<int>(sp.alter);
      memory.set(sp.step, sp.alter);
    }
    // The pitches were collected in event order. Stems and slurs read the first head as the lowest
    // and the last as the highest, so the sort has to come before them.
    if (s.heads.size() > 1)
      std::stable_sort(s.heads.begin(), s.heads.end(), [](const Head& a, const Head& b) { return a.step < b.step; });
    previous = &s;
  }
}

void spellGraces(std::vector<GraceChord>& graces, const Notation& n) {
  for (GraceChord& g : graces) {
    // Graces are compared with the key alone and do not touch the bar memory, so an altered grace
    // note shows its sign each time.
    int fifths = keyAt(n.keys, g.tick);
    for (Head& h : g.heads) {
      SpelledPitch sp = spellPitch(h.pitch, fifths);
      h.step = sp.step;
      h.alter = sp.alter;
      h.accidental = sp.alter == keyAlteration(fifths, sp.letter) ? std::nullopt : std::optional<int>(sp.alter);
    }
    std::stable_sort(g.heads.begin(), g.heads.end(), [](const Head& a, const Head& b) { return a.step < b.step; });
  }
}

Tick beatLength(int ppq, const NotationBar& bar) {
  // Eighth-note meters divisible by three are counted in dotted quarters: 6/8 at 960 has beats of
  // 1440. This includes 3/8, whose bar is one beat.
  if (bar.den == 8 && bar.num % 3 == 0) return ppq * 3 / 2;
  // The minimum of 1 protects the division in beamAndStem.
  return std::max<Tick>(1, ppq * 4 / bar.den);
}

// In 4/4 and 2/4 the eighths of a half bar go under one beam, as printed
// music beams them: two beat groups of two plain eighths each, the first
// starting the half bar, become one.
bool beamsByHalfBar(const NotationBar& bar) { return bar.den == 4 && (bar.num == 4 || bar.num == 2) && !bar.pickup; }

bool twoPlainEighths(const std::vector<Segment>& segments, const std::vector<size_t>& group) {
  return group.size() == 2 && std::all_of(group.begin(), group.end(), [&](size_t i) {
           return segments[i].value == 0.5 && segments[i].dots == 0;
         });
}

template <class MiddleAt>
void beamAndStem(std::vector<Segment>& segments, const std::vector<NotationBar>& bars, int ppq, const MiddleAt& middleAt) {
  struct Group {
    std::vector<size_t> members;
    size_t bar;
    Tick beat;
  };
  std::vector<Group> groups;
  Group open;
  auto closeGroup = [&] {
    if (open.members.size() >= 2) groups.push_back(open);
    open.members.clear();
  };
  for (size_t i = 0; i < segments.size(); ++i) {
    Segment& s = segments[i];
    if (!s.heads.empty()) s.stemUp = (s.heads.front().step + s.heads.back().step) / 2.0 < middleAt(s.tick);
    bool beamable = !s.rest && s.value < 1;
    size_t b = barIndexIn(bars, s.tick);
    Tick beat = (s.tick - bars[b].tick) / beatLength(ppq, bars[b]);
    if (!open.members.empty() && (!beamable || b != open.bar || beat != open.beat)) closeGroup();
    if (beamable) {
      open.members.push_back(i);
      open.bar = b;
      open.beat = beat;
    }
  }
  closeGroup();

  std::vector<std::vector<size_t>> merged;
  for (size_t g = 0; g < groups.size(); ++g) {
    const Group& a = groups[g];
    if (g + 1 < groups.size() && beamsByHalfBar(bars[a.bar]) && a.beat % 2 == 0) {
      const Group& b = groups[g + 1];
      const Segment& lastOfA = segments[a.members.back()];
      if (b.bar == a.bar && b.beat == a.beat + 1 && twoPlainEighths(segments, a.members) &&
          twoPlainEighths(segments, b.members) && lastOfA.end() == segments[b.members.front()].tick &&
          a.members.back() + 1 == b.members.front()) {
        std::vector<size_t> both = a.members;
        both.insert(both.end(), b.members.begin(), b.members.end());
        merged.push_back(std::move(both));
        ++g;
        continue;
      }
    }
    merged.push_back(a.members);
  }

  int next = 1;
  for (const std::vector<size_t>& group : merged) {
    int lowest = INT32_MAX, highest = INT32_MIN;
    for (size_t i : group)
      for (const Head& h : segments[i].heads) {
        lowest = std::min(lowest, h.step);
        highest = std::max(highest, h.step);
      }
    bool up = (lowest + highest) / 2.0 < middleAt(segments[group.front()].tick);
    for (size_t i : group) {
      segments[i].beam = next;
      segments[i].stemUp = up;
    }
    ++next;
  }
}

// The segments of one tuplet beat open and close it.
void markTuplets(std::vector<Segment>& segments, int ppq) {
  for (size_t i = 0; i < segments.size(); ++i) {
    Segment& s = segments[i];
    if (!s.tupletActual) continue;
    auto beat = [&](const Segment& x) { return static_cast<Tick>(std::floor(static_cast<double>(x.tick) / ppq)); };
    bool sameAsPrevious = i > 0 && segments[i - 1].tupletActual == s.tupletActual && beat(segments[i - 1]) == beat(s);
    bool sameAsNext = i + 1 < segments.size() && segments[i + 1].tupletActual == s.tupletActual && beat(segments[i + 1]) == beat(s);
    s.tupletStart = !sameAsPrevious;
    s.tupletStop = !sameAsNext;
  }
}

// In bars where a staff has two voices, the higher one has its stems up and
// the lower one down, and the rests of each move out of the other's way.
void stemVoices(std::vector<Segment>& first, std::vector<Segment>& second, const std::vector<NotationBar>& bars) {
  auto byTick = [](const Segment& s, Tick t) { return s.tick < t; };
  for (size_t i = 0; i < second.size();) {
    const NotationBar& bar = bars[barIndexIn(bars, second[i].tick)];
    size_t j = i;
    while (j < second.size() && second[j].tick < bar.end) ++j;
    auto a = std::lower_bound(first.begin(), first.end(), bar.tick, byTick);
    auto z = std::lower_bound(a, first.end(), bar.end, byTick);
    auto average = [](auto from, auto to) {
      double sum = 0;
      int count = 0;
      for (auto it = from; it != to; ++it)
        for (const Head& h : it->heads) {
          sum += h.step;
          ++count;
        }
      return count ? sum / count : std::numeric_limits<double>::quiet_NaN();
    };
    double upper = average(a, z), lower = average(second.begin() + static_cast<std::ptrdiff_t>(i),
                                                   second.begin() + static_cast<std::ptrdiff_t>(j));
    bool firstUp = std::isnan(upper) || std::isnan(lower) || upper >= lower;
    for (auto it = a; it != z; ++it) {
      it->stemUp = firstUp;
      if (it->rest) it->restOffset = firstUp ? 4 : -4;
    }
    for (size_t k = i; k < j; ++k) {
      second[k].stemUp = !firstUp;
      if (second[k].rest) second[k].restOffset = firstUp ? -4 : 4;
    }
    i = j;
  }
}

// A third voice takes its stems up and a fourth down, as scores write four
// voices on a staff; their rests stand further out than those of two voices.
void stemFurtherVoice(std::vector<Segment>& voice, bool up) {
  for (Segment& s : voice) {
    s.stemUp = up;
    if (s.rest) s.restOffset = up ? 7 : -7;
  }
}

// ------------------------------------------------------------ clefs

struct BarRange {
  int lowest = INT32_MAX, highest = INT32_MIN;
  double sum = 0;
  int count = 0;
  bool empty() const { return count == 0; }
  double average() const { return sum / count; }
};

// Where a staff may change clef: half bars in metres of an even number of
// beats, whole bars in the others.
struct ClefWindow {
  Tick from = 0, to = 0;
  bool barStart = true;
  BarRange range;
};

std::vector<ClefWindow> clefWindows(const Notation& n, int staff) {
  std::vector<ClefWindow> windows;
  windows.reserve(2 * n.bars.size());
  for (const NotationBar& bar : n.bars) {
    const Tick half = bar.tick + (bar.end - bar.tick) / 2;
    if (bar.count == 1 && bar.num % 2 == 0 && !bar.pickup) {
      windows.push_back({bar.tick, half, true, {}});
      windows.push_back({half, bar.end, false, {}});
    } else {
      windows.push_back({bar.tick, bar.end, true, {}});
    }
  }
  for (const std::vector<Segment>* list : voicesOf(n, staff)) {
    size_t w = 0;
    for (const Segment& s : *list) {
      if (s.heads.empty()) continue;
      if (w >= windows.size() || windows[w].from > s.tick) w = 0;
      while (w + 1 < windows.size() && windows[w + 1].from <= s.tick) ++w;
      BarRange& r = windows[w].range;
      for (const Head& h : s.heads) {
        r.lowest = std::min(r.lowest, h.step);
        r.highest = std::max(r.highest, h.step);
        r.sum += h.step;
        ++r.count;
      }
    }
  }
  return windows;
}

// The first tick in [from, to) where the staff's first voice starts a
// segment and no note of another voice is held across: where a clef can
// stand inside a bar. None when every such place lies under a held note.
std::optional<Tick> clefPlace(const Notation& n, int staff, Tick from, Tick to) {
  const std::vector<Segment>& first = n.segments[staff];
  auto it = std::lower_bound(first.begin(), first.end(), from, [](const Segment& s, Tick t) { return s.tick < t; });
  for (; it != first.end() && it->tick < to; ++it) {
    const Tick t = it->tick;
    bool held = false;
    for (int v = 1; v < kVoicesPerStaff && !held; ++v)
      for (const Segment& s : *voicesOf(n, staff)[v])
        if (!s.heads.empty() && s.tick < t && s.end() > t) {
          held = true;
          break;
        }
    if (!held) return t;
  }
  return std::nullopt;
}

// A clef a staff changes to where its hand stays in the other staff's range
// for two bars (or to its end), and back where it leaves that range clearly
// and does not come straight back. Changes fall on half bars where the
// metre has an even number of beats, at the first note or rest of the staff
// there that no held note crosses (at the bar line when the bar's first
// half is empty).
std::vector<ClefChange> decideClefs(const Notation& n, int staff) {
  const bool home = staff == 0;  // the staff's own clef: treble for the right hand
  std::vector<ClefWindow> windows = clefWindows(n, staff);
  // Far from home: the left hand mostly from D4 up (two ledger lines and
  // more), none below G3; the right hand mostly from G3 down, none above G4.
  auto away = [&](const BarRange& r) {
    return home ? r.average() <= 25 && r.highest <= 32 : r.average() >= 29 && r.lowest >= 25;
  };
  // Back home: the left hand reaching below E3 or mostly below B3; the right
  // hand reaching above C5 or mostly above C4.
  auto back = [&](const BarRange& r) {
    return home ? r.highest > 35 || r.average() > 28 : r.lowest < 23 || r.average() < 27;
  };
  auto nextWithNotes = [&](size_t w) {
    do ++w;
    while (w < windows.size() && windows[w].range.empty());
    return w;
  };
  // Whether the hand stays away from window w on for two bars' time, or for
  // at least a bar up to the end.
  auto staysAway = [&](size_t w) {
    const NotationBar& bar = n.bars[barIndexIn(n.bars, windows[w].from)];
    const Tick length = bar.end - bar.tick;
    Tick held = 0;
    for (; w < windows.size(); w = nextWithNotes(w)) {
      if (!away(windows[w].range)) return false;
      held += windows[w].to - windows[w].from;
      if (held >= 2 * length) return true;
    }
    return held >= length;
  };
  std::vector<ClefChange> out{ClefChange{n.bars.front().tick, home}};
  bool atHome = true;
  for (size_t w = 0; w < windows.size(); ++w) {
    const ClefWindow& win = windows[w];
    if (win.range.empty()) continue;
    if (atHome ? !staysAway(w) : !back(win.range) || (nextWithNotes(w) < windows.size() && staysAway(nextWithNotes(w))))
      continue;
    std::optional<Tick> at = win.from;
    if (!win.barStart) {
      if (w > 0 && windows[w - 1].barStart && windows[w - 1].range.empty()) at = windows[w - 1].from;
      else at = clefPlace(n, staff, win.from, win.to);
    }
    if (!at) continue;
    atHome = !atHome;
    ClefChange change{*at, atHome ? home : !home};
    if (out.back().tick == change.tick) out.back() = change;
    else out.push_back(change);
  }
  return out;
}

// ------------------------------------------------------------ slurs and hints

struct HeadPlace {
  int staff;
  int voice;
  size_t segment;
};

std::vector<NotationSlur> placeSlurs(const Notation& n, const std::vector<Slur>& slurs) {
  std::vector<NotationSlur> out;
  if (slurs.empty()) return out;
  // The first segment holding a head of each event, the right staff first.
  constexpr HeadPlace none{-1, 0, 0};
  std::vector<HeadPlace> first(n.events.size(), none);
  for (int staff = 0; staff < 2; ++staff)
    for (int voice = 0; voice < kVoicesPerStaff; ++voice) {
      const std::vector<Segment>& list = *voicesOf(n, staff)[voice];
      for (size_t i = 0; i < list.size(); ++i)
        for (const Head& h : list[i].heads)
          if (first[h.event].staff < 0) first[h.event] = HeadPlace{staff, voice, i};
    }
  std::unordered_map<int, size_t> eventOf;
  eventOf.reserve(n.events.size());
  for (size_t e = 0; e < n.events.size(); ++e) eventOf.try_emplace(n.events[e].id, e);
  auto placeOf = [&](int id) {
    auto it = eventOf.find(id);
    return it == eventOf.end() ? none : first[it->second];
  };
  for (const Slur& slur : slurs) {
    HeadPlace a = placeOf(slur.from), b = placeOf(slur.to);
    // Both ends in one voice of one staff: a slur from voice to voice has no one place to be written.
    if (a.staff < 0 || b.staff < 0 || a.staff != b.staff || a.voice != b.voice) continue;
    const std::vector<Segment>& list = *voicesOf(n, a.staff)[a.voice];
    const Segment& from = list[a.segment];
    const Segment& to = list[b.segment];
    if (to.tick <= from.tick) continue;
    bool above = !from.stemUp;
    auto stepOf = [&](const Segment& s) { return above ? s.heads.back().step : s.heads.front().step; };
    out.push_back(NotationSlur{from.hand, from.tick, to.tick, stepOf(from), stepOf(to), above, a.voice});
  }
  std::stable_sort(out.begin(), out.end(), [](const NotationSlur& x, const NotationSlur& y) { return x.from < y.from; });
  return out;
}

}  // namespace

// ------------------------------------------------------------ interface

bool trebleClefAt(const Notation& n, int staff, Tick tick) {
  const auto& list = n.clefs[staff];
  auto it = std::upper_bound(list.begin(), list.end(), tick, [](Tick t, const ClefChange& c) { return t < c.tick; });
  if (it == list.begin()) return list.empty() ? staff == 0 : list.front().treble;
  return std::prev(it)->treble;
}

int clefShift(const Notation& n, int staff, Tick tick) {
  bool treble = trebleClefAt(n, staff, tick);
  if (staff == 1 && treble) return BASS_BOTTOM_STEP - TREBLE_BOTTOM_STEP;
  if (staff == 0 && !treble) return TREBLE_BOTTOM_STEP - BASS_BOTTOM_STEP;
  return 0;
}

int keyAt(const Notation& notation, Tick tick) {
  if (notation.keys.empty()) return notation.fifths;
  return keyAt(notation.keys, tick);
}

size_t barIndexAt(const Notation& notation, Tick tick) { return barIndexIn(notation.bars, tick); }

std::optional<KeyTimeChange> keyChangeAt(const Notation& notation, size_t barIndex) {
  // The first bar has no bar before it to compare with.
  if (barIndex == 0 || barIndex >= notation.bars.size()) return std::nullopt;
  const NotationBar& before = notation.bars[barIndex - 1];
  const NotationBar& bar = notation.bars[barIndex];
  KeyTimeChange c;
  c.from = keyAt(notation, before.tick);
  c.to = keyAt(notation, bar.tick);
  c.num = bar.num;
  c.den = bar.den;
  c.keyChanges = c.from != c.to;
  c.timeChanges = before.num != bar.num || before.den != bar.den;
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  if (c.keyChanges) {
    // Signs are kept only when both keys lie on the same side. From three sharps to one, 1 is
    // kept, 2 are cancelled and 2 + 1 = 3 signs are drawn. From two flats to three sharps nothing
    // is kept, giving 2 + 3 = 5.
    c.kept = sign(c.from) == sign(c.to) ? std::min(std::abs(c.from), std::abs(c.to)) : 0;
    c.naturals = std::abs(c.from) - c.kept;
    c.signs = c.naturals + std::abs(c.to);
  }
  if (c.signs == 0 && !c.timeChanges) return std::nullopt;
  // Five signs without a new time signature take 1.05 × 5 + 1 = 6.25; a time change adds 2.
  c.width = 1.05 * c.signs + (c.timeChanges ? 2 : 0) + 1;
  return c;
}

std::vector<WrittenHead> writtenHeads(const Notation& notation) {
  std::vector<WrittenHead> out;
  for (int staff = 0; staff < 2; ++staff)
    for (const std::vector<Segment>* list : voicesOf(notation, staff)) {
      std::map<int, size_t> open;  // pitch -> the note its tie continues
      for (const Segment& s : *list) {
        std::map<int, size_t> next;
        for (const Head& h : s.heads) {
          auto tied = open.find(h.pitch);
          size_t at;
          if (tied != open.end()) {
            at = tied->second;
            out[at].dur += s.len;
          } else {
            at = out.size();
            out.push_back(WrittenHead{staff, s.tick, s.len, h.pitch});
          }
          if (h.tieToNext) next[h.pitch] = at;
        }
        open = std::move(next);
      }
    }
  std::sort(out.begin(), out.end());
  return out;
}

Notation buildNotation(const NotationInput& input) {
  Notation n;
  n.ppq = input.timeBase.ppq > 0 ? input.timeBase.ppq : 960;
  n.tempo = TempoMap(n.ppq, input.timeBase.tempo);
  const Grid grid{n.ppq, n.ppq / 8.0};

  // Notes in tick order; ties by pitch, then id, so that the result does not
  // depend on the order the project keeps its notes in. Pitches are sorted
  // without repeats into one pool; notes without pitches are left out.
  std::vector<int> pitchPool;
  std::vector<std::pair<uint32_t, uint32_t>> ranges(input.notes.size());
  size_t total = 0;
  for (const NotationNote& note : input.notes) total += note.pitches.size();
  pitchPool.reserve(total);
  for (size_t i = 0; i < input.notes.size(); ++i) {
    auto first = static_cast<uint32_t>(pitchPool.size());
    pitchPool.insert(pitchPool.end(), input.notes[i].pitches.begin(), input.notes[i].pitches.end());
    auto begin = pitchPool.begin() + first;
    std::sort(begin, pitchPool.end());
    pitchPool.erase(std::unique(begin, pitchPool.end()), pitchPool.end());
    ranges[i] = {first, static_cast<uint32_t>(pitchPool.size()) - first};
  }
  std::vector<OrderedNote> notes;
  notes.reserve(input.notes.size());
  for (size_t i = 0; i < input.notes.size(); ++i)
    if (ranges[i].second > 0)
      notes.push_back(OrderedNote{&input.notes[i], {pitchPool.data() + ranges[i].first, ranges[i].second},
                                  std::max<Tick>(1, input.notes[i].dur)});
  std::stable_sort(notes.begin(), notes.end(), inNoteOrder);
  std::deque<NotationNote> rolledCopies;
  gatherRolledChords(notes, rolledCopies, n.ppq);
  n.events.reserve(notes.size());
  for (const OrderedNote& o : notes) {
    const NotationNote& note = *o.note;
    NotationEvent e{note.hand == 'L' ? 'L' : 'R', note.tick, note.tick + o.dur, note.finger, note.id, std::nullopt,
                    note.articulations};
    if (o.pitches.size() == 1) e.alter = note.alter;
    n.events.push_back(e);
  }

  n.keys = notationKeys(input);
  n.fifths = n.keys.front().fifths;

  // Chords per hand; the bars cover the notes and the chords' snapped ends.
  std::array<std::array<HandChords, kVoicesPerStaff>, 2> chords;  // by staff and voice
  std::array<std::vector<int>, 2> order;
  for (size_t i = 0; i < n.events.size(); ++i) order[staffOf(n.events[i].hand)].push_back(static_cast<int>(i));
  Tick musicEnd = 0;
  for (const NotationEvent& e : n.events) musicEnd = std::max(musicEnd, e.end);
  std::array<TupletBeats, 2> tuplets;
  std::array<Grid, 2> grids{grid, grid};
  for (int staff = 0; staff < 2; ++staff) {
    tuplets[staff] = findTuplets(n.ppq, notes, order[staff]);
    grids[staff].tuplets = &tuplets[staff];
  }
  for (int staff = 0; staff < 2; ++staff) {
    std::array<std::vector<int>, kVoicesPerStaff> voices = splitVoices(grids[staff], notes, order[staff]);
    std::vector<GraceChord> none;
    for (int v = 0; v < kVoicesPerStaff; ++v) {
      collectChords(grids[staff], n.events, notes, voices[v], chords[staff][v], v == 0 ? n.graces[staff] : none);
      for (const Chord& c : chords[staff][v].chords) musicEnd = std::max(musicEnd, c.end);
    }
    for (const GraceChord& g : n.graces[staff]) musicEnd = std::max(musicEnd, g.tick + 1);
  }
  std::vector<Span> busy;
  for (int staff = 0; staff < 2; ++staff) {
    for (int v = 0; v < kVoicesPerStaff; ++v)
      for (const Chord& c : chords[staff][v].chords) busy.push_back({c.tick, std::max(c.end, c.tick + 1)});
    for (const GraceChord& g : n.graces[staff]) busy.push_back({g.tick, g.tick + 1});
  }
  auto point = [&](Tick t) { busy.push_back({t, t + 1}); };
  for (const HintNote& h : input.hints) point(h.tick);
  for (const DynamicMark& d : input.dynamics) {
    point(d.tick);
    if (d.end) point(*d.end);
  }
  for (const BellowsMark& b : input.bellows) point(b.tick);
  for (const ChordLabel& l : input.labels) point(l.tick);
  for (const ScoreText& t : input.texts) point(t.tick);
  for (const RegisterMark& r : input.registers) point(r.tick);
  for (const KeySignature& k : n.keys) point(k.tick);
  n.bars = makeBars(n.ppq, input.timeBase.metres, musicEnd, mergeSpans(std::move(busy)));

  for (int staff = 0; staff < 2; ++staff) {
    n.segments[staff] = makeSegments(grids[staff], n.bars, handOfStaff(staff), chords[staff][0]);
    for (int v = 1; v < kVoicesPerStaff; ++v)
      *voicesOf(n, staff)[v] = makeFurtherVoice(grids[staff], n.bars, handOfStaff(staff), chords[staff][v], v);
    spellGraces(n.graces[staff], n);
    for (std::vector<Segment>* list : voicesOf(n, staff)) {
      markTuplets(*list, n.ppq);
      spellSegments(*list, n);
    }
    n.clefs[staff] = decideClefs(n, staff);
    // Stems against the middle line of the clef in force.
    auto middleAt = [&](Tick tick) { return middleStepOf(staff) - clefShift(n, staff, tick); };
    for (std::vector<Segment>* list : voicesOf(n, staff)) {
      beamAndStem(*list, n.bars, n.ppq, middleAt);
      for (const Segment& s : *list) n.maxLen = std::max(n.maxLen, s.len);
    }
    stemVoices(n.segments[staff], n.voice2[staff], n.bars);
    stemFurtherVoice(n.voice3[staff], true);
    stemFurtherVoice(n.voice4[staff], false);
  }

  n.slurs = placeSlurs(n, input.slurs);
  for (const HintNote& h : input.hints) {
    SpelledPitch sp = spellPitch(h.pitch, keyAt(n, h.tick), h.alter);
    n.hints.push_back(NotationHint{h.hand == 'R' ? 'R' : 'L', h.tick, h.pitch, sp.step, sp.alter});
  }
  auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  std::stable_sort(n.hints.begin(), n.hints.end(), byTick);
  n.dynamics = input.dynamics;
  n.bellows = input.bellows;
  n.labels = input.labels;
  n.texts = input.texts;
  n.swing = input.swing;
  n.registers = input.registers;
  n.buttons = input.buttons;
  std::stable_sort(n.dynamics.begin(), n.dynamics.end(), byTick);
  std::stable_sort(n.bellows.begin(), n.bellows.end(), byTick);
  std::stable_sort(n.labels.begin(), n.labels.end(), byTick);
  std::stable_sort(n.texts.begin(), n.texts.end(), byTick);
  std::stable_sort(n.registers.begin(), n.registers.end(), byTick);
  std::stable_sort(n.buttons.begin(), n.buttons.end(), byTick);
  return n;
}

}  // namespace velmora
