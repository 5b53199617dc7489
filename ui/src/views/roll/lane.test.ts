import { describe, expect, it } from "vitest";
import type { ExpressionPoint } from "../../engine/types";
import { laneY } from "./geometry";
import { dragPoint, pressLane, toggleShape, type LaneAxis } from "./lane";

// 0.05 px a tick: a sixteenth (the grid) is 12 px.
const axis: LaneAxis = { gutter: 40, scale: 0.05, grid: 240 };
const x = (tick: number) => axis.gutter + tick * axis.scale;
const points: ExpressionPoint[] = [
  { tick: 0, value: 0.67, shape: "step" },
  { tick: 1920, value: 0.9, shape: "linear" },
  { tick: 3840, value: 0.3, shape: "step" },
];

describe("a press on the lane", () => {
  it("within 7 px of a point starts dragging it; of two the first in the list wins", () => {
    expect(pressLane(points, axis, x(1920) + 5, laneY(0.9) + 4, false)).toMatchObject({ kind: "drag", index: 1, added: false });
    expect(pressLane(points, axis, x(1920) + 8, laneY(0.9), false)).toMatchObject({ added: true });
    const close: ExpressionPoint[] = [points[0], { tick: 1920, value: 0.9, shape: "linear" }, { tick: 2160, value: 0.9, shape: "linear" }];
    expect(pressLane(close, axis, x(2040), laneY(0.9), false)).toMatchObject({ kind: "drag", index: 1 });
  });

  it("elsewhere adds a linear point on the grid and drags it", () => {
    const press = pressLane(points, axis, x(1000), laneY(0.5), false);
    expect(press).toMatchObject({ kind: "drag", index: 1, added: true });
    if (press.kind !== "drag") return;
    expect(press.points[1]).toMatchObject({ tick: 960, shape: "linear" });
    expect(press.points[1].value).toBeCloseTo(0.5);
    expect(press.points).toHaveLength(4);
  });

  it("never adds a point on the tick of another", () => {
    const press = pressLane(points, axis, x(1920), laneY(0.2), false);
    if (press.kind !== "drag") throw new Error("expected a drag");
    expect(press.points[2].tick).toBe(1920 + 240);
  });

  it("with Alt or the right button removes a point other than the first, and nothing else", () => {
    expect(pressLane(points, axis, x(1920), laneY(0.9), true)).toEqual({ kind: "remove", points: [points[0], points[2]] });
    expect(pressLane(points, axis, x(0), laneY(0.67), true)).toEqual({ kind: "none" });
    expect(pressLane(points, axis, x(1000), laneY(0.5), true)).toEqual({ kind: "none" });
  });
});

describe("dragging a point", () => {
  it("keeps the first point at tick 0 and changes only its value", () => {
    const moved = dragPoint(points, 0, axis, x(900), laneY(0.42));
    expect(moved[0].tick).toBe(0);
    expect(moved[0].value).toBeCloseTo(0.42);
  });

  it.each([
    ["before its predecessor", -500, 240],
    ["past its successor", 5000, 3840 - 240],
    ["between them, to the grid", 2300, 2400],
  ])("%s", (_what, tick, expected) => {
    expect(dragPoint(points, 1, axis, x(tick), laneY(0.5))[1].tick).toBe(expected);
  });

  it("leaves a point with no room where it is", () => {
    const tight: ExpressionPoint[] = [points[0], { tick: 240, value: 0.5, shape: "linear" }, { tick: 400, value: 0.6, shape: "linear" }];
    expect(dragPoint(tight, 1, axis, x(2000), laneY(0.5))[1].tick).toBe(240);
  });
});

describe("a double click", () => {
  it("switches a point between ramp and jump, but never the first", () => {
    expect(toggleShape(points, axis, x(1920), laneY(0.9))?.[1].shape).toBe("step");
    expect(toggleShape(points, axis, x(3840), laneY(0.3))?.[2].shape).toBe("linear");
    expect(toggleShape(points, axis, x(0), laneY(0.67))).toBeNull();
    expect(toggleShape(points, axis, x(1000), laneY(0.1))).toBeNull();
  });
});
