import { describe, expect, it } from "vitest";
import { followPlayhead, laneValue, laneY, openingCentre, pitchAtY, rollGeometry, rowY, zoomed } from "./geometry";

describe("rollGeometry", () => {
  it("shows MIDI 57 to 75 two 4/4 bars wide for an empty project", () => {
    const g = rollGeometry({ lowest: null, highest: null, end: 0 }, 960, 48);
    expect([g.lowestRow, g.highestRow, g.rows]).toEqual([57, 75, 19]);
    expect(g.width).toBe(8 * 48);
    expect(g.height).toBe(64 + 19 * 12);
  });

  it("widens the rows to the notes and ends one bar after the music", () => {
    const g = rollGeometry({ lowest: 20, highest: 100, end: 10_000 }, 960, 12);
    expect([g.lowestRow, g.highestRow]).toEqual([17, 103]);
    expect(g.width).toBe(Math.ceil((10_000 + 3840) * (12 / 960)));
  });

  it("puts rows under the header, highest first, and reads them back", () => {
    const g = rollGeometry({ lowest: 60, highest: 72, end: 0 }, 960, 48);
    expect(rowY(g, 75)).toBe(64);
    expect(rowY(g, 60)).toBe(64 + 15 * 12);
    for (const pitch of [57, 60, 75]) expect(pitchAtY(g, rowY(g, pitch) + 11.9)).toBe(pitch);
  });
});

describe("zoom", () => {
  it.each([
    [48, 1, 72],
    [48, -1, 32],
    [200, 1, 240],
    [14, -1, 12],
  ] as const)("%d px a quarter, step %d: %d", (from, direction, to) => {
    expect(zoomed(from, direction)).toBeCloseTo(to);
  });
});

describe("lane values", () => {
  it("maps the value range onto 76 px from y 8 and clamps what lies outside", () => {
    expect(laneY(1)).toBe(8);
    expect(laneY(0)).toBe(84);
    expect(laneValue(laneY(0.67))).toBeCloseTo(0.67);
    expect(laneValue(90)).toBe(0.05);
    expect(laneValue(0)).toBe(1);
  });
});

describe("openingCentre", () => {
  const at = (tick: number, pitch: number) => ({ tick, pitch });
  it("centres the opening notes' span when it fits", () => {
    expect(openingCentre([at(0, 60), at(100, 72), at(50_000, 20)], 10_000, 30)).toBe(66);
  });
  it("takes the window holding most of them when they do not fit, the higher on ties", () => {
    const notes = [at(0, 40), at(0, 41), at(0, 80), at(0, 81), at(0, 82)];
    expect(openingCentre(notes, 1000, 3)).toBe(81);
    expect(openingCentre([at(0, 40), at(0, 80)], 1000, 1)).toBe(80);
  });
  it("counts from the first note, not from tick 0", () => {
    expect(openingCentre([at(9000, 50), at(9500, 52), at(20_000, 90)], 1000, 30)).toBe(51);
  });
  it("has nothing to centre without notes", () => {
    expect(openingCentre([], 1000, 10)).toBeNull();
  });
});

describe("followPlayhead", () => {
  it.each([
    ["in view", 500, 0, 1000, null],
    ["near the right edge", 970, 0, 1000, 890],
    ["left of the view", 100, 400, 1000, 20],
    ["near the start", 30, 400, 1000, 0],
  ] as const)("%s", (_what, x, left, width, to) => {
    expect(followPlayhead(x, left, width)).toBe(to);
  });
});
