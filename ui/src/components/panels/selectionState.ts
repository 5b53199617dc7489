// What the selection panel marks as "on" and counts, read from the selected
// notes (in order of tick, then pitch) and the marks of the document.
import type { Hand, ProjectDocument, ProjectNote, TimeSignature } from "../../engine/types";
import { labelHand } from "../../app/editor";

export const LEVEL_MARKS = ["pp", "p", "mp", "mf", "f", "ff"] as const;
export const CHORD_LABELS = ["M", "m", "7", "зм"] as const;
export const NAMES_SHOWN = 12;

export interface SelectionState {
  first: ProjectNote;
  /** Every selected note has this hand. */
  hand: Hand | null;
  /** Every selected note has this finger. */
  finger: number | null;
  staccato: boolean;
  accent: boolean;
  ghost: boolean;
  /** Bellows signs at the first note's tick. */
  push: boolean;
  pull: boolean;
  labelHand: Hand;
  /** The chord label at the first note's tick for its hand. */
  label: string | null;
  /** The start of the beat the first note lies in: where a chord symbol entered takes effect. */
  symbolTick: number;
  /** The chord symbol in force there (the latest at or before it), with its own tick. */
  symbol: { tick: number; text: string } | null;
  /** The level marks (not hairpins) at the first note's tick. */
  levels: ReadonlySet<string>;
  locked: number;
  skipped: number;
  /** The first selected note that comes from an ornament or grace group. */
  ornamentNote: ProjectNote | null;
}

function every<T>(notes: readonly ProjectNote[], value: (n: ProjectNote) => T): T | null {
  const v = value(notes[0]);
  return notes.every((n) => value(n) === v) ? v : null;
}

const has = (n: ProjectNote, articulation: string) => n.articulations?.includes(articulation) ?? false;

/** The panel's state for a non-empty selection. */
export function selectionState(doc: ProjectDocument, notes: readonly ProjectNote[]): SelectionState {
  const first = notes[0];
  const hand = labelHand(first);
  let locked = 0;
  let skipped = 0;
  let ornamentNote: ProjectNote | null = null;
  for (const n of notes) {
    if (n.assignment?.locked) locked++;
    if (n.skipped) skipped++;
    if (!ornamentNote && n.origin) ornamentNote = n;
  }
  const symbolTick = beatStart(first.tick, doc.ppq, doc.timeSignatures);
  const atFirst = <T extends { tick: number }>(list: readonly T[]) => list.filter((m) => m.tick === first.tick);
  return {
    first,
    hand: every(notes, (n) => n.hand),
    finger: every(notes, (n) => n.assignment?.finger ?? null),
    staccato: notes.every((n) => has(n, "staccato")),
    accent: notes.every((n) => has(n, "accent")),
    ghost: notes.every((n) => n.ghost === true),
    push: atFirst(doc.bellows).some((b) => b.dir === "push"),
    pull: atFirst(doc.bellows).some((b) => b.dir === "pull"),
    labelHand: hand,
    label: atFirst(doc.labels).find((l) => l.hand === hand)?.text ?? null,
    symbolTick,
    symbol: symbolInForce(doc, symbolTick),
    levels: new Set(atFirst(doc.dynamics).filter((d) => d.end === undefined).map((d) => d.mark)),
    locked,
    skipped,
    ornamentNote,
  };
}

/** The tick where the beat a tick lies in begins (a beat of the time signature's denominator). */
export function beatStart(tick: number, ppq: number, signatures: readonly TimeSignature[]): number {
  let sig: TimeSignature = { tick: 0, num: 4, den: 4 };
  for (const s of signatures) if (s.tick <= tick) sig = s;
  const beat = (ppq * 4) / sig.den;
  return tick - ((((tick - sig.tick) % beat) + beat) % beat);
}

/** The chord symbol in force at a tick: the latest the project keeps at or before it. */
export function symbolInForce(doc: Pick<ProjectDocument, "chordSymbols">, tick: number): { tick: number; text: string } | null {
  let found: { tick: number; text: string } | null = null;
  for (const s of doc.chordSymbols ?? []) if (s.tick <= tick) found = { tick: s.tick, text: s.text };
  return found;
}

/** The caption of an ornament box: "Grace notes + trill", "Trill", "Grace notes"… (parts already translated). */
export function ornamentCaption(parts: readonly string[]): string {
  return parts.map((p, i) => (i === 0 ? p : p.toLowerCase())).join(" + ");
}

/** The names of the first notes, " …" when there are more. */
export function namesLine(notes: readonly ProjectNote[], name: (pitch: number, note: ProjectNote) => string): string {
  const shown = notes.slice(0, NAMES_SHOWN).map((n) => name(n.pitch, n));
  return shown.join(" ") + (notes.length > NAMES_SHOWN ? " …" : "");
}
