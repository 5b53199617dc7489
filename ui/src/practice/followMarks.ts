// Follow mode's marks as the piano roll and the staff strip draw them: the
// mark of each note whose press was graded, and the time of each wrong press.
import type { Hand, Press, ProjectNote } from "../engine/types";
import type { Mark, PlayedPress } from "./grading";

export interface NoteMark {
  mark: Mark;
  /** Played minus expected, in ms (negative early); none when missed. */
  offsetMs: number | null;
}

export interface FollowMarks {
  /** By note id. */
  notes: ReadonlyMap<number, NoteMark>;
  /** Presses that matched nothing expected, at their tick. */
  wrong: readonly { hand: Hand; tick: number }[];
}

/**
 * The notes behind each graded press: those of its hand and button that
 * start at its tick (a press of several notes marks them all).
 */
export function followMarks(
  grades: readonly { id: number; mark: Mark; offsetMs: number | null }[],
  wrong: readonly PlayedPress[],
  presses: readonly Pick<Press, "id" | "hand" | "button" | "start">[],
  notes: readonly Pick<ProjectNote, "id" | "tick" | "hand" | "assignment">[],
  tickAt: (seconds: number) => number,
): FollowMarks {
  const byButton = new Map<string, Pick<ProjectNote, "id" | "tick">[]>();
  for (const n of notes) {
    if (!n.hand || !n.assignment) continue;
    const key = `${n.hand}:${n.assignment.button}`;
    const list = byButton.get(key) ?? [];
    list.push(n);
    byButton.set(key, list);
  }
  const pressOf = new Map(presses.map((p) => [p.id, p]));
  const marked = new Map<number, NoteMark>();
  for (const g of grades) {
    const p = pressOf.get(g.id);
    if (!p) continue;
    const tick = tickAt(p.start);
    for (const n of byButton.get(`${p.hand}:${p.button}`) ?? []) if (Math.abs(n.tick - tick) < 1) marked.set(n.id, { mark: g.mark, offsetMs: g.offsetMs });
  }
  return { notes: marked, wrong: wrong.map((w) => ({ hand: w.hand, tick: Math.round(tickAt(w.at)) })) };
}

/** The colour of a mark: green on time, amber early or late, red missed or wrong. */
export const MARK_COLOURS = { onTime: "#3fb950", early: "#e3a008", late: "#e3a008", missed: "#f85149", wrong: "#f85149" } as const;

/** The text beside a mark drawn large enough: the offset in ms, signed ("+35", "-80"). */
export function offsetLabel(m: NoteMark): string {
  return m.offsetMs === null || m.mark === "onTime" ? "" : `${m.offsetMs > 0 ? "+" : ""}${m.offsetMs}`;
}

/** Draws one mark: a dot centred at (x, y), a cross for a wrong press. */
export function drawMark(ctx: CanvasRenderingContext2D, kind: Mark | "wrong", x: number, y: number): void {
  ctx.fillStyle = ctx.strokeStyle = MARK_COLOURS[kind];
  if (kind === "wrong") {
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(x - 3.5, y - 3.5);
    ctx.lineTo(x + 3.5, y + 3.5);
    ctx.moveTo(x + 3.5, y - 3.5);
    ctx.lineTo(x - 3.5, y + 3.5);
    ctx.stroke();
    return;
  }
  ctx.beginPath();
  ctx.arc(x, y, 3, 0, 2 * Math.PI);
  ctx.fill();
}

/** Whether two sets of marks show the same (so that the views need not draw again). */
export function sameMarks(a: FollowMarks | null, b: FollowMarks | null): boolean {
  if (!a || !b) return a === b;
  if (a.notes.size !== b.notes.size || a.wrong.length !== b.wrong.length) return false;
  for (const [id, m] of a.notes) {
    const other = b.notes.get(id);
    if (!other || other.mark !== m.mark || other.offsetMs !== m.offsetMs) return false;
  }
  return a.wrong.every((w, i) => w.tick === b.wrong[i].tick && w.hand === b.wrong[i].hand);
}
