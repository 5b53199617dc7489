// What the editor's modules share: the store, the session, the window's
// options and each other (reached at call time, so that they can be made in
// any order).
import type { Engine, Handle } from "../engine/engine";
import type { CurvePoint, Hand, Press } from "../engine/types";
import type { Dialogs } from "./dialogs";
import type { Documents } from "./documents";
import type { EditorState } from "./editorState";
import type { Exports } from "./exports";
import type { PlaybackControl } from "./playbackControl";
import type { PracticeControl } from "../practice/practiceControl";
import type { LoopRange, Click } from "../playback/practiceTime";
import type { NativePorts } from "./ports";
import type { KeyValueStorage } from "./preferences";
import type { Session } from "./session";
import type { Store } from "./store";
import type { UnsavedWork } from "./unsavedWork";

/** The transport as the window drives it (made on first use). */
export interface TransportPort {
  readonly isPlaying: boolean;
  /** Takes a changed timeline and goes on from the same position (within the new duration). */
  replace(presses: readonly Press[], curve: readonly CurvePoint[], duration: number): void;
  play(): Promise<void>;
  pause(): void;
  seek(seconds: number): void;
  /** The position being heard, in seconds. */
  position(): number;
  onEnded: (() => void) | null;
  /** Schedules the next seconds at once, before work that may keep the page busy. */
  scheduleAhead?(seconds: number): void;
  /** False when the page has no sound output to play through (no audio device). */
  readonly canSound?: boolean;
  /** Practice: the rate (1 the piece's tempo), the loop, the clicks, the count-in bar, the metronome and the hands left out. */
  setRate?(rate: number): void;
  setLoop?(loop: LoopRange | null): void;
  setClicks?(clicks: readonly Click[]): void;
  setCountIn?(on: boolean): void;
  setMetronome?(on: boolean): void;
  setSilentHands?(hands: Iterable<Hand>): void;
  /** Wait mode: the hands whose onsets hold the playhead, the position held at (null when not waiting), and going on. */
  setWaitHands?(hands: Iterable<Hand>): void;
  readonly waitingAt?: number | null;
  release?(): void;
}

export interface EditorOptions {
  ports: NativePorts;
  language: () => string;
  transport?: () => TransportPort;
  /** The library submission's entry of the export menu. */
  submitToLibrary?: (project: Handle) => void;
  /** Sends a project file to the library; rejects with the native failure string. */
  submitProject?: (name: string, bytes: Uint8Array, note: string) => Promise<void>;
  /** Where the display choices are kept between runs (the page's local storage when not given). */
  storage?: KeyValueStorage | null;
  /** A new engine, when the present one stops. */
  reloadEngine?: () => Promise<Engine>;
}

export interface EditorParts {
  readonly store: Store<EditorState>;
  readonly session: Session;
  readonly options: EditorOptions;
  readonly documents: Documents;
  readonly exports: Exports;
  readonly dialogs: Dialogs;
  readonly playback: PlaybackControl;
  readonly practice: PracticeControl;
  readonly unsaved: UnsavedWork;
}

/** Resolves once the page has had the chance to draw (a busy state before synchronous work), at most 50 ms later. */
export function nextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 50);
    if (typeof requestAnimationFrame === "function")
      requestAnimationFrame(() =>
        setTimeout(() => {
          clearTimeout(timer);
          resolve();
        }, 0),
      );
  });
}

/** Runs a step that may take a while: stale messages go, and the busy state stays up until it ends. */
export async function whileBusy<T>(store: Store<EditorState>, key: string, step: () => Promise<T> | T): Promise<T> {
  store.set({ busy: { key, since: Date.now() }, message: null });
  await nextPaint();
  try {
    return await step();
  } finally {
    store.set({ busy: null });
  }
}
