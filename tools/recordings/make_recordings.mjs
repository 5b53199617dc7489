#!/usr/bin/env node
// Makes the six accordion recordings of the zone table from the FluidR3 GM
// SoundFont (Debian's fluid-soundfont-gm): the accordion preset's stereo pair
// of each key range, mixed to mono and written as 16-bit FLAC by `flac`, with
// the licence text beside them. Fails when the SoundFont's key ranges, roots
// or loop points differ from the table the player uses.
//
//   node tools/recordings/make_recordings.mjs OUT_DIR [--soundfont FILE] [--force]
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, renameSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { SoundFontError, parseSoundFont, presetRecordings } from "./soundfont.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
export const ZONES_FILE = join(root, "ui", "src", "playback", "zones.json");
export const LICENSE_FILE = join(root, "ui", "src", "assets", "sound-license.md");
export const DEFAULT_SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const ACCORDION = { bank: 0, program: 21 };

/** Loop points are stated to five decimals of a second. */
const SECONDS_TOLERANCE = 1e-5;

export function zoneTable() {
  return JSON.parse(readFileSync(ZONES_FILE, "utf8"));
}

/** The two channels' frames averaged, halves rounded upward. */
export function mixToMono(left, right) {
  const n = Math.min(left.length, right.length);
  const out = new Int16Array(n);
  for (let i = 0; i < n; i++) out[i] = Math.round((left[i] + right[i]) / 2);
  return out;
}

/**
 * The recording of each zone of the table: its mono frames, rate, and the
 * root and loop points as the SoundFont states them (loops in seconds from
 * the recording's start). Throws when the SoundFont does not match the table.
 * (The table's tuning corrects what the recordings themselves are off by,
 * which the SoundFont does not state.)
 */
export function extractRecordings(font, table) {
  const ranges = presetRecordings(font, ACCORDION.bank, ACCORDION.program);
  return table.map((zone) => {
    const range = ranges.find((r) => r.low === zone.low && r.high === zone.high);
    if (!range) throw new SoundFontError(`${zone.name}: the accordion preset has no key range ${zone.low}-${zone.high}`);
    const parts = range.parts.length > 2 ? range.parts.slice(0, 2) : range.parts;
    const [first] = parts;
    for (const p of parts) {
      if (p.root !== zone.root) throw new SoundFontError(`${zone.name}: ${p.name} is recorded at note ${p.root}, not ${zone.root}`);
      if (p.end - p.start !== first.end - first.start || p.loopStart - p.start !== first.loopStart - first.start || p.loopEnd - p.start !== first.loopEnd - first.start || p.rate !== first.rate)
        throw new SoundFontError(`${zone.name}: the channels of ${first.name} differ in length, loop or rate`);
    }
    const recording = {
      name: zone.name,
      rate: first.rate,
      root: first.root,
      tune: first.tune,
      loopStart: (first.loopStart - first.start) / first.rate,
      loopEnd: (first.loopEnd - first.start) / first.rate,
      frames: parts.length === 2 ? mixToMono(font.frames(parts[0].start, parts[0].end), font.frames(parts[1].start, parts[1].end)) : font.frames(first.start, first.end),
    };
    const off = (a, b) => Math.abs(a - b) > SECONDS_TOLERANCE;
    if (off(recording.loopStart, zone.loopStart) || off(recording.loopEnd, zone.loopEnd))
      throw new SoundFontError(`${zone.name}: the loop ${recording.loopStart}..${recording.loopEnd} s differs from the table's ${zone.loopStart}..${zone.loopEnd} s`);
    if (recording.frames.length !== zone.frames)
      throw new SoundFontError(`${zone.name}: ${recording.frames.length} frames where the table says ${zone.frames}`);
    return recording;
  });
}

/** 16-bit mono FLAC of the frames, by the `flac` program. */
export function encodeFlac(frames, rate, path) {
  const raw = Buffer.from(frames.buffer, frames.byteOffset, frames.byteLength);
  const partial = `${path}.part`;
  const run = spawnSync(
    "flac",
    ["--silent", "--force", "--best", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=1", "--bps=16", `--sample-rate=${rate}`, "-o", partial, "-"],
    { input: raw },
  );
  if (run.error) throw new Error(`flac could not be run: ${run.error.message} (install the flac package)`);
  if (run.status !== 0) throw new Error(`flac failed: ${run.stderr.toString().trim()}`);
  renameSync(partial, path);
}

const mtime = (path) => {
  try {
    return statSync(path).mtimeMs;
  } catch {
    return -1;
  }
};

/** Writes the recordings and the licence into `outDir` unless they are newer than what they are made from. */
export function makeRecordings(outDir, { soundfont = DEFAULT_SOUNDFONT, force = false } = {}) {
  const table = zoneTable();
  const outputs = [...table.map((z) => join(outDir, `${z.name}.flac`)), join(outDir, "LICENSE.md")];
  const inputs = [soundfont, ZONES_FILE, LICENSE_FILE, fileURLToPath(import.meta.url), join(here, "soundfont.mjs")];
  const newestInput = Math.max(...inputs.map(mtime));
  if (!force && outputs.every((o) => mtime(o) >= newestInput)) return { made: false, outputs };
  if (mtime(soundfont) < 0) throw new Error(`${soundfont} is missing (install the fluid-soundfont-gm package)`);
  const recordings = extractRecordings(parseSoundFont(readFileSync(soundfont)), table);
  mkdirSync(outDir, { recursive: true });
  for (const r of recordings) encodeFlac(r.frames, r.rate, join(outDir, `${r.name}.flac`));
  copyFileSync(LICENSE_FILE, join(outDir, "LICENSE.md"));
  return { made: true, outputs, recordings };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const args = process.argv.slice(2);
  const option = (name) => {
    const i = args.indexOf(name);
    if (i < 0) return undefined;
    const value = args[i + 1];
    args.splice(i, 2);
    return value;
  };
  const force = args.includes("--force");
  if (force) args.splice(args.indexOf("--force"), 1);
  const soundfont = option("--soundfont") ?? DEFAULT_SOUNDFONT;
  if (args.length !== 1) {
    console.error("usage: make_recordings.mjs OUT_DIR [--soundfont FILE] [--force]");
    process.exit(2);
  }
  try {
    const { made } = makeRecordings(args[0], { soundfont, force });
    if (made) console.log(`accordion recordings written to ${args[0]}`);
  } catch (e) {
    console.error(`recordings: ${e.message}`);
    process.exit(1);
  }
}
