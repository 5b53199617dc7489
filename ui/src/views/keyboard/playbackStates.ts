// The buttons lit while the arrangement plays: those sounding at a time and,
// fainter, those pressed within the look-ahead. Presses are found by time
// (a binary search in start order), never by walking the whole timeline.
import type { Hand, PlaybackTimeline, Press } from "../../engine/types";
import type { ButtonState, ButtonStates } from "./model";

/** What the view reads of a press of the playback timeline. */
export type TimelinePress = Pick<Press, "hand" | "button" | "finger" | "fingerHidden" | "start" | "end">;

/** What the view reads of the playback timeline: presses in order of start, the longest press, the left-hand modes. */
export interface TimelineLike extends Pick<PlaybackTimeline, "maxPress" | "modes"> {
  presses: readonly TimelinePress[];
}

/** The editor window looks one second ahead. */
export const LOOK_AHEAD = 1;

/** Index of the first element whose key lies after `value` (the length when none does). */
export function firstAfter<T>(list: readonly T[], value: number, key: (item: T) => number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (key(list[mid]) <= value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const startOf = (p: TimelinePress) => p.start;

export function buttonStatesAt(timeline: TimelineLike, time: number, lookAhead = LOOK_AHEAD, hidden: ReadonlySet<Hand> = new Set()): ButtonStates {
  const R = new Map<string, ButtonState>();
  const L = new Map<string, ButtonState>();
  const { presses } = timeline;
  const end = time + lookAhead;
  for (let i = Math.max(0, firstAfter(presses, time - timeline.maxPress, startOf) - 1); i < presses.length; i++) {
    const p = presses[i];
    if (p.start > end) break;
    if (hidden.has(p.hand)) continue;
    const states = p.hand === "L" ? L : R;
    const { finger, fingerHidden } = p;
    if (p.start <= time) {
      if (time < p.end) states.set(p.button, { active: true, upcoming: 0, finger, fingerHidden });
      continue;
    }
    const now = states.get(p.button);
    if (now?.active) continue;
    const upcoming = 1 - (p.start - time) / lookAhead;
    if (upcoming > (now?.upcoming ?? 0)) states.set(p.button, { active: false, upcoming, finger, fingerHidden });
  }
  return { R, L };
}

/** The left-hand mode of the last change at or before `time`; undefined before the first (the hand's first mode holds). */
export function leftModeAt(timeline: TimelineLike, time: number): string | undefined {
  const i = firstAfter(timeline.modes, time, (m) => m.time) - 1;
  return i >= 0 ? timeline.modes[i].mode : undefined;
}
