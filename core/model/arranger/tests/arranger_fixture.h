/*
 * Builds small projects from a table of notes and reads results back as plain strings and numbers
 * that tests can compare. A test calls buttonB or piano, arranges the project, then looks notes up
 * by id. Ids are given from 1 in table order, so the order of the rows decides which ids a test
 * must expect.
 */
#pragma once
// Small projects for the arranger's tests: notes from a table, a catalogue
// instrument, 4/4 at 960 ticks a quarter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/model/arranger/arranger.h"
#include "core/model/instrument/catalogue.h"

namespace velmora::testing {

constexpr Tick kQuarter = 960;
constexpr Tick kBar = 4 * kQuarter;

// A hand of 0 means none is given yet, which leaves the choice to the arranger; handsOf shows it
// as '-'.
struct N {
  Tick tick = 0;
  int pitch = 60;
  Tick dur = kQuarter;
  char hand = 0;
  NoteSource source = {};
};

inline NoteSource track(int t) { return NoteSource{t, 0, std::nullopt, std::nullopt, std::nullopt}; }
inline NoteSource staff(const std::string& part, int s) {
  return NoteSource{std::nullopt, std::nullopt, part, s, 1};
}

inline Project projectOf(const std::string& instrumentId, const std::vector<N>& notes) {
  Project p;
  p.instrument = catalogueInstrument(instrumentId);
  p.timeBase.tempo = {{0, 120}};
  p.timeBase.metres = {{0, 4, 4}};
  p.expression = {{0, 0.67, CurveShape::Step}};
  int id = 1;
  for (const N& n : notes) {
    ProjectNote note;
    note.id = id++;
    note.tick = n.tick;
    note.dur = n.dur;
    note.pitch = n.pitch;
    note.hand = n.hand;
    note.source = std::make_shared<const NoteSource>(n.source);
    p.notes.push_back(makeNote(note));
  }
  return p;
}

inline Project buttonB(const std::vector<N>& notes) { return projectOf("button-accordion-b", notes); }
inline Project piano(const std::vector<N>& notes) { return projectOf("piano-accordion", notes); }

// Throws for an unknown id, so a lost note fails the test instead of being read as something else.
// The reference is to a note held by the project, so keep the project alive while using it.
inline const ProjectNote& noteById(const Project& p, int id) {
  auto it = std::find_if(p.notes.begin(), p.notes.end(), [&](const NotePtr& n) { return n->id == id; });
  if (it == p.notes.end()) throw std::runtime_error("no note " + std::to_string(id));
  return **it;
}

inline std::string buttonOf(const Project& p, int id) {
  const ProjectNote& n = noteById(p, id);
  return n.assignment ? n.assignment->button : "-";
}

// 0 stands both for a note without a button and for a button without a finger.
inline int fingerOf(const Project& p, int id) {
  const ProjectNote& n = noteById(p, id);
  return n.assignment && n.assignment->finger ? *n.assignment->finger : 0;
}

inline std::string handsOf(const Project& p) {
  std::string s;
  for (const NotePtr& n : p.notes) s += n->hand ? n->hand : '-';
  return s;
}

// "code:level:id,id" per issue, joined by spaces.
inline std::string issuesOf(const Project& p) {
  std::string s;
  for (const Issue& i : p.issues) {
    if (!s.empty()) s += ' ';
    s += i.code + ":" + i.level + ":";
    for (size_t k = 0; k < i.noteIds.size(); ++k) s += (k ? "," : "") + std::to_string(i.noteIds[k]);
  }
  return s;
}

// Edits a copy of the note and swaps in a new pointer, so p keeps its own note. An id that is not
// found gives an unchanged copy.
inline Project withNote(const Project& p, int id, const std::function<void(ProjectNote&)>& change) {
  Project copy = p;
  for (NotePtr& n : copy.notes)
    if (n->id == id) {
      ProjectNote edited = *n;
      change(edited);
      n = makeNote(edited);
    }
  return copy;
}

}  // namespace velmora::testing
