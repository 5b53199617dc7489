import { describe, expect, it } from "vitest";
import { gradeRun, worstBars, type ExpectedPress } from "./grading";

const barOf = (p: number) => Math.floor(p / 2) + 1;
const expected: ExpectedPress[] = [0, 0.5, 1, 1.5, 2, 2.5].map((start, i) => ({ id: i + 1, hand: "R", button: `b${i % 2}`, start, bar: barOf(start) }));

describe("follow mode's marks", () => {
  it("marks each expected press on time, early or late with its milliseconds, or missed; an unexpected press is wrong", () => {
    const played = [
      { hand: "R" as const, button: "b0", at: 0.02 },
      { hand: "R" as const, button: "b1", at: 0.38 },
      { hand: "R" as const, button: "b0", at: 1.2 },
      // b1 at 1.5 missed; a press of a button not expected near there
      { hand: "R" as const, button: "b0", at: 1.5 },
      { hand: "L" as const, button: "b0", at: 2 },
    ];
    const r = gradeRun(expected, played, 3, barOf);
    expect(r.grades.map((g) => [g.id, g.mark, g.offsetMs])).toEqual([
      [1, "onTime", 20],
      [2, "early", -120],
      [3, "late", 200],
      [4, "missed", null],
      [5, "missed", null],
      [6, "missed", null],
    ]);
    expect(r.wrong).toHaveLength(2);
    expect(r.run).toEqual({ onTime: 1, early: 1, late: 1, wrong: 2, missed: 3 });
    expect(r.bars.get(1)).toEqual({ onTime: 1, early: 1, late: 1, wrong: 1, missed: 1 });
    expect(r.bars.get(2)).toEqual({ onTime: 0, early: 0, late: 0, wrong: 1, missed: 2 });
    expect(worstBars(r.bars)).toEqual([1, 2]);
  });

  it("one press answers one expected press: a second press of the same button nearby is wrong", () => {
    const r = gradeRun(expected.slice(0, 1), [{ hand: "R", button: "b0", at: 0 }, { hand: "R", button: "b0", at: 0.05 }], 1, barOf);
    expect(r.run).toMatchObject({ onTime: 1, wrong: 1 });
  });

  it("what is not yet due is not missed", () => {
    const r = gradeRun(expected, [], 1.2, barOf);
    expect(r.grades.map((g) => g.id)).toEqual([1, 2]);
  });
});
