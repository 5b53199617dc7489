// The fingering preferences as the dialog offers them: each option with its
// values (the default first), and which options a project's instrument and
// notes make meaningful.
import type { ProjectDocument } from "../engine/types";

export interface FingeringOption {
  key: string;
  values: readonly string[];
  /** Only for a right hand of buttons (rows of a chromatic keyboard). */
  buttonsOnly?: boolean;
  /** Only when some note carries a finger read from the file. */
  writtenOnly?: boolean;
}

export const FINGERING_OPTIONS: readonly FingeringOption[] = [
  { key: "rowFingers", values: ["strict", "prefer", "off"], buttonsOnly: true },
  { key: "thumb", values: ["rare", "sometimes", "free"], buttonsOnly: true },
  { key: "auxRows", values: ["avoid", "when-helpful"], buttonsOnly: true },
  { key: "fifth", values: ["normal", "avoid"] },
  { key: "repeatedNotes", values: ["change", "same"] },
  { key: "repeatedBasses", values: ["same", "change"] },
  { key: "counterbass", values: ["use", "avoid"] },
  { key: "leftJump", values: ["3", "2", "4", "6", "any"] },
  { key: "written", values: ["file", "auto"], writtenOnly: true },
];

export type FingeringChoices = Record<string, string>;

export function fingeringDefaults(): FingeringChoices {
  return Object.fromEntries(FINGERING_OPTIONS.map((o) => [o.key, o.values[0]]));
}

/** The defaults overlaid with the project's stored preferences; unknown keys and values are ignored. */
export function fingeringChoices(stored: Record<string, string> | null | undefined): FingeringChoices {
  const choices = fingeringDefaults();
  for (const o of FINGERING_OPTIONS) {
    const value = stored?.[o.key];
    if (value !== undefined && o.values.includes(value)) choices[o.key] = value;
  }
  return choices;
}

/** The options the dialog shows for a project whose right hand is of `rightKind`. */
export function shownFingeringOptions(rightKind: string, doc: Pick<ProjectDocument, "notes">): FingeringOption[] {
  const written = doc.notes.some((n) => n.fingering != null);
  return FINGERING_OPTIONS.filter((o) => (!o.buttonsOnly || rightKind === "chromatic") && (!o.writtenOnly || written));
}
