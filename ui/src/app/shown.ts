// How counts and names are shown, the same wherever they appear.

/** The notes of a piece as every count shows them: those that are played (each note of an expanded ornament counts); bracketed hints (ghost notes) are not. */
export function playedNoteCount(notes: readonly { ghost?: boolean }[]): number {
  let count = 0;
  for (const note of notes) if (!note.ghost) count++;
  return count;
}

/** A name on one line: runs of white space (the line break in a part name such as "1\n2") become one space. */
export function oneLine(name: string): string {
  return name.replace(/\s+/g, " ").trim();
}
