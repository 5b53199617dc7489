// The six accordion recordings and the notes each serves. The recordings are
// made at build time from the FluidR3 GM SoundFont (tools/recordings) into
// the bundle's sounds/ folder.
import table from "./zones.json";

export interface SampleZone {
  /** Where the recording is loaded from, relative to the page. */
  url: string;
  /** The MIDI notes served, inclusive. */
  low: number;
  high: number;
  /** The MIDI note recorded. */
  root: number;
  /** The sustain loop, seconds from the recording's start. */
  loopStart: number;
  loopEnd: number;
  /** Tuning correction in cents. */
  tune: number;
  /** The decoded recording, once loaded. */
  buffer?: AudioBuffer;
}

export const SOUNDS_FOLDER = "sounds/";
/** The recordings' sample rate. */
export const RECORDING_RATE = 22050;

export const ZONE_TABLE: readonly SampleZone[] = table.map(({ name, low, high, root, loopStart, loopEnd, tune }) => ({
  url: `${SOUNDS_FOLDER}${name}.flac`,
  low,
  high,
  root,
  loopStart,
  loopEnd,
  tune,
}));

/** The first zone holding the note, else the one whose root is nearest (the earlier on a tie). */
export function zoneFor<Z extends SampleZone>(zones: readonly Z[], note: number): Z {
  const holding = zones.find((z) => z.low <= note && note <= z.high);
  if (holding) return holding;
  let best = zones[0];
  for (const z of zones) if (Math.abs(z.root - note) < Math.abs(best.root - note)) best = z;
  return best;
}
