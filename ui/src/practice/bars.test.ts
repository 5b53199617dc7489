import { describe, expect, it } from "vitest";
import { barNumberAt, barRangeTicks, barsOf, barsSpanning, pickLoopBar } from "./bars";

describe("bars of a piece", () => {
  // 4/4 for two bars, then 3/8, at 480 ticks a quarter
  const bars = barsOf(480, [{ tick: 0, num: 4, den: 4 }, { tick: 3840, num: 3, den: 8 }], 5000);

  it("begin at every bar line, with the beats of their signature", () => {
    expect(bars).toEqual([
      { tick: 0, beats: 4, beatTicks: 480 },
      { tick: 1920, beats: 4, beatTicks: 480 },
      { tick: 3840, beats: 3, beatTicks: 240 },
      { tick: 4560, beats: 3, beatTicks: 240 },
    ]);
  });

  it("a signature that changes inside a bar starts a new bar there; without signatures 4/4", () => {
    expect(barsOf(480, [{ tick: 0, num: 4, den: 4 }, { tick: 960, num: 2, den: 4 }], 1920).map((b) => b.tick)).toEqual([0, 960]);
    expect(barsOf(480, [], 1).map((b) => b.beats)).toEqual([4]);
  });

  it.each([
    [0, 1],
    [1919, 1],
    [1920, 2],
    [4559, 3],
    [9999, 4],
  ])("tick %s lies in bar %s", (tick, bar) => expect(barNumberAt(bars, tick)).toBe(bar));

  it("a range of bars spans from its first bar line to the next bar's; the last bar to its own end", () => {
    expect(barRangeTicks(bars, { first: 2, last: 3 })).toEqual({ start: 1920, end: 4560 });
    expect(barRangeTicks(bars, { first: 4, last: 9 })).toEqual({ start: 4560, end: 5280 });
    expect(barsSpanning(bars, 1000, 3840)).toEqual({ first: 1, last: 2 });
  });

  it.each([
    [null, 3, { first: 3, last: 3 }],
    [{ first: 3, last: 4 }, 1, { first: 1, last: 4 }],
    [{ first: 3, last: 4 }, 6, { first: 3, last: 6 }],
    [{ first: 3, last: 6 }, 4, { first: 4, last: 4 }],
  ])("a loop %o with bar %s picked becomes %o", (loop, bar, next) => expect(pickLoopBar(loop, bar)).toEqual(next));
});
