// The rows of the staves-and-hands dialog, from the project and its preview.
import type { ProjectDocument, ProjectNote, SourceChoice, SourceEntry } from "../engine/types";
import { pitchName, type NamingStyle, type OctaveStyle } from "./music";

export const SOURCE_CHOICES: readonly SourceChoice[] = ["auto", "R", "L", "skip"];

/** The source key of a note: "track:" + track, or "part:" + part + "|staff:" + staff (1 when missing). */
export function sourceKey(note: Pick<ProjectNote, "source">): string {
  const s = note.source ?? {};
  if (s.track !== undefined) return `track:${s.track}`;
  if (s.part !== undefined) return `part:${s.part}|staff:${s.staff ?? 1}`;
  return "";
}

/** A translated text: key and values. */
export interface Text {
  key: string;
  values?: Record<string, string | number>;
}

export interface SourceRow {
  key: string;
  /** The source's own name, or texts to join ("Track 2", "Part P1", " — ", "staff 2"). */
  label: { name?: string; parts: Text[] };
  notes: number;
  range: string; // lowest–highest, empty without notes
  choice: SourceChoice;
  /** "skipped", or the hands of the unskipped notes; empty when the preview has none. */
  result: Text[];
}

function labelOf(source: SourceEntry, all: readonly SourceEntry[]): SourceRow["label"] {
  const parts: Text[] = [];
  if (source.name) {
    // keeps the name; the staff suffix still follows when the part has several staves
  } else if (source.track !== undefined) parts.push({ key: "sources.track", values: { n: source.track } });
  else parts.push({ key: "sources.part", values: { id: source.part ?? "" } });
  const sharesPart = source.part !== undefined && all.filter((s) => s.part === source.part).length > 1;
  if (sharesPart) parts.push({ key: "sources.staff", values: { n: source.staff ?? 1 } });
  return { name: source.name || undefined, parts };
}

function notesBySource(doc: ProjectDocument | null): Map<string, ProjectNote[]> {
  const map = new Map<string, ProjectNote[]>();
  for (const note of doc?.notes ?? []) {
    if (note.ghost) continue;  // a bracketed hint is not a note of its source
    const key = sourceKey(note);
    const list = map.get(key);
    if (list) list.push(note);
    else map.set(key, [note]);
  }
  return map;
}

function resultOf(notes: readonly ProjectNote[] | undefined): Text[] {
  if (!notes || notes.length === 0) return [];
  const played = notes.filter((n) => !n.skipped);
  if (played.length === 0) return [{ key: "sources.resultSkip" }];
  const hands: Text[] = [];
  if (played.some((n) => n.hand === "R")) hands.push({ key: "sources.resultR" });
  if (played.some((n) => n.hand === "L")) hands.push({ key: "sources.resultL" });
  return hands;
}

export function sourceRows(
  doc: ProjectDocument,
  preview: ProjectDocument | null,
  choices: Readonly<Record<string, SourceChoice>>,
  octaves: OctaveStyle,
  naming: NamingStyle,
): SourceRow[] {
  const own = notesBySource(doc);
  const previewed = notesBySource(preview);
  return doc.sources.map((source) => {
    const notes = own.get(source.key) ?? [];
    let low = Infinity;
    let high = -Infinity;
    for (const n of notes) {
      low = Math.min(low, n.pitch);
      high = Math.max(high, n.pitch);
    }
    return {
      key: source.key,
      label: labelOf(source, doc.sources),
      notes: notes.length,
      range: notes.length ? `${pitchName(low, octaves, naming)}–${pitchName(high, octaves, naming)}` : "",
      choice: choices[source.key] ?? "auto",
      result: resultOf(previewed.get(source.key)),
    };
  });
}
