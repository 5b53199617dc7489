// The expression lane: what a press, a drag and a double click do to the
// volume curve's points, and how the curve is drawn. The points are edited
// as a copy; the new list goes to the editor once, at the end of a gesture.
import type { CurveShape, ExpressionPoint } from "../../engine/types";
import { LANE_HEIGHT, laneValue, laneY } from "./geometry";

/** A point is hit within this many pixels of its centre. */
export const HIT_RADIUS = 7;

export interface LaneAxis {
  /** Content x of tick 0 (the gutter) and pixels per tick. */
  gutter: number;
  scale: number;
  /** Tick grid of the lane: ppq / 4. */
  grid: number;
}

const pointX = (axis: LaneAxis, tick: number) => axis.gutter + tick * axis.scale;

/** Index of the first point within the hit radius of a content position, or -1. */
export function pointAt(points: readonly ExpressionPoint[], axis: LaneAxis, x: number, y: number): number {
  return points.findIndex((p) => Math.hypot(pointX(axis, p.tick) - x, laneY(p.value) - y) <= HIT_RADIUS);
}

/** The tick range a point may be dragged in: the first stays at 0; the others keep a grid step from their neighbours. */
function tickRange(points: readonly ExpressionPoint[], i: number, grid: number): [number, number] | null {
  if (i === 0) return [0, 0];
  const low = points[i - 1].tick + grid;
  const high = i + 1 < points.length ? points[i + 1].tick - grid : Infinity;
  return low <= high ? [low, high] : null;
}

export type LanePress =
  | { kind: "none" }
  /** The list without the point: handed on at once. */
  | { kind: "remove"; points: ExpressionPoint[] }
  /** A drag of point `index` starts over `points` (with a new point added when `added`). */
  | { kind: "drag"; index: number; points: ExpressionPoint[]; added: boolean };

/**
 * A press at a content position: Alt or the right button removes a point other
 * than the first and does nothing else; a plain press on a point drags it;
 * elsewhere it adds a linear point there (tick on the grid) and drags it.
 */
export function pressLane(points: readonly ExpressionPoint[], axis: LaneAxis, x: number, y: number, removing: boolean): LanePress {
  const hit = pointAt(points, axis, x, y);
  if (removing) {
    if (hit <= 0) return { kind: "none" };
    return { kind: "remove", points: points.filter((_, i) => i !== hit) };
  }
  if (hit >= 0) return { kind: "drag", index: hit, points: [...points], added: false };
  const tick = Math.max(0, Math.round((x - axis.gutter) / axis.scale / axis.grid) * axis.grid);
  let index = points.findIndex((p) => p.tick > tick);
  if (index < 0) index = points.length;
  if (index === 0) return { kind: "none" }; // nothing lies before the first point
  const next = [...points.slice(0, index), { tick, value: laneValue(y), shape: "linear" as CurveShape }, ...points.slice(index)];
  const range = tickRange(next, index, axis.grid);
  if (!range) return { kind: "none" }; // no room between the neighbours
  next[index] = { ...next[index], tick: Math.min(range[1], Math.max(range[0], tick)) };
  return { kind: "drag", index, points: next, added: true };
}

/** The points with point `index` dragged to a content position. */
export function dragPoint(points: readonly ExpressionPoint[], index: number, axis: LaneAxis, x: number, y: number): ExpressionPoint[] {
  const p = points[index];
  const range = tickRange(points, index, axis.grid);
  const wanted = Math.round((x - axis.gutter) / axis.scale / axis.grid) * axis.grid;
  const tick = range ? Math.min(range[1], Math.max(range[0], wanted)) : p.tick;
  const next = [...points];
  next[index] = { ...p, tick, value: laneValue(y) };
  return next;
}

/** Double click: a point other than the first switches between linear and step; null when nothing changes. */
export function toggleShape(points: readonly ExpressionPoint[], axis: LaneAxis, x: number, y: number): ExpressionPoint[] | null {
  const hit = pointAt(points, axis, x, y);
  if (hit <= 0) return null;
  const next = [...points];
  next[hit] = { ...points[hit], shape: points[hit].shape === "step" ? "linear" : "step" };
  return next;
}

export const samePoints = (a: readonly ExpressionPoint[], b: readonly ExpressionPoint[]): boolean =>
  a.length === b.length && a.every((p, i) => p.tick === b[i].tick && p.value === b[i].value && p.shape === b[i].shape);

// ---- drawing -----------------------------------------------------------------------

const GUIDES: readonly [string, number][] = [
  ["pp", 0.3],
  ["p", 0.42],
  ["mf", 0.67],
  ["ff", 0.9],
];

export interface LaneScene {
  axis: LaneAxis;
  points: readonly ExpressionPoint[];
  /** The roll's right end (content x) and bar starts in ticks. */
  end: number;
  bars: Float64Array;
  playhead: number | null;
  dragged: number | null;
}

/** The lane for the content from `left`, `width` pixels wide. */
export function drawLane(ctx: CanvasRenderingContext2D, s: LaneScene, left: number, width: number): void {
  const { axis, points } = s;
  ctx.fillStyle = "#181614";
  ctx.fillRect(0, 0, width, LANE_HEIGHT);
  ctx.fillStyle = "rgba(255,255,255,0.12)";
  ctx.fillRect(0, 0, width, 1);
  ctx.save();
  ctx.translate(-left, 0);
  const right = left + width;

  ctx.fillStyle = "rgba(255,255,255,0.08)";
  for (let i = 0; i < s.bars.length; i += 2) {
    const x = pointX(axis, s.bars[i]);
    if (x > right) break;
    if (x >= left) ctx.fillRect(Math.round(x - 0.5), 1, 1, LANE_HEIGHT - 1);
  }
  ctx.fillStyle = "rgba(255,255,255,0.06)";
  for (const [, value] of GUIDES) ctx.fillRect(left, Math.round(laneY(value)), width, 1);

  if (points.length > 0) {
    // The curve from the point before the view to the one after it, then flat to the end.
    let from = 0;
    while (from + 1 < points.length && pointX(axis, points[from + 1].tick) < left) from++;
    ctx.beginPath();
    ctx.moveTo(pointX(axis, points[from].tick), laneY(points[from].value));
    let last = from;
    for (let i = from + 1; i < points.length; i++) {
      const x = pointX(axis, points[i].tick);
      if (points[i].shape === "step") ctx.lineTo(x, laneY(points[i - 1].value));
      ctx.lineTo(x, laneY(points[i].value));
      last = i;
      if (x > right) break;
    }
    const endX = Math.max(s.end, pointX(axis, points[last].tick));
    ctx.lineTo(endX, laneY(points[last].value));
    ctx.strokeStyle = "#d8573c";
    ctx.lineWidth = 2;
    ctx.stroke();
    ctx.lineTo(endX, LANE_HEIGHT);
    ctx.lineTo(pointX(axis, points[from].tick), LANE_HEIGHT);
    ctx.closePath();
    ctx.fillStyle = "rgba(216, 87, 60, 0.14)";
    ctx.fill();

    ctx.lineWidth = 1;
    ctx.strokeStyle = "#0b0a09";
    for (let i = from; i <= last; i++) {
      const p = points[i];
      ctx.beginPath();
      ctx.arc(pointX(axis, p.tick), laneY(p.value), i === s.dragged ? 5 : 4, 0, 2 * Math.PI);
      ctx.fillStyle = p.shape === "linear" ? "#d8573c" : "#efe9e1";
      ctx.fill();
      ctx.stroke();
    }
  }
  if (s.playhead !== null) {
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(Math.round(pointX(axis, s.playhead) - 1), 0, 2, LANE_HEIGHT);
  }
  ctx.restore();

  // Guide labels stay at the left edge.
  ctx.font = "10px system-ui, sans-serif";
  ctx.textBaseline = "middle";
  ctx.fillStyle = "#efe9e1";
  ctx.globalAlpha = 0.45;
  for (const [name, value] of GUIDES) ctx.fillText(name, 4, laneY(value) - 5);
  ctx.globalAlpha = 1;
}
