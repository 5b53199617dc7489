import { describe, expect, it } from "vitest";
import { buttonStatesAt, firstAfter, leftModeAt, type TimelineLike, type TimelinePress } from "./playbackStates";

const press = (hand: "R" | "L", button: string, start: number, end: number, finger: number | null = 1, fingerHidden = false): TimelinePress => ({
  hand,
  button,
  start,
  end,
  finger,
  fingerHidden,
});

function timeline(presses: TimelinePress[], modes: TimelineLike["modes"] = []): TimelineLike {
  const sorted = [...presses].sort((a, b) => a.start - b.start);
  return { presses: sorted, maxPress: Math.max(0, ...sorted.map((p) => p.end - p.start)), modes };
}

const plain = (states: ReturnType<typeof buttonStatesAt>) => ({
  R: Object.fromEntries(states.R),
  L: Object.fromEntries(states.L),
});

describe("buttonStatesAt", () => {
  const tl = timeline([
    press("R", "a", 0, 4, 1), // a long press still sounding at 2.5
    press("R", "b", 1, 2, 2), // over by 2.5
    press("R", "c", 2, 3, 3),
    press("R", "c", 2.4, 2.6, 4), // a later press on the same button replaces the earlier one
    press("R", "d", 2.75, 3, 5), // a quarter of the look-ahead away
    press("R", "d", 3.25, 4, 1), // further: the nearer press keeps the button
    press("R", "e", 3.5, 4, 2), // exactly one look-ahead away: not yet
    press("L", "x", 2, 3, 3, true),
    press("L", "y", 3, 4, null),
    press("R", "a", 3, 4, 2), // upcoming on a button that sounds now: stays active
  ]);

  it("marks what sounds now and what comes within the look-ahead", () => {
    expect(plain(buttonStatesAt(tl, 2.5, 1))).toEqual({
      R: {
        a: { active: true, upcoming: 0, finger: 1, fingerHidden: false },
        c: { active: true, upcoming: 0, finger: 4, fingerHidden: false },
        d: { active: false, upcoming: 0.75, finger: 5, fingerHidden: false },
      },
      L: {
        x: { active: true, upcoming: 0, finger: 3, fingerHidden: true },
        y: { active: false, upcoming: 0.5, finger: null, fingerHidden: false },
      },
    });
  });

  it("skips the hidden hands", () => {
    const states = buttonStatesAt(tl, 2.5, 1, new Set(["L"]));
    expect(states.L.size).toBe(0);
    expect([...states.R.keys()].sort()).toEqual(["a", "c", "d"]);
  });

  it("is empty before the first press's look-ahead and after the end", () => {
    const t = timeline([press("R", "a", 5, 6)]);
    expect(buttonStatesAt(t, 0, 1).R.size).toBe(0);
    expect(buttonStatesAt(t, 6, 1).R.size).toBe(0);
    expect(buttonStatesAt(timeline([]), 3, 1).R.size).toBe(0);
    // A press ends before its end time is reached: at exactly its end it no longer sounds.
    expect(buttonStatesAt(t, 5.999, 1).R.get("a")?.active).toBe(true);
  });

  it("looks presses up by time in a long timeline", () => {
    // 100,000 presses of a tenth of a second each: the answer is the same as a full scan's,
    // and the walk touches only the presses near the time.
    const presses: TimelinePress[] = [];
    for (let i = 0; i < 100_000; i++) presses.push(press(i % 2 ? "L" : "R", `b${i % 50}`, i * 0.1, i * 0.1 + 0.1, (i % 5) + 1));
    const long: TimelineLike = { presses, maxPress: 0.1, modes: [] };
    let reads = 0;
    const counting: TimelineLike = {
      ...long,
      presses: new Proxy(long.presses, {
        get(target, key, receiver) {
          if (typeof key === "string" && /^\d+$/.test(key)) reads++;
          return Reflect.get(target, key, receiver);
        },
      }),
    };
    const states = buttonStatesAt(counting, 5000.05, 1);
    expect(reads).toBeLessThan(60);
    expect(states.R.get("b0")?.active).toBe(true);
    expect(states.R.size + states.L.size).toBe(11);
  });
});

describe("leftModeAt and firstAfter", () => {
  it("finds the last change at or before a time", () => {
    const tl = timeline([], [
      { time: 2, mode: "selective" },
      { time: 5, mode: "ready" },
    ]);
    expect(leftModeAt(tl, 0)).toBeUndefined();
    expect(leftModeAt(tl, 2)).toBe("selective");
    expect(leftModeAt(tl, 4.9)).toBe("selective");
    expect(leftModeAt(tl, 50)).toBe("ready");
  });

  it("answers the first index after a value", () => {
    const list = [1, 2, 2, 3];
    expect([0, 1, 2, 3, 4].map((v) => firstAfter(list, v, (x) => x))).toEqual([0, 1, 3, 4, 4]);
    expect(firstAfter([], 1, (x: number) => x)).toBe(0);
  });
});
