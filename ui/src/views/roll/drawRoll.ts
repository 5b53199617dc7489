// Drawing the piano roll's grid and header for the part in view. Each canvas
// shows a window of the roll's content: `left` is the content x at the
// canvas's left edge; the grid's `top` is how far its rows are scrolled.
import { NOTE_FINGER_HIDDEN } from "../../engine/engine";
import type { Hand, ProjectNote } from "../../engine/types";
import { pitchName } from "../../app/music";
import { HEADER_HEIGHT, ROW_HEIGHT, STRIPS, isBlackKey, pitchAtY, rowY } from "./geometry";
import { drawMark, offsetLabel } from "../../practice/followMarks";
import { noteBar, notesNear, tickX, xTick, type Rect, type RollScene } from "./scene";

export const COLOURS = {
  background: "#141312",
  right: "#3d8fe0",
  left: "#f0a020",
  unassigned: "#e5484d",
  skipped: "#8a847b",
  blackRow: "#161514",
  whiteRow: "#1e1c1a",
  octaveLine: "#2c2925",
  barLine: "rgba(255,255,255,0.16)",
  beatLine: "rgba(255,255,255,0.05)",
  barNumber: "#a39b90",
  modeOther: "#6a3426",
  modeFirst: "#2e3a2f",
  registersRight: ["#24364a", "#2c4560"],
  registersLeft: ["#4a3818", "#5c4620"],
  stripText: "#efe9e1",
  ornament: "#b48cff",
  playhead: "#ffffff",
  fingerText: "#0b0a09",
} as const;

const FONT_BAR_NUMBER = "11px system-ui, sans-serif";
const FONT_STRIP = "10px system-ui, sans-serif";
const FONT_FINGER = "600 9px system-ui, sans-serif";
const FONT_OCTAVE = "11px system-ui, sans-serif";

/** The window of the content a canvas shows. */
export interface View {
  left: number;
  width: number;
  /** Grid only: how far the rows are scrolled (0 shows the top row under the header). */
  top: number;
  height: number;
}

/** Sizes a canvas to its displayed size times the device pixel ratio and answers its context in CSS pixels. */
export function prepare(canvas: HTMLCanvasElement, width: number, height: number): CanvasRenderingContext2D | null {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(width * ratio));
  const h = Math.max(1, Math.round(height * ratio));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext("2d");
  ctx?.setTransform(ratio, 0, 0, ratio, 0, 0);
  return ctx;
}

// ---- bars -----------------------------------------------------------------------

/** Index of the bar holding a tick in the layout's list (start, beat pairs). */
export function barAt(bars: Float64Array, tick: number): number {
  let lo = 0;
  let hi = bars.length / 2 - 1;
  let found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (bars[2 * mid] <= tick) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

/** Calls `each` for every bar in the view with its start, its end and its beat length. */
function eachBar(s: RollScene, view: View, each: (start: number, end: number, beat: number, index: number) => void): void {
  const bars = s.layout.bars;
  const count = bars.length / 2;
  const last = xTick(s, view.left + view.width);
  const rollEnd = xTick(s, s.gutter + s.g.width);
  for (let i = barAt(bars, xTick(s, view.left)); i < count && bars[2 * i] <= last; i++) {
    const end = i + 1 < count ? bars[2 * i + 2] : Math.max(rollEnd, bars[2 * i] + bars[2 * i + 1]);
    each(bars[2 * i], end, bars[2 * i + 1], i);
  }
}

function vline(ctx: CanvasRenderingContext2D, x: number, top: number, bottom: number, width = 1): void {
  ctx.fillRect(Math.round(x - width / 2), top, width, bottom - top);
}

// ---- the grid --------------------------------------------------------------------

function handColour(hand: Hand | null): string {
  return hand === "R" ? COLOURS.right : hand === "L" ? COLOURS.left : COLOURS.unassigned;
}

/** A note's own colour: grey when skipped, red without a button, else its hand's. */
export function noteColour(note: ProjectNote): string {
  if (note.skipped) return COLOURS.skipped;
  if (!note.assignment) return COLOURS.unassigned;
  return handColour(note.hand);
}

function drawNote(ctx: CanvasRenderingContext2D, s: RollScene, note: ProjectNote, r: Rect): void {
  const selected = s.selection.has(note.id);
  if (note.ghost) {
    ctx.globalAlpha = 1;
    ctx.setLineDash([3, 2]);
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = selected ? "#ffffff" : handColour(note.hand);
    ctx.strokeRect(r.x + 0.75, r.y + 0.75, r.w - 1.5, r.h - 1.5);
    ctx.setLineDash([]);
  } else {
    const colour = noteColour(note);
    ctx.globalAlpha = selected ? 1 : note.skipped ? 0.45 : 0.9;
    ctx.fillStyle = selected ? "#ffffff" : colour;
    ctx.fillRect(r.x, r.y, r.w, r.h);
    if (selected && r.w > 4 && r.h > 4) {
      ctx.fillStyle = colour;
      ctx.fillRect(r.x + 2, r.y + 2, r.w - 4, r.h - 4);
    }
  }
  ctx.globalAlpha = 1;
  if (note.origin) {
    ctx.fillStyle = COLOURS.ornament;
    if (note.origin.collapsed) for (let x = 0; x < r.w; x += 6) ctx.fillRect(r.x + x, r.y, Math.min(3, r.w - x), 2);
    else ctx.fillRect(r.x, r.y, r.w, 2);
  }
  if (note.assignment?.locked) {
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(r.x, r.y, 2, r.h);
  }
  if (s.errorIds.has(note.id)) {
    ctx.strokeStyle = COLOURS.unassigned;
    ctx.lineWidth = 2;
    ctx.strokeRect(r.x - 1, r.y - 1, r.w + 2, r.h + 2);
  }
  const finger = note.assignment?.finger;
  if (finger != null && r.w > 12 && r.h > 6 && !((s.layout.flags.get(note.id) ?? 0) & NOTE_FINGER_HIDDEN)) {
    ctx.fillStyle = COLOURS.fingerText;
    ctx.font = FONT_FINGER;
    ctx.textBaseline = "middle";
    ctx.fillText(String(finger), r.x + 3, r.y + r.h / 2);
  }
}

/** Zoomed in this far (pixels a beat), early and late marks carry their ms beside them. */
const OFFSET_LABEL_MIN_SCALE_PX = 40;

/** Follow mode's mark of each note in view, at the note's start, above its bar. */
function drawFollowMarks(ctx: CanvasRenderingContext2D, s: RollScene, inView: readonly number[]): void {
  const follow = s.follow;
  if (!follow) return;
  const labels = s.g.scale * s.doc.ppq >= OFFSET_LABEL_MIN_SCALE_PX;
  ctx.font = FONT_FINGER;
  ctx.textBaseline = "middle";
  for (const i of inView) {
    const note = s.index.notes[i];
    const m = follow.notes.get(note.id);
    if (!m) continue;
    const r = noteBar(s, note);
    drawMark(ctx, m.mark, r.x, r.y + r.h / 2);
    const label = labels ? offsetLabel(m) : "";
    if (label) ctx.fillText(label, r.x - 4 - ctx.measureText(label).width, r.y + r.h / 2);
  }
}

/** The rows, bars, notes, playhead, selection box and octave labels in view. */
export function drawGrid(ctx: CanvasRenderingContext2D, s: RollScene, view: View): void {
  const { g } = s;
  ctx.fillStyle = COLOURS.background;
  ctx.fillRect(0, 0, view.width, view.height);
  ctx.save();
  // Content coordinates from here on: x as in the content, y as in the roll (header at 0).
  ctx.translate(-view.left, -HEADER_HEIGHT - view.top);
  const top = HEADER_HEIGHT + view.top;
  const bottom = top + view.height;
  const right = view.left + view.width;
  const highest = Math.min(g.highestRow, pitchAtY(g, top));
  const lowest = Math.max(g.lowestRow, pitchAtY(g, bottom));

  for (let pitch = highest; pitch >= lowest; pitch--) {
    const y = rowY(g, pitch);
    ctx.fillStyle = isBlackKey(pitch) ? COLOURS.blackRow : COLOURS.whiteRow;
    ctx.fillRect(view.left, y, view.width, ROW_HEIGHT);
    if (pitch % 12 === 0) {
      ctx.fillStyle = COLOURS.octaveLine;
      ctx.fillRect(view.left, y + ROW_HEIGHT - 1, view.width, 1);
    }
  }

  eachBar(s, view, (start, end, beat) => {
    ctx.fillStyle = COLOURS.beatLine;
    for (let t = start + beat; t < end; t += beat) vline(ctx, tickX(s, t), top, bottom);
    ctx.fillStyle = COLOURS.barLine;
    vline(ctx, tickX(s, start), top, bottom);
  });

  const inView = notesNear(s, { x: view.left, y: top, w: view.width, h: view.height });
  const dragged = s.drag?.ids;
  for (const i of inView) {
    const note = s.index.notes[i];
    if (dragged?.has(note.id)) continue;
    drawNote(ctx, s, note, noteBar(s, note));
  }
  if (dragged) {
    for (const i of inView) {
      const note = s.index.notes[i];
      if (!dragged.has(note.id)) continue;
      const r = noteBar(s, note);
      if (r.x <= right && r.x + r.w >= view.left && r.y <= bottom && r.y + r.h >= top) drawNote(ctx, s, note, r);
    }
  }

  if (s.follow) drawFollowMarks(ctx, s, inView);

  if (s.playhead !== null) {
    ctx.fillStyle = COLOURS.playhead;
    vline(ctx, tickX(s, s.playhead), top, bottom, 2);
  }
  if (s.box) {
    ctx.strokeStyle = "rgba(255,255,255,0.8)";
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 3]);
    ctx.strokeRect(s.box.x + 0.5, s.box.y + 0.5, s.box.w, s.box.h);
    ctx.setLineDash([]);
  }
  ctx.restore();

  // Octave labels stay at the left edge.
  ctx.save();
  ctx.translate(0, -HEADER_HEIGHT - view.top);
  ctx.font = FONT_OCTAVE;
  ctx.textBaseline = "middle";
  ctx.fillStyle = COLOURS.stripText;
  ctx.globalAlpha = 0.55;
  for (let pitch = highest; pitch >= lowest; pitch--) {
    if (pitch % 12 === 0) ctx.fillText(pitchName(pitch, s.octaves, s.naming), 4, rowY(g, pitch) + ROW_HEIGHT / 2);
  }
  ctx.restore();
}

// ---- the header -------------------------------------------------------------------

interface Span {
  tick: number;
  id: string;
}

/** A hand's register changes as drawn: preceded by the hand's first register when they do not start at 0. */
export function registerSpans(changes: readonly { tick: number; register: string }[], first: string | undefined): Span[] {
  const spans = changes.map((c) => ({ tick: c.tick, id: c.register }));
  if (first !== undefined && (spans.length === 0 || spans[0].tick !== 0)) spans.unshift({ tick: 0, id: first });
  return spans;
}

function drawSpans(
  ctx: CanvasRenderingContext2D,
  s: RollScene,
  view: View,
  spans: readonly Span[],
  strip: { top: number; bottom: number },
  colour: (span: Span, index: number) => string,
  label: (id: string) => string,
  labelY: number,
): void {
  const rollEnd = s.gutter + s.g.width;
  const right = view.left + view.width;
  ctx.font = FONT_STRIP;
  ctx.textBaseline = "middle";
  for (let i = 0; i < spans.length; i++) {
    const x0 = tickX(s, spans[i].tick);
    const x1 = i + 1 < spans.length ? tickX(s, spans[i + 1].tick) : Math.max(rollEnd, x0);
    if (x1 < view.left || x0 > right) continue;
    ctx.fillStyle = colour(spans[i], i);
    ctx.fillRect(x0, strip.top, x1 - x0, strip.bottom - strip.top);
    ctx.save();
    ctx.beginPath();
    ctx.rect(x0, strip.top, x1 - x0, strip.bottom - strip.top);
    ctx.clip();
    ctx.fillStyle = COLOURS.stripText;
    ctx.fillText(label(spans[i].id), Math.max(x0, view.left) + 4, labelY);
    ctx.restore();
  }
}

/** Bar numbers with the bar lines, the left-hand mode strip and the two register strips. */
export function drawHeader(ctx: CanvasRenderingContext2D, s: RollScene, view: View): void {
  ctx.fillStyle = COLOURS.background;
  ctx.fillRect(0, 0, view.width, HEADER_HEIGHT);
  ctx.save();
  ctx.translate(-view.left, 0);

  ctx.font = FONT_BAR_NUMBER;
  ctx.textBaseline = "middle";
  eachBar(s, view, (start, _end, _beat, index) => {
    const x = tickX(s, start);
    ctx.fillStyle = COLOURS.barLine;
    vline(ctx, x, 0, HEADER_HEIGHT);
    ctx.fillStyle = COLOURS.barNumber;
    ctx.fillText(String(index + s.layout.firstBar), x + 4, STRIPS.barNumbers.text);
  });

  const names = s.names;
  const nameOf = (list: readonly { id: string; name: string }[] | undefined) => (id: string) => list?.find((m) => m.id === id)?.name ?? id;
  const firstMode = names?.modes[0]?.id;
  const modes = s.doc.leftMode.map((c) => ({ tick: c.tick, id: c.mode }));
  drawSpans(ctx, s, view, modes, STRIPS.mode, (span) => (span.id === firstMode ? COLOURS.modeFirst : COLOURS.modeOther), nameOf(names?.modes), 27);

  const hands = [
    { hand: "R" as const, strip: STRIPS.right, changes: s.doc.registers.right, list: names?.registers.right, colours: COLOURS.registersRight },
    { hand: "L" as const, strip: STRIPS.left, changes: s.doc.registers.left, list: names?.registers.left, colours: COLOURS.registersLeft },
  ];
  for (const h of hands) {
    const spans = registerSpans(h.changes, h.list?.[0]?.id);
    const middle = (h.strip.top + h.strip.bottom) / 2 + 0.5;
    drawSpans(ctx, s, view, spans, h.strip, (_span, i) => h.colours[i % 2], nameOf(h.list), middle);
    if (s.registerBar?.hand === h.hand) {
      const bars = s.layout.bars;
      const i = s.registerBar.bar - 1;
      if (i >= 0 && 2 * i < bars.length) {
        const x0 = tickX(s, bars[2 * i]);
        const x1 = 2 * i + 2 < bars.length ? tickX(s, bars[2 * i + 2]) : s.gutter + s.g.width;
        ctx.strokeStyle = "#ffffff";
        ctx.lineWidth = 1.5;
        ctx.strokeRect(x0 + 0.75, h.strip.top + 0.75, x1 - x0 - 1.5, h.strip.bottom - h.strip.top - 1.5);
      }
    }
  }

  // Presses that matched nothing expected: a cross at their time under the bar numbers.
  for (const w of s.follow?.wrong ?? []) drawMark(ctx, "wrong", tickX(s, w.tick), STRIPS.barNumbers.text);

  if (s.playhead !== null) {
    ctx.fillStyle = COLOURS.playhead;
    vline(ctx, tickX(s, s.playhead), 0, HEADER_HEIGHT, 2);
  }
  ctx.restore();
}
