import type { CurvePoint } from "../engine/types";

/**
 * The curve's value at a position: the last point at or before it, moving
 * linearly towards the next point when that one is "linear"; before the first
 * point the first point's value; the fallback without points.
 */
export function curveValueAt(points: readonly CurvePoint[], position: number, fallback = 1): number {
  if (points.length === 0) return fallback;
  let lo = 0;
  let hi = points.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (points[mid].time <= position) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  if (found < 0) return points[0].value;
  const a = points[found];
  const b = points[found + 1];
  if (b && b.shape === "linear" && b.time > a.time) return a.value + ((b.value - a.value) * (position - a.time)) / (b.time - a.time);
  return a.value;
}
