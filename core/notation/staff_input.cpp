#include "core/notation/staff_input.h"

#include <algorithm>
#include <map>

#include "core/base/text.h"
#include "core/model/checker/player_document.h"
#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

constexpr int CHORD_OCTAVE_FROM = 55;
// Where accordion scores write the basses, under the chords: F2 to E3, the
// upper of the two octaves a bass button sounds.
constexpr int BASS_OCTAVE_FROM = 41;

bool isChordRole(Role r) { return r == Role::Major || r == Role::Minor || r == Role::Seventh || r == Role::Diminished; }

const char* roleLabel(Role r) {
  switch (r) {
    case Role::Major: return "M";
    case Role::Minor: return "m";
    case Role::Seventh: return "7";
    // Diminished lands here. Roles reach this function only through chordButtonSound, which lets
    // just the four chord roles pass.
    default: return "d";
  }
}

// The Stradella button a left-hand note is assigned to: its sound (a bass,
// counterbass or chord) and the place of its root on the circle of fifths.
struct StradellaButton {
  const ButtonSound* sound = nullptr;
  int fifths = 0;
};
std::optional<StradellaButton> stradellaButton(const Project& p, const ProjectNote& note) {
  if (!p.instrument || !note.assignment) return std::nullopt;
  const HandLayout& left = p.instrument->leftHand;
  const std::string& mode = leftModeAt(p.leftMode, left, note.tick);
  const ButtonSound* sound = soundOf(left, mode, note.assignment->button);
  const Button* button = left.button(note.assignment->button);
  if (!sound || !button || sound->match != Match::PitchClass || sound->role == Role::Note) return std::nullopt;
  return StradellaButton{sound, stradellaFifths(left, mode, *button, *sound)};
}

// The row of a right-hand button of a button accordion, else 0.
int rightRow(const Project& p, const ProjectNote& note) {
  if (!p.instrument || !note.assignment || p.instrument->rightHand.kind != LayoutKind::Chromatic) return 0;
  const Button* button = p.instrument->rightHand.button(note.assignment->button);
  return button ? button->row : 0;
}

// The alteration a chord button's note is written with: from the root's
// name, as the instrument's rows name it.
int buttonAlter(const StradellaButton& b, int pitch) {
  return alterOfFifths(fifthsOfInterval(b.fifths, pitch - b.sound->root));
}

struct ChordNote {
  Tick tick;
  Role role;
};

// With one note per chord, a label names the chord's kind wherever the role
// in force differs from the button's: the role of the left-hand label in the
// same bar at or before the note, else the first in that bar, else the last
// one before the bar.
void addChordLabels(const Project& p, std::vector<ChordNote> chordNotes, std::vector<ChordLabel>& labels) {
  std::stable_sort(chordNotes.begin(), chordNotes.end(), [](const ChordNote& a, const ChordNote& b) { return a.tick < b.tick; });
  std::vector<LabelRole> known = leftChordLabels(p.labels);
  for (const ChordNote& c : chordNotes) {
    int64_t bar = tickToBarBeat(c.tick, p.timeBase).bar;
    Tick barStart = barStartTick(bar, p.timeBase);
    Tick barEnd = barStartTick(bar + 1, p.timeBase);
    auto byTick = [](const LabelRole& l, Tick t) { return l.tick < t; };
    auto it = std::lower_bound(known.begin(), known.end(), barStart, byTick);
    const LabelRole* lastBefore = it == known.begin() ? nullptr : &*(it - 1);
    const LabelRole* firstInBar = nullptr;
    const LabelRole* atOrBefore = nullptr;
    for (; it != known.end() && it->tick < barEnd; ++it) {
      if (!firstInBar) firstInBar = &*it;
      if (it->tick <= c.tick) atOrBefore = &*it;
    }
    const LabelRole* inForce = atOrBefore ? atOrBefore : firstInBar ? firstInBar : lastBefore;
    if (inForce && inForce->role == c.role) continue;
    labels.push_back(ChordLabel{c.tick, 'L', roleLabel(c.role)});
    LabelRole added{c.tick, c.role};
    known.insert(std::upper_bound(known.begin(), known.end(), added,
                                  [](const LabelRole& a, const LabelRole& b) { return a.tick < b.tick; }),
                 added);
  }
}

void addRegisterMarks(const Project& p, char hand, const std::vector<RegisterChange>& changes, std::vector<RegisterMark>& out) {
  if (!p.instrument) return;
  const std::vector<Register>& list = registersOf(*p.instrument, hand);
  for (const RegisterChange& change : changes) {
    auto reg = std::find_if(list.begin(), list.end(), [&](const Register& r) { return r.id == change.registerId; });
    // A change naming a register the instrument lacks is dropped without a mark.
    if (reg != list.end()) out.push_back(RegisterMark{hand, change.tick, reedProfile(*reg)});
  }
}

}  // namespace

// The offset from 55 is wrapped into 0..11, so 48 gives 55 + 5 = 60 and 67 gives 55 + 0 = 55.
int liftToChordOctave(int pitch) { return CHORD_OCTAVE_FROM + mod(pitch - CHORD_OCTAVE_FROM, 12); }

NotationInput notationInput(const Project& p) {
  NotationInput in;
  in.timeBase = p.timeBase;
  in.slurs = p.slurs;
  in.dynamics = p.dynamics;
  in.bellows = p.bellows;
  in.labels = p.labels;
  in.texts = p.texts;
  addRegisterMarks(p, 'R', p.registers.right, in.registers);
  addRegisterMarks(p, 'L', p.registers.left, in.registers);

  const std::string chordNotes = p.chordNotes.value_or("");
  std::optional<bool> singleWritten;  // asked only when a chord button is met
  std::map<std::pair<Tick, ButtonId>, int> onButton;
  auto writtenAsOneNote = [&] {
    if (!singleWritten) singleWritten = usesSingleNoteChords(p);
    return *singleWritten;
  };
  auto handOf = [](const ProjectNote& n) { return n.hand ? n.hand : (n.pitch >= 60 ? 'R' : 'L'); };
  if (chordNotes == "single")
    for (const NotePtr& n : p.notes)
      if (!n->isSkipped() && !n->ghost && n->assignment && handOf(*n) == 'L') ++onButton[{n->tick, n->assignment->button}];

  std::vector<ChordNote> chordButtonNotes;
  in.notes.reserve(p.notes.size());
  for (const NotePtr& ptr : p.notes) {
    const ProjectNote& n = *ptr;
    if (n.isSkipped()) continue;
    char hand = handOf(n);
    if (n.ghost) {
      in.hints.push_back(HintNote{hand, n.tick, n.pitch, n.alter});
      continue;
    }
    NotationNote out{n.id, hand, n.tick, n.dur, {n.pitch}, std::nullopt, std::nullopt, n.articulations};
    if (n.assignment) out.finger = n.assignment->finger;
    std::optional<StradellaButton> button = hand == 'L' ? stradellaButton(p, n) : std::nullopt;
    const ButtonSound* chord = button && isChordRole(button->sound->role) ? button->sound : nullptr;
    if (button) in.buttons.push_back(ButtonMark{n.id, 'L', n.tick, n.tick + n.dur, 0, button->sound->role, button->sound->root, button->fifths});
    if (int row = hand == 'R' ? rightRow(p, n) : 0) in.buttons.push_back(ButtonMark{n.id, 'R', n.tick, n.tick + n.dur, row, std::nullopt});
    const bool accordionWay = chordNotes == "single" || chordNotes == "full";
    if (button && !chord && accordionWay) out.pitches = {BASS_OCTAVE_FROM + mod(n.pitch - BASS_OCTAVE_FROM, 12)};
    if (chord) {
      if (chordNotes == "single") {
        bool alone = onButton[{n.tick, n.assignment->button}] == 1;
        if (!(writtenAsOneNote() && alone)) out.pitches = {liftToChordOctave(chord->root)};
        chordButtonNotes.push_back(ChordNote{n.tick, chord->role});
      } else if (writtenAsOneNote()) {
        if (chordNotes == "full") {
          out.pitches.clear();
          for (int q : chord->pitches) out.pitches.push_back(liftToChordOctave(q));
          std::sort(out.pitches.begin(), out.pitches.end());
          out.pitches.erase(std::unique(out.pitches.begin(), out.pitches.end()), out.pitches.end());
          if (out.pitches.empty()) out.pitches = {n.pitch};
        }
      } else {
        out.pitches = {liftToChordOctave(n.pitch)};
      }
    }
    if (out.pitches.front() == n.pitch) out.alter = n.alter;
    if (button && !out.alter) out.alter = buttonAlter(*button, out.pitches.front());
    if (button && out.pitches.size() > 1) {
      // A chord's notes each spelled from its root: one staff note per pitch,
      // each with the button's finger (its colour while it sounds; the score
      // prints one number for the button).
      std::vector<int> pitches = std::move(out.pitches);
      for (size_t k = 0; k < pitches.size(); ++k) {
        NotationNote tone = out;
        tone.pitches = {pitches[k]};
        tone.alter = buttonAlter(*button, pitches[k]);
        in.notes.push_back(std::move(tone));
      }
      continue;
    }
    in.notes.push_back(std::move(out));
  }
  if (chordNotes == "single") addChordLabels(p, std::move(chordButtonNotes), in.labels);
  in.swing = p.swing;
  straightenSwing(in);
  return in;
}

Notation projectNotation(const Project& project) { return buildNotation(notationInput(project)); }

}  // namespace velmora
