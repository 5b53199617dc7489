// The transport: schedules the timeline's presses a little ahead of the audio
// clock, follows the volume curve on the expression gain, reports the position
// that is being heard, and stops by itself at the end of the piece. For
// practice it plays at a slower or faster rate, over a loop, with a
// metronome and a count-in bar, and leaves out the hands the player plays.
import type { CurvePoint, Hand, Press } from "../engine/types";
import { startClick, type ClickSound } from "./click";
import { curveValueAt } from "./curve";
import { clampRate, countInOffsets, foldPosition, LapCursor, usableLoop, type Click, type LoopRange, type Occurrence } from "./practiceTime";
import { Sampler, startSynthVoice, type Voice } from "./voices";
import { clamp, heardTimeEstimate, type TransportContext } from "./audioClock";

export { heardTimeEstimate, type TransportContext } from "./audioClock";

export const LOOK_AHEAD = 0.15;
export const SCHEDULER_PERIOD_MS = 25;
export const START_DELAY = 0.05;
export const CURVE_FALLBACK = 0.67;
export const CURVE_SMOOTHING = 0.03;
export const END_MARGIN = 0.2;
export const JITTER_TOLERANCE = 0.05;
export const RESUME_WAIT_MS = 600;
/**
 * After waking the audio device: how far its clock runs before the first
 * note, and at most how long that is waited for. Some audio systems lose what
 * is rendered while their output starts (WebKitGTK on GStreamer drops about
 * the first 0.15 s).
 */
export const WAKE_SETTLE = 0.25;
export const WAKE_SETTLE_MAX_MS = 500;

/** The compressor on the output: the usual settings. */
const COMPRESSOR = { threshold: -24, knee: 30, ratio: 12, attack: 0.003, release: 0.25 };

export interface TransportOptions {
  /** Makes the audio context; by default one with the latency hint "interactive". */
  createContext?: () => TransportContext;
  /** Loads the recordings; by default the zone table from the page's sounds/ folder. */
  loadSampler?: (ctx: TransportContext) => Promise<Sampler>;
  /** The wall clock in milliseconds (performance.now). */
  now?: () => number;
  setInterval?: (step: () => void, ms: number) => unknown;
  clearInterval?: (timer: unknown) => void;
}


/** What a press sounds, as a key: equal for a press an edit left as it was. */
function pressKey(p: Press): string {
  return JSON.stringify([p.hand, p.button, p.pitches, p.reeds, p.gain ?? 1, p.start, p.end]);
}

export class Transport {
  readonly ctx: TransportContext;
  readonly output: DynamicsCompressorNode;
  readonly expression: GainNode;
  sampler: Sampler | null = null;
  /** Settles once the recordings have loaded (the sampler) or failed (null). */
  readonly samplerReady: Promise<Sampler | null>;
  onEnded: (() => void) | null = null;

  private notes: Press[] = [];
  private curve: CurvePoint[] = [];
  private duration = 0;
  private playing = false;
  private anchorCtx = 0;
  private anchorPos = 0;
  /** Seconds of the piece per second of the audio clock. */
  private rate = 1;
  private loopRange: LoopRange | null = null;
  private clicks: Click[] = [];
  private metronomeOn = false;
  private countInOn = false;
  private readonly silent = new Set<Hand>();
  /** Wait mode: the hands whose every onset holds the playhead until `release`. */
  private readonly waitFor = new Set<Hand>();
  /** The played seconds of the onset scheduling stops at, or null. */
  private holdAt: number | null = null;
  /** Onsets at or before these played seconds do not hold (the one just released). */
  private holdAfter = -1e-9;
  private waiting = false;
  /** Called with the piece's position when the playhead stops at an onset to wait. */
  onHold: ((position: number) => void) | null = null;
  private cursor: LapCursor<Press> = new LapCursor([], 0, null, true);
  private clickCursor: LapCursor<Click> = new LapCursor([], 0, null, true);
  /** The clicks scheduled and not yet over. */
  private clickSounds: ClickSound[] = [];
  /** The played seconds up to which presses have been scheduled. */
  private horizon = 0;
  /** The audio time each scheduled press starts at, by its voices. */
  private startedAt = new WeakMap<Voice[], number>();
  private readonly voices = new Set<Voice>();
  /** The voices of every press scheduled and not yet ended, by what the press sounds. */
  private sounding = new Map<string, Voice[]>();
  /** While a timeline is replaced: the voices that may go on sounding for an unchanged press. */
  private keep: Map<string, Voice[]> | null = null;
  private heard = 0;
  private timer: unknown = null;
  /** Bumped by every pause, so that a play still waiting for the audio device gives up. */
  private generation = 0;
  private readonly now: () => number;
  private readonly every: (step: () => void, ms: number) => unknown;
  private readonly cancel: (timer: unknown) => void;

  constructor(options: TransportOptions = {}) {
    this.ctx = options.createContext?.() ?? new AudioContext({ latencyHint: "interactive" });
    this.now = options.now ?? (() => performance.now());
    this.every = options.setInterval ?? ((step, ms) => setInterval(step, ms));
    this.cancel = options.clearInterval ?? ((timer) => clearInterval(timer as ReturnType<typeof setInterval>));
    const output = this.ctx.createDynamicsCompressor();
    output.threshold.value = COMPRESSOR.threshold;
    output.knee.value = COMPRESSOR.knee;
    output.ratio.value = COMPRESSOR.ratio;
    output.attack.value = COMPRESSOR.attack;
    output.release.value = COMPRESSOR.release;
    output.connect(this.ctx.destination);
    this.output = output;
    this.expression = this.ctx.createGain();
    this.expression.connect(output);
    // Ask for the audio device at once. Where playing needs a user's gesture
    // this waits for the first Play; elsewhere the device is ready before
    // it, and the first notes are not lost to its start.
    this.ctx.resume().catch(() => undefined);
    const load = options.loadSampler ?? ((ctx) => Sampler.load(ctx));
    // The recordings load in the background; until they are there, and for
    // good when they cannot be loaded, the synthesised voice plays.
    this.samplerReady = load(this.ctx).then(
      (sampler) => (this.sampler = sampler),
      () => null,
    );
  }

  get isPlaying(): boolean {
    return this.playing;
  }

  /** Takes a new timeline; stops, and the position goes back to 0. */
  load(presses: readonly Press[], curve: readonly CurvePoint[], duration: number): void {
    this.pause();
    this.take(presses, curve, duration);
    this.anchorPos = 0;
  }

  /**
   * Takes a new timeline and goes on from the same place. While playing, the
   * mapping from the audio clock to the piece stays as it is, so that an edit
   * leaves no gap: a press the edit did not change goes on sounding, the
   * voices of the others are cut off, and changed presses under way sound
   * from now. Stopped, the position stays (within the new duration).
   */
  replace(presses: readonly Press[], curve: readonly CurvePoint[], duration: number): void {
    if (!this.playing) {
      const position = this.anchorPos;
      this.load(presses, curve, duration);
      this.anchorPos = clamp(position, 0, this.duration);
      return;
    }
    this.take(presses, curve, duration);
    this.rebase(true);
  }

  /**
   * Starts the schedule again from the present position with the present
   * rate, loop and hands. The voices of presses already sounding go on (and
   * are not started twice); with `keepAhead` those scheduled ahead are kept
   * too when their press is unchanged, else they are cut and scheduled again.
   */
  private rebase(keepAhead: boolean, holdAfter = -1e-9): void {
    // While waiting at an onset nothing is scheduled: the release starts from there with what is set by then.
    if (this.waiting) return;
    const t = this.ctx.currentTime;
    const counting = t < this.anchorCtx;
    const position = counting ? this.anchorPos : this.positionAt(t);
    const keep = new Map<string, Voice[]>();
    for (const [key, voices] of this.sounding) {
      const start = this.startedAt.get(voices) ?? 0;
      if (keepAhead || start <= t) keep.set(key, voices);
      else this.cut(voices, t);
    }
    const clickFrom = Math.max(t, this.anchorCtx);
    for (const c of this.clickSounds) if (c.start > clickFrom) c.stop(t);
    this.clickSounds = this.clickSounds.filter((c) => c.start <= clickFrom);
    // What was scheduled ahead stays scheduled: the horizon carries over to the new anchor.
    const horizon = keepAhead ? this.horizon - Math.max(0, this.playedAt(t)) : 0;
    this.keep = keep;
    this.sounding = new Map();
    this.holdAt = null;
    this.waiting = false;
    this.holdAfter = holdAfter;
    if (!counting) this.anchorCtx = t;
    this.anchorPos = position;
    this.startCursors(false);
    this.horizon = Math.max(0, horizon);
    this.step();
    for (const voices of this.keep.values()) this.cut(voices, t);
    this.keep = null;
  }

  private startCursors(clickUnderWay: boolean): void {
    this.horizon = 0;
    this.cursor = new LapCursor(this.notes, this.anchorPos, this.loop(), true);
    this.clickCursor = new LapCursor(this.clicks, this.anchorPos, this.loop(), clickUnderWay);
  }

  private loop(): LoopRange | null {
    return usableLoop(this.loopRange, this.duration);
  }

  /** The rate of playback (0.25 to 1.5 of the piece's tempo); the notes keep their pitch. */
  setRate(rate: number): void {
    const r = clampRate(rate);
    if (r === this.rate) return;
    if (!this.playing) {
      this.rate = r;
      return;
    }
    const t = this.ctx.currentTime;
    if (t >= this.anchorCtx) {
      this.anchorPos = this.positionAt(t);
      this.anchorCtx = t;
    }
    this.rate = r;
    this.rebase(false);
  }

  /** The range played over and over (seconds of the piece), or none. A position outside it goes to its start. */
  setLoop(loop: LoopRange | null): void {
    const same = loop === null ? this.loopRange === null : this.loopRange !== null && this.loopRange.start === loop.start && this.loopRange.end === loop.end;
    if (same && this.playing) return;
    this.loopRange = loop ? { ...loop } : null;
    const l = this.loop();
    const outside = l !== null && (this.position() < l.start || this.position() >= l.end);
    if (outside) this.seek(l.start);
    else if (this.playing) this.rebase(false);
  }

  /** The metronome's beats (seconds of the piece, sorted), also used for the count-in bar. */
  setClicks(clicks: readonly Click[]): void {
    this.clicks = [...clicks].sort((a, b) => a.start - b.start);
    if (this.playing) this.rebase(true);
  }

  setMetronome(on: boolean): void {
    this.metronomeOn = on;
    if (!on) {
      const t = this.ctx.currentTime;
      const from = Math.max(t, this.anchorCtx);
      for (const c of this.clickSounds) if (c.start >= from) c.stop(t);
    }
  }

  /** Whether Play starts with a bar of clicks (a seek while playing goes on without one). */
  setCountIn(on: boolean): void {
    this.countInOn = on;
  }

  /** Wait mode for these hands (none: off): the playhead stops at each of their onsets until `release`. */
  setWaitHands(hands: Iterable<Hand>): void {
    this.waitFor.clear();
    for (const h of hands) this.waitFor.add(h);
    if (this.waitFor.size === 0) this.release();
    else if (this.playing && !this.waiting) this.rebase(false);
  }

  /** The position the playhead waits at, or null. */
  get waitingAt(): number | null {
    return this.waiting ? this.anchorPos : null;
  }

  /** Goes on at once from the onset waited at. */
  release(): void {
    if (!this.playing || !this.waiting) return;
    this.waiting = false;
    this.anchorCtx = this.ctx.currentTime;
    this.rebase(false, 1e-6);
  }

  /** The hands left out of the sound; a hand left out stops sounding at once. */
  setSilentHands(hands: Iterable<Hand>): void {
    this.silent.clear();
    for (const h of hands) this.silent.add(h);
    if (!this.playing) return;
    const t = this.ctx.currentTime;
    this.cut([...this.voices].filter((v) => this.silent.has(v.hand)), t);
  }

  /** False when the audio context could not start: there is no sound output to play through. */
  get canSound(): boolean {
    return this.ctx.state === "running";
  }

  play(): Promise<void> {
    return this.start(this.countInOn);
  }

  private async start(countIn: boolean): Promise<void> {
    if (this.playing) return;
    const generation = ++this.generation;
    if (this.ctx.state !== "running") {
      let waited: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<void>((done) => (waited = setTimeout(done, RESUME_WAIT_MS)));
      await Promise.race([this.ctx.resume().catch(() => undefined), timeout]);
      clearTimeout(waited);
      if (generation !== this.generation || this.playing) return;
      await this.settle();
      if (generation !== this.generation || this.playing) return;
    }
    if (this.anchorPos >= this.duration) this.anchorPos = 0;
    const t = this.ctx.currentTime;
    const bar = countIn ? countInOffsets(this.clicks, this.anchorPos) : [];
    const lead = bar.length > 0 ? -bar[0].offset / this.rate : 0;
    this.anchorCtx = t + START_DELAY + lead;
    for (const c of bar) this.clickSounds.push(startClick(this.ctx, this.output, this.anchorCtx + c.offset / this.rate, c.accent));
    this.heard = 0;
    this.holdAt = null;
    this.waiting = false;
    this.startCursors(true);
    // Nothing sounds while stopped: the volume starts where the curve stands.
    this.expression.gain.cancelScheduledValues(t);
    this.expression.gain.setValueAtTime(this.volumeAt(this.anchorPos), t);
    this.playing = true;
    this.step();
    this.timer = this.every(() => this.step(), SCHEDULER_PERIOD_MS);
  }

  /** Lets a freshly woken audio clock run WAKE_SETTLE seconds (within WAKE_SETTLE_MAX_MS). */
  private async settle(): Promise<void> {
    const from = this.ctx.currentTime;
    const until = this.now() + WAKE_SETTLE_MAX_MS;
    while (this.ctx.currentTime < from + WAKE_SETTLE && this.now() < until) {
      await new Promise((done) => setTimeout(done, 10));
    }
  }

  pause(): void {
    this.generation++;
    if (!this.playing) return;
    const t = this.ctx.currentTime;
    this.anchorPos = this.positionAt(t);
    this.cancel(this.timer);
    this.timer = null;
    this.playing = false;
    this.waiting = false;
    this.holdAt = null;
    this.cut(this.voices, t);
    this.sounding.clear();
    for (const c of this.clickSounds) c.stop(t);
    this.clickSounds = [];
  }

  seek(position: number): void {
    const wasPlaying = this.playing;
    this.pause();
    this.anchorPos = clamp(position, 0, this.duration);
    if (wasPlaying) void this.start(false);
  }

  /** The position being heard, in seconds of the piece. */
  position(): number {
    if (!this.playing) return this.anchorPos;
    return clamp(this.positionAt(this.heardTime()), 0, this.duration);
  }

  /** The number of voices sounding or scheduled. */
  get voiceCount(): number {
    return this.voices.size;
  }

  /** One scheduler step; runs every 25 ms while playing. */
  step(): void {
    if (!this.playing || this.waiting) return;
    const t = this.ctx.currentTime;
    if (this.holdAt !== null && this.playedAt(t) >= this.holdAt) {
      // The onset is reached: the playhead stays there (the anchor moves to the end of time) until released.
      this.anchorPos = foldPosition(this.anchorPos, this.holdAt, this.loop());
      this.anchorCtx = Infinity;
      this.waiting = true;
      this.onHold?.(this.anchorPos);
      return;
    }
    this.scheduleUntil(Math.max(this.playedAt(t + LOOK_AHEAD), this.horizon), t);
    const raw = this.positionAt(t);
    this.expression.gain.setTargetAtTime(this.volumeAt(Math.max(0, raw)), t, CURVE_SMOOTHING);
    if (raw >= this.duration + END_MARGIN) {
      this.pause();
      this.anchorPos = this.duration;
      this.onEnded?.();
    }
  }

  /**
   * Schedules at once what starts within the next `seconds`: for work that
   * may keep the page busy for longer than the look-ahead (an edit of a large
   * arrangement), so that the music goes on meanwhile.
   */
  scheduleAhead(seconds: number): void {
    if (!this.playing) return;
    const t = this.ctx.currentTime;
    this.scheduleUntil(this.playedAt(t + seconds), t);
  }

  /** Starts the voices of every press (and click) not yet scheduled that starts before `horizon` played seconds. */
  private scheduleUntil(horizon: number, t: number): void {
    if (this.holdAt !== null) horizon = Math.min(horizon, this.holdAt);
    const taken = this.holdAt === null ? this.cursor.takeUntil(horizon) : [];
    const hold = taken.find((o) => this.waitFor.has(o.item.hand) && o.start > this.holdAfter);
    if (hold) {
      // Scheduling stops at the onset (what else starts with it waits too); the rest is taken again when released.
      this.holdAt = hold.start;
      horizon = hold.start;
    }
    for (const o of taken) if (!hold || o.start < hold.start) this.schedule(o, t);
    for (const o of this.clickCursor.takeUntil(horizon)) {
      const start = this.audioAt(o.start);
      if (this.metronomeOn && start >= t) this.clickSounds.push(startClick(this.ctx, this.output, start, o.item.accent));
    }
    if (this.clickSounds.length > 64) this.clickSounds = this.clickSounds.filter((c) => c.start > t - 1);
    this.horizon = Math.max(this.horizon, horizon);
  }

  private schedule(o: Occurrence<Press>, t: number): void {
    const press = o.item;
    if (this.silent.has(press.hand)) return;
    const key = pressKey(press);
    const kept = this.keep?.get(key);
    if (kept) {
      this.keep!.delete(key);
      this.sounding.set(key, kept);
      // A press under way when the rate changed ends where the new rate puts its end.
      const end = this.audioAt(o.end);
      for (const voice of kept) voice.moveEnd(end, t);
      return;
    }
    const end = this.audioAt(o.end);
    if (end <= t) return;
    const start = Math.max(this.audioAt(o.start), t);
    const reeds = press.reeds.length > 0 ? press.reeds : [{ offset: 0 }];
    const level = (press.gain ?? 1) / Math.sqrt(reeds.length);
    const sampler = this.sampler;
    const startVoice = sampler ? sampler.start : startSynthVoice;
    const made: Voice[] = [];
    const ended = (voice: Voice) => {
      this.voices.delete(voice);
      const i = made.indexOf(voice);
      if (i >= 0) made.splice(i, 1);
      if (made.length === 0 && this.sounding.get(key) === made) this.sounding.delete(key);
    };
    for (const pitch of press.pitches) {
      for (const reed of reeds) {
        const voice = startVoice(this.ctx, this.expression, press.hand, pitch + reed.offset, start, end, ended, { detune: reed.detune ?? 0, level });
        this.voices.add(voice);
        made.push(voice);
      }
    }
    if (made.length > 0) {
      this.sounding.set(key, made);
      this.startedAt.set(made, start);
    }
  }

  /** Fades the voices out from t and forgets them. */
  private cut(voices: Iterable<Voice>, t: number): void {
    for (const voice of [...voices]) {
      voice.stop(t);
      this.voices.delete(voice);
    }
  }

  private take(presses: readonly Press[], curve: readonly CurvePoint[], duration: number): void {
    this.notes = [...presses].sort((a, b) => a.start - b.start);
    this.curve = [...curve];
    this.duration = Math.max(0, duration);
  }

  private volumeAt(position: number): number {
    const v = curveValueAt(this.curve, position, CURVE_FALLBACK);
    return v * v;
  }

  /** Played seconds since the anchor at an audio time (negative during the count-in). */
  private playedAt(audioTime: number): number {
    return (audioTime - this.anchorCtx) * this.rate;
  }

  /** The audio time at which `played` seconds since the anchor are reached. */
  private audioAt(played: number): number {
    return this.anchorCtx + played / this.rate;
  }

  private positionAt(audioTime: number): number {
    return audioTime < this.anchorCtx ? this.anchorPos : foldPosition(this.anchorPos, this.playedAt(audioTime), this.loop());
  }

  private heardTime(): number {
    let estimate = heardTimeEstimate(this.ctx, this.now());
    if (estimate < this.heard && this.heard - estimate < JITTER_TOLERANCE) estimate = this.heard;
    this.heard = estimate;
    return estimate;
  }
}
