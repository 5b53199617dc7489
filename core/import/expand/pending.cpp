// From the readers' pending notes to played notes: graces, legato,
// articulations, arpeggios and ornaments.
#include <algorithm>
#include <map>
#include <memory>

#include "core/base/text.h"
#include "core/import/expand/expand.h"

namespace velmora {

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

std::shared_ptr<NoteOrigin> newOrigin(const ImportedNote& written, int fifths) {
  auto origin = std::make_shared<NoteOrigin>();
  origin->group = groupId(written.tick, written.pitch, written.source);
  origin->written = WrittenNote{written.tick, written.dur, written.pitch};
  origin->fifths = fifths;
  return origin;
}

// Entries of one voice, by tick (stable): a legato note reaches the next onset.
// The entries of one onset share the next onset, found once for them all, so
// that a chord of many slurred notes costs no more than a run of them.
void fillLegato(std::vector<PendingNote>& notes) {
  std::map<std::string, std::vector<size_t>> voices;
  for (size_t i = 0; i < notes.size(); ++i) voices[notes[i].key].push_back(i);
  for (auto& [key, order] : voices) {
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return notes[a].note.tick < notes[b].note.tick; });
    for (size_t j = 0; j < order.size();) {
      const double onset = notes[order[j]].note.tick;
      size_t end = j + 1;
      while (end < order.size() && notes[order[end]].note.tick == onset) ++end;
      size_t next = end;
      while (next < order.size() && !(notes[order[next]].note.tick > onset)) ++next;
      for (; j < end; ++j) {
        PendingNote& e = notes[order[j]];
        if (!e.legato || e.articulation || next == order.size()) continue;
        e.note.dur = std::max(e.note.dur, notes[order[next]].note.tick - onset);
      }
    }
  }
}

void applyArticulations(PendingNote& e) {
  ImportedNote& n = e.note;
  if (e.articulation) {
    double factor = *e.articulation;
    if (factor <= 0.5) n.articulations |= kStaccato;
    else if (!e.tied) n.dur = std::max(1.0, double(roundHalfUp(n.dur * factor)));
  }
  if (e.accent) n.articulations |= kAccent;
  if (e.slurStart) n.slurStart = true;
  if (e.slurEnd) n.slurEnd = true;
}

// Chords written with an arpeggio roll upwards, one step a note.
void rollArpeggios(std::vector<PendingNote>& notes) {
  std::map<std::pair<double, int>, std::vector<size_t>> chords;
  for (size_t i = 0; i < notes.size(); ++i)
    if (notes[i].arpeggio) chords[{notes[i].note.tick, notes[i].note.source.staff.value_or(1)}].push_back(i);
  for (auto& [at, chord] : chords) {
    std::stable_sort(chord.begin(), chord.end(),
                     [&](size_t a, size_t b) { return notes[a].note.pitch < notes[b].note.pitch; });
    for (size_t k = 0; k < chord.size(); ++k) {
      ImportedNote& n = notes[chord[k]].note;
      double delay = std::min(double(k) * kArpeggioStep, n.dur / 2);
      n.tick += delay;
      n.dur -= delay;
    }
  }
}

}  // namespace

std::optional<double> articulationLength(std::string_view name) { return lookUp(ARTICULATION_LENGTHS, name); }
std::optional<double> accentAmount(std::string_view name) { return lookUp(ACCENT_AMOUNTS, name); }

void attachGraces(PendingNote& main, const std::vector<PendingGrace>& graces, std::vector<PendingNote>& out) {
  if (graces.empty()) return;
  GraceGroup group;
  group.slash = graces.front().slash;
  std::vector<std::optional<int>> fingerings;
  for (const auto& g : graces) {
    group.pitches.push_back(g.pitch);
    fingerings.push_back(g.fingering);
  }
  std::shared_ptr<const NoteOrigin> origin = [&] {
    auto o = newOrigin(main.note, main.fifths);
    o->graces = group;
    return o;
  }();

  std::vector<ImportedNote> spread = spreadGraces(main.note, group, kReaderPpq, fingerings);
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

std::vector<ImportedNote> finishNotes(std::vector<PendingNote> notes) {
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
      continue;
    }
    std::shared_ptr<NoteOrigin> origin;
    if (e.note.origin) origin = std::make_shared<NoteOrigin>(*e.note.origin);
    else origin = newOrigin(e.note, e.fifths);
    origin->ornament = e.ornament;
    if (e.note.origin) renewed[e.note.origin.get()] = origin;
    for (auto& n : expandOrnament(e.note, *e.ornament, e.fifths, kReaderPpq)) {
      n.origin = origin;
      out.push_back(std::move(n));
    }
  }
  if (!renewed.empty())
    for (auto& n : out)
      if (n.origin) {
        auto it = renewed.find(n.origin.get());
        if (it != renewed.end()) n.origin = it->second;
      }
  return out;
}

}  // namespace velmora
