// The editor window's state and actions. The present project lives in the
// edit history as an engine handle; everything the views draw from is derived
// once per change of the present project and replaced, never patched.
import { ENGINE_FAILED, Engine, EngineError, type Handle, type RegisterAtBar, type RollLayout, type RollNames } from "../engine/engine";
import type {
  CatalogueEntry,
  CurvePoint,
  ExpressionPoint,
  Hand,
  IssueEntry,
  LeftSystem,
  LocalizedText,
  PieceInfo,
  PieceInfoField,
  PlaybackTimeline,
  Press,
  ProjectDocument,
  ProjectNote,
  SourceChoice,
  StaffLayout,
} from "../engine/types";
import { Autosave, type AutosaveSnapshot } from "./autosave";
import { EditHistory } from "./history";
import {
  exportInfoFields,
  needsPieceInfo,
  tempoSegments,
  tickToSeconds,
  type NamingStyle,
  type OctaveStyle,
  type TempoSegment,
} from "./music";
import { FILTERS, failureCode, fileNameOf, folderOf, type NativePorts, type PickedFile } from "./ports";
import { defaultStorage, loadPreferences, storePreference, type KeyValueStorage } from "./preferences";
import { playedNoteCount } from "./shown";
import { libraryErrorCode } from "../components/account/account";
import { engraveScorePdf } from "../views/score/scorePdf";

export type MessageKind = "info" | "error";

/** The message line: a translation key with its values, translated when shown. */
export interface Message {
  kind: MessageKind;
  key: string;
  values?: Record<string, string | number>;
  /** Shown when no table has the key (an engine failure without a text of its own). */
  fallback?: string;
}

export interface Derived {
  handle: Handle;
  doc: ProjectDocument;
  /** The issue list by tick. */
  issues: IssueEntry[];
  errorNoteIds: ReadonlySet<number>;
  /** Error entries of the issue list (arranger and checker alike). */
  errorCount: number;
  /** The checker's errors in the player document: the export is refused while there are any. */
  exportErrors: number;
  /** Modes of the instrument's left hand. */
  leftModes: number;
  tempoMap: TempoSegment[];
  /** What playback sounds and the keyboard view lights while playing. */
  timeline: PlaybackTimeline;
  /** The staff strip's layout at its height in the window (null when the engine cannot tell). */
  staff: StaffLayout | null;
  /** Where the staff strip's and the piano roll's time axis starts: the staff's header and 2.2 staff spaces. */
  staffGutter: number;
}

export interface SourcesDialogState {
  project: Handle;
  importing: boolean;
  name: string;
  doc: ProjectDocument;
  choices: Record<string, SourceChoice>;
  instrument: string;
  leftSystem: LeftSystem;
  /** The user's choice; undefined keeps the stored choice or the arranger's detection. */
  singleNoteChords: boolean | undefined;
  preview: Handle | null;
  previewDoc: ProjectDocument | null;
  previewErrors: number;
  previewWarnings: number;
}

export interface InfoDialogState {
  fields: PieceInfo;
  required: PieceInfoField[];
}

/** A step the window waits for (shown after half a second); LilyPond reading a file can be cancelled. */
export interface BusyState {
  key: string;
  values?: Record<string, string | number>;
  /** Date.now() when it started. */
  since: number;
  /** cancelBusy() stops it. */
  cancellable?: boolean;
}

export type ExportKind = "file" | "library";
export type ScoreKind = "musicxml" | "pdf";
/** Height of the staff strip in the window, which its layout is derived for. */
export const STAFF_STRIP_HEIGHT = 180;

/** A question the window waits on: save the unsaved changes first, or bring back the work of a run that ended without saving. */
export type Prompt =
  | { kind: "unsaved"; reason: "close" | "open"; name: string }
  | { kind: "restore"; name: string; savedAt: number };
/** "cancel" keeps everything as it is (for a restore offer: ask again at the next start). */
export type PromptAnswer = "save" | "discard" | "restore" | "cancel";
export type ViewSide = "front" | "player";
export type ChordStyle = "standard" | "words" | "uk" | "uk-words";

export interface EditorState {
  engineReady: boolean;
  catalogue: readonly CatalogueEntry[];
  present: Handle | null;
  derived: Derived | null;
  canUndo: boolean;
  canRedo: boolean;
  projectName: string;
  projectPath: string | null;
  instrumentChoice: string;
  selection: ReadonlySet<number>;
  registerBar: { hand: "R" | "L"; bar: number } | null;
  message: Message | null;
  busy: BusyState | null;
  view: ViewSide;
  octaves: OctaveStyle;
  names: NamingStyle;
  chords: ChordStyle;
  leftSystemChoice: Exclude<LeftSystem, "manual">;
  sourcesDialog: SourcesDialogState | null;
  infoDialog: InfoDialogState | null;
  fingeringOpen: boolean;
  libraryOpen: boolean;
  pendingExport: ExportKind | null;
  /** The PDF export engraving its pages: pages done of all (null when not engraving). */
  scoreEngraving: { done: number; count: number } | null;
  pxPerBeat: number;
  playing: boolean;
  position: number;
  openCount: number;
  /** The present project differs from the one last opened or saved. */
  edited: boolean;
  prompt: Prompt | null;
}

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
}

/** How much music is scheduled before an edit, so that playback goes on while the edit is worked out. */
const EDIT_COVER_SECONDS = 2;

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

export const DEFAULT_INSTRUMENT = "button-accordion-b";

/** The hand a chord label at a note belongs to: the note's hand, else by pitch (below middle C left). */
export function labelHand(note: Pick<ProjectNote, "hand" | "pitch">): Hand {
  return note.hand ?? (note.pitch < 60 ? "L" : "R");
}
const ACCORDION_WORD = { uk: "Акордеон", en: "Accordion" };
const LILYPOND_CODES = ["not-installed", "failed", "no-notes", "no-sandbox", "timed-out"];

/** The message of an import that failed, by the failure's code. */
function importFailureKey(code: string): string {
  if (LILYPOND_CODES.includes(code)) return `error.lilypond.${code}`;
  if (code === "out-of-limits") return "error.import.out-of-limits";
  if (code === "out-of-memory") return "error.memory";
  return "error.open";
}
const DERIVED_CACHE = 4;

function initialState(): EditorState {
  return {
    engineReady: false,
    catalogue: [],
    present: null,
    derived: null,
    canUndo: false,
    canRedo: false,
    projectName: "",
    projectPath: null,
    instrumentChoice: DEFAULT_INSTRUMENT,
    selection: new Set(),
    registerBar: null,
    message: null,
    busy: null,
    view: "front",
    octaves: "ordinal",
    names: "letters",
    chords: "standard",
    leftSystemChoice: "auto",
    sourcesDialog: null,
    infoDialog: null,
    fingeringOpen: false,
    libraryOpen: false,
    pendingExport: null,
    scoreEngraving: null,
    pxPerBeat: 48,
    playing: false,
    position: 0,
    openCount: 0,
    edited: false,
    prompt: null,
  };
}

/** Resolves once the page has had the chance to draw (a busy state before synchronous work), at most 50 ms later. */
function nextPaint(): Promise<void> {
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

export class Editor {
  private current: EditorState = initialState();
  private readonly listeners = new Set<() => void>();
  private engine: Engine | null = null;
  private readonly history: EditHistory<Handle>;
  private readonly derivedCache = new Map<Handle, Derived>();
  private transportInstance: TransportPort | null = null;
  /** The timeline the transport holds. */
  private playedTimeline: PlaybackTimeline | null = null;
  private readonly names = new Map<string, string>();
  private startupTaken = false;
  private startupTries = 0;
  private restoreOffered = false;
  private readonly storage: KeyValueStorage | null;
  private readonly autosave: Autosave | null;
  /** The present value when the project was last opened or saved; none for restored work. */
  private savedPresent: Handle | null = null;
  /** A generic title the user confirmed in the score info dialog: it is not asked for again. */
  private acceptedTitle: string | null = null;
  private promptAnswer: ((answer: PromptAnswer) => void) | null = null;
  private readonly namesByInstrument = new Map<string, RollNames>();
  /** Answers of the engine's queries on a version, by question. */
  private readonly queries = new WeakMap<Derived, Map<string, unknown>>();
  private selectedMemo: { doc: ProjectDocument; selection: ReadonlySet<number>; notes: ProjectNote[] } | null = null;
  /** Stops the running import (LilyPond). */
  private importAbort: AbortController | null = null;
  /** A file dropped on the window before the engine was there. */
  private pendingPath: string | null = null;
  /** The bytes of the project file the present project was opened from (its instrument may be its own). */
  private openedFile: Uint8Array | null = null;
  /** Handles of a stopped engine: dropping them must not touch the new one. */
  private forgetting: ReadonlySet<Handle> | null = null;
  private recovering = false;

  constructor(private readonly options: EditorOptions) {
    this.history = new EditHistory<Handle>((handle) => this.releaseHandle(handle));
    this.storage = options.storage === undefined ? defaultStorage() : options.storage;
    this.current = { ...this.current, ...loadPreferences(this.storage) };
    const { autosave, window } = options.ports;
    this.autosave = autosave ? new Autosave(autosave, () => this.autosaveSnapshot()) : null;
    window?.onCloseRequest(() => void this.requestClose());
  }

  // ---- store -------------------------------------------------------------

  getState = (): EditorState => this.current;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<EditorState>): void {
    const wasEdited = this.current.edited;
    this.current = { ...this.current, ...patch };
    if (this.current.edited !== wasEdited) this.options.ports.window?.setEdited(this.current.edited).catch(() => {});
    for (const l of this.listeners) l();
  }

  /** Takes the loaded engine; resolves once the file the program was started with is open. */
  async attachEngine(engine: Engine): Promise<void> {
    this.engine = engine;
    engine.onFailure = () => queueMicrotask(() => void this.recoverEngine());
    let catalogue: CatalogueEntry[] = [];
    try {
      catalogue = engine.catalogue();
    } catch (e) {
      this.fail(e);
    }
    this.set({ engineReady: true, catalogue });
    await this.openStartupFile();
    const dropped = this.pendingPath;
    this.pendingPath = null;
    if (dropped !== null) await this.openPath(dropped);
    // The offer of unsaved work (once a run) waits for the user; the engine is ready meanwhile.
    if (!this.restoreOffered) {
      this.restoreOffered = true;
      void this.offerRestore();
    }
  }

  /** The engine once it is loaded: the views ask it for what they draw. */
  engineOrNull(): Engine | null {
    return this.engine;
  }

  private get eng(): Engine {
    if (!this.engine) throw new EngineError("not-ready", "the engine is still loading", "");
    return this.engine;
  }

  private releaseHandle(handle: Handle): void {
    if (this.forgetting?.has(handle)) return;
    this.derivedCache.delete(handle);
    try {
      this.engine?.releaseProject(handle);
    } catch {
      // a handle the engine no longer knows is already gone
    }
  }

  /** Releases a handle the window made along the way unless it is held by the history or a dialog. */
  private drop(handle: Handle | null | undefined): void {
    if (handle == null || this.history.holds(handle)) return;
    const dialog = this.current.sourcesDialog;
    if (dialog && (dialog.project === handle || dialog.preview === handle)) return;
    this.releaseHandle(handle);
  }

  // ---- messages ----------------------------------------------------------

  showMessage(kind: MessageKind, key: string, values?: Message["values"], fallback?: string): void {
    this.set({ message: { kind, key, values, fallback } });
  }

  private fail(error: unknown): void {
    const code = failureCode(error);
    const text = error instanceof Error ? error.message : String(error);
    const key = code === "wrong-pitch" ? "error.wrongPitch" : code === "out-of-memory" ? "error.memory" : code;
    this.showMessage("error", key, undefined, text);
  }

  // ---- derived values ----------------------------------------------------

  private derive(handle: Handle): Derived {
    const cached = this.derivedCache.get(handle);
    if (cached) return cached;
    // The shown version serves as the base: only the notes that differ from its notes cross over.
    const { doc, issues, errors, exportErrors, leftModes } = this.eng.view(handle, this.current.derived ?? undefined);
    const errorNoteIds = new Set<number>();
    for (const issue of issues) if (issue.level === "error") for (const id of issue.noteIds) errorNoteIds.add(id);
    const tempoMap = tempoSegments(doc.ppq, doc.tempo);
    const shown = this.current.derived;
    const timeline = this.eng.buildTimeline(handle, shown ? { handle: shown.handle, timeline: shown.timeline } : undefined);
    let staff: StaffLayout | null = null;
    try {
      staff = this.eng.staffLayout(handle, STAFF_STRIP_HEIGHT);
    } catch {
      // without a staff the roll starts at the left edge
    }
    const staffGutter = staff?.gutter ?? 0;
    const derived: Derived = {
      handle,
      doc,
      issues,
      errorNoteIds,
      errorCount: errors,
      exportErrors,
      leftModes,
      tempoMap,
      timeline,
      staff,
      staffGutter,
    };
    this.derivedCache.set(handle, derived);
    while (this.derivedCache.size > DERIVED_CACHE) {
      const oldest = this.derivedCache.keys().next().value as Handle;
      this.derivedCache.delete(oldest);
    }
    return derived;
  }

  /** Publishes the history's present value with what derives from it. */
  private presentChanged(extra: Partial<EditorState> = {}): void {
    const present = this.history.present;
    let derived: Derived | null = null;
    if (present !== null) {
      try {
        derived = this.derive(present);
      } catch (e) {
        this.fail(e);
        derived = this.current.derived;
      }
    }
    // The instrument list follows the project, also when undo or redo brings back another instrument.
    const instrumentChoice = derived?.doc.instrumentId || this.current.instrumentChoice;
    const edited = present !== null && present !== this.savedPresent;
    this.set({
      present,
      derived,
      canUndo: this.history.canUndo,
      canRedo: this.history.canRedo,
      instrumentChoice,
      edited,
      ...extra,
    });
    this.followTimeline();
    this.autosave?.changed(edited);
  }

  // ---- history -----------------------------------------------------------

  /** Before work on the project while playing: the music meanwhile is scheduled already. */
  private coverWork(): void {
    this.transportInstance?.scheduleAhead?.(EDIT_COVER_SECONDS);
  }

  commitEdit(handle: Handle): void {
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
  edit(make: (engine: Engine, present: Handle) => Handle): boolean {
    const present = this.history.present;
    if (present === null || !this.engine) return false;
    this.coverWork();
    let next: Handle;
    try {
      next = make(this.engine, present);
    } catch (e) {
      this.fail(e);
      return false;
    }
    this.commitEdit(next);
    return true;
  }

  // ---- documents ---------------------------------------------------------

  /** `edited`: the document brings unsaved work with it (a restored copy). */
  openDocument(handle: Handle, name: string, path: string | null = null, edited = false): void {
    const transport = this.transportInstance;
    transport?.pause();
    transport?.seek(0);
    this.history.reset(handle);
    this.savedPresent = edited ? null : handle;
    this.acceptedTitle = null;
    let doc: ProjectDocument | null = null;
    try {
      doc = this.derive(handle).doc;
    } catch (e) {
      this.fail(e);
    }
    if (doc?.meta.composer) this.options.ports.rememberAuthor(doc.meta.composer);
    this.presentChanged({
      playing: false,
      position: 0,
      openCount: this.current.openCount + 1,
      selection: new Set(),
      registerBar: null,
      projectName: name,
      projectPath: path,
      instrumentChoice: doc?.instrumentId || this.current.instrumentChoice,
      message: { kind: "info", key: "opened", values: { count: playedNoteCount(doc?.notes ?? []) } },
    });
    // Playback becomes possible: the transport is made now, so that its
    // recordings are decoded before the first Play.
    this.transport();
  }

  async openOrImport(): Promise<void> {
    let file;
    try {
      file = await this.options.ports.pickAndReadFile([FILTERS.openOrImport], this.projectFolder());
    } catch {
      this.showMessage("error", "error.open");
      return;
    }
    if (file) await this.openFile(file);
  }

  /**
   * Opens the file the program was started with, as if it had been picked in
   * the open dialog. Runs once the engine is there, and only once.
   */
  async openStartupFile(): Promise<void> {
    if (this.startupTaken) return;
    const path = this.options.ports.startupFile?.() ?? null;
    const engine = this.engine;
    this.startupTries++;
    if (path !== null) await this.readAndOpen(path);
    // An engine that stopped while it read the file leaves it to the
    // restarted engine, once; what became of it is in the message line.
    if (!engine?.failed || this.startupTries > 1) this.startupTaken = true;
  }

  /** Opens a file by its path, as a file dropped on the window asks. */
  async openPath(path: string): Promise<void> {
    if (!this.engine) this.pendingPath = path;
    else await this.readAndOpen(path);
  }

  private async readAndOpen(path: string): Promise<void> {
    const { ports } = this.options;
    let bytes;
    try {
      if (!ports.readFile) throw new Error("no file reader");
      bytes = await ports.readFile(path);
    } catch {
      this.showMessage("error", "error.open");
      return;
    }
    await this.openFile({ name: fileNameOf(path), path, bytes });
  }

  /** Stops the import that is running (LilyPond); it ends as cancelled. */
  cancelBusy(): void {
    this.importAbort?.abort();
  }

  /** Opens or imports a file in place of the present project, once its unsaved changes are saved or let go. */
  async openFile(file: PickedFile): Promise<void> {
    const lower = file.name.toLowerCase();
    // A player file (the desktop hands them to the program too) is the player's to open.
    if (lower.endsWith(".accplay")) {
      this.showMessage("error", "error.playerFile");
      return;
    }
    if (!(await this.settleChanges("open"))) return;
    // LilyPond shows its own busy state, with the time it runs and a Cancel.
    if (lower.endsWith(".ly")) await this.readDocument(file);
    else await this.whileBusy(lower.endsWith(".accproj") ? "busy.opening" : "busy.importing", () => this.readDocument(file));
  }

  private async readDocument(file: PickedFile): Promise<void> {
    const { ports } = this.options;
    const name = ports.baseName(file.name);
    const made: Handle[] = [];
    const keep = (h: Handle) => (made.push(h), h);
    // LilyPond may take long: the window shows it working, with a Cancel.
    const lilyPond = file.name.toLowerCase().endsWith(".ly") ? new AbortController() : null;
    try {
      const engine = this.eng;
      if (file.name.toLowerCase().endsWith(".accproj")) {
        this.openDocument(engine.loadProjectFile(file.bytes), name, file.path);
        this.openedFile = file.bytes;
        return;
      }
      const { instrumentChoice, leftSystemChoice, catalogue } = this.current;
      // A project opened with an instrument of its own leaves that id chosen; a new score takes the catalogue's first.
      const known = catalogue.length === 0 || catalogue.some((c) => c.id === instrumentChoice);
      const instrument = known ? instrumentChoice : DEFAULT_INSTRUMENT;
      if (lilyPond) {
        this.importAbort?.abort();
        this.importAbort = lilyPond;
        this.set({
          busy: { key: "lilypond.running", values: { name: file.name }, since: Date.now(), cancellable: true },
          message: null,
        });
      }
      const settings = { instrument, leftSystem: leftSystemChoice };
      const imported = lilyPond
        ? ports.importFile(engine, file, settings, { signal: lilyPond.signal })
        : ports.importFile(engine, file, settings);
      const project = keep(await imported);
      if (lilyPond) this.endBusy(lilyPond);
      const { doc } = engine.view(project);
      if (doc.sources.length > 1) {
        this.openSourcesDialog(project, doc, true, name);
        return;
      }
      const arranged = keep(engine.arrangeProject(project));
      const labelled = engine.addChordLabelsAndHints(arranged);
      this.openDocument(labelled, name);
      this.openedFile = null;
    } catch (e) {
      const code = failureCode(e);
      if (code === "cancelled" && lilyPond) this.showMessage("info", "lilypond.cancelled");
      else if (code === ENGINE_FAILED) this.showMessage("error", "engine.notOpened", { name: file.name });
      else this.showMessage("error", importFailureKey(code));
    } finally {
      if (lilyPond) this.endBusy(lilyPond);
      for (const h of made) this.drop(h);
    }
  }

  private endBusy(run: AbortController): void {
    if (this.importAbort !== run) return;
    this.importAbort = null;
    this.set({ busy: null });
  }

  // ---- a stopped engine ----------------------------------------------------

  /**
   * The engine's module stopped (out of memory beyond its reach, a trap): a
   * new one is loaded and the shown version of the project is brought over
   * from its document. The undo history, made of the old engine's handles,
   * starts anew.
   */
  async recoverEngine(): Promise<void> {
    const { reloadEngine } = this.options;
    if (this.recovering || !reloadEngine) return;
    this.recovering = true;
    // The version on screen: its document was derived while the engine still worked.
    const keep = this.current.derived?.doc ?? null;
    const { projectName, projectPath, edited } = this.current;
    // A file the engine stopped on is named again once it is back.
    const notOpened = this.current.message?.key === "engine.notOpened" ? this.current.message : null;
    const startupTries = this.startupTries;
    this.set({ engineReady: false, sourcesDialog: null, busy: null, message: { kind: "error", key: "engine.restarting" } });
    let engine: Engine;
    try {
      engine = await reloadEngine();
    } catch {
      this.recovering = false;
      this.showMessage("error", "engine.lost");
      return;
    }
    const old = new Set<Handle>([...this.history.past.filter((h): h is Handle => h !== null), ...this.history.future]);
    if (this.history.present !== null) old.add(this.history.present);
    this.forgetting = old;
    this.derivedCache.clear();
    this.engine = null;
    try {
      if (!keep) {
        // Said first: a file the engine stopped on opens again now and tells how that went.
        if (notOpened) this.set({ message: notOpened });
        else this.showMessage("info", "engine.restarted");
        await this.attachEngine(engine);
        return;
      }
      await this.attachEngine(engine);
      // Loaded here, with the zip codec it shares with the engine's files: the
      // first page does without both.
      const { instrumentDocument, projectFileOf } = await import("../engine/recovery");
      const bytes = projectFileOf(keep, instrumentDocument(engine, keep.instrumentId, this.openedFile));
      this.current = { ...this.current, derived: null };
      // Unsaved changes stay unsaved: closing still asks, and the autosave keeps them.
      this.openDocument(engine.loadProjectFile(bytes), projectName, projectPath, edited);
      this.showMessage("info", "engine.recovered");
    } catch {
      this.showMessage("error", "engine.lost");
    } finally {
      this.forgetting = null;
      this.recovering = false;
      // The new engine stopped on the start-up file it opened again: once more, without the file.
      const now = this.engine as Engine | null;
      if (now?.failed && this.startupTries > startupTries) queueMicrotask(() => void this.recoverEngine());
    }
  }

  /** True once the project is written; false when the user cancelled or the write failed. */
  async saveProject(saveAs: boolean): Promise<boolean> {
    const present = this.history.present;
    if (present === null) return false;
    const { projectName, projectPath } = this.current;
    try {
      const bytes = await this.whileBusy("busy.saving", () => this.eng.saveProjectFile(present));
      const path = await this.options.ports.saveBytes(
        bytes,
        `${projectName || "project"}.accproj`,
        FILTERS.project,
        saveAs ? null : projectPath,
        this.projectFolder(),
      );
      if (!path) return false;
      this.savedPresent = present;
      const edited = this.history.present !== present;
      this.set({ projectPath: path, projectName: this.options.ports.baseName(path), edited });
      this.autosave?.changed(edited);
      this.showMessage("info", "saved");
      return true;
    } catch {
      this.showMessage("error", "error.save");
      return false;
    }
  }

  /** The folder of the project's file, where the file dialogs open; none before the first save. */
  private projectFolder(): string | null {
    const path = this.current.projectPath;
    return path ? folderOf(path) || null : null;
  }

  // ---- unsaved work --------------------------------------------------------

  /** Asks the question and waits for the answer; while another question is open, the new one is answered "cancel". */
  private ask(prompt: Prompt): Promise<PromptAnswer> {
    if (this.current.prompt) return Promise.resolve("cancel");
    return new Promise((resolve) => {
      this.promptAnswer = resolve;
      this.set({ prompt });
    });
  }

  answerPrompt(answer: PromptAnswer): void {
    const resolve = this.promptAnswer;
    this.promptAnswer = null;
    this.set({ prompt: null });
    resolve?.(answer);
  }

  /**
   * Before the present project is closed or replaced: true when nothing is
   * unsaved or the user saved or let go of the changes; false to keep it.
   */
  async settleChanges(reason: "close" | "open"): Promise<boolean> {
    if (!this.current.edited) return true;
    const answer = await this.ask({ kind: "unsaved", reason, name: this.current.projectName });
    if (answer === "save") return this.saveProject(false);
    return answer === "discard";
  }

  /** The window's close button while there are unsaved changes. */
  async requestClose(): Promise<void> {
    if (this.current.prompt) return;
    if (!(await this.settleChanges("close"))) return;
    await this.autosave?.clear();
    await this.options.ports.window?.close();
  }

  private autosaveSnapshot(): AutosaveSnapshot | null {
    const present = this.history.present;
    if (present === null || !this.current.edited || !this.engine) return null;
    const { projectName, projectPath } = this.current;
    return { bytes: this.engine.saveProjectFile(present), meta: { name: projectName, path: projectPath, savedAt: Date.now() } };
  }

  /** Offers the work of runs that ended without saving, newest first; stops at the first one restored or put off. */
  async offerRestore(): Promise<void> {
    const port = this.options.ports.autosave;
    if (!port || !this.engine) return;
    let entries;
    try {
      entries = await port.list();
    } catch {
      return;
    }
    for (const entry of entries) {
      const name = entry.meta?.name || "";
      const answer = await this.ask({ kind: "restore", name, savedAt: entry.meta?.savedAt ?? entry.modified });
      if (answer === "cancel") return;
      if (answer === "discard") {
        await port.remove(entry.id).catch(() => {});
        continue;
      }
      if (!(await this.settleChanges("open"))) return;
      const restored = await this.whileBusy("busy.opening", async () => {
        try {
          const handle = this.eng.loadProjectFile(await port.read(entry.id));
          const path = typeof entry.meta?.path === "string" ? entry.meta.path : null;
          this.openDocument(handle, name || (path ? this.options.ports.baseName(path) : "project"), path, true);
          return true;
        } catch {
          return false;
        }
      });
      if (!restored) {
        this.showMessage("error", "recover.failed");
        continue;
      }
      // Kept under this run before the old copy goes: a crash in between loses nothing.
      await this.autosave?.flush();
      await port.remove(entry.id).catch(() => {});
      this.showMessage("info", "recover.done");
      return;
    }
  }

  /** Runs a step that may take a while: stale messages go, and the busy state stays up until it ends. */
  private async whileBusy<T>(key: string, step: () => Promise<T> | T): Promise<T> {
    this.set({ busy: { key, since: Date.now() }, message: null });
    await nextPaint();
    try {
      return await step();
    } finally {
      this.set({ busy: null });
    }
  }

  // ---- export ------------------------------------------------------------

  async exportPlayer(kind: ExportKind = "file", project?: Handle): Promise<void> {
    const present = this.history.present;
    const target = project ?? present;
    if (target == null || !this.engine) return;
    const engine = this.engine;
    const language = this.options.language();
    if (project === undefined && this.current.derived && needsPieceInfo(this.current.derived.doc.meta, language, this.acceptedTitle)) {
      try {
        const fields = exportInfoFields(engine.pieceInfo(target, language), this.localized(ACCORDION_WORD, language));
        this.set({ pendingExport: kind, infoDialog: { fields, required: ["title", "composer"] } });
      } catch (e) {
        this.fail(e);
      }
      return;
    }
    if (kind === "library") {
      this.options.submitToLibrary?.(target);
      return;
    }
    let bytes: Uint8Array;
    let failedNames: string[] = [];
    try {
      const derived = this.current.derived;
      const errors = target === present && derived?.handle === target ? derived.exportErrors : engine.view(target).exportErrors;
      if (errors > 0) {
        this.showMessage("error", "error.export", { count: errors });
        return;
      }
      const file = await this.whileBusy("busy.exporting", () => engine.writePlayerFile(target));
      bytes = file.bytes;
      failedNames = file.failed.map((id) => this.instrumentName(id, language));
    } catch (e) {
      this.fail(e);
      return;
    }
    try {
      const path = await this.options.ports.saveBytes(
        bytes,
        `${this.current.projectName || "song"}.accplay`,
        FILTERS.player,
        undefined,
        this.projectFolder(),
      );
      if (!path) return;
      // The variants that could not be prepared stay on the line: the file was written without them.
      if (failedNames.length > 0) this.showMessage("error", "variantsError", { names: failedNames.join(", ") });
      else this.showMessage("info", "exported");
    } catch {
      this.showMessage("error", "error.save");
    }
  }

  /** The score of the present project as MusicXML, or engraved page by page as a PDF. */
  async exportScore(kind: ScoreKind): Promise<void> {
    const present = this.history.present;
    if (present === null || !this.engine || this.current.scoreEngraving) return;
    const name = this.current.projectName;
    let bytes: Uint8Array;
    try {
      if (kind === "pdf") bytes = await this.engravePdf(this.engine, present, name);
      else bytes = this.engine.writeMusicXml(present, this.options.language(), name);
    } catch {
      this.showMessage("error", "error.save");
      return;
    }
    try {
      const path = await this.options.ports.saveBytes(bytes, `${name || "score"}.${kind}`, FILTERS[kind]);
      if (path) this.showMessage("info", "scoreExported");
    } catch {
      this.showMessage("error", "error.save");
    }
  }

  /** The PDF's pages engraved one after another, the progress on the message line. */
  private async engravePdf(engine: Engine, project: Handle, name: string): Promise<Uint8Array> {
    const progress = (done: number, count: number) => {
      this.set({ scoreEngraving: { done, count } });
      this.showMessage("info", "engravingScore", { done, count });
    };
    try {
      return await engraveScorePdf(engine, project, this.options.language(), name || "score", progress);
    } finally {
      this.set({ scoreEngraving: null, message: null });
    }
  }

  instrumentName(id: string, language: string): string {
    const entry = this.current.catalogue.find((c) => c.id === id);
    return entry ? this.localized(entry.name, language) : id;
  }

  /** A name in the present language, through the engine's table of instrument and register names. */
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

  // ---- library dialog ----------------------------------------------------

  openLibrary(): void {
    if (this.history.present !== null) this.set({ libraryOpen: true });
  }

  closeLibrary(): void {
    this.set({ libraryOpen: false });
  }

  /** The library dialog's send: the present project's file with the note; the dialog stays open on failure. */
  async sendToLibrary(note: string): Promise<void> {
    const present = this.history.present;
    if (present === null) return;
    try {
      const submit = this.options.submitProject;
      if (!submit) throw "failed";
      const bytes = this.eng.saveProjectFile(present);
      await submit(`${this.current.projectName || "project"}.accproj`, bytes, note);
    } catch (failure) {
      this.showMessage("error", `library.error.${libraryErrorCode(failure)}`);
      return;
    }
    this.set({ libraryOpen: false });
    this.showMessage("info", "library.sent");
  }

  // ---- score info dialog -------------------------------------------------

  openInfoDialog(): void {
    const present = this.history.present;
    if (present === null) return;
    try {
      this.set({ infoDialog: { fields: this.eng.pieceInfo(present, this.options.language()), required: [] } });
    } catch (e) {
      this.fail(e);
    }
  }

  async confirmInfo(fields: PieceInfo): Promise<void> {
    const kind = this.current.pendingExport;
    const trimmed = { ...fields, composer: fields.composer.trim() };
    const committed = this.edit((engine, present) => engine.setPieceInfo(present, trimmed));
    if (committed) this.acceptedTitle = trimmed.title.trim();
    this.options.ports.rememberAuthor(trimmed.composer);
    this.set({ infoDialog: null, pendingExport: null });
    if (committed && kind) await this.exportPlayer(kind, this.history.present ?? undefined);
  }

  cancelInfo(): void {
    this.set({ infoDialog: null, pendingExport: null });
  }

  // ---- staves-and-hands dialog --------------------------------------------

  openSources(): void {
    const present = this.history.present;
    const derived = this.current.derived;
    if (present === null || !derived || derived.doc.sources.length === 0) return;
    this.openSourcesDialog(present, derived.doc, false, this.current.projectName);
  }

  private openSourcesDialog(project: Handle, doc: ProjectDocument, importing: boolean, name: string): void {
    const inCatalogue = this.current.catalogue.some((c) => c.id === doc.instrumentId);
    const stored = doc.leftSystem;
    const dialog: SourcesDialogState = {
      project,
      importing,
      name,
      doc,
      choices: { ...doc.sourceHands },
      instrument: inCatalogue ? doc.instrumentId : (this.current.catalogue[0]?.id ?? DEFAULT_INSTRUMENT),
      leftSystem: stored && stored !== "manual" ? stored : "auto",
      singleNoteChords: undefined,
      preview: null,
      previewDoc: null,
      previewErrors: 0,
      previewWarnings: 0,
    };
    this.set({ sourcesDialog: dialog });
    this.updateSources({});
  }

  /** Changes the dialog's choices and computes the preview arrangement anew. */
  updateSources(change: Partial<Pick<SourcesDialogState, "choices" | "instrument" | "leftSystem" | "singleNoteChords">>): void {
    const dialog = this.current.sourcesDialog;
    if (!dialog) return;
    const next = { ...dialog, ...change };
    const engine = this.eng;
    const old = dialog.preview;
    const made: Handle[] = [];
    const keep = (h: Handle) => (made.push(h), h);
    try {
      // The project as the dialog sets it up, then its sources given to the hands and arranged.
      let base = dialog.project;
      if (next.importing) {
        const { instrument, leftSystem, singleNoteChords } = next;
        base = keep(engine.applyImportSettings(base, { instrument, leftSystem, singleNoteChords }));
      } else if (next.singleNoteChords !== undefined) {
        base = keep(engine.setSingleNoteChords(base, next.singleNoteChords));
      }
      const preview = keep(engine.setSourceHands(base, next.choices));
      const shown = old !== null && dialog.previewDoc ? { handle: old, doc: dialog.previewDoc } : { handle: dialog.project, doc: dialog.doc };
      const view = engine.view(preview, shown);
      next.preview = preview;
      next.previewDoc = view.doc;
      next.previewErrors = view.errors;
      next.previewWarnings = view.issues.length - view.errors;
      this.set({ sourcesDialog: next });
    } catch (e) {
      this.set({ sourcesDialog: { ...next, preview: old } });
      this.fail(e);
    } finally {
      for (const h of made) if (h !== next.preview) this.releaseHandle(h);
    }
    if (old !== null && old !== next.preview) this.releaseHandle(old);
  }

  applySources(): void {
    const dialog = this.current.sourcesDialog;
    if (!dialog || dialog.preview === null) return;
    const preview = dialog.preview;
    if (dialog.importing) {
      let labelled: Handle;
      try {
        labelled = this.eng.addChordLabelsAndHints(preview);
      } catch (e) {
        this.fail(e);
        return;
      }
      this.set({ sourcesDialog: null, leftSystemChoice: dialog.leftSystem === "manual" ? "auto" : dialog.leftSystem });
      this.releaseHandle(preview);
      this.releaseHandle(dialog.project);
      this.openDocument(labelled, dialog.name);
      return;
    }
    this.set({ sourcesDialog: null });
    this.coverWork();
    this.commitEdit(preview);
  }

  cancelSources(): void {
    const dialog = this.current.sourcesDialog;
    if (!dialog) return;
    this.set({ sourcesDialog: null });
    if (dialog.preview !== null) this.drop(dialog.preview);
    if (dialog.importing) this.drop(dialog.project);
  }

  // ---- toolbar choices ---------------------------------------------------

  chooseInstrument(id: string): void {
    this.set({ instrumentChoice: id });
    if (this.current.derived && this.current.derived.doc.instrumentId !== id) {
      this.edit((engine, present) => engine.changeInstrument(present, id));
    }
  }

  chooseLeftSystem(value: LeftSystem): void {
    this.set({ leftSystemChoice: value === "manual" ? "auto" : value });
    this.edit((engine, present) => engine.setLeftSystem(present, value));
  }

  chooseChordNotes(value: "full" | "single" | null): void {
    this.edit((engine, present) => engine.setChordNotes(present, value));
  }

  toggleVariant(id: string): void {
    this.edit((engine, present) => engine.toggleVariant(present, id));
  }

  rearrange(): void {
    this.edit((engine, present) => engine.arrangeProject(present));
  }

  setView(view: ViewSide): void {
    this.set({ view });
    storePreference(this.storage, "view", view);
  }
  setOctaves(octaves: OctaveStyle): void {
    this.set({ octaves });
    storePreference(this.storage, "octaves", octaves);
  }
  setNames(names: NamingStyle): void {
    this.set({ names });
    storePreference(this.storage, "names", names);
  }
  setChords(chords: ChordStyle): void {
    this.set({ chords });
    storePreference(this.storage, "chords", chords);
  }
  setZoom(pxPerBeat: number): void {
    this.set({ pxPerBeat });
  }
  setFingeringOpen(open: boolean): void {
    this.set({ fingeringOpen: open && this.history.present !== null });
  }

  /** The fingering dialog's Apply: the preferences stored in the project, which is fingered again. */
  applyFingering(options: Record<string, string>): void {
    this.set({ fingeringOpen: false });
    this.edit((engine, present) => engine.setFingeringOptions(present, options));
  }

  // ---- selection and note edits -------------------------------------------

  select(ids: readonly number[], mode: "replace" | "toggle"): void {
    if (mode === "replace") {
      // The same selection again keeps its value, so the views draw nothing anew.
      const now = this.current.selection;
      if (ids.length === now.size && ids.every((id) => now.has(id))) return;
      this.set({ selection: new Set(ids) });
      return;
    }
    const next = new Set(this.current.selection);
    for (const id of ids) if (!next.delete(id)) next.add(id);
    this.set({ selection: next });
  }

  clearSelection(): void {
    if (this.current.selection.size > 0) this.set({ selection: new Set() });
  }

  /** Selected ids that exist in the present project, in order of tick, then pitch. */
  selectedIds(): number[] {
    return this.selectedNotes().map((n) => n.id);
  }

  /** The selected notes of the present project, in order of tick, then pitch (the first is the first selected note). */
  selectedNotes(): ProjectNote[] {
    const doc = this.current.derived?.doc;
    if (!doc) return [];
    const selection = this.current.selection;
    const memo = this.selectedMemo;
    if (memo && memo.doc === doc && memo.selection === selection) return memo.notes;
    const notes = selection.size === 0 ? [] : doc.notes.filter((n) => selection.has(n.id)).sort((a, b) => a.tick - b.tick || a.pitch - b.pitch);
    this.selectedMemo = { doc, selection, notes };
    return notes;
  }

  /** A click on a button of the keyboard view assigns it to the selected notes. */
  clickButton(hand: "R" | "L", button: string): void {
    if (this.history.present === null) return;
    const ids = this.selectedIds();
    if (ids.length === 0) {
      this.showMessage("info", "selectFirst");
      return;
    }
    this.edit((engine, present) => engine.assignButton(present, ids, hand, button));
  }

  /** The edit grid: a sixteenth note. */
  grid(): number {
    const ppq = this.current.derived?.doc.ppq;
    return ppq ? ppq / 4 : 240;
  }

  setFinger(finger: number): void {
    const ids = this.selectedIds();
    if (ids.length) this.edit((engine, present) => engine.setFinger(present, ids, finger));
  }

  deleteSelected(): void {
    const ids = this.selectedIds();
    if (ids.length && this.edit((engine, present) => engine.deleteNotes(present, ids))) this.set({ selection: new Set() });
  }

  moveSelected(tickDelta: number, pitchDelta: number): void {
    const ids = this.selectedIds();
    if (ids.length) this.edit((engine, present) => engine.moveNotes(present, ids, tickDelta, pitchDelta));
  }

  resizeSelected(lengthDelta: number): void {
    const ids = this.selectedIds();
    if (ids.length) this.edit((engine, present) => engine.resizeNotes(present, ids, lengthDelta));
  }

  // ---- piano roll ----------------------------------------------------------

  /** What the piano roll draws beside the document, once per version; null when the engine cannot tell. */
  rollLayout(): RollLayout | null {
    return this.query("rollLayout", (engine, present) => engine.rollLayout(present));
  }

  /** The names of the left-hand modes and of the registers in a language (kept per catalogue instrument). */
  rollNames(language: string): RollNames | null {
    const id = this.current.derived?.doc.instrumentId;
    const key = `${id}\u0000${language}`;
    const known = id ? this.namesByInstrument.get(key) : undefined;
    if (known) return known;
    const names = this.query(`names:${language}`, (engine, present) => engine.rollNames(present, language));
    if (id && names) this.namesByInstrument.set(key, names);
    return names;
  }

  /** A drag of notes in the roll or on the staff. */
  moveNotes(ids: readonly number[], tickDelta: number, pitchDelta: number): void {
    if (ids.length && (tickDelta !== 0 || pitchDelta !== 0)) this.edit((engine, present) => engine.moveNotes(present, [...ids], tickDelta, pitchDelta));
  }

  resizeNotes(ids: readonly number[], lengthDelta: number): void {
    if (ids.length && lengthDelta !== 0) this.edit((engine, present) => engine.resizeNotes(present, [...ids], lengthDelta));
  }

  /** A double click on empty grid: a note one quarter long, then selected alone. */
  addNote(tick: number, pitch: number, hand: Hand): void {
    let id = 0;
    const added = this.edit((engine, present) => {
      const made = engine.addNote(present, tick, pitch, hand);
      id = made.id;
      return made.project;
    });
    if (added) this.set({ selection: new Set([id]) });
  }

  toggleBarMode(bar: number): void {
    this.edit((engine, present) => engine.toggleBarMode(present, bar));
  }

  setExpression(points: readonly ExpressionPoint[]): void {
    this.edit((engine, present) => engine.setExpression(present, points));
  }

  // ---- register panel ------------------------------------------------------

  openRegisterBar(hand: Hand, bar: number): void {
    this.set({ registerBar: { hand, bar } });
  }

  closeRegisterBar(): void {
    this.set({ registerBar: null });
  }

  /** Asks the engine about the present version once per question; null when it cannot answer. */
  private query<T>(key: string, ask: (engine: Engine, present: Handle) => T): T | null {
    const derived = this.current.derived;
    if (!derived || !this.engine) return null;
    let answers = this.queries.get(derived);
    if (!answers) this.queries.set(derived, (answers = new Map()));
    if (answers.has(key)) return answers.get(key) as T;
    try {
      const answer = ask(this.engine, derived.handle);
      answers.set(key, answer);
      return answer;
    } catch (e) {
      this.fail(e);
      return null;
    }
  }

  /** The chosen bar's start with the register before it and the one set there. */
  registerAtBar(): RegisterAtBar | null {
    const bar = this.current.registerBar;
    if (!bar) return null;
    return this.query(`register:${bar.hand}:${bar.bar}`, (engine, present) => engine.registerAtBar(present, bar.hand, bar.bar));
  }

  /** Sets the chosen bar's register, or removes the change there (null: "No change"). */
  setRegister(register: string | null): void {
    const bar = this.current.registerBar;
    const at = this.registerAtBar();
    if (bar && at) this.edit((engine, present) => engine.setRegister(present, bar.hand, at.tick, register));
  }

  // ---- selection panel -----------------------------------------------------

  /** Runs an edit of the selected notes (in order of tick, then pitch); nothing without a selection. */
  private editSelection(make: (engine: Engine, present: Handle, ids: number[], first: ProjectNote) => Handle): boolean {
    const notes = this.selectedNotes();
    if (notes.length === 0) return false;
    const ids = notes.map((n) => n.id);
    return this.edit((engine, present) => make(engine, present, ids, notes[0]));
  }

  setHand(hand: Hand): void {
    this.editSelection((engine, present, ids) => engine.setHand(present, ids, hand));
  }
  releaseSelected(): void {
    this.editSelection((engine, present, ids) => engine.releaseNotes(present, ids));
  }
  setSkipped(skipped: boolean): void {
    this.editSelection((engine, present, ids) => engine.setSkipped(present, ids, skipped));
  }
  setGhost(ghost: boolean): void {
    this.editSelection((engine, present, ids) => engine.setGhost(present, ids, ghost));
  }
  toggleArticulation(articulation: "staccato" | "accent"): void {
    this.editSelection((engine, present, ids) => engine.toggleArticulation(present, ids, articulation));
  }
  toggleSlur(): void {
    this.editSelection((engine, present, ids) => engine.toggleSlur(present, ids));
  }
  respell(): void {
    this.editSelection((engine, present, ids) => engine.respellNotes(present, ids));
  }
  /** A bellows sign at the first selected note, or none there. */
  setBellows(dir: "push" | "pull" | null): void {
    this.editSelection((engine, present, _ids, first) => engine.setBellows(present, first.tick, dir));
  }
  /** The chord label at the first selected note's tick for its hand (by pitch when it has none). */
  setChordLabel(text: string | null): void {
    this.editSelection((engine, present, _ids, first) => engine.setChordLabel(present, first.tick, labelHand(first), text));
  }
  setLevelMark(mark: string): void {
    this.editSelection((engine, present, ids) => engine.setLevelMark(present, ids, mark));
  }
  setHairpin(mark: "cresc" | "dim"): void {
    this.editSelection((engine, present, ids) => engine.setHairpin(present, ids, mark));
  }
  clearDynamics(): void {
    this.editSelection((engine, present, ids) => engine.clearDynamics(present, ids));
  }

  // ---- ornaments -----------------------------------------------------------

  /** The ids of the notes of a note's ornament group (or the note alone). */
  ornamentGroupOf(noteId: number): number[] {
    return this.query(`group:${noteId}`, (engine, present) => engine.ornamentGroupOf(present, noteId)) ?? [noteId];
  }

  /** The ornament variants offered, with the one shown for an ornament. */
  ornamentVariants(ornament: object): { variants: string[]; current?: string } {
    const key = `variants:${JSON.stringify(ornament)}`;
    return this.query(key, (engine) => engine.ornamentVariants(ornament)) ?? { variants: [] };
  }

  selectOrnament(noteId: number): void {
    this.select(this.ornamentGroupOf(noteId), "replace");
  }

  foldOrnament(group: string, folded: boolean): void {
    if (this.edit((engine, present) => engine.foldOrnament(present, group, folded))) this.selectGroup(group);
  }

  setOrnament(group: string, variant: string): void {
    if (this.edit((engine, present) => engine.setOrnament(present, group, variant))) this.selectGroup(group);
  }

  /** After the group was expanded anew its new notes become the selection. */
  private selectGroup(group: string): void {
    const member = this.current.derived?.doc.notes.find((n) => n.origin?.group === group);
    this.select(member ? this.ornamentGroupOf(member.id) : [], "replace");
  }

  // ---- transport ---------------------------------------------------------

  /** The transport, made when the first document opens (or on first use) with the present timeline. */
  private transport(): TransportPort | null {
    if (!this.transportInstance && this.options.transport) {
      this.transportInstance = this.options.transport();
      this.playedTimeline = null;
      this.followTimeline();
    }
    return this.transportInstance;
  }

  /** Hands a changed timeline to the transport; playback goes on from where it is. */
  private followTimeline(): void {
    const transport = this.transportInstance;
    const timeline = this.current.derived?.timeline ?? null;
    if (!transport || timeline === this.playedTimeline) return;
    this.playedTimeline = timeline;
    transport.replace(timeline?.presses ?? [], timeline?.curve ?? [], timeline?.duration ?? 0);
    transport.onEnded = () => this.set({ playing: false, position: transport.position() });
    if (!transport.isPlaying) transport.seek(Math.min(this.current.position, timeline?.duration ?? 0));
  }

  async togglePlay(): Promise<void> {
    if (!this.current.derived) return;
    const transport = this.transport();
    if (!transport) return;
    if (transport.isPlaying) {
      transport.pause();
      this.set({ playing: false, position: transport.position() });
      return;
    }
    await transport.play();
    this.set({ playing: transport.isPlaying });
  }

  /** Called 12 times a second while playing. */
  pollPosition(): void {
    const transport = this.transportInstance;
    if (transport && this.current.playing) this.set({ position: transport.position() });
  }

  seekTick(tick: number): void {
    const derived = this.current.derived;
    if (!derived) return;
    // The transport keeps its own position within the piece; the playhead goes where it was put.
    const seconds = tickToSeconds(derived.tempoMap, Math.max(0, tick));
    this.transportInstance?.seek(seconds);
    this.set({ position: seconds });
  }
}
