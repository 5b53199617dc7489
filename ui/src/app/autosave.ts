// Keeps a copy of the unsaved work beside the user's data, so that a crash
// or a killed process loses at most the last half minute of editing. The copy
// is written a moment after the first change and then at most once every 30 s
// while there are changes; it goes once the work is saved or discarded.
import type { AutosaveMeta, AutosavePort } from "./ports";

export const AUTOSAVE_INTERVAL_MS = 30_000;
/** The first change waits this long, so that a burst of edits makes one write. */
export const AUTOSAVE_FIRST_DELAY_MS = 2_000;

export interface AutosaveSnapshot {
  bytes: Uint8Array;
  meta: AutosaveMeta;
}

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export class Autosave {
  private timer: unknown = null;
  private lastWrite = -Infinity;
  /** A copy of ours exists, or is on its way. */
  private kept = false;
  /** Writes and removals run one after the other, in the order asked. */
  private queue: Promise<void> = Promise.resolve();

  constructor(
    private readonly port: AutosavePort,
    /** The present work as a project file, or null when there is nothing unsaved. */
    private readonly snapshot: () => AutosaveSnapshot | null,
    private readonly clock: Clock = realClock,
    private readonly onError: (error: unknown) => void = () => {},
  ) {}

  /** Called after every change of the document or of whether it has unsaved changes. */
  changed(edited: boolean): void {
    if (!edited) {
      void this.clear();
      return;
    }
    if (this.timer !== null) return; // the write to come takes the latest state
    const wait = Math.max(AUTOSAVE_FIRST_DELAY_MS, this.lastWrite + AUTOSAVE_INTERVAL_MS - this.clock.now());
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.writeNow();
    }, wait);
  }

  /** Writes the present work at once (a restored copy is kept under this editor before the old one goes). */
  flush(): Promise<void> {
    this.cancel();
    return this.writeNow();
  }

  /** The work was saved or discarded: the copy goes. */
  clear(): Promise<void> {
    this.cancel();
    if (!this.kept) return this.queue;
    this.kept = false;
    return this.enqueue(() => this.port.remove());
  }

  private cancel(): void {
    if (this.timer === null) return;
    this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private writeNow(): Promise<void> {
    let snap: AutosaveSnapshot | null;
    try {
      snap = this.snapshot();
    } catch (error) {
      this.onError(error);
      return this.queue;
    }
    if (!snap) return this.queue;
    const { bytes, meta } = snap;
    this.lastWrite = this.clock.now();
    this.kept = true;
    return this.enqueue(() => this.port.write(bytes, meta));
  }

  private enqueue(step: () => Promise<void>): Promise<void> {
    this.queue = this.queue.then(step).catch((error) => this.onError(error));
    return this.queue;
  }
}
