// The session: the engine, the edit history of the present project and what
// is derived from each version, and the lifetime of every engine handle the
// window makes. A handle lives while the history or a holder (a dialog's
// project and preview) keeps it; the session releases it when the last lets
// go. When the engine stops, its handles are forgotten without touching the
// new engine, and the shown version is carried over by the documents.
import { Engine, EngineError, type Handle } from "../engine/engine";
import type { CatalogueEntry, LocalizedText, StaffLayout } from "../engine/types";
import { EditHistory } from "./history";
import { tempoSegments } from "./music";
import { failureCode, writeFailureMessage } from "./ports";
import type { Store } from "./store";
import { STAFF_STRIP_HEIGHT, type Derived, type EditorState, type Message, type MessageKind } from "./editorState";
import { ViewLayouts } from "./viewLayouts";

/** One edit of a project: a new version made from the present one. */
export type EditStep = (engine: Engine, present: Handle) => Handle;

const DERIVED_CACHE = 4;
/** How much music is scheduled before an edit, so that playback goes on while the edit is worked out. */
export const EDIT_COVER_SECONDS = 2;

export class Session {
  private engine: Engine | null = null;
  readonly history: EditHistory<Handle>;
  private readonly derivedCache = new Map<Handle, Derived>();
  /** Handles kept outside the history, by holder. */
  private readonly held = new Map<string, ReadonlySet<Handle>>();
  /** Handles of a stopped engine: dropping them must not touch the new one. */
  private forgetting: ReadonlySet<Handle> | null = null;
  /** The present value when the project was last opened or saved; none for restored work. */
  savedPresent: Handle | null = null;
  private readonly names = new Map<string, string>();
  /** What the views ask of each version. */
  readonly layouts: ViewLayouts;
  /** Before work on the project (an edit, undo): the transport schedules ahead. */
  coverWork: () => void = () => {};
  /** After the present version changed (the transport follows its timeline, the autosave its state). */
  onPresentChanged: () => void = () => {};

  constructor(private readonly store: Store<EditorState>) {
    this.history = new EditHistory<Handle>((handle) => this.releaseHandle(handle));
    this.layouts = new ViewLayouts(() => this.engine, () => this.store.getState().derived, (e) => this.fail(e));
  }

  // ---- the engine ----------------------------------------------------------

  /** Takes a loaded engine; the catalogue is read at once. */
  attach(engine: Engine, onFailure: () => void): void {
    this.engine = engine;
    engine.onFailure = () => queueMicrotask(onFailure);
    let catalogue: CatalogueEntry[] = [];
    try {
      catalogue = engine.catalogue();
    } catch (e) {
      this.fail(e);
    }
    this.store.set({ engineReady: true, catalogue });
  }

  engineOrNull(): Engine | null {
    return this.engine;
  }

  get eng(): Engine {
    if (!this.engine) throw new EngineError("not-ready", "the engine is still loading", "");
    return this.engine;
  }

  /**
   * The engine stopped: every handle of the history is forgotten (the new
   * engine never knew them) and the history starts anew with `next`.
   */
  forgetEngine(): void {
    const h = this.history;
    const old = new Set<Handle>([...h.past.filter((x): x is Handle => x !== null), ...h.future]);
    if (h.present !== null) old.add(h.present);
    for (const kept of this.held.values()) for (const x of kept) old.add(x);
    this.held.clear();
    this.forgetting = old;
    this.derivedCache.clear();
    this.engine = null;
    this.store.setQuietly({ derived: null });
  }

  /** The old engine's handles are gone for good. */
  forgotten(): void {
    this.forgetting = null;
  }

  // ---- handles -------------------------------------------------------------

  private releaseHandle(handle: Handle): void {
    if (this.forgetting?.has(handle)) return;
    this.derivedCache.delete(handle);
    try {
      this.engine?.releaseProject(handle);
    } catch {
      // a handle the engine no longer knows is already gone
    }
  }

  private isHeld(handle: Handle): boolean {
    if (this.history.holds(handle)) return true;
    for (const kept of this.held.values()) if (kept.has(handle)) return true;
    return false;
  }

  /** Releases a handle made along the way unless the history or a holder keeps it. */
  drop(handle: Handle | null | undefined): void {
    if (handle == null || this.isHeld(handle)) return;
    this.releaseHandle(handle);
  }

  /** `holder` keeps these handles (and lets go of the ones it kept before, unless kept otherwise). */
  hold(holder: string, handles: readonly (Handle | null)[]): void {
    const before = this.held.get(holder);
    const now = new Set(handles.filter((h): h is Handle => h !== null));
    if (now.size > 0) this.held.set(holder, now);
    else this.held.delete(holder);
    if (before) for (const h of before) if (!now.has(h)) this.drop(h);
  }

  // ---- messages ------------------------------------------------------------

  showMessage(kind: MessageKind, key: string, values?: Message["values"], fallback?: string): void {
    this.store.set({ message: { kind, key, values, fallback } });
  }

  /** A file that could not be written: why, where the shell says why. */
  failWrite(error: unknown): void {
    const { key, values } = writeFailureMessage(error);
    this.showMessage("error", key, values);
  }

  fail(error: unknown): void {
    const code = failureCode(error);
    const text = error instanceof Error ? error.message : String(error);
    const key = code === "wrong-pitch" ? "error.wrongPitch" : code === "out-of-memory" ? "error.memory" : code;
    this.showMessage("error", key, undefined, text);
  }

  // ---- derived values ------------------------------------------------------

  derive(handle: Handle): Derived {
    const cached = this.derivedCache.get(handle);
    if (cached) return cached;
    const shown = this.store.getState().derived;
    // The shown version serves as the base: only the notes that differ from its notes cross over.
    const { doc, issues, errors, exportErrors, leftModes } = this.eng.view(handle, shown ?? undefined);
    const errorNoteIds = new Set<number>();
    for (const issue of issues) if (issue.level === "error") for (const id of issue.noteIds) errorNoteIds.add(id);
    const timeline = this.eng.buildTimeline(handle, shown ? { handle: shown.handle, timeline: shown.timeline } : undefined);
    let staff: StaffLayout | null = null;
    try {
      staff = this.eng.staffLayout(handle, STAFF_STRIP_HEIGHT);
    } catch {
      // without a staff the roll starts at the left edge
    }
    const derived: Derived = {
      handle,
      doc,
      issues,
      errorNoteIds,
      errorCount: errors,
      exportErrors,
      leftModes,
      tempoMap: tempoSegments(doc.ppq, doc.tempo),
      timeline,
      staff,
      staffGutter: staff?.gutter ?? 0,
    };
    this.derivedCache.set(handle, derived);
    while (this.derivedCache.size > DERIVED_CACHE) this.derivedCache.delete(this.derivedCache.keys().next().value as Handle);
    return derived;
  }

  /** Publishes the history's present value with what derives from it. */
  presentChanged(extra: Partial<EditorState> = {}): void {
    const present = this.history.present;
    const s = this.store.getState();
    let derived: Derived | null = null;
    if (present !== null) {
      try {
        derived = this.derive(present);
      } catch (e) {
        this.fail(e);
        derived = s.derived;
      }
    }
    // The instrument list follows the project, also when undo or redo brings back another instrument.
    const instrumentChoice = derived?.doc.instrumentId || s.instrumentChoice;
    const edited = present !== null && present !== this.savedPresent;
    this.store.set({ present, derived, canUndo: this.history.canUndo, canRedo: this.history.canRedo, instrumentChoice, edited, ...extra });
    this.onPresentChanged();
  }

  // ---- history -------------------------------------------------------------

  /** The document's first version: no undo into what was open before. */
  reset(handle: Handle, saved: boolean): void {
    this.history.reset(handle);
    this.savedPresent = saved ? handle : null;
  }

  commit(handle: Handle): void {
    this.history.commit(handle);
    this.presentChanged({ message: null });
  }

  undo(): void {
    if (!this.history.canUndo) return;
    this.coverWork();
    this.history.undo();
    this.presentChanged();
  }

  redo(): void {
    if (!this.history.canRedo) return;
    this.coverWork();
    this.history.redo();
    this.presentChanged();
  }

  /** Runs one edit of the present project and commits its result; a failure changes nothing. */
  edit(step: EditStep): boolean {
    const present = this.history.present;
    if (present === null || !this.engine) return false;
    this.coverWork();
    let next: Handle;
    try {
      next = step(this.engine, present);
    } catch (e) {
      this.fail(e);
      return false;
    }
    this.commit(next);
    return true;
  }

  // ---- names ---------------------------------------------------------------

  /** A name in a language, through the engine's table of instrument and register names. */
  localized(name: LocalizedText, language: string): string {
    const key = `${language}\u0000${JSON.stringify(name)}`;
    let text = this.names.get(key);
    if (text === undefined) {
      try {
        text = this.eng.localizedName(name, language);
      } catch {
        // without the engine's table the name's own entries serve
        text = name[language] ?? name.en ?? Object.values(name)[0] ?? "";
      }
      this.names.set(key, text);
    }
    return text;
  }

  instrumentName(id: string, language: string): string {
    const entry = this.store.getState().catalogue.find((c) => c.id === id);
    return entry ? this.localized(entry.name, language) : id;
  }
}
