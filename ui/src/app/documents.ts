// Documents: opening a project, importing a score (LilyPond with a busy line
// and a Cancel), the file the program was started with and files dropped on
// the window, saving, and bringing the shown version over to a new engine.
import { ENGINE_FAILED, type Engine, type Handle } from "../engine/engine";
import type { ProjectDocument } from "../engine/types";
import { DEFAULT_INSTRUMENT } from "./editorState";
import { whileBusy, type EditorParts } from "./parts";
import { FILTERS, failureCode, fileNameOf, folderOf, type PickedFile } from "./ports";
import { playedNoteCount } from "./shown";

const LILYPOND_CODES = ["not-installed", "failed", "no-notes", "no-sandbox", "timed-out", "over-budget"];
/** Reader codes with a text of their own; the others say which files open. */
const IMPORT_CODES = ["out-of-limits", "percussion-only", "too-large"];

/** The message of an import that failed, by the failure's code. */
export function importFailureKey(code: string): string {
  if (LILYPOND_CODES.includes(code)) return `error.lilypond.${code}`;
  if (IMPORT_CODES.includes(code)) return `error.import.${code}`;
  if (code === "out-of-memory") return "error.memory";
  return "error.open";
}

/** What a reader said about a file it could not read, as the command line says it ("not-midi: not a MIDI file"). */
export function failureDetail(error: unknown): string | undefined {
  if (typeof error === "string") return error || undefined;
  const code = failureCode(error);
  if (!code || code === "cancelled") return undefined;
  const message = error instanceof Error ? error.message : "";
  return message && message !== code ? `${code}: ${message}` : code;
}

export class Documents {
  private startupTaken = false;
  /** How often the file the program was started with has been read. */
  startupTries = 0;
  /** Stops the running import (LilyPond). */
  private importAbort: AbortController | null = null;
  /** A file dropped on the window before the engine was there. */
  private pendingPath: string | null = null;
  /** The bytes of the project file the present project was opened from (its instrument may be its own). */
  openedFile: Uint8Array | null = null;

  constructor(private readonly parts: EditorParts) {}

  private get store() {
    return this.parts.store;
  }
  private get session() {
    return this.parts.session;
  }

  /** `edited`: the document brings unsaved work with it (a restored copy). */
  openDocument(handle: Handle, name: string, path: string | null = null, edited = false): void {
    const { session, store } = this;
    this.parts.playback.rewindForOpen();
    session.reset(handle, !edited);
    this.parts.exports.acceptedTitle = null;
    let doc: ProjectDocument | null = null;
    try {
      doc = session.derive(handle).doc;
    } catch (e) {
      session.fail(e);
    }
    if (doc?.meta.composer) this.parts.options.ports.rememberAuthor(doc.meta.composer);
    const s = store.getState();
    session.presentChanged({
      playing: false,
      position: 0,
      openCount: s.openCount + 1,
      selection: new Set(),
      registerBar: null,
      projectName: name,
      projectPath: path,
      instrumentChoice: doc?.instrumentId || s.instrumentChoice,
      message: { kind: "info", key: "opened", values: { count: playedNoteCount(doc?.notes ?? []) } },
    });
    // Playback becomes possible: the transport is made now, so that its
    // recordings are decoded before the first Play.
    this.parts.playback.transport();
  }

  async openOrImport(): Promise<void> {
    let file;
    try {
      file = await this.parts.options.ports.pickAndReadFile([FILTERS.openOrImport], this.projectFolder());
    } catch {
      this.session.showMessage("error", "error.open");
      return;
    }
    if (file) await this.openFile(file);
  }

  /**
   * Opens the file the program was started with, as if it had been picked in
   * the open dialog. Runs once the engine is there, and only once; an
   * engine that stopped while it read the file leaves it to the restarted
   * engine, once. What became of it is in the message line.
   */
  async openStartupFile(): Promise<void> {
    if (this.startupTaken) return;
    const path = this.parts.options.ports.startupFile?.() ?? null;
    const engine = this.session.engineOrNull();
    this.startupTries++;
    if (path !== null) await this.readAndOpen(path);
    if (!engine?.failed || this.startupTries > 1) this.startupTaken = true;
  }

  /** Opens a file by its path, as a file dropped on the window asks. */
  async openPath(path: string): Promise<void> {
    if (!this.session.engineOrNull()) this.pendingPath = path;
    else await this.readAndOpen(path);
  }

  /** The file dropped before the engine was there, once it is. */
  async openPending(): Promise<void> {
    const dropped = this.pendingPath;
    this.pendingPath = null;
    if (dropped !== null) await this.openPath(dropped);
  }

  private async readAndOpen(path: string): Promise<void> {
    const { ports } = this.parts.options;
    let bytes;
    try {
      if (!ports.readFile) throw new Error("no file reader");
      bytes = await ports.readFile(path);
    } catch {
      this.session.showMessage("error", "error.open");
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
      this.session.showMessage("error", "error.playerFile");
      return;
    }
    if (!(await this.parts.unsaved.settleChanges("open"))) return;
    // LilyPond shows its own busy state, with the time it runs and a Cancel.
    if (lower.endsWith(".ly")) await this.readDocument(file);
    else await whileBusy(this.store, lower.endsWith(".accproj") ? "busy.opening" : "busy.importing", () => this.readDocument(file));
  }

  private async readDocument(file: PickedFile): Promise<void> {
    const { session, store } = this;
    const { ports } = this.parts.options;
    const name = ports.baseName(file.name);
    const made: Handle[] = [];
    const keep = (h: Handle) => (made.push(h), h);
    // LilyPond may take long: the window shows it working, with a Cancel.
    const lilyPond = file.name.toLowerCase().endsWith(".ly") ? new AbortController() : null;
    try {
      const engine = session.eng;
      if (file.name.toLowerCase().endsWith(".accproj")) {
        this.openDocument(engine.loadProjectFile(file.bytes), name, file.path);
        this.openedFile = file.bytes;
        return;
      }
      const { instrumentChoice, leftSystemChoice, catalogue } = store.getState();
      // A project opened with an instrument of its own leaves that id chosen; a new score takes the catalogue's first.
      const known = catalogue.length === 0 || catalogue.some((c) => c.id === instrumentChoice);
      const instrument = known ? instrumentChoice : DEFAULT_INSTRUMENT;
      if (lilyPond) {
        this.importAbort?.abort();
        this.importAbort = lilyPond;
        store.set({ busy: { key: "lilypond.running", values: { name: file.name }, since: Date.now(), cancellable: true }, message: null });
      }
      const settings = { instrument, leftSystem: leftSystemChoice };
      const imported = lilyPond ? ports.importFile(engine, file, settings, { signal: lilyPond.signal }) : ports.importFile(engine, file, settings);
      const project = keep(await imported);
      if (lilyPond) this.endBusy(lilyPond);
      const { doc } = engine.view(project);
      if (doc.sources.length > 1) {
        this.parts.dialogs.openSourcesDialog(project, doc, true, name);
        return;
      }
      // A lead sheet (or a score whose left hand would stay empty) gets its left hand from the chord symbols.
      this.openDocument(engine.arrangeImported(project), name);
      this.openedFile = null;
    } catch (e) {
      const code = failureCode(e);
      if (code === "cancelled" && lilyPond) session.showMessage("info", "lilypond.cancelled");
      else if (code === ENGINE_FAILED) session.showMessage("error", "engine.notOpened", { name: file.name });
      else store.set({ message: { kind: "error", key: importFailureKey(code), detail: failureDetail(e) } });
    } finally {
      if (lilyPond) this.endBusy(lilyPond);
      for (const h of made) session.drop(h);
    }
  }

  private endBusy(run: AbortController): void {
    if (this.importAbort !== run) return;
    this.importAbort = null;
    this.store.set({ busy: null });
  }

  /** True once the project is written; false when the user cancelled or the write failed. */
  async saveProject(saveAs: boolean): Promise<boolean> {
    const { session, store } = this;
    const present = session.history.present;
    if (present === null) return false;
    const { projectName, projectPath } = store.getState();
    const { ports } = this.parts.options;
    try {
      const bytes = await whileBusy(store, "busy.saving", () => session.eng.saveProjectFile(present));
      const path = await ports.saveBytes(bytes, `${projectName || "project"}.accproj`, FILTERS.project, saveAs ? null : projectPath, this.projectFolder());
      if (!path) return false;
      session.savedPresent = present;
      const edited = session.history.present !== present;
      store.set({ projectPath: path, projectName: ports.baseName(path), edited });
      this.parts.unsaved.changed(edited);
      session.showMessage("info", "saved");
      return true;
    } catch (e) {
      session.failWrite(e);
      return false;
    }
  }

  /** The folder of the project's file, where the file dialogs open; none before the first save. */
  projectFolder(): string | null {
    const path = this.store.getState().projectPath;
    return path ? folderOf(path) || null : null;
  }

  /**
   * The engine's module stopped (out of memory beyond its reach, a trap): a
   * new one is loaded and the shown version of the project is brought over
   * from its document. The undo history, made of the old engine's handles,
   * starts anew.
   */
  async bringOver(engine: Engine, keep: ProjectDocument | null, name: string, path: string | null, edited: boolean): Promise<void> {
    // Loaded here, with the zip codec it shares with the engine's files: the
    // first page does without both.
    const { instrumentDocument, projectFileOf } = await import("../engine/recovery");
    if (!keep) return;
    const bytes = projectFileOf(keep, instrumentDocument(engine, keep.instrumentId, this.openedFile));
    // Unsaved changes stay unsaved: closing still asks, and the autosave keeps them.
    this.openDocument(engine.loadProjectFile(bytes), name, path, edited);
  }
}
