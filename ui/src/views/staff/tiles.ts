// The staff strip's geometry: which tiles exist, what each draws, where the
// playhead stands for each, and how pointer positions become notes, ticks and steps.
import type { StaffDrawRequest } from "../../engine/types";

export const TILE_WIDTH = 512;
/** Each tile draws this much beyond both of its edges, so that glyphs across them are whole. */
export const TILE_OVERLAP = 240;
/** Hits are found this many pixels beside a notehead too. */
export const HIT_TOLERANCE = 2;

export interface StripAxis {
  headerWidth: number;
  /** Where tick 0 lies in the strip. */
  gutter: number;
  /** Pixels per tick. */
  scale: number;
  ppq: number;
  maxLen: number;
}

export interface Tile {
  index: number;
  /** In the strip's content coordinates. */
  left: number;
  width: number;
}

/** The tiles from two before to two after those in view; they start at the header's right edge. */
export function tilesToKeep(axis: StripAxis, contentWidth: number, scrollLeft: number, viewWidth: number): Tile[] {
  const music = contentWidth - axis.headerWidth;
  if (music <= 0 || viewWidth <= 0) return [];
  const count = Math.ceil(music / TILE_WIDTH);
  const first = Math.max(0, Math.floor((scrollLeft - axis.headerWidth) / TILE_WIDTH) - 2);
  const last = Math.min(count - 1, Math.floor((scrollLeft + viewWidth - 1 - axis.headerWidth) / TILE_WIDTH) + 2);
  const tiles: Tile[] = [];
  for (let i = first; i <= last; i++) {
    const left = axis.headerWidth + i * TILE_WIDTH;
    tiles.push({ index: i, left, width: Math.min(TILE_WIDTH, contentWidth - left) });
  }
  return tiles;
}

/** Whether a tile in the strip's coordinates shows within the visible part. */
export function tileInView(tile: Tile, viewLeft: number, viewWidth: number): boolean {
  return tile.left < viewLeft + viewWidth && tile.left + tile.width > viewLeft;
}

/** The ticks at a tile's edges. */
export function tileTicks(axis: StripAxis, tile: Tile): { first: number; last: number } {
  return { first: (tile.left - axis.gutter) / axis.scale, last: (tile.left + tile.width - axis.gutter) / axis.scale };
}

/**
 * The playhead as a tile shows it: none until the playhead comes within a
 * quarter of the tile, and no further than its last tick plus the longest
 * segment, so that tiles already passed or still ahead are not drawn again.
 */
export function tilePlayhead(axis: StripAxis, tile: Tile, playhead: number | null): number | null {
  if (playhead == null) return null;
  const { first, last } = tileTicks(axis, tile);
  if (playhead < first - axis.ppq) return null;
  return Math.min(playhead, last + axis.maxLen);
}

/** The rectangle and scroll that draw one tile onto its own canvas, overlap included, without the header. */
export function tileRequest(axis: StripAxis, tile: Tile, height: number): StaffDrawRequest {
  return {
    x: -TILE_OVERLAP - axis.headerWidth,
    width: axis.headerWidth + tile.width + 2 * TILE_OVERLAP,
    height,
    scale: axis.scale,
    left: tile.left - axis.headerWidth - TILE_OVERLAP,
    header: false,
  };
}

export interface Hit {
  x: number;
  y: number;
  w: number;
  h: number;
  id: number;
}

/** Hit rectangles from the engine's flat list (five numbers each), moved by dx. */
export function hitsFrom(flat: readonly number[], dx: number): Hit[] {
  const out: Hit[] = [];
  for (let i = 0; i + 4 < flat.length; i += 5) out.push({ x: flat[i] + dx, y: flat[i + 1], w: flat[i + 2], h: flat[i + 3], id: flat[i + 4] });
  return out;
}

/**
 * Whether a tile drawn with one selection would look different with another:
 * only noteheads (with their accidentals, dots and ties) take the selection
 * colour, and the tile's hits name every notehead it drew, overlap included.
 * A tile drawn without a known selection always changes.
 */
export function selectionChangesTile(hits: readonly Hit[], drawnWith: ReadonlySet<number> | null, now: ReadonlySet<number>): boolean {
  if (drawnWith === now) return false;
  if (!drawnWith) return true;
  for (const h of hits) if (drawnWith.has(h.id) !== now.has(h.id)) return true;
  return false;
}

/** The notehead under a point: the last drawn first. */
export function hitAt(hits: readonly Hit[], x: number, y: number): Hit | null {
  for (let i = hits.length - 1; i >= 0; i--) {
    const h = hits[i];
    if (x >= h.x - HIT_TOLERANCE && x <= h.x + h.w + HIT_TOLERANCE && y >= h.y && y <= h.y + h.h) return h;
  }
  return null;
}

/** A tick under x, rounded to the grid, never before the start. */
export function snappedTick(axis: StripAxis, x: number, grid: number): number {
  return Math.max(0, Math.round((x - axis.gutter) / axis.scale / grid) * grid);
}

/** A drag's tick delta (rounded to the grid) and step delta. */
export function dragDelta(axis: StripAxis, dx: number, dy: number, grid: number, staffSpace: number): { ticks: number; steps: number } {
  const ticks = Math.round(dx / axis.scale / grid) * grid;
  const steps = Math.round(-dy / (staffSpace / 2));
  return { ticks: ticks === 0 ? 0 : ticks, steps: steps === 0 ? 0 : steps };
}

/** Which notes a drag that starts on a notehead moves, given the selection before the press. */
export function draggedNotes(selection: ReadonlySet<number>, id: number, toggle: boolean): number[] {
  const was = selection.has(id);
  if (toggle) return was ? [id] : [...selection, id];
  return was ? [...selection] : [id];
}

/** The index of the key and time in force at a tick, among the bars where they change. */
export function signatureAt(signatures: readonly { tick: number }[], tick: number): number {
  let found = 0;
  for (let i = 0; i < signatures.length && signatures[i].tick <= tick; i++) found = i;
  return found;
}
