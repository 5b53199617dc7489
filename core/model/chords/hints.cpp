// Chord labels and bracketed root basses for a freshly imported left hand.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

#include "core/base/text.h"
#include "core/model/chords/chords.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

// The pointers borrow from the project's notes, so an Onset must not outlive them.
struct Onset {
  std::vector<const ProjectNote*> notes;  // by pitch
  bool lowestIsBass = false;
  std::vector<const ProjectNote*> chordPart;
};

// The lowest note is a bass under a chord when more than three notes sound
// and it stands an octave below the rest or is the root of the chord above it.
Onset splitOnset(std::vector<const ProjectNote*> notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const ProjectNote* a, const ProjectNote* b) { return a->pitch < b->pitch; });
  Onset onset;
  onset.notes = std::move(notes);
  const auto& n = onset.notes;
  // For example 36-52-55-60 has a bass by its gap of 16, and 48-52-55-60 has one because the upper
  // notes form C major, whose root is 48's class. With three notes or fewer the lowest stays in
  // the chord part.
  if (n.size() > 3) {
    std::vector<int> upper;
    for (size_t i = 1; i < n.size(); ++i) upper.push_back(n[i]->pitch);
    std::optional<ChordMatch> above = recognizeChord(pitchClassesOf(upper));
    onset.lowestIsBass = n[1]->pitch - n[0]->pitch >= 12 || (above && above->root == mod(n[0]->pitch, 12));
  }
  onset.chordPart.assign(n.begin() + (onset.lowestIsBass ? 1 : 0), n.end());
  return onset;
}

std::vector<int> pitchesOf(const std::vector<const ProjectNote*>& notes) {
  std::vector<int> out;
  for (const ProjectNote* n : notes) out.push_back(n->pitch);
  return out;
}

// The pitch of the root's class within six semitones below to five above the bass.
int rootNear(int bass, int root) {
  for (int d = -6; d <= 5; ++d)
    if (mod(bass + d, 12) == root) return bass + d;
  return bass;
}

}  // namespace

NoteCount countNotes(const Project& project) {
  NoteCount count;
  for (const NotePtr& n : project.notes) ++(n->ghost ? count.hints : count.played);
  return count;
}

int keyFifthsAt(const Project& project, Tick tick) {
  if (!project.timeBase.hasKeys()) return 0;
  const std::vector<KeySignature>& keys = *project.timeBase.keys;
  const int i = findLastAtOrBefore(keys, static_cast<double>(tick));
  return keys[i < 0 ? 0 : static_cast<size_t>(i)].fifths;
}

// Walks the left-hand onsets in tick order, remembering the latest bass and chord, and returns an
// extended copy. Labels and hints are handled separately: existing labels, of either hand, stop
// new labels, and existing ghosts stop new hints.
Project addChordLabelsAndHints(const Project& project) {
  const bool hadLabels = !project.labels.empty();
  bool hadGhosts = false;
  for (const NotePtr& n : project.notes) hadGhosts = hadGhosts || n->ghost;
  if (hadLabels && hadGhosts) return project;

  // The map's tick order matters: the bass and chord state below carries from each onset to the
  // next, across bars too.
  std::map<Tick, std::vector<const ProjectNote*>> onsets;
  for (const NotePtr& n : project.notes)
    if (n->hand == 'L' && !n->ghost && !n->isSkipped()) onsets[n->tick].push_back(n.get());

  std::optional<int> lastBass;
  std::array<std::optional<int>, 12> lastBassOfClass;
  std::optional<std::pair<int, Role>> lastChord;
  std::set<std::tuple<int64_t, int, int, Role>> hinted;  // bar, bass class, chord root, role
  std::vector<ChordLabel> newLabels;
  std::vector<NotePtr> ghosts;
  // New ids continue above the highest existing one, so ghosts never share an id with a note of
  // the project.
  int nextId = project.maxNoteId();

  auto noteBass = [&](int pitch) {
    lastBass = pitch;
    lastBassOfClass[mod(pitch, 12)] = pitch;
  };

  for (const auto& [tick, notes] : onsets) {
    const Onset onset = splitOnset(notes);
    const PitchClassSet chordClasses = pitchClassesOf(pitchesOf(onset.chordPart));
    std::optional<ChordMatch> chord;
    // The table also has two-note rows; without this minimum a bare third would be labelled as a
    // chord.
    if (chordClasses.count() >= 3) chord = recognizeChord(chordClasses);
    if (!chord) {
      // A single note or an octave doubling counts as a bass, recorded at its lowest pitch. Other
      // unrecognised onsets leave the remembered bass and chord as they were.
      if (pitchClassesOf(pitchesOf(onset.notes)).count() == 1) noteBass(onset.notes.front()->pitch);
      continue;
    }
    if (onset.lowestIsBass) noteBass(onset.notes.front()->pitch);

    const std::pair<int, Role> current{chord->root, chord->role};
    // Only a change of root or role gets a label: C major, C major, G major yields two, although
    // both read "M".
    if (!hadLabels && current != lastChord) newLabels.push_back(ChordLabel{tick, 'L', chordLabelText(chord->role)});
    lastChord = current;

    // A hint is needed only when the chord has no bass of its own and the last bass heard is of
    // another class than the root.
    if (hadGhosts || onset.lowestIsBass || !lastBass || mod(*lastBass, 12) == chord->root) continue;
    const int64_t bar = tickToBarBeat(tick, project.timeBase).bar;
    // The insertion both tests and records: the same chord over the same bass class is hinted once
    // a bar, and again in the next bar.
    if (!hinted.emplace(bar, mod(*lastBass, 12), chord->root, chord->role).second) continue;
    const ProjectNote& lowest = *onset.chordPart.front();
    ProjectNote ghost;
    ghost.id = ++nextId;
    ghost.tick = tick;
    ghost.dur = lowest.dur;
    ghost.source = lowest.source ? lowest.source : emptySource();
    ghost.hand = 'L';
    ghost.ghost = true;
    // Prefers the pitch at which the root was last played as a bass. Otherwise it takes the one
    // near the last bass: after 43, root 0 gives 48, five semitones up.
    ghost.pitch = lastBassOfClass[chord->root].value_or(rootNear(*lastBass, chord->root));
    ghost.alter = alterInKey(ghost.pitch, keyFifthsAt(project, tick));  // B♭ in a flat key, not A♯
    ghosts.push_back(makeNote(std::move(ghost)));
  }

  Project out = project;
  // With existing labels newLabels stays empty, so they are never overwritten.
  if (!newLabels.empty()) out.labels = std::move(newLabels);
  out.notes.insert(out.notes.end(), ghosts.begin(), ghosts.end());
  // The ghosts were appended at the end and must be merged back into tick and pitch order; a ghost
  // equal to a played note in both stays after it.
  std::stable_sort(out.notes.begin(), out.notes.end(), [](const NotePtr& a, const NotePtr& b) {
    return a->tick != b->tick ? a->tick < b->tick : a->pitch < b->pitch;
  });
  return out;
}

}  // namespace velmora
