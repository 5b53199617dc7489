// The bars of a piece as practice counts them: where each begins, how many
// beats it has and how long a beat is, from the time signatures. They are
// counted from 1, as the engine and the edits count bars; what the player
// reads numbers them as printed music does (a pickup is bar 0).
import type { TimeSignature } from "../engine/types";
import { printedBar } from "../app/music";

export interface Bar {
  tick: number;
  beats: number;
  beatTicks: number;
}

/** The bars from tick 0 until one reaches `endTick` (at least one bar). */
export function barsOf(ppq: number, signatures: readonly TimeSignature[], endTick: number): Bar[] {
  const list = signatures.length > 0 ? [...signatures].sort((a, b) => a.tick - b.tick) : [{ tick: 0, num: 4, den: 4 }];
  const bars: Bar[] = [];
  let tick = 0;
  let sig = 0;
  do {
    while (sig + 1 < list.length && list[sig + 1].tick <= tick) sig++;
    const { num, den } = list[sig];
    const beatTicks = Math.max(1, Math.round((ppq * 4) / Math.max(1, den)));
    const beats = Math.max(1, num);
    bars.push({ tick, beats, beatTicks });
    let next = tick + beats * beatTicks;
    // A change of signature inside a bar starts a new bar there.
    if (sig + 1 < list.length && list[sig + 1].tick < next) next = list[sig + 1].tick;
    tick = next;
  } while (tick < endTick && bars.length < 100000);
  return bars;
}

/** The bar number (from 1) of a tick. */
export function barNumberAt(bars: readonly Bar[], tick: number): number {
  let lo = 0;
  let hi = bars.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (bars[mid].tick <= tick) lo = mid;
    else hi = mid - 1;
  }
  return lo + 1;
}

/** Bars first..last (from 1, inclusive), or none. */
export interface BarRange {
  first: number;
  last: number;
}

/** The ticks a range of bars spans: [start, end). */
export function barRangeTicks(bars: readonly Bar[], range: BarRange): { start: number; end: number } {
  const first = Math.min(Math.max(1, range.first), bars.length);
  const last = Math.min(Math.max(first, range.last), bars.length);
  const lastBar = bars[last - 1];
  return { start: bars[first - 1].tick, end: last < bars.length ? bars[last].tick : lastBar.tick + lastBar.beats * lastBar.beatTicks };
}

/** A range of bars counted from 1 as printed music numbers them (a pickup, `firstBar` 0, is bar 0): as the loop button names it. */
export function printedRange(range: BarRange, firstBar = 1): BarRange {
  return { first: printedBar(range.first, firstBar), last: printedBar(range.last, firstBar) };
}

/** The bars that hold notes from `from` to `to` ticks (a note ending on a bar line does not reach into that bar). */
export function barsSpanning(bars: readonly Bar[], from: number, to: number): BarRange {
  return { first: barNumberAt(bars, from), last: barNumberAt(bars, Math.max(from, to - 1)) };
}

/**
 * A bar picked on the staff or the roll to set the loop: without a loop it
 * loops that bar; a bar before or after the loop widens it to there; a bar
 * inside starts a new loop on that bar alone.
 */
export function pickLoopBar(loop: BarRange | null, bar: number): BarRange {
  if (!loop) return { first: bar, last: bar };
  if (bar < loop.first) return { first: bar, last: loop.last };
  if (bar > loop.last) return { first: loop.first, last: bar };
  return { first: bar, last: bar };
}
