// Where things lie in the piano roll and the expression lane: rows of
// semitones under a header of strips, ticks scaled to pixels, lane values.

export const ROW_HEIGHT = 12;
export const HEADER_HEIGHT = 64;
export const LANE_HEIGHT = 92;
/** Pixels per quarter note: the start value, its limits and the factor of the zoom buttons. */
export const ZOOM = { start: 48, min: 12, max: 240, step: 1.5 } as const;

/** The header's strips, top to bottom. */
export const STRIPS = {
  barNumbers: { text: 10 },
  mode: { top: 20, bottom: 34 },
  right: { top: 36, bottom: 48 },
  left: { top: 50, bottom: 62 },
} as const;

export interface RollGeometry {
  ppq: number;
  /** Pixels per tick. */
  scale: number;
  lowestRow: number;
  highestRow: number;
  rows: number;
  /** The roll's width in pixels (without the gutter before it). */
  width: number;
  /** Header and rows. */
  height: number;
}

/** The roll's geometry for a pitch range (none without notes), the latest note end and a zoom. */
export function rollGeometry(range: { lowest: number | null; highest: number | null; end: number }, ppq: number, pxPerQuarter: number): RollGeometry {
  const lowestRow = Math.min(range.lowest ?? 60, 60) - 3;
  const highestRow = Math.max(range.highest ?? 72, 72) + 3;
  const rows = highestRow - lowestRow + 1;
  const scale = pxPerQuarter / ppq;
  const width = Math.ceil((Math.max(4 * ppq, range.end) + 4 * ppq) * scale);
  return { ppq, scale, lowestRow, highestRow, rows, width, height: HEADER_HEIGHT + rows * ROW_HEIGHT };
}

/** The top of a pitch's row, in the roll's own coordinates (the header starts at 0). */
export function rowY(g: RollGeometry, pitch: number): number {
  return HEADER_HEIGHT + (g.highestRow - pitch) * ROW_HEIGHT;
}

/** The pitch of the row at a height below the header. */
export function pitchAtY(g: RollGeometry, y: number): number {
  return g.highestRow - Math.floor((y - HEADER_HEIGHT) / ROW_HEIGHT);
}

/** Rounds ticks to the nearest multiple of the grid. */
export function snap(ticks: number, grid: number): number {
  return Math.round(ticks / grid) * grid;
}

/** The next zoom step in or out, kept within its limits. */
export function zoomed(pxPerQuarter: number, direction: 1 | -1): number {
  const next = direction > 0 ? pxPerQuarter * ZOOM.step : pxPerQuarter / ZOOM.step;
  return Math.min(ZOOM.max, Math.max(ZOOM.min, next));
}

const BLACK_KEYS = new Set([1, 3, 6, 8, 10]);
export const isBlackKey = (pitch: number): boolean => BLACK_KEYS.has(((pitch % 12) + 12) % 12);

// ---- expression lane ---------------------------------------------------------

export const laneY = (value: number): number => 8 + (1 - value) * 76;
export const laneValue = (y: number): number => Math.min(1, Math.max(0.05, 1 - (y - 8) / 76));

// ---- scrolling ---------------------------------------------------------------

/**
 * The pitch to centre the rows on when a file has been opened: the notes that
 * start within the first screen width after the first note; when fewer rows fit
 * than their span, the window of that many semitones holding most of them (the
 * higher window on ties). Null without notes.
 */
export function openingCentre(notes: readonly { tick: number; pitch: number }[], screenTicks: number, rowsThatFit: number): number | null {
  if (notes.length === 0) return null;
  let first = Infinity;
  for (const n of notes) first = Math.min(first, n.tick);
  const pitches = notes.filter((n) => n.tick < first + screenTicks).map((n) => n.pitch);
  let low = Infinity;
  let high = -Infinity;
  for (const p of pitches) {
    low = Math.min(low, p);
    high = Math.max(high, p);
  }
  const fit = Math.max(1, rowsThatFit);
  if (high - low + 1 <= fit) return (low + high) / 2;
  const counts = new Map<number, number>();
  for (const p of pitches) counts.set(p, (counts.get(p) ?? 0) + 1);
  let best = low;
  let bestCount = -1;
  for (let start = low; start + fit - 1 <= high; start++) {
    let count = 0;
    for (let p = start; p < start + fit; p++) count += counts.get(p) ?? 0;
    if (count >= bestCount) {
      best = start;
      bestCount = count;
    }
  }
  return best + (fit - 1) / 2;
}

/**
 * Where the roll scrolls so the playhead stays in view: when it leaves the
 * visible part or comes within 40 px of the right edge, it is put 80 px from
 * the left edge; null when no scroll is needed.
 */
export function followPlayhead(playheadX: number, scrollLeft: number, viewWidth: number): number | null {
  if (playheadX >= scrollLeft && playheadX <= scrollLeft + viewWidth - 40) return null;
  return Math.max(0, playheadX - 80);
}
