// Unsaved work: the questions before a project is closed or replaced, the
// copy kept a moment after each change (the autosave), and the offer, at the
// start, of work a run left unsaved.
import { Autosave, type AutosaveSnapshot } from "./autosave";
import type { Prompt, PromptAnswer } from "./editorState";
import { whileBusy, type EditorParts } from "./parts";

export class UnsavedWork {
  private readonly autosave: Autosave | null;
  private promptAnswer: ((answer: PromptAnswer) => void) | null = null;
  private restoreOffered = false;

  constructor(private readonly parts: EditorParts) {
    const { autosave, window } = parts.options.ports;
    this.autosave = autosave ? new Autosave(autosave, () => this.snapshot()) : null;
    window?.onCloseRequest(() => void this.requestClose());
    // The window's title bar marks unsaved changes.
    parts.store.watch(
      (s) => s.edited,
      (edited) => window?.setEdited(edited).catch(() => {}),
    );
  }

  /** After every change of the document or of whether it has unsaved changes. */
  changed(edited: boolean): void {
    this.autosave?.changed(edited);
  }

  /** Asks the question and waits for the answer; while another question is open, the new one is answered "cancel". */
  private ask(prompt: Prompt): Promise<PromptAnswer> {
    const { store } = this.parts;
    if (store.getState().prompt) return Promise.resolve("cancel");
    return new Promise((resolve) => {
      this.promptAnswer = resolve;
      store.set({ prompt });
    });
  }

  answerPrompt(answer: PromptAnswer): void {
    const resolve = this.promptAnswer;
    this.promptAnswer = null;
    this.parts.store.set({ prompt: null });
    resolve?.(answer);
  }

  /**
   * Before the present project is closed or replaced: true when nothing is
   * unsaved or the user saved or let go of the changes; false to keep it.
   */
  async settleChanges(reason: "close" | "open"): Promise<boolean> {
    const s = this.parts.store.getState();
    if (!s.edited) return true;
    const answer = await this.ask({ kind: "unsaved", reason, name: s.projectName });
    if (answer === "save") return this.parts.documents.saveProject(false);
    return answer === "discard";
  }

  /** The window's close button while there are unsaved changes. */
  async requestClose(): Promise<void> {
    if (this.parts.store.getState().prompt) return;
    if (!(await this.settleChanges("close"))) return;
    await this.autosave?.clear();
    await this.parts.options.ports.window?.close();
  }

  private snapshot(): AutosaveSnapshot | null {
    const { session, store } = this.parts;
    const present = session.history.present;
    const engine = session.engineOrNull();
    const { edited, projectName, projectPath } = store.getState();
    if (present === null || !edited || !engine) return null;
    return { bytes: engine.saveProjectFile(present), meta: { name: projectName, path: projectPath, savedAt: Date.now() } };
  }

  /** Once a run, when the engine is first there: the work of runs that ended without saving. */
  offerOnce(): void {
    if (this.restoreOffered) return;
    this.restoreOffered = true;
    void this.offerRestore();
  }

  /** Offers the work of runs that ended without saving, newest first; stops at the first one restored or put off. */
  async offerRestore(): Promise<void> {
    const { session, store, options, documents } = this.parts;
    const port = options.ports.autosave;
    if (!port || !session.engineOrNull()) return;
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
      const restored = await whileBusy(store, "busy.opening", async () => {
        try {
          const handle = session.eng.loadProjectFile(await port.read(entry.id));
          const path = typeof entry.meta?.path === "string" ? entry.meta.path : null;
          documents.openDocument(handle, name || (path ? options.ports.baseName(path) : "project"), path, true);
          return true;
        } catch {
          return false;
        }
      });
      if (!restored) {
        session.showMessage("error", "recover.failed");
        continue;
      }
      // Kept under this run before the old copy goes: a crash in between loses nothing.
      await this.autosave?.flush();
      await port.remove(entry.id).catch(() => {});
      session.showMessage("info", "recover.done");
      return;
    }
  }
}
