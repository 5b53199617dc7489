// What one picture of the roll shows, and where a note's bar lies in it (with
// a drag's displacement applied), for drawing and for hit-testing alike.
import { NOTE_LOWER_HALF, NOTE_UPPER_HALF, type RollLayout, type RollNames } from "../../engine/engine";
import type { Hand, ProjectDocument, ProjectNote } from "../../engine/types";
import type { NamingStyle, OctaveStyle } from "../../app/music";
import { pitchAtY, rowY, type RollGeometry } from "./geometry";
import type { FollowMarks } from "../../practice/followMarks";
import { notesIn, type NoteIndex } from "./noteIndex";

/** Notes drawn displaced while the pointer drags them. */
export interface NoteDrag {
  kind: "move" | "resize";
  ids: ReadonlySet<number>;
  tickDelta: number;
  pitchDelta: number;
}

/** A rectangle in the roll's content coordinates (x from the content's left, y from the header's top). */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface RollScene {
  doc: ProjectDocument;
  layout: RollLayout;
  index: NoteIndex;
  g: RollGeometry;
  /** Where the roll's time axis starts: the staff strip's gutter. */
  gutter: number;
  names: RollNames | null;
  selection: ReadonlySet<number>;
  errorIds: ReadonlySet<number>;
  follow: FollowMarks | null;
  playhead: number | null;
  registerBar: { hand: Hand; bar: number } | null;
  octaves: OctaveStyle;
  naming: NamingStyle;
  drag: NoteDrag | null;
  box: Rect | null;
}

/** The x of a tick in content coordinates. */
export const tickX = (s: Pick<RollScene, "g" | "gutter">, tick: number): number => s.gutter + tick * s.g.scale;
/** The tick at a content x. */
export const xTick = (s: Pick<RollScene, "g" | "gutter">, x: number): number => (x - s.gutter) / s.g.scale;

/** A note's bar: full height, or the upper or lower half where the other hand shares its row. */
export function noteBar(s: Pick<RollScene, "g" | "gutter" | "layout" | "drag">, note: ProjectNote): Rect {
  const { g, drag } = s;
  let tick = note.tick;
  let pitch = note.pitch;
  let w = Math.max(3, note.dur * g.scale - 1);
  if (drag && drag.ids.has(note.id)) {
    if (drag.kind === "move") {
      tick += drag.tickDelta;
      pitch += drag.pitchDelta;
    } else {
      w = Math.max(3, w + drag.tickDelta * g.scale);
    }
  }
  const flags = s.layout.flags.get(note.id) ?? 0;
  const y = rowY(g, pitch) + 1;
  if (flags & NOTE_UPPER_HALF) return { x: tickX(s, tick), y, w, h: 5 };
  if (flags & NOTE_LOWER_HALF) return { x: tickX(s, tick), y: y + 5, w, h: 5 };
  return { x: tickX(s, tick), y, w, h: 10 };
}

export const overlaps = (a: Rect, b: Rect): boolean => a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
export const contains = (r: Rect, x: number, y: number): boolean => x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;

/**
 * Positions in document order of the notes whose bars may meet a content
 * rectangle, dragged notes included wherever the drag has taken them.
 */
export function notesNear(s: RollScene, r: Rect): number[] {
  const slack = 4 / s.g.scale; // bars are at least 3 px wide
  const low = pitchAtY(s.g, r.y + r.h) - 1;
  const high = pitchAtY(s.g, r.y) + 1;
  const found = Array.from(notesIn(s.index, xTick(s, r.x) - slack, xTick(s, r.x + r.w) + slack, low, high));
  if (s.drag) {
    const seen = new Set(found);
    for (const id of s.drag.ids) {
      const at = s.index.position.get(id);
      if (at !== undefined && !seen.has(at)) found.push(at);
    }
    found.sort((a, b) => a - b);
  }
  return found;
}

/** The note under a point: bars are tested from the last note to the first. */
export function noteAt(s: RollScene, x: number, y: number): ProjectNote | null {
  const near = notesNear(s, { x, y, w: 0, h: 0 });
  for (let k = near.length - 1; k >= 0; k--) {
    const note = s.index.notes[near[k]];
    if (contains(noteBar(s, note), x, y)) return note;
  }
  return null;
}

/** Ids of the notes whose bars overlap a box. */
export function notesInBox(s: RollScene, box: Rect): number[] {
  return notesNear(s, box)
    .map((i) => s.index.notes[i])
    .filter((n) => overlaps(noteBar(s, n), box))
    .map((n) => n.id);
}
