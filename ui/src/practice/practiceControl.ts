// Practice playback as the window drives it: the tempo, the looped bars, the
// count-in and the metronome, and what each hand does. The choices live in
// the store's practice slice; every change reaches the transport at once,
// also while it plays.
import type { Hand } from "../engine/types";
import type { EditorState, HandPart, PracticeSlice } from "../app/editorState";
import type { EditorParts, TransportPort } from "../app/parts";
import { secondsToTick, tickToSeconds } from "../app/music";
import { beatClicks, type Click } from "../playback/practiceTime";
import { PlayerFollow, playerHands } from "./playerFollow";
import { barNumberAt, barRangeTicks, barsOf, barsSpanning, pickLoopBar, type Bar, type BarRange } from "./bars";

export const TEMPO_STEPS = [25, 40, 50, 60, 70, 75, 80, 90, 100, 110, 120, 125, 150] as const;
export const HAND_PARTS: readonly HandPart[] = ["play", "mute", "self"];

/** The next tempo step up (+1) or down (−1) from a percentage. */
export function stepTempo(percent: number, direction: 1 | -1): number {
  if (direction > 0) return TEMPO_STEPS.find((s) => s > percent) ?? TEMPO_STEPS[TEMPO_STEPS.length - 1];
  return [...TEMPO_STEPS].reverse().find((s) => s < percent) ?? TEMPO_STEPS[0];
}

/** The hands the transport leaves out of the sound. */
export function silentHands(parts: PracticeSlice["handParts"]): Hand[] {
  return (["R", "L"] as const).filter((h) => parts[h] !== "play");
}

/** The hands the keyboard view leaves unlit while playing: the muted ones. */
export function hiddenHands(parts: PracticeSlice["handParts"]): ReadonlySet<Hand> {
  return new Set((["R", "L"] as const).filter((h) => parts[h] === "mute"));
}

interface Timing {
  bars: Bar[];
  clicks: Click[];
}

export class PracticeControl {
  /** Bars and clicks, per version of the piece. */
  private timing: { of: EditorState["derived"]; value: Timing | null } = { of: null, value: null };

  /** The player on a MIDI instrument. */
  readonly follow: PlayerFollow;
  private openSeen = -1;

  constructor(private readonly parts: EditorParts) {
    this.follow = new PlayerFollow(parts);
  }

  private state(): EditorState {
    return this.parts.store.getState();
  }

  private timingNow(): Timing | null {
    const derived = this.state().derived;
    if (this.timing.of !== derived) {
      let value: Timing | null = null;
      if (derived) {
        const { doc, tempoMap, timeline } = derived;
        const endTick = Math.max(1, Math.ceil(secondsToTick(tempoMap, timeline.duration)));
        const bars = barsOf(doc.ppq, doc.timeSignatures, endTick);
        value = { bars, clicks: beatClicks(bars, (tick) => tickToSeconds(tempoMap, tick), timeline.duration) };
      }
      this.timing = { of: derived, value };
    }
    return this.timing.value;
  }

  /** The piece's bars (none without a project). */
  bars(): readonly Bar[] {
    return this.timingNow()?.bars ?? [];
  }

  private set(patch: Partial<PracticeSlice>): void {
    this.parts.store.set(patch);
    const transport = this.parts.playback.transport();
    if (transport) this.applyTo(transport, Object.keys(patch) as (keyof PracticeSlice)[]);
  }

  /** Hands the practice choices (all, or those named) to the transport. */
  applyTo(transport: TransportPort, which: readonly (keyof PracticeSlice)[] = ["tempoPercent", "loopBars", "countIn", "metronome", "handParts", "followMode"]): void {
    // Another document: its bars are not the loop's.
    if (this.state().openCount !== this.openSeen) {
      this.openSeen = this.state().openCount;
      if (this.state().loopBars) this.parts.store.set({ loopBars: null });
    }
    const s = this.state();
    const timing = this.timingNow();
    if (which.includes("loopBars")) transport.setClicks?.(timing?.clicks ?? []);
    if (which.includes("tempoPercent")) transport.setRate?.(s.tempoPercent / 100);
    if (which.includes("countIn")) transport.setCountIn?.(s.countIn);
    if (which.includes("metronome")) transport.setMetronome?.(s.metronome);
    if (which.includes("handParts")) transport.setSilentHands?.(silentHands(s.handParts));
    if (which.includes("handParts") || which.includes("followMode")) transport.setWaitHands?.(s.followMode === "wait" ? playerHands(s.handParts) : []);
    if (which.includes("loopBars")) {
      const derived = s.derived;
      const loop = s.loopBars && timing && derived ? barRangeTicks(timing.bars, s.loopBars) : null;
      transport.setLoop?.(loop && derived ? { start: tickToSeconds(derived.tempoMap, loop.start), end: tickToSeconds(derived.tempoMap, loop.end) } : null);
      if (!transport.isPlaying) this.parts.store.set({ position: transport.position() });
    }
  }

  setTempo(percent: number): void {
    const p = Math.round(Math.min(150, Math.max(25, Number.isFinite(percent) ? percent : 100)));
    this.set({ tempoPercent: p });
  }

  stepTempo(direction: 1 | -1): void {
    this.setTempo(stepTempo(this.state().tempoPercent, direction));
  }

  setLoopBars(range: BarRange | null): void {
    const count = this.bars().length;
    if (range && count > 0) {
      const first = Math.min(Math.max(1, Math.min(range.first, range.last)), count);
      const last = Math.min(Math.max(first, Math.max(range.first, range.last)), count);
      this.set({ loopBars: { first, last } });
    } else this.set({ loopBars: null });
  }

  /** Loops the bars of the selected notes; without a selection the bar of the playhead. A second press ends the loop. */
  toggleLoop(): void {
    const s = this.state();
    if (s.loopBars) return this.setLoopBars(null);
    const bars = this.bars();
    const derived = s.derived;
    if (!derived || bars.length === 0) return;
    const notes = derived.doc.notes.filter((n) => s.selection.has(n.id));
    if (notes.length > 0) {
      const from = Math.min(...notes.map((n) => n.tick));
      const to = Math.max(...notes.map((n) => n.tick + n.dur));
      return this.setLoopBars(barsSpanning(bars, from, to));
    }
    const tick = secondsToTick(derived.tempoMap, s.position);
    const range = barsSpanning(bars, tick, tick + 1);
    this.setLoopBars(range);
  }

  /** A bar picked on the staff or the roll (with Shift): see `pickLoopBar`. */
  pickLoopBar(bar: number): void {
    this.setLoopBars(pickLoopBar(this.state().loopBars, bar));
  }

  /** The same for a tick of the piece. */
  pickLoopAtTick(tick: number): void {
    const bars = this.bars();
    if (bars.length > 0) this.pickLoopBar(barNumberAt(bars, tick));
  }

  /** Wait mode or follow mode on, or (pressed again) off. */
  toggleFollowMode(mode: "wait" | "follow"): void {
    this.set({ followMode: this.state().followMode === mode ? "off" : mode });
    this.follow.restart();
  }

  /** Loops the worst bar of follow mode's run (with its neighbour when the next worst is next to it). */
  loopWorst(): void {
    const worst = this.state().followSummary?.worst ?? [];
    if (worst.length === 0) return;
    const [first, second] = worst;
    const near = second !== undefined && Math.abs(second - first) === 1;
    this.setLoopBars(near ? { first: Math.min(first, second), last: Math.max(first, second) } : { first, last: first });
  }

  /** The playhead moved on while playing: follow mode counts what was missed. */
  positionChanged(position: number): void {
    if (this.state().followMode === "follow") this.follow.grade(position);
  }

  toggleCountIn(): void {
    this.set({ countIn: !this.state().countIn });
  }

  toggleMetronome(): void {
    this.set({ metronome: !this.state().metronome });
  }

  setHandPart(hand: Hand, part: HandPart): void {
    this.set({ handParts: { ...this.state().handParts, [hand]: part } });
  }

  /** Play, mute, "I play it", and round again. */
  cycleHand(hand: Hand): void {
    const now = this.state().handParts[hand];
    this.setHandPart(hand, HAND_PARTS[(HAND_PARTS.indexOf(now) + 1) % HAND_PARTS.length]);
  }
}
