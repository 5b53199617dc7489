// Finding the notes in a stretch of time without walking all of them: the
// notes sorted by onset in blocks that know their latest end. Built once per
// version of the document; a 100,000-note piece draws and hit-tests only what
// lies in view.
import type { ProjectNote } from "../../engine/types";

const BLOCK = 64;

export interface NoteIndex {
  /** The document's notes, in its order (the drawing order). */
  readonly notes: readonly ProjectNote[];
  /** Positions in `notes`, sorted by onset. */
  readonly byTick: Int32Array;
  /** Per block of BLOCK sorted notes: the first onset and the latest end. */
  readonly blockStart: Float64Array;
  readonly blockEnd: Float64Array;
  /** Position in `notes` of each id. */
  readonly position: ReadonlyMap<number, number>;
}

export function buildNoteIndex(notes: readonly ProjectNote[]): NoteIndex {
  const n = notes.length;
  const position = new Map<number, number>();
  // Onset and position in one number, so that a plain numeric sort orders them.
  const room = 2 ** Math.ceil(Math.log2(n + 1));
  const keys = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    keys[i] = notes[i].tick * room + i;
    position.set(notes[i].id, i);
  }
  keys.sort();
  const byTick = new Int32Array(n);
  for (let k = 0; k < n; k++) byTick[k] = keys[k] % room;
  const ticks = (i: number) => notes[i].tick;
  const blocks = Math.ceil(n / BLOCK);
  const blockStart = new Float64Array(blocks);
  const blockEnd = new Float64Array(blocks);
  for (let b = 0; b < blocks; b++) {
    blockStart[b] = ticks(byTick[b * BLOCK]);
    let end = -Infinity;
    for (let k = b * BLOCK; k < Math.min(n, (b + 1) * BLOCK); k++) {
      const note = notes[byTick[k]];
      end = Math.max(end, note.tick + note.dur);
    }
    blockEnd[b] = end;
  }
  return { notes, byTick, blockStart, blockEnd, position };
}

/**
 * Positions (in document order) of the notes that sound somewhere in
 * [fromTick, toTick] with a pitch in [lowPitch, highPitch].
 */
export function notesIn(index: NoteIndex, fromTick: number, toTick: number, lowPitch: number, highPitch: number): Int32Array {
  const found: number[] = [];
  const { notes, byTick, blockStart, blockEnd } = index;
  for (let b = 0; b < blockStart.length; b++) {
    if (blockStart[b] > toTick) break;
    if (blockEnd[b] < fromTick) continue;
    const last = Math.min(byTick.length, (b + 1) * BLOCK);
    for (let k = b * BLOCK; k < last; k++) {
      const i = byTick[k];
      const note = notes[i];
      if (note.tick > toTick || note.tick + note.dur < fromTick) continue;
      if (note.pitch < lowPitch || note.pitch > highPitch) continue;
      found.push(i);
    }
  }
  return Int32Array.from(found).sort();
}
