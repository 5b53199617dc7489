// The accordion's body: the bellows between the two cases. Drawn once into
// the still picture, always as seen from the front.
import type { BodyRects, Rect } from "./model";
import { CASE, METAL } from "./theme";

type Ctx = CanvasRenderingContext2D;

function stops(gradient: CanvasGradient, list: readonly (readonly [number, string])[]): CanvasGradient {
  for (const [at, colour] of list) gradient.addColorStop(at, colour);
  return gradient;
}

function metal(ctx: Ctx, x0: number, y0: number, x1: number, y1: number): CanvasGradient {
  return stops(ctx.createLinearGradient(x0, y0, x1, y1), [
    [0, METAL.mid],
    [0.35, METAL.light],
    [0.6, METAL.mid],
    [1, METAL.dark],
  ]);
}

export function roundedRect(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, radius);
}

function screw(ctx: Ctx, cx: number, cy: number, r: number): void {
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, Math.PI * 2);
  ctx.fillStyle = metal(ctx, cx - r, cy - r, cx + r, cy + r);
  ctx.fill();
  ctx.beginPath();
  ctx.moveTo(cx - 0.6 * r, cy);
  ctx.lineTo(cx + 0.6 * r, cy);
  ctx.strokeStyle = "rgba(0,0,0,0.6)";
  ctx.lineWidth = 0.25 * r;
  ctx.stroke();
}

function clasp(ctx: Ctx, x: number, y: number, w: number, h: number, u: number): void {
  ctx.fillStyle = metal(ctx, x, y, x + w, y);
  ctx.fillRect(x, y, w, h);
  ctx.fillStyle = "rgba(0,0,0,0.35)";
  const groove = Math.max(0.75, 0.03 * u);
  for (let k = 1; k <= 8; k++) ctx.fillRect(x, y + (h * k) / 9 - groove / 2, w, groove);
}

function endFrame(ctx: Ctx, b: Rect, x: number, o: number, u: number, claspX: number): void {
  const [, by, , bh] = b;
  ctx.fillStyle = stops(ctx.createLinearGradient(x, 0, x + o, 0), [
    [0, "#020202"],
    [0.5, "#262626"],
    [1, "#020202"],
  ]);
  ctx.fillRect(x, by - 0.15 * u, o, bh + 0.3 * u);
  for (const at of [0.12, 0.5, 0.88]) screw(ctx, x + o / 2, by + bh * at, 0.09 * u);
  const cw = 0.55 * u;
  const ch = 1.5 * u;
  clasp(ctx, claspX, by, cw, ch, u);
  clasp(ctx, claspX, by + bh - ch, cw, ch, u);
}

/**
 * The bellows: dark ground, folds alternately lit and shaded, vertical
 * shading, metal corners on every second fold line, and the end frames. The
 * folds and the corners each take one gradient laid across the whole span,
 * one stretch of stops per fold, so that they fill in one go.
 */
export function drawBellows(ctx: Ctx, b: Rect, u: number): void {
  const [x, y, w, h] = b;
  if (w <= 0 || h <= 0) return;
  const o = 0.38 * u;
  const span = w - 2 * o;
  let n = Math.round(span / (0.2 * u));
  if (n % 2 === 1) n -= 1;
  n = Math.max(10, n);
  const i = span / n;
  const x0 = x + o;
  ctx.fillStyle = "#050505";
  ctx.fillRect(x, y, w, h);

  const folds = ctx.createLinearGradient(x0, 0, x0 + span, 0);
  const edge = 1e-6;
  for (let k = 0; k < n; k++) {
    const at = (t: number) => Math.min(1, (k + t) / n);
    if (k % 2 === 0) {
      folds.addColorStop(at(0), "#4a4a4a");
      folds.addColorStop(at(0.35), "#262626");
      folds.addColorStop(at(1) - edge, "#101010");
    } else {
      folds.addColorStop(at(0), "#060606");
      folds.addColorStop(at(1) - edge, "#1a1a1a");
    }
  }
  ctx.fillStyle = folds;
  ctx.fillRect(x0, y, span, h);

  ctx.fillStyle = stops(ctx.createLinearGradient(0, y, 0, y + h), [
    [0, "rgba(0,0,0,0.55)"],
    [0.12, "rgba(0,0,0,0)"],
    [0.5, "rgba(255,255,255,0.04)"],
    [0.88, "rgba(0,0,0,0)"],
    [1, "rgba(0,0,0,0.6)"],
  ]);
  ctx.fillRect(x, y, w, h);

  // Corners at fold lines 0, 2, ... n, each with the metal gradient across 2i around its line.
  const from = x0 - i;
  const width = (n + 2) * i;
  const corners = ctx.createLinearGradient(from, 0, from + width, 0);
  const depth = Math.min(1.5 * i, 0.3 * u);
  ctx.beginPath();
  for (let k = 0; k <= n; k += 2) {
    const fx = x0 + k * i;
    const at = (t: number) => Math.min(1, Math.max(0, (fx - i + 2 * i * t - from) / width));
    corners.addColorStop(at(0) + (k > 0 ? edge : 0), METAL.mid);
    corners.addColorStop(at(0.35), METAL.light);
    corners.addColorStop(at(0.6), METAL.mid);
    corners.addColorStop(at(1) - edge, METAL.dark);
    ctx.moveTo(fx - 0.7 * i, y);
    ctx.lineTo(fx + 0.7 * i, y);
    ctx.lineTo(fx, y + depth);
    ctx.closePath();
    ctx.moveTo(fx - 0.7 * i, y + h);
    ctx.lineTo(fx + 0.7 * i, y + h);
    ctx.lineTo(fx, y + h - depth);
    ctx.closePath();
  }
  ctx.fillStyle = corners;
  ctx.fill();
  endFrame(ctx, b, x, o, u, x + o);
  endFrame(ctx, b, x + w - o, o, u, x + w - o - 0.55 * u);
}

export function drawCase(ctx: Ctx, c: Rect, u: number): void {
  const [x, y, w, h] = c;
  if (w <= 0 || h <= 0) return;
  const r = 0.7 * u;
  ctx.save();
  // Shadows are measured in device pixels, whatever the transform.
  const px = ctx.getTransform().a;
  ctx.shadowColor = "rgba(0,0,0,0.7)";
  ctx.shadowBlur = 1.6 * u * px;
  ctx.shadowOffsetY = 0.5 * u * px;
  roundedRect(ctx, x, y, w, h, r);
  ctx.fillStyle = CASE.dark;
  ctx.fill();
  ctx.restore();

  ctx.save();
  roundedRect(ctx, x, y, w, h, r);
  ctx.fillStyle = stops(ctx.createLinearGradient(x, 0, x + w, 0), [
    [0, CASE.dark],
    [0.18, CASE.mid],
    [0.5, CASE.light],
    [0.82, CASE.mid],
    [1, CASE.dark],
  ]);
  ctx.fill();
  ctx.clip();
  ctx.fillStyle = stops(ctx.createLinearGradient(0, y, 0, y + h), [
    [0, "rgba(255,255,255,0.22)"],
    [0.04, "rgba(255,255,255,0.06)"],
    [0.5, "rgba(255,255,255,0)"],
    [0.96, "rgba(0,0,0,0.15)"],
    [1, "rgba(0,0,0,0.5)"],
  ]);
  ctx.fillRect(x, y, w, h);
  ctx.fillStyle = "rgba(255,255,255,0.06)";
  ctx.beginPath();
  ctx.moveTo(x + 0.55 * w, y);
  ctx.lineTo(x + 0.75 * w, y);
  ctx.lineTo(x + 0.35 * w, y + h);
  ctx.lineTo(x + 0.15 * w, y + h);
  ctx.closePath();
  ctx.fill();
  ctx.restore();

  roundedRect(ctx, x + 0.5, y + 0.5, w - 1, h - 1, r - 0.5);
  ctx.strokeStyle = "rgba(255,255,255,0.16)";
  ctx.lineWidth = Math.max(1, 0.05 * u);
  ctx.stroke();
  roundedRect(ctx, x, y, w, h, r);
  ctx.strokeStyle = "#000000";
  ctx.lineWidth = Math.max(1, 0.04 * u);
  ctx.stroke();
}

/** Bellows, then the treble case, then the bass case. */
export function drawBody(ctx: Ctx, body: BodyRects): void {
  if (body.unit <= 0) return;
  drawBellows(ctx, body.bellows, body.unit);
  drawCase(ctx, body.trebleCase, body.unit);
  drawCase(ctx, body.bassCase, body.unit);
}
