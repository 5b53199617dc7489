import { describe, expect, it } from "vitest";
import type { ProjectNote } from "../../engine/types";
import { buildNoteIndex, notesIn } from "./noteIndex";

const note = (id: number, tick: number, dur: number, pitch: number): ProjectNote => ({ id, tick, dur, pitch, source: {}, hand: null, assignment: null });

/** Every note that sounds in the window, by walking them all. */
const naive = (notes: ProjectNote[], from: number, to: number, low: number, high: number) =>
  notes.flatMap((n, i) => (n.tick <= to && n.tick + n.dur >= from && n.pitch >= low && n.pitch <= high ? [i] : []));

describe("notesIn", () => {
  // Unordered onsets, a note held across most of the piece and chords: the cases a window query gets wrong.
  const notes: ProjectNote[] = [];
  for (let i = 0; i < 1000; i++) notes.push(note(i + 1, ((i * 7919) % 1000) * 120, 60 + (i % 5) * 240, 40 + (i % 40)));
  notes.push(note(2000, 500, 100_000, 55));

  it.each([
    [0, 1000, 0, 127],
    [50_000, 52_000, 50, 60],
    [119_880, 200_000, 0, 127],
    [-500, -1, 0, 127],
    [60_000, 60_000, 55, 55],
  ])("[%d, %d] over pitches %d–%d finds what a walk over every note finds", (from, to, low, high) => {
    const index = buildNoteIndex(notes);
    expect(Array.from(notesIn(index, from, to, low, high))).toEqual(naive(notes, from, to, low, high));
  });

  it("knows each note's place", () => {
    expect(buildNoteIndex(notes).position.get(2000)).toBe(1000);
  });

  it("answers nothing for an empty project", () => {
    expect(notesIn(buildNoteIndex([]), 0, 1e9, 0, 127)).toHaveLength(0);
  });
});
