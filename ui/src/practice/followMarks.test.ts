import { describe, expect, it } from "vitest";
import { followMarks, offsetLabel, sameMarks } from "./followMarks";
import type { Mark } from "./grading";

// 480 ticks a second; the right hand's b1 twice, a left-hand chord button of two notes, and a note of b1 in the left hand.
const tickAt = (seconds: number) => seconds * 480;
const note = (id: number, tick: number, hand: "R" | "L" | null, button: string | null) => ({ id, tick, hand, assignment: button ? { button } : null }) as never;
const notes = [note(1, 0, "R", "b1"), note(2, 480, "R", "b1"), note(3, 480, "L", "c1"), note(4, 480, "L", "c1"), note(5, 480, "L", "b1"), note(6, 960, "R", null)];
const presses = [
  { id: 10, hand: "R" as const, button: "b1", start: 0 },
  { id: 11, hand: "R" as const, button: "b1", start: 1 },
  { id: 12, hand: "L" as const, button: "c1", start: 1.0001 },
];
const grade = (id: number, mark: Mark, offsetMs: number | null) => ({ id, mark, offsetMs });

describe("follow mode's marks on the notes", () => {
  it("gives each graded press's mark to the notes of its hand and button at its time, and nothing to the others", () => {
    const m = followMarks([grade(10, "onTime", 12), grade(11, "late", 140), grade(12, "missed", null)], [], presses, notes, tickAt);
    expect([...m.notes.entries()].sort((a, b) => a[0] - b[0])).toEqual([
      [1, { mark: "onTime", offsetMs: 12 }],
      [2, { mark: "late", offsetMs: 140 }],
      [3, { mark: "missed", offsetMs: null }],
      [4, { mark: "missed", offsetMs: null }],
    ]);
  });

  it("leaves the presses not yet graded unmarked, and puts a wrong press at its tick", () => {
    const m = followMarks([grade(10, "early", -90)], [{ hand: "L", button: "x", at: 1.5 }], presses, notes, tickAt);
    expect([...m.notes.keys()]).toEqual([1]);
    expect(m.wrong).toEqual([{ hand: "L", tick: 720 }]);
  });

  it("keeps marks the same while nothing new is graded, and tells a changed mark or a new wrong press", () => {
    const run = (late: number, wrong: number) =>
      followMarks([grade(10, "onTime", 12), grade(11, "late", late)], Array.from({ length: wrong }, () => ({ hand: "R" as const, button: "x", at: 2 })), presses, notes, tickAt);
    expect(sameMarks(run(140, 1), run(140, 1))).toBe(true);
    expect(sameMarks(run(140, 1), run(150, 1))).toBe(false);
    expect(sameMarks(run(140, 1), run(140, 2))).toBe(false);
    expect(sameMarks(run(140, 0), null)).toBe(false);
  });

  it.each([
    [{ mark: "early", offsetMs: -90 }, "-90"],
    [{ mark: "late", offsetMs: 140 }, "+140"],
    [{ mark: "onTime", offsetMs: 12 }, ""],
    [{ mark: "missed", offsetMs: null }, ""],
  ] as const)("labels %o with %s", (m, label) => {
    expect(offsetLabel(m)).toBe(label);
  });
});
