// Follow mode's marks: each press the arrangement expects of the player,
// matched with what the player pressed, is on time, early or late (by how
// many milliseconds), or missed; a press that matches nothing expected is
// wrong. Times are seconds of the piece; the tolerance is in milliseconds
// of the piece as well.

export interface ExpectedPress {
  id: number;
  hand: "R" | "L";
  button: string;
  start: number;
  bar: number;
}

export interface PlayedPress {
  hand: "R" | "L";
  button: string;
  /** The piece's position when it was pressed. */
  at: number;
}

export type Mark = "onTime" | "early" | "late" | "missed";

export interface Grade {
  id: number;
  bar: number;
  mark: Mark;
  /** Played minus expected, in ms (negative early); none when missed. */
  offsetMs: number | null;
}

export interface Summary {
  onTime: number;
  early: number;
  late: number;
  wrong: number;
  missed: number;
}

export interface GradeResult {
  grades: Grade[];
  wrong: PlayedPress[];
  run: Summary;
  /** Per bar (from 1), the bars with something expected or played. */
  bars: Map<number, Summary>;
}

/** Within this many ms of the onset a press is on time. */
export const ON_TIME_MS = 60;
/** Beyond this many ms from every expected onset of its button a press is wrong. */
export const MATCH_WINDOW_MS = 300;

const empty = (): Summary => ({ onTime: 0, early: 0, late: 0, wrong: 0, missed: 0 });

/**
 * Grades a run up to the position `now`: expected presses not yet due
 * (their window still open at `now`) are left out. Each played press takes
 * the nearest expected press of its button still free within the window.
 */
export function gradeRun(expected: readonly ExpectedPress[], played: readonly PlayedPress[], now: number, barOf: (position: number) => number): GradeResult {
  const free = new Map<string, ExpectedPress[]>();
  for (const e of expected) {
    const key = `${e.hand}:${e.button}`;
    const list = free.get(key) ?? [];
    list.push(e);
    free.set(key, list);
  }
  const matched = new Map<number, number>();
  const wrong: PlayedPress[] = [];
  const window = MATCH_WINDOW_MS / 1000;
  for (const p of [...played].sort((a, b) => a.at - b.at)) {
    const list = free.get(`${p.hand}:${p.button}`) ?? [];
    let best = -1;
    for (let i = 0; i < list.length; i++) {
      const d = Math.abs(list[i].start - p.at);
      if (d <= window && !matched.has(list[i].id) && (best < 0 || d < Math.abs(list[best].start - p.at))) best = i;
    }
    if (best < 0) wrong.push(p);
    else matched.set(list[best].id, (p.at - list[best].start) * 1000);
  }
  const run = empty();
  const bars = new Map<number, Summary>();
  const count = (bar: number, mark: keyof Summary) => {
    run[mark]++;
    const s = bars.get(bar) ?? empty();
    s[mark]++;
    bars.set(bar, s);
  };
  const grades: Grade[] = [];
  for (const e of expected) {
    const offset = matched.get(e.id);
    if (offset === undefined) {
      if (e.start + window >= now) continue;
      grades.push({ id: e.id, bar: e.bar, mark: "missed", offsetMs: null });
      count(e.bar, "missed");
      continue;
    }
    const mark: Mark = Math.abs(offset) <= ON_TIME_MS ? "onTime" : offset < 0 ? "early" : "late";
    grades.push({ id: e.id, bar: e.bar, mark, offsetMs: Math.round(offset) });
    count(e.bar, mark);
  }
  for (const w of wrong) count(barOf(w.at), "wrong");
  return { grades, wrong, run, bars };
}

/** The bars with the most faults (missed, wrong, early or late), worst first, at most `count`. */
export function worstBars(bars: ReadonlyMap<number, Summary>, count = 3): number[] {
  const faults = (s: Summary) => s.missed + s.wrong + s.early + s.late;
  return [...bars.entries()]
    .filter(([, s]) => faults(s) > 0)
    .sort((a, b) => faults(b[1]) - faults(a[1]) || a[0] - b[0])
    .slice(0, count)
    .map(([bar]) => bar);
}
