// From the readers' pending notes to played notes: graces, legato,
// articulations, arpeggios and ornaments.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "core/base/text.h"
#include "core/import/expand/expand.h"

namespace velmora {

// A factor of 0.5 or less becomes the staccato flag in applyArticulations and leaves the duration
// alone, while 0.75 turns 960 ticks into 720. A factor of 1 changes no length, but as a set
// articulation it still makes fillLegato pass the note by.
const std::vector<std::pair<std::string, double>> ARTICULATION_LENGTHS = {
    {"staccatissimo", 0.25}, {"spiccato", 0.25}, {"staccato", 0.5}, {"detached-legato", 0.75}, {"tenuto", 1}};

const std::vector<std::pair<std::string, double>> ACCENT_AMOUNTS = {{"accent", 0.15}, {"strong-accent", 0.25}};

namespace {

std::optional<double> lookUp(const std::vector<std::pair<std::string, double>>& table, std::string_view name) {
  for (const auto& [key, value] : table)
    if (key == name) return value;
  return std::nullopt;
}

constexpr double kReaderPpq = 960;

// Copies tick, duration and pitch as they stand at the call, so it has to run before the note is
// spread into graces or expanded into an ornament.
std::shared_ptr<NoteOrigin> newOrigin(const ImportedNote& written, int fifths) {
  auto origin = std::make_shared<NoteOrigin>();
  origin->group = groupId(written.tick, written.pitch, written.source);
  origin->written = WrittenNote{written.tick, written.dur, written.pitch};
  origin->fifths = fifths;
  return origin;
}

// Entries of one voice, by tick (stable): a legato note is joined to what
// follows it, no further than the next onset of its voice. A slur joins notes
// and does not fill rests: a note reaches no further than the longest note
// of its onset, or the next onset when only a rounding gap lies between. The
// entries of one onset share the next onset, found once for them all, so that
// a chord of many slurred notes costs no more than a run of them.
void fillLegato(std::vector<PendingNote>& notes) {
  // Holds indices, so sorting a voice by tick leaves the order of `notes` itself untouched.
  std::map<std::string, std::vector<size_t>> voices;
  for (size_t i = 0; i < notes.size(); ++i) voices[notes[i].key].push_back(i);
  for (auto& [key, order] : voices) {
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return notes[a].note.tick < notes[b].note.tick; });
    // There is no increment here: the inner loop over the entries of one onset moves j on to
    // `end`.
    for (size_t j = 0; j < order.size();) {
      const double onset = notes[order[j]].note.tick;
      size_t end = j + 1;
      while (end < order.size() && notes[order[end]].note.tick == onset) ++end;
      size_t next = end;
      while (next < order.size() && !(notes[order[next]].note.tick > onset)) ++next;
      // With notes of 480 and 960 ticks at 2880 and the next onset at 3840, onsetEnd is 3840 and
      // the short note may grow to 960.
      double onsetEnd = onset;
      for (size_t k = j; k < end; ++k) onsetEnd = std::max(onsetEnd, onset + notes[order[k]].note.dur);
      for (; j < end; ++j) {
        PendingNote& e = notes[order[j]];
        // An entry with an articulation keeps its own length, and the last onset of a voice has
        // nothing to be joined to.
        if (!e.legato || e.articulation || next == order.size()) continue;
        const double nextOnset = notes[order[next]].note.tick;
        // A 960-tick note at 0 with the next onset at 1920 leaves a gap of 960, a real rest, so it
        // reaches only to 960.
        const double reach = nextOnset - onsetEnd <= kLegatoGapTolerance ? nextOnset : std::min(nextOnset, onsetEnd);
        // The maximum means legato can lengthen a note but never shorten one that already overlaps
        // the next onset.
        e.note.dur = std::max(e.note.dur, reach - onset);
      }
    }
  }
}

void applyArticulations(PendingNote& e) {
  ImportedNote& n = e.note;
  if (e.articulation) {
    double factor = *e.articulation;
    // Staccato is passed on as a flag with the full duration kept. Other factors change the
    // duration itself, except on a tied note, and leave at least one tick.
    if (factor <= 0.5) n.articulations |= kStaccato;
    else if (!e.tied) n.dur = std::max(1.0, double(roundHalfUp(n.dur * factor)));
  }
  if (e.accent) n.articulations |= kAccent;
  if (e.slurStart) n.slurStart = true;
  if (e.slurEnd) n.slurEnd = true;
}

// Chords written with an arpeggio roll upwards, one step a note.
void rollArpeggios(std::vector<PendingNote>& notes) {
  // The key has no voice in it, so all voices of a staff roll as one chord, while two staves at
  // the same tick roll separately. A note without a staff counts as staff 1.
  std::map<std::pair<double, int>, std::vector<size_t>> chords;
  for (size_t i = 0; i < notes.size(); ++i)
    if (notes[i].arpeggio) chords[{notes[i].note.tick, notes[i].note.source.staff.value_or(1)}].push_back(i);
  for (auto& [at, chord] : chords) {
    std::stable_sort(chord.begin(), chord.end(),
                     [&](size_t a, size_t b) { return notes[a].note.pitch < notes[b].note.pitch; });
    for (size_t k = 0; k < chord.size(); ++k) {
      ImportedNote& n = notes[chord[k]].note;
      // Whole ticks, and never more than half the note: a note of one tick
      // keeps its place and its tick.
      double delay = std::min(double(k) * kArpeggioStep, std::floor(n.dur / 2));
      // Moving the start and cutting the duration by the same amount keeps the end in place. The
      // third note of a chord, if 3 ticks long, is delayed by at most floor(1.5) = 1 and keeps 2.
      n.tick += delay;
      n.dur -= delay;
    }
  }
}

}  // namespace

std::optional<double> articulationLength(std::string_view name) { return lookUp(ARTICULATION_LENGTHS, name); }
std::optional<double> accentAmount(std::string_view name) { return lookUp(ACCENT_AMOUNTS, name); }

// Only the graces are appended to `out`; the main note is changed in place. `main` must not be an
// element of `out`, because push_back may reallocate the vector while the reference is still
// needed.
void attachGraces(PendingNote& main, const std::vector<PendingGrace>& waiting, std::vector<PendingNote>& out) {
  if (waiting.empty()) return;
  // Every note of the group carries the group's pitches: a group of
  // thousands would cost their square.
  const size_t skip = waiting.size() > kMaxGraceGroup ? waiting.size() - kMaxGraceGroup : 0;
  // Drops graces from the front, so the ones kept are those nearest the main note.
  const auto graces = std::vector<PendingGrace>(waiting.begin() + static_cast<std::ptrdiff_t>(skip), waiting.end());
  GraceGroup group;
  group.slash = graces.front().slash;
  std::vector<std::optional<int>> fingerings;
  for (const auto& g : graces) {
    group.pitches.push_back(g.pitch);
    fingerings.push_back(g.fingering);
  }
  // Built before spreadGraces so that it records the main note's written tick and length. The
  // graces and the main note then share this one object, and finishWithin recognises the group by
  // its pointer.
  std::shared_ptr<const NoteOrigin> origin = [&] {
    auto o = newOrigin(main.note, main.fifths);
    o->graces = group;
    return o;
  }();

  std::vector<ImportedNote> spread = spreadGraces(main.note, group, kReaderPpq, fingerings);
  // The last element of the spread is the main note itself, so the loop stops one short of it. Its
  // tick and duration are copied back below, and the other fields of `main` stay as they were.
  for (size_t i = 0; i + 1 < spread.size(); ++i) {
    PendingNote g;
    g.note = std::move(spread[i]);
    g.note.origin = origin;
    g.key = main.key;
    g.fifths = main.fifths;
    out.push_back(std::move(g));
  }
  main.note.tick = spread.back().tick;
  main.note.dur = spread.back().dur;
  main.note.origin = origin;
}

namespace {

// finishNotes, counting the played notes against `budget` when there is one.
Result<std::vector<ImportedNote>> finishWithin(std::vector<PendingNote> notes, NoteBudget* budget) {
  // The order matters. Legato compares onsets, so it must run before the arpeggio roll pulls a
  // chord's ticks apart; ornaments come last and expand the note at its final place and length.
  fillLegato(notes);
  for (auto& e : notes) applyArticulations(e);
  rollArpeggios(notes);

  // An ornament on a note with graces joins the graces' origin: every note
  // of the written note's group shares one origin.
  std::map<const NoteOrigin*, std::shared_ptr<const NoteOrigin>> renewed;
  std::vector<ImportedNote> out;
  out.reserve(notes.size());
  for (auto& e : notes) {
    if (!e.ornament) {
      out.push_back(std::move(e.note));
      if (budget && !budget->spend(1)) return *budget->refusal();
      continue;
    }
    std::shared_ptr<NoteOrigin> origin;
    // The existing origin is shared and const, so the ornament is added to a copy and the rest of
    // the group is moved over to that copy at the end.
    if (e.note.origin) origin = std::make_shared<NoteOrigin>(*e.note.origin);
    else origin = newOrigin(e.note, e.fifths);
    origin->ornament = e.ornament;
    // The raw pointer is a valid key because `notes` still holds the old origin until this
    // function returns, so its address cannot be reused.
    if (e.note.origin) renewed[e.note.origin.get()] = origin;
    std::vector<ImportedNote> expanded = expandOrnament(e.note, *e.ornament, e.fifths, kReaderPpq);
    // Counted before the expansion is added to `out`, so a run over budget goes past it by no more
    // than one ornament.
    if (budget && !budget->spend(expanded.size())) return *budget->refusal();
    for (auto& n : expanded) {
      n.origin = origin;
      out.push_back(std::move(n));
    }
  }
  // A second pass is needed because attachGraces puts graces ahead of their main note, so they may
  // already be in `out` when the ornament renews the origin.
  if (!renewed.empty())
    for (auto& n : out)
      if (n.origin) {
        auto it = renewed.find(n.origin.get());
        if (it != renewed.end()) n.origin = it->second;
      }
  return out;
}

}  // namespace

std::vector<ImportedNote> finishNotes(std::vector<PendingNote> notes) {
  // Without a budget finishWithin has no failing path, so the result can be dereferenced
  // unchecked.
  return std::move(*finishWithin(std::move(notes), nullptr));
}

Result<std::vector<ImportedNote>> finishNotes(std::vector<PendingNote> notes, NoteBudget& budget) {
  return finishWithin(std::move(notes), &budget);
}

// The map gives, for each voice, an index into `notes` and not a tick, so call this before entries
// are reordered or inserted.
void markUnclosedSlurs(std::vector<PendingNote>& notes, const std::map<std::string, size_t>& fromByVoice) {
  if (fromByVoice.empty()) return;
  for (size_t i = 0; i < notes.size(); ++i) {
    if (!notes[i].legato) continue;
    auto from = fromByVoice.find(notes[i].key);
    if (from != fromByVoice.end() && i >= from->second) notes[i].slurUnclosed = true;
  }
}

// Looks at time only; matching pitch and voice is up to the caller. The test is one-sided: a note
// ending at 960 accepts an onset at 480, but not one at 1920.
bool continuesTie(const PendingNote& open, double onset) {
  return open.note.tick + open.note.dur >= onset - kTieGapTolerance;
}

void alternateTremolos(std::vector<PendingNote>& notes, const std::vector<TwoChordTremolo>& tremolos) {
  if (tremolos.empty()) return;
  std::map<std::pair<std::string, double>, std::vector<size_t>> chords;  // (voice, tick) -> entries
  // Entries that already have an origin, such as graces and their main notes, take no part in a
  // tremolo.
  for (size_t i = 0; i < notes.size(); ++i)
    if (!notes[i].note.origin) chords[{notes[i].key, notes[i].note.tick}].push_back(i);
  for (const auto& t : tremolos) {
    auto a = chords.find({t.key, t.first});
    auto b = chords.find({t.key, t.second});
    if (a == chords.end() || b == chords.end() || !(t.second > t.first)) continue;
    double end = t.second;
    for (size_t i : b->second) end = std::max(end, notes[i].note.tick + notes[i].note.dur);
    const int strokes = std::clamp(t.strokes, 1, kMaxTremoloStrokes);
    const double unit = 960.0 / std::pow(2.0, strokes);
    // Two strokes give a unit of 240 ticks, so chords at 0 and 960 with the second ending at 1920
    // alternate 8 times. The lower bound of 2 lets both chords sound at least once.
    const int count = std::clamp(int(std::lround((end - t.first) / unit)), 2, kMaxOrnamentNotes);
    // The step is fitted to the whole span: 1000 ticks at a unit of 240 round to 4 strokes of 250
    // each.
    const double step = (end - t.first) / count;
    const std::vector<size_t> first = a->second, second = b->second;
    for (int k = 0; k < count; ++k) {
      for (size_t i : k % 2 == 0 ? first : second) {
        PendingNote* e = &notes[i];
        // The first two strokes reuse the written entries; later ones are copies without tie, slur
        // ends, ornament and fingering, so these stay on each chord's first stroke.
        if (k >= 2) {
          PendingNote copy = *e;
          copy.tied = false;
          copy.slurStart = copy.slurEnd = false;
          copy.ornament.reset();
          copy.note.fingering.reset();
          notes.push_back(std::move(copy));
          // push_back may have moved the vector's storage, so the pointer is taken afresh. The
          // indices stay valid because copies go to the end.
          e = &notes.back();
        }
        e->note.tick = t.first + k * step;
        e->note.dur = std::max(1.0, step);
      }
    }
  }
}

// Compares neighbours only, so notes of equal tick and pitch must lie next to each other in the
// input.
void mergeUnisons(std::vector<ImportedNote>& notes) {
  // Voice is left out of the comparison on purpose of the merge: two voices of one staff count as
  // equal, two staves do not.
  auto staffLess = [&](size_t x, size_t y) {
    const NoteSource& a = notes[x].source;
    const NoteSource& b = notes[y].source;
    if (a.track != b.track) return a.track < b.track;
    if (a.channel != b.channel) return a.channel < b.channel;
    if (a.part != b.part) return a.part < b.part;
    return a.staff.value_or(1) < b.staff.value_or(1);
  };
  std::vector<bool> dropped(notes.size(), false);
  bool any = false;
  std::vector<size_t> run;
  for (size_t i = 0; i < notes.size();) {
    size_t end = i + 1;
    while (end < notes.size() && notes[end].tick == notes[i].tick && notes[end].pitch == notes[i].pitch) ++end;
    run.clear();
    for (size_t k = i; k < end; ++k)
      if (!notes[k].origin && !notes[k].ghost) run.push_back(k);
    std::stable_sort(run.begin(), run.end(), staffLess);
    for (size_t a = 0; a < run.size();) {
      size_t b = a + 1;
      size_t longest = run[a];
      for (; b < run.size() && !staffLess(run[a], run[b]); ++b) {
        // The strict comparison keeps the first of equally long notes, in input order because the
        // sort is stable.
        if (notes[run[b]].dur > notes[longest].dur) longest = run[b];
      }
      for (size_t k = a; k < b; ++k)
        if (run[k] != longest) dropped[run[k]] = any = true;
      a = b;
    }
    i = end;
  }
  if (!any) return;
  size_t kept = 0;
  for (size_t i = 0; i < notes.size(); ++i)
    if (!dropped[i]) {
      if (kept != i) notes[kept] = std::move(notes[i]);
      ++kept;
    }
  notes.resize(kept);
}

}  // namespace velmora
