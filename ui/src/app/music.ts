// Small time-base and naming helpers the panels draw with.
import type { KeySignature, PieceMeta, ProjectDocument, TimeSignature } from "../engine/types";

export interface BarBeat {
  bar: number;
  beat: number;
}

/**
 * Bar and beat of a tick as printed music counts them; a span that does not fill whole bars counts its last bar as full.
 * `firstBar` is the engine's number for the first bar: 0 when it is a pickup, whose beats are then those of the
 * end of a bar of the metre that follows (a one-beat pickup in 4/4 is bar 0, beat 4).
 */
export function tickToBarBeat(tick: number, ppq: number, signatures: readonly TimeSignature[], firstBar = 1): BarBeat {
  const list = signatures.length > 0 ? signatures : [{ tick: 0, num: 4, den: 4 }];
  const lengths = (sig: TimeSignature) => {
    const beat = (ppq * 4) / sig.den;
    return { beat, bar: beat * sig.num };
  };
  const pickup = firstBar === 0 && list.length > 1;
  if (pickup && tick >= list[0].tick && tick < list[1].tick) {
    const next = lengths(list[1]);
    const length = Math.min(lengths(list[0]).bar, list[1].tick - list[0].tick);
    return { bar: 0, beat: Math.floor((next.bar - length + tick - list[0].tick) / next.beat) + 1 };
  }
  let bar = pickup ? 0 : 1;
  for (let i = 0; i < list.length; i++) {
    const sig = list[i];
    const { beat: beatLength, bar: barLength } = lengths(sig);
    const end = i + 1 < list.length ? list[i + 1].tick : Infinity;
    if (tick < end) {
      const d = tick - sig.tick;
      const inBar = ((d % barLength) + barLength) % barLength;
      return { bar: bar + Math.floor(d / barLength), beat: Math.floor(inBar / beatLength) + 1 };
    }
    bar += Math.ceil((end - sig.tick) / barLength);
  }
  return { bar, beat: 1 };
}

/**
 * The number printed music gives a bar that the engine and the edits count from 1: with a pickup (`firstBar` 0,
 * the engine's number for the first bar) the pickup is bar 0 and the first full bar is bar 1.
 */
export function printedBar(bar: number, firstBar = 1): number {
  return bar - 1 + firstBar;
}

/** The bar and beat a musician reads at a tick of the project: the readout, the issue list and the selection show it. */
export function placeIn(doc: Pick<ProjectDocument, "ppq" | "timeSignatures" | "firstBar">, tick: number): BarBeat {
  return tickToBarBeat(tick, doc.ppq, doc.timeSignatures, doc.firstBar);
}

// Black keys are named with sharps, or with flats in flat keys; white keys alike in every key.
const NOTE_NAMES: Record<string, { sharps: readonly string[]; flats: readonly string[] }> = {
  letters: {
    sharps: ["C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"],
    flats: ["C", "D♭", "D", "E♭", "E", "F", "G♭", "G", "A♭", "A", "B♭", "B"],
  },
  german: {
    sharps: ["C", "Cis", "D", "Dis", "E", "F", "Fis", "G", "Gis", "A", "B", "H"],
    flats: ["C", "Des", "D", "Es", "E", "F", "Ges", "G", "As", "A", "B", "H"],
  },
  solfege: {
    sharps: ["Do", "Do♯", "Re", "Re♯", "Mi", "Fa", "Fa♯", "Sol", "Sol♯", "La", "La♯", "Si"],
    flats: ["Do", "Re♭", "Re", "Mi♭", "Mi", "Fa", "Sol♭", "Sol", "La♭", "La", "Si♭", "Si"],
  },
  "solfege-uk": {
    sharps: ["До", "До♯", "Ре", "Ре♯", "Мі", "Фа", "Фа♯", "Соль", "Соль♯", "Ля", "Ля♯", "Сі"],
    flats: ["До", "Ре♭", "Ре", "Мі♭", "Мі", "Фа", "Соль♭", "Соль", "Ля♭", "Ля", "Сі♭", "Сі"],
  },
};

export type OctaveStyle = "ordinal" | "scientific";
export type NamingStyle = "letters" | "german" | "solfege" | "solfege-uk";

/** A pitch class's name, spelled by a key signature (`fifths` below 0: a flat key). */
export function noteName(pitch: number, style: NamingStyle = "letters", fifths = 0): string {
  const names = NOTE_NAMES[style] ?? NOTE_NAMES.letters;
  return (fifths < 0 ? names.flats : names.sharps)[((pitch % 12) + 12) % 12];
}

export function pitchName(pitch: number, octaves: OctaveStyle = "scientific", naming: NamingStyle = "letters", fifths = 0): string {
  const octave = Math.floor(pitch / 12) - (octaves === "scientific" ? 1 : 0);
  return noteName(pitch, naming, fifths) + octave;
}

/** The key a note's name is spelled in: its own written accidental, else the key signature in force at its tick (the first before any). */
export function spellingOf(note: { tick: number; alter?: number }, keys: readonly KeySignature[] | undefined): number {
  if (note.alter) return Math.sign(note.alter);
  if (!keys || keys.length === 0) return 0;
  let key = keys[0];
  for (const k of keys) if (k.tick <= note.tick) key = k;
  return key.fifths;
}

/** The piece's title for a language: that language, "en", the first entry, or empty. */
export function titleFor(meta: PieceMeta, language: string): string {
  const title = meta.title ?? {};
  return title[language] ?? title.en ?? Object.values(title)[0] ?? "";
}

export const GENERIC_TITLE_WORDS: readonly string[] = [
  "акордеон",
  "аккордеон",
  "accordion",
  "akordeon",
  "akkordeon",
  "accordéon",
  "fisarmonica",
  "acordeón",
  "acordeão",
  "harmonika",
  "harmonikka",
];

/** A title that says nothing of the piece: empty, or only the word for the instrument. */
export function isGenericTitle(title: string): boolean {
  const t = title.trim().toLowerCase();
  return t === "" || GENERIC_TITLE_WORDS.includes(t);
}

/**
 * True when an export must first ask for the title and the composer. A
 * generic title the user has confirmed (`acceptedTitle`) counts as a title.
 */
export function needsPieceInfo(meta: PieceMeta, language: string, acceptedTitle: string | null = null): boolean {
  const title = titleFor(meta, language).trim();
  const accepted = acceptedTitle !== null && title !== "" && title === acceptedTitle.trim();
  return (isGenericTitle(title) && !accepted) || (meta.composer ?? "").trim() === "";
}

/** The score info dialog's fields before an export: the piece's own title, else the word for the instrument. */
export function exportInfoFields<T extends { title: string }>(info: T, instrumentWord: string): T {
  return isGenericTitle(info.title) ? { ...info, title: instrumentWord } : info;
}

export interface TempoSegment {
  tick: number;
  sec: number;
  secPerTick: number;
}

/** The tempo map's segments: 120 bpm when the list is empty; of two points at one tick the later governs. */
export function tempoSegments(ppq: number, tempo: readonly { tick: number; bpm: number }[]): TempoSegment[] {
  const points = tempo.length > 0 ? [...tempo].sort((a, b) => a.tick - b.tick) : [{ tick: 0, bpm: 120 }];
  const segments: TempoSegment[] = [];
  for (const p of points) {
    const prev = segments[segments.length - 1];
    const sec = prev ? prev.sec + (p.tick - prev.tick) * prev.secPerTick : 0;
    segments.push({ tick: p.tick, sec, secPerTick: 60 / (p.bpm * ppq) });
  }
  return segments;
}

function lastAtOrBefore(segments: readonly TempoSegment[], value: number, key: "tick" | "sec"): TempoSegment {
  let found = segments[0];
  for (const s of segments) if (s[key] <= value) found = s;
  return found;
}

export function tickToSeconds(segments: readonly TempoSegment[], tick: number): number {
  const s = lastAtOrBefore(segments, tick, "tick");
  return s.sec + (tick - s.tick) * s.secPerTick;
}

export function secondsToTick(segments: readonly TempoSegment[], seconds: number): number {
  const s = lastAtOrBefore(segments, seconds, "sec");
  return s.tick + (seconds - s.sec) / s.secPerTick;
}
