import { describe, expect, it } from "vitest";
import type { ProjectDocument, ProjectNote } from "../../engine/types";
import { namesLine, ornamentCaption, selectionState } from "./selectionState";

const note = (id: number, extra: Partial<ProjectNote> = {}): ProjectNote => ({
  id,
  tick: 960,
  dur: 480,
  pitch: 64,
  source: {},
  hand: "R",
  assignment: { button: "b1", finger: 2, locked: false },
  ...extra,
});

function doc(marks: Partial<ProjectDocument> = {}): ProjectDocument {
  return {
    meta: { title: {} },
    instrumentId: "",
    ppq: 960,
    tempo: [],
    timeSignatures: [],
    sources: [],
    sourceHands: {},
    notes: [],
    expression: [],
    leftMode: [],
    registers: { right: [], left: [] },
    bellows: [],
    labels: [],
    slurs: [],
    dynamics: [],
    ...marks,
  };
}

describe("selectionState", () => {
  it("marks a hand or finger only when every note has it", () => {
    const same = selectionState(doc(), [note(1), note(2)]);
    expect([same.hand, same.finger]).toEqual(["R", 2]);
    const mixed = selectionState(doc(), [note(1), note(2, { hand: "L", assignment: { button: "x", finger: 3, locked: true } })]);
    expect([mixed.hand, mixed.finger]).toEqual([null, null]);
    expect(selectionState(doc(), [note(1, { assignment: null })]).finger).toBeNull();
  });

  it("marks articulations and brackets only when all notes carry them", () => {
    const s = selectionState(doc(), [note(1, { articulations: ["staccato", "accent"], ghost: true }), note(2, { articulations: ["staccato"], ghost: true })]);
    expect([s.staccato, s.accent, s.ghost]).toEqual([true, false, true]);
  });

  it("reads the marks at the first note's tick, labels for its hand or by pitch", () => {
    const marks = doc({
      bellows: [{ tick: 960, dir: "pull" }, { tick: 0, dir: "push" }],
      labels: [{ tick: 960, hand: "L", text: "m" }, { tick: 960, hand: "R", text: "M" }],
      dynamics: [{ tick: 960, mark: "p" }, { tick: 960, mark: "cresc", end: 2000 }, { tick: 0, mark: "ff" }],
    });
    const s = selectionState(marks, [note(1), note(2, { tick: 0 })]);
    expect([s.push, s.pull, s.label, [...s.levels]]).toEqual([false, true, "M", ["p"]]);
    const low = selectionState(marks, [note(3, { hand: null, pitch: 48 })]);
    expect([low.labelHand, low.label]).toEqual(["L", "m"]);
  });

  it("counts notes set by hand and skipped, and finds the first from an ornament", () => {
    const origin = { group: "g", written: { tick: 960, dur: 960, pitch: 64 }, fifths: 0, ornament: { kind: "trill" } };
    const s = selectionState(doc(), [
      note(1, { assignment: { button: "a", finger: 1, locked: true } }),
      note(2, { skipped: true, hand: null, assignment: null }),
      note(3, { origin }),
    ]);
    expect([s.locked, s.skipped, s.ornamentNote?.id]).toEqual([1, 1, 3]);
  });
});

describe("the chord symbol of the selection", () => {
  const symbol = (tick: number, text: string) => ({ tick, text, root: 0, rootName: "C", quality: "major" });
  const symbols = { chordSymbols: [symbol(0, "C"), symbol(3840, "G7"), symbol(4800, "F/A")] };
  // [first note's tick, time signatures, the beat's start, the symbol in force there]
  const cases: [number, ProjectDocument["timeSignatures"], number, { tick: number; text: string } | null][] = [
    [0, [], 0, { tick: 0, text: "C" }],
    [3839, [], 2880, { tick: 0, text: "C" }],
    [4000, [], 3840, { tick: 3840, text: "G7" }],
    [5000, [], 4800, { tick: 4800, text: "F/A" }],
    [4000, [{ tick: 0, num: 6, den: 8 }], 3840, { tick: 3840, text: "G7" }], // eighth-note beats
    [4400, [{ tick: 0, num: 6, den: 8 }], 4320, { tick: 3840, text: "G7" }],
    [4100, [{ tick: 0, num: 3, den: 4 }, { tick: 3900, num: 2, den: 2 }], 3900, { tick: 3840, text: "G7" }], // beats from the change on
  ];
  it.each(cases)("a note at %i takes the beat's start and the symbol in force there", (tick, timeSignatures, start, inForce) => {
    const state = selectionState({ ...doc(symbols), timeSignatures }, [note(1, { tick })]);
    expect(state.symbolTick).toBe(start);
    expect(state.symbol).toEqual(inForce);
  });
  it("finds none without symbols, or before the first", () => {
    expect(selectionState(doc(), [note(1)]).symbol).toBeNull();
    expect(selectionState(doc({ chordSymbols: [symbol(1920, "C")] }), [note(1)]).symbol).toBeNull();
  });
});

describe("panel texts", () => {
  it("names the first twelve notes, then an ellipsis", () => {
    const notes = Array.from({ length: 13 }, (_, i) => note(i, { pitch: 60 + i }));
    expect(namesLine(notes.slice(0, 2), String)).toBe("60 61");
    expect(namesLine(notes, String)).toBe("60 61 62 63 64 65 66 67 68 69 70 71 …");
  });

  it("joins the ornament's parts with all but the first in lower case", () => {
    expect(ornamentCaption(["Grace notes", "Trill"])).toBe("Grace notes + trill");
    expect(ornamentCaption(["Mordent"])).toBe("Mordent");
  });
});
