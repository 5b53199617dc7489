#include "core/model/arranger/arranger.h"

#include <unordered_map>

#include "core/model/arranger/fingering_memo.h"
#include "core/model/arranger/steps.h"
#include "core/model/chords/chords.h"
#include "core/model/fingering/fingering.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

using arranging::ModeTrack;

bool keepsLockedButton(const ProjectNote& n) { return n.assignment && n.assignment->locked; }

// The pass's own copies of the notes: hands and buttons change here, and
// become shared notes again at the end. A note that an earlier pass moved by
// octaves starts again from its written pitch, unless it keeps a locked button.
std::vector<ProjectNote> workingCopies(const std::vector<NotePtr>& notes) {
  std::vector<ProjectNote> work;
  work.reserve(notes.size());
  for (const NotePtr& p : notes) {
    ProjectNote& n = work.emplace_back(*p);
    // With a written pitch of 40 and a current pitch of 52, an unlocked note goes back to 40, so
    // shifts from earlier passes do not add up. A locked button keeps the 52 it was chosen for.
    if (n.writtenPitch && (n.isSkipped() || n.ghost || !keepsLockedButton(n))) {
      n.pitch = *n.writtenPitch;
      n.writtenPitch.reset();
    }
    if (n.isSkipped()) {
      n.hand = 0;
      n.assignment.reset();
    } else if (n.ghost) {
      // A ghost note keeps a hand it already has; only one without a hand is placed by its pitch.
      if (!n.hand) n.hand = n.pitch < arranging::kSplitPitch ? 'L' : 'R';
      n.assignment.reset();
    }
  }
  return work;
}

bool isPlayable(const ProjectNote& n) { return !n.isSkipped() && !n.ghost; }

// Whether the chord reading reads the notes (and so their hands): when the
// project writes its left-hand chords as single notes, or may, having left
// chord labels to tell by.
bool chordReadingSeesNotes(const Project& project) {
  return project.singleNoteChords.value_or(!leftChordLabels(project.labels).empty());
}

// The project as the chord reading sees it: the notes with their new hands.
Project withHands(const Project& project, const std::vector<ProjectNote>& work) {
  Project copy = project;
  // Only hands are carried over: assignments stay those of the project, and each changed note is
  // replaced in the copy alone.
  for (size_t i = 0; i < work.size(); ++i)
    if (copy.notes[i]->hand != work[i].hand)
      copy.notes[i] = withHandAndAssignment(copy.notes[i], work[i].hand, copy.notes[i]->assignment);
  return copy;
}

// The pointers refer to the elements of the caller's vector, which must not grow or shrink while
// they are in use.
std::vector<OnsetGroup*> pointers(std::vector<OnsetGroup>& groups) {
  std::vector<OnsetGroup*> out;
  out.reserve(groups.size());
  for (OnsetGroup& g : groups) out.push_back(&g);
  return out;
}

// A working note, fingered, as a shared note: the original itself when the
// pass left it as it was.
NotePtr shared(const NotePtr& original, ProjectNote&& work) {
  if (work.pitch != original->pitch || work.writtenPitch != original->writtenPitch) return makeNote(std::move(work));
  return withHandAndAssignment(original, work.hand, work.assignment);
}

std::vector<NoteGroup> indexGroups(const std::vector<OnsetGroup>& groups, const std::vector<ProjectNote>& work) {
  std::vector<NoteGroup> out;
  out.reserve(groups.size());
  for (const OnsetGroup& g : groups) {
    NoteGroup& indices = out.emplace_back();
    indices.reserve(g.size());
    for (const ProjectNote* n : g) indices.push_back(static_cast<size_t>(n - work.data()));
  }
  return out;
}

// Which left-hand modes have chord buttons (their groups go on Stradella).
class ChordModes {
 public:
  explicit ChordModes(const HandLayout& hand) {
    for (const HandMode& mode : hand.modes) chords_.emplace(mode.id, arranging::hasChordButtons(mode));
  }
  bool playsChords(const std::string& modeId) const {
    // A mode id the hand does not know counts as having no chord buttons, which sends its groups
    // to the exact assignment.
    auto it = chords_.find(modeId);
    return it != chords_.end() && it->second;
  }

 private:
  std::unordered_map<std::string, bool> chords_;
};

struct HandGroups {
  std::vector<NoteGroup> groups;
  ModeAt modeAt;
};

// The fingering of each hand, remembered from the previous pass when a memo
// is given, written into the working notes.
void fingerBothHands(std::vector<ProjectNote>& work, const Project& project, ArrangeMemo* memo,
                     const HandGroups& right, const HandGroups& left, std::vector<Issue>& issues) {
  const FingeringOptions options = resolveFingeringOptions(project.fingering);
  const Instrument& instrument = *project.instrument;
  std::vector<FingeredNote> fingered;
  if (memo) {
    memo->right.fingerHand(work, right.groups, project.instrument, 'R', right.modeAt, options, issues, fingered);
    memo->left.fingerHand(work, left.groups, project.instrument, 'L', left.modeAt, options, issues, fingered);
  } else {
    fingerHand(work, right.groups, instrument.rightHand, right.modeAt, options, issues, fingered);
    fingerHand(work, left.groups, instrument.leftHand, left.modeAt, options, issues, fingered);
  }
  for (FingeredNote& f : fingered) work[f.index].assignment = std::move(f.assignment);
}

}  // namespace

Project arrangeProject(const Project& project) {
  // One memory per thread, so concurrent calls need no lock.
  thread_local ArrangeMemo memo;
  return arrangeProject(project, &memo);
}

Project arrangeProject(const Project& project, ArrangeMemo* memo) {
  if (!project.instrument) return project;
  const Instrument& instrument = *project.instrument;
  std::vector<Issue> issues;

  std::vector<ProjectNote> work = workingCopies(project.notes);
  std::vector<ProjectNote*> playable;
  for (ProjectNote& n : work)
    if (isPlayable(n)) playable.push_back(&n);

  splitHands(project, playable);
  std::vector<ProjectNote*> right, left;
  for (ProjectNote* n : playable) (n->hand == 'L' ? left : right).push_back(n);
  std::vector<OnsetGroup> rightGroups = groupOnsets(std::move(right));
  std::vector<OnsetGroup> leftGroups = groupOnsets(std::move(left));
  std::vector<OnsetGroup*> rightList = pointers(rightGroups), leftList = pointers(leftGroups);

  std::optional<Project> handed;
  if (chordReadingSeesNotes(project)) handed = withHands(project, work);
  arranging::SingleNoteChords singleNotes(handed ? *handed : project);
  arranging::StradellaFitter fitter(instrument.leftHand);
  std::vector<OnsetGroup*> modeGroups;
  for (OnsetGroup* g : leftList)
    if (!singleNotes.inUse() || g->size() > 2) modeGroups.push_back(g);
  std::vector<LeftModeChange> leftMode = chooseLeftModes(project, modeGroups, fitter);
  const ModeTrack leftModes(instrument.leftHand, leftMode);
  const ModeTrack rightModes(instrument.rightHand, {});
  const ChordModes chordModes(instrument.leftHand);

  assignExactButtons(instrument.rightHand, rightList, rightModes, issues);

  std::vector<OnsetGroup*> stradellaGroups, freeGroups;
  const std::vector<std::optional<int>> bassesHeard =
      arranging::bassesHeard(leftList, project.timeBase.ppq, project.timeBase.metres);
  for (size_t i = 0; i < leftList.size(); ++i) {
    OnsetGroup* g = leftList[i];
    const std::string& modeId = leftModes.at(g->front()->tick);
    if (!chordModes.playsChords(modeId)) {
      freeGroups.push_back(g);
      continue;
    }
    stradellaGroups.push_back(g);
    if (singleNotes.inUse() && g->size() <= 2)
      assignSingleNoteChords(fitter, modeId, singleNotes, *g, issues);
    else
      assignStradellaGroup(fitter, modeId, *g, issues, bassesHeard[i]);
  }
  assignExactButtons(instrument.leftHand, freeGroups, leftModes, issues);
  // A melodic line left on Stradella buttons sounds in their fixed octaves.
  if (!singleNotes.inUse())
    for (const std::vector<ProjectNote*>& line : melodicLines(stradellaGroups))
      arranging::addIssue(issues, "warning", "line-on-basses", line);
  const FingeringOptions options = resolveFingeringOptions(project.fingering);
  chooseStradellaColumns(instrument.leftHand, stradellaGroups, leftModes,
                         {options.counterbass == CounterbassUse::Use,
                          static_cast<double>(leftJumpColumns(options.leftJump))},
                         &fitter);

  const std::string rightMode = rightModes.at(0);
  fingerBothHands(work, project, memo,
                  {indexGroups(rightGroups, work), [&](Tick) { return rightMode; }},
                  {indexGroups(leftGroups, work), [&](Tick tick) { return leftModes.at(tick); }}, issues);
  std::vector<NotePtr> notes;
  notes.reserve(work.size());
  for (size_t i = 0; i < work.size(); ++i) notes.push_back(shared(project.notes[i], std::move(work[i])));

  Project result = project;
  result.notes = std::move(notes);
  result.leftMode = std::move(leftMode);
  result.issues = std::move(issues);
  return result;
}

}  // namespace velmora
