// The editor window's model, put together: the store of its state slices,
// the session (engine, history, derived values, handle lifetimes), and the
// modules that act on them — documents, unsaved work, export, dialogs,
// edits, selection, display choices, playback — with the command registry
// the toolbar, menus and shortcuts read. Each module is reached by its name
// (`editor.documents.openOrImport()`); this file only connects them.
import type { Engine } from "../engine/engine";
import { Choices } from "./choices";
import { CommandRegistry } from "./commands";
import { Dialogs } from "./dialogs";
import { Documents } from "./documents";
import { Edits } from "./edits";
import { initialState, type EditorState, type Message, type MessageKind } from "./editorState";
import { Exports } from "./exports";
import type { EditorOptions, EditorParts } from "./parts";
import { PlaybackControl } from "./playbackControl";
import { PracticeControl } from "../practice/practiceControl";
import { SelectionControl } from "./selection";
import { Session } from "./session";
import { Store } from "./store";
import { UnsavedWork } from "./unsavedWork";
import type { ViewLayouts } from "./viewLayouts";

export type { EditorOptions, TransportPort } from "./parts";
export * from "./editorState";
export { labelHand } from "./edits";

export class Editor implements EditorParts {
  readonly store = new Store<EditorState>(initialState());
  readonly session: Session;
  readonly choices: Choices;
  readonly documents: Documents;
  readonly unsaved: UnsavedWork;
  readonly exports: Exports;
  readonly dialogs: Dialogs;
  readonly playback: PlaybackControl;
  readonly practice: PracticeControl;
  readonly selection: SelectionControl;
  readonly edits: Edits;
  readonly commands: CommandRegistry;
  private recovering = false;

  constructor(readonly options: EditorOptions) {
    this.session = new Session(this.store);
    this.choices = new Choices(this.store, options.storage);
    this.documents = new Documents(this);
    this.exports = new Exports(this);
    this.dialogs = new Dialogs(this);
    this.playback = new PlaybackControl(this);
    this.practice = new PracticeControl(this);
    this.selection = new SelectionControl(this);
    this.edits = new Edits(this, this.selection);
    this.unsaved = new UnsavedWork(this);
    this.session.onPresentChanged = () => {
      this.playback.followTimeline();
      this.unsaved.changed(this.store.getState().edited);
    };
    this.commands = new CommandRegistry(this);
  }

  getState = (): EditorState => this.store.getState();
  subscribe = this.store.subscribe;

  /** What the views ask of the engine for the shown version. */
  get layouts(): ViewLayouts {
    return this.session.layouts;
  }

  showMessage(kind: MessageKind, key: string, values?: Message["values"], fallback?: string): void {
    this.session.showMessage(kind, key, values, fallback);
  }

  /** Takes the loaded engine; resolves once the file the program was started with is open. */
  async attachEngine(engine: Engine): Promise<void> {
    this.session.attach(engine, () => void this.recoverEngine());
    await this.documents.openStartupFile();
    await this.documents.openPending();
    // The offer of unsaved work (once a run) waits for the user; the engine is ready meanwhile.
    this.unsaved.offerOnce();
  }

  /**
   * The engine's module stopped (out of memory beyond its reach, a trap): a
   * new one is loaded and the shown version of the project is brought over
   * from its document. The undo history, made of the old engine's handles,
   * starts anew; an open staves-and-hands dialog closes with it.
   */
  async recoverEngine(): Promise<void> {
    const { reloadEngine } = this.options;
    if (this.recovering || !reloadEngine) return;
    this.recovering = true;
    const { derived, projectName, projectPath, edited } = this.store.getState();
    // The version on screen: its document was derived while the engine still worked.
    const keep = derived?.doc ?? null;
    // A file the engine stopped on is named again once it is back.
    const said = this.store.getState().message;
    const notOpened = said?.key === "engine.notOpened" ? said : null;
    const startupTries = this.documents.startupTries;
    this.store.set({ engineReady: false, sourcesDialog: null, busy: null, message: { kind: "error", key: "engine.restarting" } });
    let engine: Engine;
    try {
      engine = await reloadEngine();
    } catch {
      this.recovering = false;
      this.showMessage("error", "engine.lost");
      return;
    }
    this.session.forgetEngine();
    this.session.layouts.clear();
    try {
      if (!keep) {
        // Said first: a file the engine stopped on opens again now and tells how that went.
        if (notOpened) this.store.set({ message: notOpened });
        else this.showMessage("info", "engine.restarted");
        await this.attachEngine(engine);
        return;
      }
      await this.attachEngine(engine);
      await this.documents.bringOver(engine, keep, projectName, projectPath, edited);
      this.showMessage("info", "engine.recovered");
    } catch {
      this.showMessage("error", "engine.lost");
    } finally {
      this.session.forgotten();
      this.recovering = false;
      // The new engine stopped on the start-up file it opened again: once more, without the file.
      if (this.session.engineOrNull()?.failed && this.documents.startupTries > startupTries) queueMicrotask(() => void this.recoverEngine());
    }
  }
}
