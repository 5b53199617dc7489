import { describe, expect, it } from "vitest";
import { beatClicks, clampRate, countInOffsets, foldPosition, LapCursor, usableLoop } from "./practiceTime";

const item = (start: number, end: number) => ({ start, end });
const spans = (cursor: LapCursor<{ start: number; end: number }>, horizon: number) =>
  cursor.takeUntil(horizon).map((o) => [+o.start.toFixed(9), +o.end.toFixed(9), o.item.start]);

describe("rate and loop", () => {
  it.each([
    [0.1, 0.25],
    [0.25, 0.25],
    [0.8, 0.8],
    [2, 1.5],
    [Number.NaN, 1],
  ])("rate %s is taken as %s", (asked, taken) => expect(clampRate(asked)).toBe(taken));

  it.each([
    // from, played, loop, position
    [0, 3, null, 3],
    [0, 3, { start: 1, end: 2 }, 1],
    [0, 2.5, { start: 1, end: 2 }, 1.5],
    [1.5, 0.4, { start: 1, end: 2 }, 1.9],
    [1.5, 0.5, { start: 1, end: 2 }, 1],
    [1.5, 7.75, { start: 1, end: 2 }, 1.25],
    // a run from after the loop plays on
    [3, 1, { start: 1, end: 2 }, 4],
  ])("from %s after %s played seconds with loop %o the piece is at %s", (from, played, loop, position) =>
    expect(foldPosition(from, played, loop)).toBeCloseTo(position, 9),
  );

  it("a loop is kept within the piece, and one too short to play is none", () => {
    expect(usableLoop({ start: -1, end: 9 }, 4)).toEqual({ start: 0, end: 4 });
    expect(usableLoop({ start: 2, end: 2.001 }, 4)).toBeNull();
    expect(usableLoop({ start: 5, end: 6 }, 4)).toBeNull();
  });
});

describe("walking the presses lap after lap", () => {
  it("hands out every sounding once, whatever the steps, with no gap at the wrap", () => {
    const items = [item(0, 1), item(1, 2), item(2, 3), item(3, 4)];
    const loop = { start: 1, end: 3 };
    const whole = spans(new LapCursor(items, 0, loop, true), 9);
    const stepped = new LapCursor(items, 0, loop, true);
    const inSteps: number[][] = [];
    for (let k = 1; k <= 360; k++) inSteps.push(...spans(stepped, k * 0.025));
    expect(inSteps).toEqual(whole);
    expect(whole).toEqual([
      [0, 1, 0],
      [1, 2, 1],
      [2, 3, 2],
      [3, 4, 1],
      [4, 5, 2],
      [5, 6, 1],
      [6, 7, 2],
      [7, 8, 1],
      [8, 9, 2],
    ]);
    // back to back: every sounding begins where the last one ended
    for (let i = 1; i < whole.length; i++) expect(whole[i][0]).toBe(whole[i - 1][1]);
  });

  it("cuts a press held over the loop's end at the end, and sounds one held over its start from the start", () => {
    const items = [item(0, 1.5), item(1.5, 2.5)];
    const loop = { start: 1, end: 2 };
    expect(spans(new LapCursor(items, 0, loop, true), 3)).toEqual([
      [0, 1.5, 0],
      [1.5, 2, 1.5],
      [2, 2.5, 0],
      [2.5, 3, 1.5],
    ]);
  });

  it("from inside a press: under way it keeps its start (sounds from now), else only later presses", () => {
    const items = [item(0, 2), item(1, 3)];
    expect(spans(new LapCursor(items, 0.5, null, true), 5)).toEqual([
      [-0.5, 1.5, 0],
      [0.5, 2.5, 1],
    ]);
    expect(spans(new LapCursor(items, 0.5, null, false), 5)).toEqual([[0.5, 2.5, 1]]);
    expect(spans(new LapCursor(items, 1, null, false), 5)).toEqual([]);
  });

  it("a loop with nothing in it hands out nothing and ends", () => {
    expect(spans(new LapCursor([item(5, 6)], 0, { start: 1, end: 2 }, true), 100)).toEqual([]);
  });
});

describe("clicks", () => {
  // 3/4 at 120 bpm (0.5 s a beat), then a bar of 2/4
  const bars = [
    { tick: 0, beats: 3, beatTicks: 480 },
    { tick: 1440, beats: 3, beatTicks: 480 },
    { tick: 2880, beats: 2, beatTicks: 480 },
  ];
  const clicks = beatClicks(bars, (tick) => tick / 960, 3.9);

  it("one a beat, accented on the first of every bar, up to the end of the piece", () => {
    expect(clicks.map((c) => [c.start, c.accent])).toEqual([
      [0, true],
      [0.5, false],
      [1, false],
      [1.5, true],
      [2, false],
      [2.5, false],
      [3, true],
      [3.5, false],
    ]);
  });

  it.each([
    [0, [-1.5, -1, -0.5]],
    [2.2, [-1.5, -1, -0.5]],
    [3.2, [-1, -0.5]],
  ])("the count-in from %s is the bar there", (from, offsets) => {
    const bar = countInOffsets(clicks, from);
    expect(bar.map((c) => c.offset)).toEqual(offsets);
    expect(bar.map((c) => c.accent)).toEqual(offsets.map((_, i) => i === 0));
  });

  it("without clicks the count-in is four beats of half a second", () => {
    expect(countInOffsets([], 1).map((c) => c.offset)).toEqual([-2, -1.5, -1, -0.5]);
  });
});
