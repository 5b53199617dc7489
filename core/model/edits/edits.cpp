/*
 * Carries out user edits on a Project by returning a changed copy, so the caller's project stays
 * as it was. Notes are held through pointers, and an edit swaps in a new note instead of writing
 * to one the old project may also hold. Edits that can affect hands, buttons or left-hand modes
 * end in arrangeProject, which receives the notes with their assignments cleared, locked or
 * released. Edits to articulations, slurs, registers, dynamics and piece info return the copy
 * without arranging; chord labels arrange only when left-hand chords follow them. Input from
 * outside is clamped before it is used in sums.
 */
#include "core/model/edits/edits.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/base/text.h"
#include "core/import/expand/expand.h"
#include "core/model/arranger/arranger.h"
#include "core/model/checker/player_document.h"
#include "core/model/chords/chords.h"
#include "core/model/document/project_rules.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

const char* const kWrongPitchMessage = "This button does not sound the selected notes in the current mode.";

// Applies `change` to a copy of every note `pick` accepts; a note the change
// leaves equal keeps its pointer. Returns whether any note changed.
template <class Pick, class Change>
bool editNotesWhere(Project& q, Pick pick, Change change) {
  bool any = false;
  for (auto& n : q.notes) {
    if (!pick(*n)) continue;
    // The change runs on a copy because the project this one was copied from may still point to
    // the same note.
    ProjectNote copy = *n;
    change(copy);
    if (!(copy == *n)) {
      n = makeNote(std::move(copy));
      any = true;
    }
  }
  return any;
}

// Ids in the selection that match no note are simply passed over.
template <class Change>
bool editNotes(Project& q, const Selection& selected, Change change) {
  return editNotesWhere(q, [&](const ProjectNote& n) { return selected.count(n.id) > 0; }, change);
}

// The arranger runs even when no note changed, so callers that want to avoid that return early, as
// moveNotes does for a zero move.
template <class Change>
Project arrangedEdit(const Project& p, const Selection& selected, Change change) {
  Project q = p;
  editNotes(q, selected, change);
  return arrangeProject(q);
}

// Only the left hand changes mode along the piece. The right hand is read in its layout's first
// mode at every tick, and a layout without modes gives a static empty id, so the returned
// reference stays valid.
const std::string& modeForHand(const Project& p, char hand, Tick tick) {
  static const std::string none;
  const HandLayout& layout = p.instrument->hand(hand);
  if (hand == 'L') return leftModeAt(p.leftMode, layout, tick);
  return layout.modes.empty() ? none : layout.modes.front().id;
}

// A button with exact matching must list the very pitch. Any other button is compared by pitch
// class, so one listing 60 also fits 72, since both are 0 modulo 12. A missing sound fits nothing.
bool soundsPitch(const ButtonSound* sound, int pitch) {
  if (!sound) return false;
  if (sound->match == Match::Exact) return std::find(sound->pitches.begin(), sound->pitches.end(), pitch) != sound->pitches.end();
  return std::any_of(sound->pitches.begin(), sound->pitches.end(), [&](int q) { return mod(q, 12) == mod(pitch, 12); });
}

bool buttonSoundsNote(const Project& p, char hand, const ButtonId& button, const ProjectNote& n) {
  return soundsPitch(soundOf(p.instrument->hand(hand), modeForHand(p, hand, n.tick), button), n.pitch);
}

// Where a button plays a note moved by whole octaves (at most three) from its
// written pitch, the way the arranger moves notes beyond the keyboard; none
// when it does not.
std::optional<int> octaveOnButton(const Project& p, char hand, const ButtonId& button, const ProjectNote& n) {
  const ButtonSound* sound = soundOf(p.instrument->hand(hand), modeForHand(p, hand, n.tick), button);
  // Buttons matched by pitch class already sound a note in any octave, so looking for a shifted
  // one makes sense for exact buttons alone.
  if (!sound || sound->match != Match::Exact) return std::nullopt;
  const int written = n.writtenPitch.value_or(n.pitch);
  // The search goes upwards from three octaves below, so the lowest octave the button sounds wins.
  // A note written at 60 on a button sounding only 84 is found at octaves = 2.
  for (int octaves = -3; octaves <= 3; ++octaves)
    if (octaves != 0 && soundsPitch(sound, written + 12 * octaves)) return written + 12 * octaves;
  return std::nullopt;
}

template <class List>
void sortByTick(List& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
}

// The selected notes that exist, by tick, then pitch.
std::vector<const ProjectNote*> selectedInOrder(const Project& p, const Selection& selected) {
  // The result points into p's notes and is usable only as long as p keeps them.
  std::vector<const ProjectNote*> out;
  for (const auto& n : p.notes)
    if (selected.count(n->id)) out.push_back(n.get());
  std::stable_sort(out.begin(), out.end(), [](const ProjectNote* a, const ProjectNote* b) {
    return a->tick != b->tick ? a->tick < b->tick : a->pitch < b->pitch;
  });
  return out;
}

// Overwrites the value in place when the key exists and appends otherwise, so the list keeps its
// order and gains no second entry for a key.
void setOption(std::vector<std::pair<std::string, std::string>>& options, const std::string& key, const std::string& value) {
  for (auto& [k, v] : options) {
    if (k == key) {
      v = value;
      return;
    }
  }
  options.emplace_back(key, value);
}

// Ticks and tick offsets from the outside are kept within the range every
// project keeps (project_rules.h), so that sums of them cannot overflow.
Tick bounded(Tick t) { return std::clamp(t, -kTickLimit, kTickLimit); }

Tick roundedTick(double x) {
  // This test comes first because clamping lets NaN through, and NaN has no tick to round to.
  // Infinities also end up at 0 instead of at the limit.
  if (!std::isfinite(x)) return 0;
  return std::max<Tick>(0, roundHalfUp(std::clamp(x, 0.0, static_cast<double>(kTickLimit))));
}

// An unknown name gives 0, which toggleArticulation takes as nothing to do.
uint8_t articulationBit(const std::string& name) {
  if (name == "staccato") return kStaccato;
  if (name == "accent") return kAccent;
  return 0;
}

}  // namespace

// ------------------------------------------------------------ hands, buttons, fingers

Project setHand(const Project& p, const Selection& selected, char hand) {
  // Dropping the assignment also drops its lock, because a button chosen for the other hand no
  // longer applies. Giving a note a hand also brings it back if it was skipped.
  return arrangedEdit(p, selected, [&](ProjectNote& n) {
    n.hand = hand;
    n.skipped = false;
    n.assignment.reset();
  });
}

// Each note is tested in the mode in force at its own tick, so one button may fit some selected
// notes and not others of the same pitch. The ids come back sorted, which assignButton relies on
// for its binary search.
std::vector<int> notesButtonFits(const Project& p, const Selection& selected, char hand, const ButtonId& button) {
  std::vector<int> out;
  if (hand != 'R' && hand != 'L') return out;
  for (const auto& n : p.notes)
    if (selected.count(n->id) && buttonSoundsNote(p, hand, button, *n)) out.push_back(n->id);
  std::sort(out.begin(), out.end());
  return out;
}

// Only the notes the button fits are changed: with three selected and two fitting, two get the
// button and the third keeps what it had. The edit fails only when none fits, which includes a
// hand other than 'R' or 'L'.
Result<Project> assignButton(const Project& p, const Selection& selected, char hand, const ButtonId& button) {
  std::vector<int> fitting = notesButtonFits(p, selected, hand, button);
  if (fitting.empty()) return Failure{"wrong-pitch", kWrongPitchMessage};
  auto fits = [&](const ProjectNote& n) { return std::binary_search(fitting.begin(), fitting.end(), n.id); };
  Project q = p;
  editNotesWhere(q, fits, [&](ProjectNote& n) {
    // The finger has to be read before the assignment is replaced, or it would be lost with the
    // old button.
    std::optional<int> finger = n.assignment ? n.assignment->finger : std::nullopt;
    n.hand = hand;
    n.assignment = Assignment{button, finger, true};
  });
  return arrangeProject(q);
}

Project setFinger(const Project& p, const Selection& selected, std::optional<int> finger) {
  return arrangedEdit(p, selected, [&](ProjectNote& n) {
    // A finger is stored inside the assignment, so a note without one is left alone. Passing no
    // finger clears it but still locks the button.
    if (!n.assignment) return;
    n.assignment->finger = finger;
    n.assignment->locked = true;
  });
}

// Undoes the lock without removing the button: the arranger gets the old button as an unlocked
// assignment with no finger.
Project releaseNotes(const Project& p, const Selection& selected) {
  return arrangedEdit(p, selected, [](ProjectNote& n) {
    if (!n.assignment) return;
    n.assignment->locked = false;
    n.assignment->finger.reset();
  });
}

Project setSkipped(const Project& p, const Selection& selected, bool skipped) {
  return arrangedEdit(p, selected, [&](ProjectNote& n) {
    n.skipped = skipped;
    // The hand is cleared in both directions, so bringing a note back does not restore the hand it
    // had before it was skipped.
    n.hand = 0;
    n.assignment.reset();
  });
}

Project setGhost(const Project& p, const Selection& selected, bool ghost) {
  return arrangedEdit(p, selected, [&](ProjectNote& n) {
    n.ghost = ghost;
    // The button goes even if the note already had this ghost state, and a locked one goes with
    // it.
    n.assignment.reset();
  });
}

// Applies one hand choice per source: "R", "L", "skip", or anything else for no fixed hand. A
// source missing from `choices` counts as "auto", and since the list replaces the old one as a
// whole, leaving a source out resets it.
Project setSourceHands(const Project& p, const std::vector<std::pair<std::string, std::string>>& choices) {
  auto chosen = [&](const std::string& key) -> std::string {
    for (const auto& [k, v] : choices)
      if (k == key) return v;
    return "auto";
  };
  Project q = p;
  editNotesWhere(
      q, [](const ProjectNote&) { return true; },
      [&](ProjectNote& n) {
        std::string key = sourceKey(*n.source);
        std::string choice = chosen(key);
        // Compared with the choice stored in p, so notes of a source whose choice stays the same
        // keep their buttons and any hand set on single notes.
        if (choice == p.sourceHandFor(key)) return;
        n.assignment.reset();
        if (choice == "skip") {
          n.skipped = true;
          n.hand = 0;
        } else {
          n.skipped = false;
          n.hand = choice == "R" ? 'R' : choice == "L" ? 'L' : 0;
        }
      });
  q.sourceHands = choices;
  return arrangeProject(q);
}

Project setFingeringOptions(const Project& p, const std::vector<std::pair<std::string, std::string>>& options) {
  Project q = p;
  // The new options are laid over the stored ones, so keys that are not passed in keep their
  // values.
  auto merged = p.fingering.value_or(std::vector<std::pair<std::string, std::string>>{});
  for (const auto& [k, v] : options) setOption(merged, k, v);
  q.fingering = std::move(merged);
  return arrangeProject(q);
}

// ------------------------------------------------------------ left-hand modes

Project setLeftSystem(const Project& p, const std::string& system) {
  Project q = p;
  q.leftSystem = system;
  // Stored mode changes are kept only under "manual"; every other system starts with an empty
  // list.
  if (system != "manual") q.leftMode.clear();
  return arrangeProject(q);
}

// Switches the left-hand mode for a single bar and rebuilds the list of changes around it. With
// mode A throughout and bar 3 toggled to B, the list becomes A at bar 1, B at bar 3 and A at bar
// 4, provided the piece reaches bar 4.
Project toggleBarMode(const Project& p, int64_t bar) {
  const HandLayout& left = p.instrument->leftHand;
  // The cap on `bar` has to come before the tick test below, because barStartTick multiplies the
  // bar number by the bar length and a huge number could overflow.
  if (left.modes.size() < 2 || bar < 1 || bar > (Tick(1) << 40)) return p;
  // The change after the bar must lie within the piece too.
  if (barStartTick(bar + 1, p.timeBase) > kTickLimit) return p;
  Tick latestEnd = 0;
  for (const auto& n : p.notes) latestEnd = std::max(latestEnd, n->end());
  // A piece ending exactly on a bar line counts the bar after it, so toggling the last sounding
  // bar still stores the change back. A bar beyond the notes extends the range to itself.
  const int64_t lastBar = std::max(bar, tickToBarBeat(latestEnd, p.timeBase).bar);

  // The mode at a bar's start only changes at bar 1, at the bars where a
  // stored change takes effect, and around the toggled bar: look at those alone.
  std::vector<int64_t> bars{1, bar, bar + 1};
  for (const auto& change : p.leftMode) {
    int64_t b = tickToBarBeat(change.tick, p.timeBase).bar;
    // A change stored in the middle of a bar is first seen at the start of the next bar, so that
    // is the bar to look at. One that sits exactly on a bar line counts for its own bar.
    bars.push_back(barStartTick(b, p.timeBase) >= change.tick ? b : b + 1);
  }
  std::sort(bars.begin(), bars.end());
  bars.erase(std::unique(bars.begin(), bars.end()), bars.end());

  auto modeAtBar = [&](int64_t b) {
    return leftModeAt(p.leftMode, left, barStartTick(b, p.timeBase));
  };
  const std::string current = modeAtBar(bar);
  std::string toggled = current;
  // Takes the first mode that differs from the current one. Two modes swap back and forth; with A,
  // B and C, A goes to B while both B and C go to A.
  for (const auto& m : left.modes) {
    if (m.id != current) {
      toggled = m.id;
      break;
    }
  }

  Project q = p;
  q.leftMode.clear();
  for (int64_t b : bars) {
    if (b > lastBar) break;
    std::string mode = b == bar ? toggled : modeAtBar(b);
    // An entry is added only where the mode differs from the previous one, so toggling a bar back
    // also removes the changes it no longer needs.
    if (q.leftMode.empty() || q.leftMode.back().mode != mode)
      q.leftMode.push_back({barStartTick(b, p.timeBase), std::move(mode)});
  }
  // The list now holds a choice made by hand, and "manual" is the system under which setLeftSystem
  // keeps it.
  q.leftSystem = "manual";
  return arrangeProject(q);
}

// ------------------------------------------------------------ notes

AddedNote addNote(const Project& p, double tick, double length, int pitch, char hand) {
  Project q = p;
  ProjectNote n;
  // One above the highest id in p, so it cannot clash with an existing note. It is returned with
  // the project so that the caller can select the new note.
  n.id = p.maxNoteId() + 1;
  n.tick = roundedTick(tick);
  n.dur = std::max(minEditLength(p.timeBase.ppq), roundedTick(length));
  n.pitch = std::clamp(pitch, 0, 127);
  n.source = emptySource();
  n.hand = hand;
  // Read here because the next line moves the note away.
  int id = n.id;
  q.notes.push_back(makeNote(std::move(n)));
  return {arrangeProject(q), id};
}

Project moveNotes(const Project& p, const Selection& selected, Tick tickDelta, int pitchDelta) {
  if (tickDelta == 0 && pitchDelta == 0) return p;
  return arrangedEdit(p, selected, [&](ProjectNote& n) {
    // Each note is clamped by itself, so a group pushed against the start closes up: notes at 100
    // and 300 moved by -200 land on 0 and 100.
    n.tick = std::clamp<Tick>(n.tick + bounded(tickDelta), 0, kTickLimit);
    // The delta is limited before the sum so that the addition cannot overflow. 256 is more than
    // the whole range of 0 to 127, so the limit changes no result.
    int pitch = std::clamp(n.pitch + std::clamp(pitchDelta, -256, 256), 0, 127);
    // Notes moved only in time, or already at the edge of the range, keep their button. A new
    // pitch makes the button and the accidental meaningless, so both are cleared.
    if (pitch != n.pitch) {
      n.pitch = pitch;
      n.writtenPitch.reset();  // the pitch set by hand is the written one now
      n.assignment.reset();
      n.alter.reset();
    }
  });
}

// Each note's length changes by the same amount but does not drop below the shortest length
// addNote allows.
Project resizeNotes(const Project& p, const Selection& selected, Tick lengthDelta) {
  if (lengthDelta == 0) return p;
  return arrangedEdit(p, selected,
                      [&](ProjectNote& n) { n.dur = std::clamp(n.dur + bounded(lengthDelta), minEditLength(p.timeBase.ppq), kTickLimit); });
}

Project deleteNotes(const Project& p, const Selection& selected) {
  Project q = p;
  q.notes.erase(std::remove_if(q.notes.begin(), q.notes.end(), [&](const NotePtr& n) { return selected.count(n->id) > 0; }),
                q.notes.end());
  // Slurs refer to notes by id, so one that has lost either end is removed together with the note.
  q.slurs.erase(std::remove_if(q.slurs.begin(), q.slurs.end(),
                               [&](const Slur& s) { return selected.count(s.from) || selected.count(s.to); }),
                q.slurs.end());
  return arrangeProject(q);
}

Project toggleArticulation(const Project& p, const Selection& selected, const std::string& articulation) {
  uint8_t bit = articulationBit(articulation);
  if (!bit) return p;
  // Unselected notes pass the test, so `all` means every selected note has the mark. Only then is
  // it removed; a mixed selection ends with the mark on all its notes.
  bool all = std::all_of(p.notes.begin(), p.notes.end(),
                         [&](const NotePtr& n) { return !selected.count(n->id) || (n->articulations & bit); });
  Project q = p;
  editNotes(q, selected, [&](ProjectNote& n) {
    n.articulations = all ? (n.articulations & ~bit) : (n.articulations | bit);
  });
  return q;
}

Project toggleSlur(const Project& p, const Selection& selected) {
  std::vector<const ProjectNote*> notes;
  for (const auto& n : p.notes)
    if (selected.count(n->id)) notes.push_back(n.get());
  std::stable_sort(notes.begin(), notes.end(), [](const ProjectNote* a, const ProjectNote* b) {
    // Within a tick the higher pitch comes first, the reverse of selectedInOrder. The order
    // decides which chord notes hold the slur, and a second toggle finds that slur only by the
    // same two ids.
    return a->tick != b->tick ? a->tick < b->tick : a->pitch > b->pitch;
  });
  // A slur needs two different ticks, so a single note or one chord changes nothing.
  if (notes.size() < 2 || notes.front()->tick == notes.back()->tick) return p;
  Slur slur{notes.front()->id, notes.back()->id};
  Project q = p;
  auto it = std::find(q.slurs.begin(), q.slurs.end(), slur);
  if (it != q.slurs.end()) {
    q.slurs.erase(it);
  } else {
    q.slurs.push_back(slur);
  }
  return q;
}

// A note listed with no value has its accidental cleared, while a note that is not listed keeps
// its own. The lookup with at() cannot fail because the filter has already found the id.
Project setAlter(const Project& p, const std::map<int, std::optional<int>>& alters) {
  Project q = p;
  editNotesWhere(
      q, [&](const ProjectNote& n) { return alters.count(n.id) > 0; },
      [&](ProjectNote& n) { n.alter = alters.at(n.id); });
  return q;
}

// ------------------------------------------------------------ ornaments

const std::vector<OrnamentVariant> ORNAMENT_VARIANTS = [] {
  // The fast trills take the plain trill and replace only its speed. ornamentVariantName compares
  // whole ornaments, so that one field decides which name comes back.
  auto fastTrill = [](bool startUpper) {
    Ornament o = trillOrnament(startUpper);
    o.speed = 16;
    return o;
  };
  return std::vector<OrnamentVariant>{
      {"trill-upper", trillOrnament(true)},    {"trill-upper-fast", fastTrill(true)},
      {"trill-main", trillOrnament(false)},    {"trill-main-fast", fastTrill(false)},
      {"mordent-upper", mordentOrnament(true)}, {"mordent-lower", mordentOrnament(false)},
      {"turn", turnOrnament()},                 {"tremolo-2", tremoloOrnament(2)},
      {"tremolo-3", tremoloOrnament(3)},
  };
}();

// An exact variant wins. Otherwise the kind and direction pick the nearest name, so a trill at a
// speed no variant has still reads as "trill-upper" or "trill-main". Any kind not tested here is
// named "turn".
std::string ornamentVariantName(const Ornament& ornament) {
  for (const auto& v : ORNAMENT_VARIANTS)
    if (v.ornament == ornament) return v.name;
  if (ornament.kind == "trill") return ornament.startUpper ? "trill-upper" : "trill-main";
  if (ornament.kind == "mordent") return ornament.upper ? "mordent-upper" : "mordent-lower";
  if (ornament.kind == "tremolo") return "tremolo-3";
  return "turn";
}

// Replaces all notes of an ornament group with new ones derived from the written note stored in
// their origin. The edit therefore starts from what was written, not from the notes now played,
// and folding and unfolding can be repeated without drift.
Project regroupOrnament(const Project& p, const std::string& group, const OriginChanges& changes) {
  std::vector<const ProjectNote*> members;
  for (const auto& n : p.notes)
    if (n->origin && n->origin->group == group) members.push_back(n.get());
  if (members.empty()) return p;

  NoteOrigin origin = *members.front()->origin;
  // Fields left out of `changes` keep the group's present value, so folding keeps the ornament.
  if (changes.ornament) origin.ornament = changes.ornament;
  if (changes.collapsed) origin.collapsed = *changes.collapsed;
  auto sharedOrigin = std::make_shared<const NoteOrigin>(origin);
  char hand = members.front()->hand;
  // The new notes cannot be matched one to one with the old, so a hand is carried over only if all
  // members share it; otherwise it is left open.
  for (const auto* m : members)
    if (m->hand != hand) hand = 0;

  ImportedNote written;
  written.tick = origin.written.tick;
  written.dur = origin.written.dur;
  written.pitch = origin.written.pitch;
  written.source = *members.front()->source;
  for (const auto* m : members) {
    // The fingering is taken from the first member that plays the written pitch. If none does, the
    // written note carries no fingering into the expansion.
    if (m->pitch == origin.written.pitch) {
      written.fingering = m->fingering;
      break;
    }
  }
  // A folded group is played as the one written note, an open one as the notes the ornament
  // expands to.
  std::vector<ImportedNote> played =
      origin.collapsed ? std::vector<ImportedNote>{written} : expandWritten(written, origin, p.timeBase.ppq);

  Project q = p;
  q.notes.erase(std::remove_if(q.notes.begin(), q.notes.end(),
                               [&](const NotePtr& n) { return n->origin && n->origin->group == group; }),
                q.notes.end());
  // Counts on from the highest id in p, which still includes the removed members, so their ids are
  // not given out again.
  int nextId = p.maxNoteId();
  for (const auto& e : played) {
    ProjectNote n;
    n.id = ++nextId;
    n.tick = roundedTick(e.tick);
    // A very short expanded note could round to no length at all, so each gets at least one tick.
    n.dur = std::max<Tick>(1, roundedTick(e.dur));
    n.pitch = std::clamp(e.pitch, 0, 127);
    n.source = members.front()->source;
    n.fingering = e.fingering;
    n.origin = sharedOrigin;
    n.hand = hand;
    q.notes.push_back(makeNote(std::move(n)));
  }
  // The new notes were added at the end, so the list is put back in order of tick, then pitch.
  std::stable_sort(q.notes.begin(), q.notes.end(), [](const NotePtr& a, const NotePtr& b) {
    return a->tick != b->tick ? a->tick < b->tick : a->pitch < b->pitch;
  });
  return arrangeProject(q);
}

Project foldOrnament(const Project& p, const std::string& group, bool folded) {
  return regroupOrnament(p, group, OriginChanges{std::nullopt, folded});
}

Project setOrnament(const Project& p, const std::string& group, const Ornament& ornament) {
  // Choosing an ornament also unfolds the group, so its notes appear at once.
  return regroupOrnament(p, group, OriginChanges{ornament, false});
}

// ------------------------------------------------------------ instruments

ArrangementSnapshot arrangementSnapshot(const Project& p) {
  ArrangementSnapshot s;
  s.leftSystem = p.leftSystem;
  s.leftMode = p.leftMode;
  s.registers = p.registers;
  s.fingering = p.fingering;
  // Only notes with both a hand and a button are recorded, under their id, which is how
  // changeInstrument finds them again later.
  for (const auto& n : p.notes)
    if (n->hand && n->assignment) s.assignments.emplace(n->id, ArrangementSnapshot::Entry{n->hand, n->assignment});
  return s;
}

// Files the current arrangement under the old instrument's id, then either restores the one filed
// for the new instrument or starts afresh. Switching there and back therefore brings back modes,
// registers, fingering options and each button that still fits its note.
Project changeInstrument(const Project& p, const InstrumentPtr& instrument) {
  if (!instrument || (p.instrument && p.instrument->id == instrument->id)) return p;
  auto kept = p.arrangements.value_or(std::map<std::string, ArrangementSnapshot>{});
  kept[p.instrument->id] = arrangementSnapshot(p);
  std::optional<ArrangementSnapshot> snapshot;
  if (auto it = kept.find(instrument->id); it != kept.end()) {
    // Taken out of the map because it becomes the live arrangement; left in, it would go stale
    // with the next edit.
    snapshot = std::move(it->second);
    kept.erase(it);
  }

  Project q = p;
  q.arrangements = std::move(kept);
  q.instrument = instrument;
  if (snapshot) {
    q.leftSystem = snapshot->leftSystem;
    q.leftMode = snapshot->leftMode;
    q.registers = snapshot->registers;
    q.fingering = snapshot->fingering;
  } else {
    // The stored mode changes name modes of the old instrument, so they are dropped, whereas
    // registers are mapped across. The left system itself stays.
    q.leftMode.clear();
    q.registers = remapRegisters(p.registers, *p.instrument, *instrument);
    // Fingers written in the file belong to the instrument it was written for.
    auto options = p.fingering.value_or(std::vector<std::pair<std::string, std::string>>{});
    setOption(options, "written", "auto");
    q.fingering = std::move(options);
  }
  for (auto& n : q.notes) {
    std::optional<Assignment> assignment;
    char hand = n->hand;
    if (snapshot) {
      auto it = snapshot->assignments.find(n->id);
      if (it != snapshot->assignments.end() && it->second.assignment && it->second.hand) {
        const char stored = it->second.hand;
        const ButtonId& button = it->second.assignment->button;
        // Tested against q, which already has the new instrument and its restored modes. The note
        // may have been moved since the snapshot was taken, and then its old button no longer
        // counts.
        if (buttonSoundsNote(q, stored, button, *n)) {
          hand = stored;
          assignment = it->second.assignment;
        } else if (auto moved = octaveOnButton(q, stored, button, *n)) {
          // The note had been moved by octaves for this instrument: it is again.
          ProjectNote copy = *n;
          // Keeps the pitch the note was written at, so that a later octave search starts from
          // there and not from the shifted pitch.
          copy.writtenPitch = n->writtenPitch.value_or(n->pitch);
          copy.pitch = *moved;
          copy.hand = stored;
          copy.assignment = it->second.assignment;
          n = makeNote(std::move(copy));
          continue;
        }
      }
    }
    // Without a fitting stored button the note keeps its present hand but loses its assignment, as
    // the old button belongs to another instrument's layout.
    n = withHandAndAssignment(n, hand, assignment);
  }
  return arrangeProject(q);
}

// Adds the id if it is missing and removes it if present. The notes are untouched, so no arranging
// is needed.
Project toggleVariant(const Project& p, const std::string& instrumentId) {
  Project q = p;
  auto variants = p.variants.value_or(std::vector<std::string>{});
  auto it = std::find(variants.begin(), variants.end(), instrumentId);
  if (it != variants.end()) {
    variants.erase(it);
  } else {
    variants.push_back(instrumentId);
  }
  q.variants = std::move(variants);
  return q;
}

// ------------------------------------------------------------ sound and marks

Project setRegister(const Project& p, char hand, Tick tick, const std::optional<std::string>& registerId) {
  Project q = p;
  auto& list = hand == 'L' ? q.registers.left : q.registers.right;
  // A tick holds one change per hand, so the old one goes first; passing no register then simply
  // removes it.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const RegisterChange& c) { return c.tick == tick; }), list.end());
  if (registerId) list.push_back({tick, *registerId});
  sortByTick(list);
  std::vector<RegisterChange> kept;
  // Repeats are dropped after sorting. With X at 0, Y at 960 and X at 1920, removing Y leaves two
  // X in a row, and only the one at 0 is kept.
  for (auto& c : list)
    if (kept.empty() || kept.back().registerId != c.registerId) kept.push_back(std::move(c));
  list = std::move(kept);
  return q;
}

Project setExpression(const Project& p, const std::vector<CurvePoint>& points) {
  std::vector<CurvePoint> sorted;
  for (const auto& pt : points)
    if (std::isfinite(pt.time) && std::isfinite(pt.value)) sorted.push_back(pt);
  std::stable_sort(sorted.begin(), sorted.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.time < b.time; });
  std::vector<ExpressionPoint> curve;
  for (const auto& pt : sorted) {
    ExpressionPoint e{roundedTick(pt.time), std::clamp(pt.value, 0.05, 1.0), pt.shape};
    // Different times can round to the same tick. The later point then replaces the earlier one,
    // so the stored ticks strictly ascend.
    if (!curve.empty() && curve.back().tick == e.tick) {
      curve.back() = e;
    } else {
      curve.push_back(e);
    }
  }
  if (curve.empty()) curve = defaultExpression();
  // The curve has to start at tick 0, so a first point at 480 with value 0.6 gets a Step point of
  // 0.6 in front of it, which holds the same level up to there.
  if (curve.front().tick != 0) curve.insert(curve.begin(), ExpressionPoint{0, curve.front().value, CurveShape::Step});
  Project q = p;
  q.expression = std::move(curve);
  return q;
}

Project setDynamics(const Project& p, std::vector<DynamicMark> dynamics) {
  sortByTick(dynamics);
  Project q = p;
  // The curve is built anew from the marks, so one drawn through setExpression is replaced. This
  // must come before the marks are moved into the project on the next line.
  q.expression = dynamics.empty() ? defaultExpression() : expressionFromDynamics(dynamics);
  q.dynamics = std::move(dynamics);
  return q;
}

Project setBellows(const Project& p, Tick tick, const std::optional<std::string>& dir) {
  Project q = p;
  // One mark per tick: an existing one is replaced, or just removed when no direction is given.
  q.bellows.erase(std::remove_if(q.bellows.begin(), q.bellows.end(), [&](const BellowsMark& m) { return m.tick == tick; }),
                  q.bellows.end());
  if (dir) q.bellows.push_back({tick, *dir});
  sortByTick(q.bellows);
  return q;
}

Project setChordLabel(const Project& p, Tick tick, char hand, const std::optional<std::string>& text) {
  // Asked of p, before the label list changes, so the answer does not depend on the label being
  // set.
  const bool singleNoteChords = hand == 'L' && usesSingleNoteChords(p);
  Project q = p;
  q.labels.erase(std::remove_if(q.labels.begin(), q.labels.end(),
                                [&](const ChordLabel& l) { return l.tick == tick && l.hand == hand; }),
                 q.labels.end());
  std::string trimmed = text ? std::string(trim(*text)) : std::string();
  // A text that is missing or blank after trimming only removes the old label for this tick and
  // hand.
  if (!trimmed.empty()) q.labels.push_back({tick, hand, trimmed});
  sortByTick(q.labels);
  // Other labels do not decide which button is played, so they need no arranging. Below, even
  // locked left-hand buttons at this tick are released, since a lock would hold the chord the old
  // label named.
  if (!singleNoteChords) return q;
  // The chord button follows the new label.
  editNotesWhere(
      q, [&](const ProjectNote& n) { return n.hand == 'L' && n.tick == tick && n.assignment && n.assignment->locked; },
      [](ProjectNote& n) { n.assignment.reset(); });
  q.singleNoteChords = true;
  return arrangeProject(q);
}

namespace {

struct Span {
  Tick start = 0;
  Tick end = 0;
};

std::optional<Span> spanOf(const Project& p, const Selection& selected) {
  auto notes = selectedInOrder(p, selected);
  if (notes.empty()) return std::nullopt;
  Span s{notes.front()->tick, notes.front()->end()};
  // The first note may outlast those after it, so every end is compared: notes from 0 to 1920 and
  // from 480 to 960 span 0 to 1920.
  for (const auto* n : notes) s.end = std::max(s.end, n->end());
  return s;
}

}  // namespace

Project setLevelMark(const Project& p, const Selection& selected, const std::string& mark) {
  auto span = spanOf(p, selected);
  if (!span) return p;
  auto dynamics = p.dynamics;
  // Only a level mark on the same tick is replaced; a hairpin starting there stays.
  dynamics.erase(std::remove_if(dynamics.begin(), dynamics.end(),
                                [&](const DynamicMark& d) { return !d.isHairpin() && d.tick == span->start; }),
                 dynamics.end());
  dynamics.push_back({span->start, mark, std::nullopt});
  return setDynamics(p, std::move(dynamics));
}

Project setHairpin(const Project& p, const Selection& selected, const std::string& mark) {
  auto span = spanOf(p, selected);
  if (!span) return p;
  auto dynamics = p.dynamics;
  dynamics.erase(std::remove_if(dynamics.begin(), dynamics.end(),
                                [&](const DynamicMark& d) {
                                  // Hairpins that overlap the span go, while those that merely
                                  // touch it stay. For a span from 960 to 1920, one from 0 to 960
                                  // is kept and one from 0 to 961 is removed.
                                  return d.isHairpin() && !(*d.end <= span->start || d.tick >= span->end);
                                }),
                 dynamics.end());
  dynamics.push_back({span->start, mark, span->end});
  return setDynamics(p, std::move(dynamics));
}

Project clearDynamics(const Project& p, const Selection& selected) {
  auto span = spanOf(p, selected);
  if (!span) return p;
  auto dynamics = p.dynamics;
  // Marks are judged by where they start. A hairpin that begins inside the span goes even if it
  // ends later, and one that begins earlier stays even if it reaches in.
  dynamics.erase(std::remove_if(dynamics.begin(), dynamics.end(),
                                [&](const DynamicMark& d) { return d.tick >= span->start && d.tick < span->end; }),
                 dynamics.end());
  return setDynamics(p, std::move(dynamics));
}

// ------------------------------------------------------------ piece info

namespace {

std::optional<double> bpmAtStart(const Project& p) {
  std::optional<double> bpm;
  for (const auto& t : p.timeBase.tempo)
    if (t.tick == 0) bpm = t.bpm;  // of two points at tick 0 the later governs
  return bpm;
}

std::optional<std::string> trimmedOrNone(const std::string& text) {
  std::string t(trim(text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

PieceInfo pieceInfo(const Project& p, const std::string& language) {
  PieceInfo info;
  info.title = p.meta.titleFor(language);
  info.subtitle = p.meta.subtitle.value_or("");
  info.composer = p.meta.composer.value_or("");
  info.copyright = p.meta.copyright.value_or("");
  // The stored tempo text is shown as it was entered. Without it, the rounded bpm at tick 0 is
  // shown, or 120 if no point sits there.
  info.tempo = p.meta.tempoMark ? *p.meta.tempoMark : std::to_string(roundHalfUp(bpmAtStart(p).value_or(120)));
  return info;
}

Project setPieceInfo(const Project& p, const PieceInfo& info) {
  Project q = p;
  std::string title(trim(info.title));
  // There is one title field for both languages, so saving replaces any separate titles with the
  // same text.
  q.meta.title = {{"uk", title}, {"en", title}};
  q.meta.subtitle = trimmedOrNone(info.subtitle);
  q.meta.composer = trimmedOrNone(info.composer);
  q.meta.copyright = trimmedOrNone(info.copyright);
  q.meta.tempoMark = trimmedOrNone(info.tempo);
  // Text without a usable number leaves the speed alone: "Allegro" over a start of 96 bpm keeps
  // 96.
  double bpm = parseTempoText(info.tempo).bpm.value_or(bpmAtStart(p).value_or(120));
  std::vector<TempoPoint>& tempo = q.timeBase.tempo;
  // All points at tick 0 make way for a single one at the front, while later tempo changes stay
  // where they are.
  tempo.erase(std::remove_if(tempo.begin(), tempo.end(), [](const TempoPoint& t) { return t.tick == 0; }), tempo.end());
  tempo.insert(tempo.begin(), TempoPoint{0, bpm});
  return q;
}

// ------------------------------------------------------------ queries

std::vector<int> ornamentGroupOf(const Project& p, int noteId) {
  // Gives the ids that belong together with a note: its whole ornament group, the note alone if it
  // has no origin, or nothing for an unknown id.
  const ProjectNote* note = nullptr;
  for (const auto& n : p.notes)
    if (n->id == noteId) note = n.get();
  if (!note) return {};
  if (!note->origin) return {noteId};
  std::vector<int> ids;
  for (const auto& n : p.notes)
    if (n->origin && n->origin->group == note->origin->group) ids.push_back(n->id);
  return ids;
}

}  // namespace velmora
