/*
 * Builds small projects for tests and offers helpers to make, alter and find their notes.
 * emptyProject gives the base, note and on fill it, and changed makes an altered note without
 * touching the one it was given.
 */
#pragma once
// Small projects built note by note for the tests of the checker, the files
// and the edits.
#include <optional>
#include <string>
#include <vector>

#include "core/model/document/project.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/catalogue.h"

namespace velmora::testing {

// Tempo and metre start at tick 0; there are no notes and no left-hand mode changes until a test
// adds them.
inline Project emptyProject(const std::string& instrumentId = "button-accordion-b") {
  Project p;
  p.meta.title = {{"uk", "Test"}, {"en", "Test"}};
  p.instrument = catalogueInstrument(instrumentId);
  p.timeBase.tempo = {{0, 120}};
  p.timeBase.metres = {{0, 4, 4}};
  p.expression = defaultExpression();
  return p;
}

inline std::optional<Assignment> on(const ButtonId& button, std::optional<int> finger = std::nullopt, bool locked = false) {
  return Assignment{button, finger, locked};
}

// By default the note has neither a hand nor a button, as the zero hand and the empty assignment
// say.
inline NotePtr note(int id, Tick tick, Tick dur, int pitch, char hand = 0,
                    std::optional<Assignment> assignment = std::nullopt) {
  ProjectNote n;
  n.id = id;
  n.tick = tick;
  n.dur = dur;
  n.pitch = pitch;
  n.hand = hand;
  n.assignment = std::move(assignment);
  return makeNote(std::move(n));
}

template <class Change>
NotePtr changed(const NotePtr& n, Change change) {
  // The change is applied to a copy, so every project holding the old pointer keeps the old
  // values.
  ProjectNote copy = *n;
  change(copy);
  return makeNote(std::move(copy));
}

// Gives null for an unknown id. The pointer is borrowed and lasts only as long as something holds
// the note.
inline const ProjectNote* findNote(const Project& p, int id) {
  for (const auto& n : p.notes)
    if (n->id == id) return n.get();
  return nullptr;
}

}  // namespace velmora::testing
