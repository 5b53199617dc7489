// The time of practice playback: the piece played at a slower or faster rate
// (the notes keep their pitch, only the schedule is stretched), a range played
// over and over, and the clicks of the metronome and the count-in bar.
//
// "Played seconds" count the music heard since the transport's anchor at the
// piece's own tempo: at rate r, s played seconds take s / r seconds of the
// audio clock. With a loop they run on past the loop's end while the piece's
// position wraps back to its start.

export const MIN_RATE = 0.25;
export const MAX_RATE = 1.5;

/** A range of the piece in seconds, played over and over: [start, end). */
export interface LoopRange {
  start: number;
  end: number;
}

/** A metronome click at a time of the piece; `accent` on the first beat of a bar. */
export interface Click {
  start: number;
  end: number;
  accent: boolean;
}

/** How long a click sounds, in seconds of the audio clock. */
export const CLICK_LENGTH = 0.04;

export function clampRate(rate: number): number {
  if (!Number.isFinite(rate)) return 1;
  return Math.min(MAX_RATE, Math.max(MIN_RATE, rate));
}

/** A loop that can be played (at least 10 ms long, within 0..duration), else null. */
export function usableLoop(loop: LoopRange | null, duration: number): LoopRange | null {
  if (!loop) return null;
  const start = Math.max(0, loop.start);
  const end = Math.min(duration, loop.end);
  return end - start >= 0.01 ? { start, end } : null;
}

/** The loop applies to a run that starts before its end; a run started after it plays on to the end of the piece. */
function loopFor(from: number, loop: LoopRange | null): LoopRange | null {
  return loop && from < loop.end ? loop : null;
}

/** The piece's position after `played` seconds of music from the position `from`. */
export function foldPosition(from: number, played: number, loop: LoopRange | null): number {
  const p = from + played;
  const l = loopFor(from, loop);
  if (!l || p < l.end) return p;
  const length = l.end - l.start;
  return l.start + ((p - l.end) % length);
}

/** One sounding of an item: its start and end in played seconds since the anchor. */
export interface Occurrence<T> {
  item: T;
  start: number;
  end: number;
}

/** The index of the first item whose start is at or after `time` (items sorted by start). */
export function firstStartingAtOrAfter(items: readonly { start: number }[], time: number): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (items[mid].start < time) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The first item, in start order, whose end lies after `time`. */
function firstEndingAfter(items: readonly { start: number; end: number }[], longest: number, time: number): number {
  let i = firstStartingAtOrAfter(items, time - longest);
  while (i < items.length && items[i].end <= time) i++;
  return i;
}

/**
 * Walks sorted items in played time, lap after lap of a loop, handing out
 * each sounding once. The first lap starts at `from`: with `underWay` the
 * items sounding there are included (from `from` on), else only those that
 * start after it. Every later lap plays the items within the loop, cut at its
 * end; one held over the loop's start sounds from the start.
 */
export class LapCursor<T extends { start: number; end: number }> {
  private lap = 0;
  private index: number;
  private readonly loop: LoopRange | null;
  private readonly longest: number;

  constructor(
    private readonly items: readonly T[],
    private readonly from: number,
    loop: LoopRange | null,
    underWay: boolean,
  ) {
    this.loop = loopFor(from, loop);
    this.longest = items.reduce((m, x) => Math.max(m, x.end - x.start), 0);
    if (underWay) this.index = firstEndingAfter(items, this.longest, from);
    else {
      this.index = firstStartingAtOrAfter(items, from);
      while (this.index < items.length && items[this.index].start <= from) this.index++;
    }
  }

  /** Played seconds at which the present lap's piece position `lapFrom` is heard. */
  private lapOffset(): number {
    if (this.lap === 0 || !this.loop) return 0;
    return this.loop.end - this.from + (this.lap - 1) * (this.loop.end - this.loop.start);
  }

  private lapFrom(): number {
    return this.lap === 0 || !this.loop ? this.from : this.loop.start;
  }

  private lapEnd(): number {
    return this.loop ? this.loop.end : Infinity;
  }

  /** Every sounding not handed out yet that starts before `horizon` played seconds. */
  takeUntil(horizon: number): Occurrence<T>[] {
    const out: Occurrence<T>[] = [];
    for (;;) {
      const offset = this.lapOffset();
      const lapFrom = this.lapFrom();
      const lapEnd = this.lapEnd();
      const until = Math.min(lapEnd, lapFrom + (horizon - offset));
      while (this.index < this.items.length && this.items[this.index].start < until) {
        const item = this.items[this.index++];
        // On the first lap a press under way keeps its start (it sounds from now); later laps begin at the loop's start.
        const start = this.lap === 0 ? item.start : Math.max(item.start, lapFrom);
        const end = Math.min(item.end, lapEnd);
        if (end > start) out.push({ item, start: offset + start - lapFrom, end: offset + end - lapFrom });
      }
      const lapDone = this.index >= this.items.length || this.items[this.index].start >= lapEnd;
      if (!this.loop || !lapDone || offset + (lapEnd - lapFrom) >= horizon) return out;
      this.lap++;
      this.index = firstEndingAfter(this.items, this.longest, this.loop.start);
    }
  }
}

/**
 * The metronome's clicks: every beat of every bar from 0 to `duration` in
 * seconds of the piece (bar starts `barTicks`, beats `beatTicks` long each,
 * converted by `seconds`).
 */
export function beatClicks(
  bars: readonly { tick: number; beats: number; beatTicks: number }[],
  seconds: (tick: number) => number,
  duration: number,
): Click[] {
  const out: Click[] = [];
  for (const bar of bars) {
    for (let b = 0; b < bar.beats; b++) {
      const start = seconds(bar.tick + b * bar.beatTicks);
      if (start >= duration) return out;
      out.push({ start, end: start + CLICK_LENGTH, accent: b === 0 });
    }
  }
  return out;
}

/**
 * The count-in before a run from `from`: the clicks of the bar that holds
 * `from`, at the piece's tempo there, as offsets (negative played seconds)
 * before the anchor. Without clicks: four beats of half a second.
 */
export function countInOffsets(clicks: readonly Click[], from: number): { offset: number; accent: boolean }[] {
  let barAt = -1;
  for (let i = 0; i < clicks.length && clicks[i].start <= from + 1e-9; i++) if (clicks[i].accent) barAt = i;
  if (barAt < 0) return [0, 1, 2, 3].map((b) => ({ offset: -2 + b * 0.5, accent: b === 0 }));
  let next = barAt + 1;
  while (next < clicks.length && !clicks[next].accent) next++;
  const beats = clicks.slice(barAt, next);
  const beat = beats.length > 1 ? beats[1].start - beats[0].start : next < clicks.length ? clicks[next].start - clicks[barAt].start : 0.5;
  const length = next < clicks.length ? clicks[next].start - clicks[barAt].start : beat * beats.length;
  return beats.map((c, i) => ({ offset: -length + (c.start - beats[0].start), accent: i === 0 }));
}
