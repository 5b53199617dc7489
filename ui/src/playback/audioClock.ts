// The audio clock as the player hears it: what the transport uses of an
// audio context, and the time of the sound leaving the speakers now.

const MAX_LATENCY = 0.5;
const HEARD_WINDOW = 1;

/** What the transport uses of an audio context (an AudioContext in the page). */
export type TransportContext = Pick<
  AudioContext,
  | "currentTime"
  | "state"
  | "resume"
  | "destination"
  | "createGain"
  | "createDynamicsCompressor"
  | "createBufferSource"
  | "createOscillator"
  | "createBiquadFilter"
  | "decodeAudioData"
> &
  Partial<Pick<AudioContext, "baseLatency" | "outputLatency" | "getOutputTimestamp">>;

const finitePositive = (v: number | undefined): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;
export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/**
 * The audio-clock time of the sound leaving the speakers now: the clock less
 * the output delay, or better the output timestamp carried forward by the
 * wall clock when it is recent and not ahead of the clock.
 */
export function heardTimeEstimate(ctx: Pick<TransportContext, "currentTime" | "baseLatency" | "outputLatency" | "getOutputTimestamp">, nowMs: number): number {
  const t = ctx.currentTime;
  const latency = finitePositive(ctx.outputLatency) ? ctx.outputLatency : ctx.baseLatency;
  const delay = typeof latency === "number" && !Number.isNaN(latency) ? clamp(latency, 0, MAX_LATENCY) : 0;
  let estimate = t - delay;
  const stamp = ctx.getOutputTimestamp?.();
  // A stamp from the performance clock's future belongs to another clock
  // (some audio systems report one) and says nothing about now.
  if (stamp && finitePositive(stamp.contextTime) && finitePositive(stamp.performanceTime) && stamp.performanceTime <= nowMs) {
    const better = stamp.contextTime + (nowMs - stamp.performanceTime) / 1000;
    if (better <= t && better > t - HEARD_WINDOW) estimate = better;
  }
  return estimate;
}
