// The sounds of playback: one reed of one note between a start and an end in
// the audio clock's seconds, either from the looped accordion recordings or,
// when those cannot be loaded, from two detuned sawtooth oscillators.
import type { Hand } from "../engine/types";
import { RECORDING_RATE, ZONE_TABLE, zoneFor, type SampleZone } from "./zones";

export interface VoiceOptions {
  /** Cents. */
  detune?: number;
  /** Factor on the peak gain. */
  level?: number;
}

export interface Voice {
  readonly hand: Hand;
  /** Fades the voice out from `time` on. */
  stop(time: number): void;
  /**
   * Moves the end of the voice to `end` (audio time), changing its schedule
   * from `now` on: it holds to the new end and then releases (a voice cut
   * off stays cut).
   */
  moveEnd(end: number, now: number): void;
}

export type VoiceEnded = (voice: Voice) => void;

/** What the voices use of an audio context. */
export type VoiceContext = Pick<BaseAudioContext, "createBufferSource" | "createGain" | "createOscillator" | "createBiquadFilter" | "decodeAudioData">;

/** Starts one note on one reed: (context, destination, hand, note, start, end, on-ended, options). */
export type StartVoice = (
  ctx: VoiceContext,
  destination: AudioNode,
  hand: Hand,
  note: number,
  start: number,
  end: number,
  onEnded: VoiceEnded,
  options?: VoiceOptions,
) => Voice;

interface Envelope {
  peak: number;
  attack: number;
  release: number;
}

export const SAMPLE_ENVELOPE: Envelope = { peak: 0.6, attack: 0.01, release: 0.12 };
export const SYNTH_ENVELOPE: Envelope = { peak: 0.09, attack: 0.012, release: 0.06 };
/** Synthesised voice: the two oscillators' spread in cents and the low-pass filter. */
export const SYNTH_SPREAD = 6;
export const SYNTH_MAX_CUTOFF = 9000;
export const SYNTH_CUTOFF_RATIO = 6;
export const SYNTH_Q = 0.7;
/** Cutting a voice off: the fade and when its sources stop. */
export const CUT_FADE = 0.02;
export const CUT_STOP = 0.03;
/** Sources stop this long after the release has reached 0. */
const STOP_MARGIN = 0.01;

/** A linear envelope: 0 at start, the peak after the attack, held to the end, 0 after the release. */
class Shape {
  readonly hold: number;
  constructor(
    readonly start: number,
    end: number,
    readonly peak: number,
    readonly env: Envelope,
  ) {
    this.hold = Math.max(start + env.attack, end);
  }

  get silentAt(): number {
    return this.hold + this.env.release;
  }

  schedule(gain: AudioParam): void {
    gain.setValueAtTime(0, this.start);
    gain.linearRampToValueAtTime(this.peak, this.start + this.env.attack);
    gain.setValueAtTime(this.peak, this.hold);
    gain.linearRampToValueAtTime(0, this.silentAt);
  }

  /** The gain the schedule gives at time t. */
  valueAt(t: number): number {
    const { start, hold, peak, env } = this;
    if (t <= start) return 0;
    if (t < start + env.attack) return (peak * (t - start)) / env.attack;
    if (t <= hold) return peak;
    if (t < this.silentAt) return peak * (1 - (t - hold) / env.release);
    return 0;
  }
}

function stopSafely(node: AudioScheduledSourceNode, time: number): void {
  try {
    node.stop(time);
  } catch {
    // a node that has already stopped stays as it is
  }
}

/**
 * The schedule of `next` from time `from` on, for a gain that has `value`
 * there: back up to the peak if it was rising or already falling, held to
 * the new end, then released; when the new end is past, the release goes on
 * from the value reached. Answers when the voice is silent.
 */
function rescheduleFrom(param: AudioParam, next: Shape, from: number, value: number): number {
  const { start, peak, hold, env } = next;
  param.cancelScheduledValues(from);
  param.setValueAtTime(value, from);
  if (hold <= from) {
    const silent = from + (env.release * value) / peak;
    param.linearRampToValueAtTime(0, silent);
    return silent;
  }
  if (value < peak) param.linearRampToValueAtTime(peak, Math.min(hold, from < start + env.attack ? start + env.attack : from + env.attack));
  param.setValueAtTime(peak, hold);
  param.linearRampToValueAtTime(0, next.silentAt);
  return next.silentAt;
}

/**
 * One sounding note: its gain node carries the envelope; `stop` cancels what
 * is scheduled from then on and fades from the value reached at that moment.
 */
function makeVoice(hand: Hand, gain: GainNode, first: Shape, sources: AudioScheduledSourceNode[], onEnded: VoiceEnded): Voice {
  let ended = false;
  let cut = false;
  let shape = first;
  const voice: Voice = {
    hand,
    stop(time: number) {
      cut = true;
      const param = gain.gain;
      param.cancelScheduledValues(time);
      param.setValueAtTime(shape.valueAt(time), time);
      param.linearRampToValueAtTime(0, time + CUT_FADE);
      for (const s of sources) stopSafely(s, time + CUT_STOP);
    },
    moveEnd(end: number, now: number) {
      const next = new Shape(shape.start, end, shape.peak, shape.env);
      if (cut || Math.abs(next.hold - shape.hold) < 1e-9) return;
      const from = Math.max(now, shape.start);
      if (from >= shape.silentAt) return;
      const silent = rescheduleFrom(gain.gain, next, from, shape.valueAt(from));
      for (const s of sources) stopSafely(s, silent + STOP_MARGIN);
      shape = next;
    },
  };
  sources[0].onended = () => {
    if (ended) return;
    ended = true;
    gain.disconnect();
    onEnded(voice);
  };
  return voice;
}

/** 2^((note − root) / 12 + (tune + detune) / 1200). */
export function playbackRate(zone: Pick<SampleZone, "root" | "tune">, note: number, detune = 0): number {
  return Math.pow(2, (note - zone.root) / 12 + (zone.tune + detune) / 1200);
}

export function noteFrequency(note: number, detune = 0): number {
  return 440 * Math.pow(2, (note - 69) / 12) * Math.pow(2, detune / 1200);
}

export function synthCutoff(frequency: number): number {
  return Math.min(SYNTH_MAX_CUTOFF, SYNTH_CUTOFF_RATIO * frequency);
}

/** The synthesised voice: two sawtooth oscillators a few cents apart through a low-pass filter. */
export const startSynthVoice: StartVoice = (ctx, destination, hand, note, start, end, onEnded, options = {}) => {
  const f = noteFrequency(note, options.detune ?? 0);
  const filter = ctx.createBiquadFilter();
  filter.type = "lowpass";
  filter.frequency.value = synthCutoff(f);
  filter.Q.value = SYNTH_Q;
  const gain = ctx.createGain();
  const shape = new Shape(start, end, SYNTH_ENVELOPE.peak * (options.level ?? 1), SYNTH_ENVELOPE);
  gain.gain.value = 0;
  shape.schedule(gain.gain);
  const oscillators = [-SYNTH_SPREAD, SYNTH_SPREAD].map((cents) => {
    const osc = ctx.createOscillator();
    osc.type = "sawtooth";
    osc.frequency.value = f;
    osc.detune.value = cents;
    osc.connect(filter);
    osc.start(start);
    osc.stop(shape.silentAt + STOP_MARGIN);
    return osc;
  });
  filter.connect(gain);
  gain.connect(destination);
  return makeVoice(hand, gain, shape, oscillators, onEnded);
};

/**
 * Decodes at the recordings' own rate where the page can: the frames stay as
 * recorded (the players resample as they play anyway), decoding takes about
 * half the time and the buffers less than half the memory.
 */
function decodingContext(): Pick<BaseAudioContext, "decodeAudioData"> | null {
  if (typeof OfflineAudioContext === "undefined") return null;
  try {
    return new OfflineAudioContext(1, 1, RECORDING_RATE);
  } catch {
    return null;
  }
}

export type FetchBytes = (url: string) => Promise<{ ok: boolean; status: number; arrayBuffer(): Promise<ArrayBuffer> }>;

/** The accordion recordings, decoded; one per zone. */
export class Sampler {
  private constructor(readonly zones: readonly (SampleZone & { buffer: AudioBuffer })[]) {}

  /**
   * Fetches and decodes every recording at once. Any failure fails the whole
   * load: "sample URL: STATUS" for a fetch, the decoder's error otherwise.
   */
  static async load(ctx: VoiceContext, zones: readonly SampleZone[] = ZONE_TABLE, fetchBytes: FetchBytes = (url) => fetch(url)): Promise<Sampler> {
    const decoder = decodingContext() ?? ctx;
    const loaded = await Promise.all(
      zones.map(async (zone) => {
        const response = await fetchBytes(zone.url);
        if (!response.ok) throw new Error(`sample ${zone.url}: ${response.status}`);
        const buffer = await decoder.decodeAudioData(await response.arrayBuffer());
        return { ...zone, buffer };
      }),
    );
    return new Sampler(loaded);
  }

  zoneFor(note: number): SampleZone & { buffer: AudioBuffer } {
    return zoneFor(this.zones, note);
  }

  /** A sampled note: the zone's recording transposed by resampling, looped while it sounds. */
  start: StartVoice = (ctx, destination, hand, note, start, end, onEnded, options = {}) => {
    const zone = this.zoneFor(note);
    const player = ctx.createBufferSource();
    player.buffer = zone.buffer;
    player.loop = true;
    player.loopStart = zone.loopStart;
    player.loopEnd = zone.loopEnd;
    player.playbackRate.value = playbackRate(zone, note, options.detune ?? 0);
    const gain = ctx.createGain();
    const shape = new Shape(start, end, SAMPLE_ENVELOPE.peak * (options.level ?? 1), SAMPLE_ENVELOPE);
    gain.gain.value = 0;
    shape.schedule(gain.gain);
    player.connect(gain);
    gain.connect(destination);
    player.start(start);
    player.stop(shape.silentAt + STOP_MARGIN);
    return makeVoice(hand, gain, shape, [player], onEnded);
  };
}
