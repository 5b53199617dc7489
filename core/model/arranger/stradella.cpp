// Left-hand groups on Stradella basses and chords, written out in full or as
// single notes with a chord label.
#include <algorithm>

#include "core/model/arranger/steps.h"
#include "core/base/text.h"
#include "core/model/chords/chords.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

using arranging::addIssue;

// Notes locked to a button are left out, so nothing done with the result can overwrite them. The
// rest come back lowest first, which fitNotes relies on when it takes the front pitch as the
// lowest.
std::vector<ProjectNote*> unlockedByPitch(const OnsetGroup& group) {
  std::vector<ProjectNote*> notes;
  notes.reserve(group.size());
  for (ProjectNote* n : group)
    if (!(n->assignment && n->assignment->locked)) notes.push_back(n);
  // Equal pitches keep their order. A group mostly has a few notes: an
  // insertion sort then, as std::stable_sort would take a buffer from the heap
  // for each.
  auto byPitch = [](const ProjectNote* a, const ProjectNote* b) { return a->pitch < b->pitch; };
  if (notes.size() > 16) {
    std::stable_sort(notes.begin(), notes.end(), byPitch);
    return notes;
  }
  for (size_t i = 1; i < notes.size(); ++i)
    for (size_t j = i; j > 0 && byPitch(notes[j], notes[j - 1]); --j) std::swap(notes[j], notes[j - 1]);
  return notes;
}

// Expects the notes lowest first. Each note ends with a new unlocked button or with none, so no
// assignment from an earlier pass survives.
void fitNotes(arranging::StradellaFitter& fitter, const std::string& modeId, const std::vector<ProjectNote*>& notes,
              std::vector<Issue>& issues, std::optional<int> bass = std::nullopt) {
  if (notes.empty()) return;
  std::vector<int> pitches;
  pitches.reserve(notes.size());
  for (const ProjectNote* n : notes) pitches.push_back(n->pitch);
  // The bass heard counts only when it lies strictly below the group: 48 under a lowest note of 48
  // is dropped, 36 is kept.
  if (bass && *bass >= pitches.front()) bass.reset();
  const std::optional<arranging::StradellaButtons>& fit = fitter.fit(modeId, pitches, bass);
  if (!fit) {
    for (ProjectNote* n : notes) n->assignment.reset();
    addIssue(issues, "error", "no-chord", notes);
    return;
  }
  std::vector<ProjectNote*> left;
  for (size_t i = 0; i < notes.size(); ++i) {
    const std::optional<ButtonId>& button = i < fit->size() ? (*fit)[i] : std::nullopt;
    if (button) {
      notes[i]->assignment = Assignment{*button, std::nullopt, false};
    } else {
      notes[i]->assignment.reset();
      left.push_back(notes[i]);
    }
  }
  addIssue(issues, "warning", "reduced", left);
  // Asked with the same mode, pitches and bass as the fit, after any reset of the bass, so the
  // readings belong to this group. chooseStradellaColumns may pick among them later.
  fitter.remember(notes, fitter.readings(modeId, pitches, bass));
}

bool onePitchClass(const OnsetGroup& group) {
  return std::all_of(group.begin(), group.end(),
                     [&](const ProjectNote* n) { return mod(n->pitch, 12) == mod(group.front()->pitch, 12); });
}

}  // namespace

// One pass carries the latest bass forward. With STRADELLA_BASS_BELOW at or under 60, a bar of 43
// and then 60, 64, 67 gives the second group 43. A further chord in the bar gets it too, since
// using the bass does not clear it.
std::vector<std::optional<int>> arranging::bassesHeard(const std::vector<OnsetGroup*>& groups, int ppq,
                                                       const std::vector<TimeSignature>& signatures) {
  std::vector<std::optional<int>> out(groups.size());
  std::optional<int> bass;  // the lowest pitch of the latest bass of the bar
  int64_t bassBar = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    const OnsetGroup& g = *groups[i];
    if (g.empty()) continue;
    const int64_t bar = tickToBarBeat(g.front()->tick, ppq, signatures).bar;
    if (bar != bassBar) bass.reset();
    const int lowest = (*std::min_element(g.begin(), g.end(), [](const ProjectNote* a, const ProjectNote* b) {
                         return a->pitch < b->pitch;
                       }))->pitch;
    // A group such as 36 and 48 counts as a bass and gives 36. It replaces the bass whatever its
    // register, so after a lone high note a chord below that note gets none.
    if (onePitchClass(g)) {
      bass = lowest;
      bassBar = bar;
    } else if (bass && lowest >= STRADELLA_BASS_BELOW && *bass < lowest) {
      out[i] = bass;
    }
  }
  return out;
}

void assignStradellaGroup(arranging::StradellaFitter& fitter, const std::string& modeId, const OnsetGroup& group,
                          std::vector<Issue>& issues, std::optional<int> bassHeard) {
  fitNotes(fitter, modeId, unlockedByPitch(group), issues, bassHeard);
}

void assignSingleNoteChords(arranging::StradellaFitter& fitter, const std::string& modeId,
                            const arranging::SingleNoteChords& chords, const OnsetGroup& group,
                            std::vector<Issue>& issues) {
  // Locked notes are skipped in the loop but stay in members, so isChord judges each note against
  // the whole group.
  std::vector<const ProjectNote*> members(group.begin(), group.end());
  for (ProjectNote* n : group) {
    if (n->assignment && n->assignment->locked) continue;
    if (!chords.isChord(*n, members)) {
      fitNotes(fitter, modeId, {n}, issues);
      continue;
    }
    std::optional<Role> role = chords.quality(n->tick);
    std::optional<ButtonId> button;
    if (role) button = chordButton(fitter.hand(), modeId, *role, n->pitch);
    if (button) {
      n->assignment = Assignment{*button, std::nullopt, false};
    } else {
      n->assignment.reset();
      // The code tells the two failures apart: no-chord-name when no quality was found at this
      // tick, no-chord when the quality is known but the mode has no button for it on this pitch.
      addIssue(issues, "error", role ? "no-chord" : "no-chord-name", {n});
    }
  }
}

}  // namespace velmora
