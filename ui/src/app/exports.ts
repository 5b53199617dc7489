// Export: the player file (after the score info it needs, refused while the
// checker reports errors), the score as MusicXML or an engraved PDF, and the
// project sent to the library.
import type { Engine, Handle } from "../engine/engine";
import { libraryErrorCode } from "../components/account/account";
import { engraveScorePdf } from "../views/score/scorePdf";
import type { ExportKind, ScoreKind } from "./editorState";
import { exportInfoFields, needsPieceInfo } from "./music";
import { whileBusy, type EditorParts } from "./parts";
import { FILTERS } from "./ports";

const ACCORDION_WORD = { uk: "Акордеон", en: "Accordion" };

export class Exports {
  /** A generic title the user confirmed in the score info dialog: it is not asked for again. */
  acceptedTitle: string | null = null;

  constructor(private readonly parts: EditorParts) {}

  async exportPlayer(kind: ExportKind = "file", project?: Handle): Promise<void> {
    const { session, store, options } = this.parts;
    const present = session.history.present;
    const target = project ?? present;
    const engine = session.engineOrNull();
    if (target == null || !engine) return;
    const language = options.language();
    const shown = store.getState().derived;
    if (project === undefined && shown && needsPieceInfo(shown.doc.meta, language, this.acceptedTitle)) {
      try {
        const fields = exportInfoFields(engine.pieceInfo(target, language), session.localized(ACCORDION_WORD, language));
        store.set({ pendingExport: kind, infoDialog: { fields, required: ["title", "composer"] } });
      } catch (e) {
        session.fail(e);
      }
      return;
    }
    if (kind === "library") {
      options.submitToLibrary?.(target);
      return;
    }
    let bytes: Uint8Array;
    let failedNames: string[] = [];
    try {
      const derived = store.getState().derived;
      const errors = target === present && derived?.handle === target ? derived.exportErrors : engine.view(target).exportErrors;
      if (errors > 0) {
        session.showMessage("error", "error.export", { count: errors });
        return;
      }
      const file = await whileBusy(store, "busy.exporting", () => engine.writePlayerFile(target));
      bytes = file.bytes;
      failedNames = file.failed.map((id) => session.instrumentName(id, language));
    } catch (e) {
      session.fail(e);
      return;
    }
    try {
      const name = `${store.getState().projectName || "song"}.accplay`;
      const path = await options.ports.saveBytes(bytes, name, FILTERS.player, undefined, this.parts.documents.projectFolder());
      if (!path) return;
      // The variants that could not be prepared stay on the line: the file was written without them.
      if (failedNames.length > 0) session.showMessage("error", "variantsError", { names: failedNames.join(", ") });
      else session.showMessage("info", "exported");
    } catch (e) {
      session.failWrite(e);
    }
  }

  /** The score of the present project as MusicXML, or engraved page by page as a PDF. */
  async exportScore(kind: ScoreKind): Promise<void> {
    const { session, store, options } = this.parts;
    const present = session.history.present;
    const engine = session.engineOrNull();
    if (present === null || !engine || store.getState().scoreEngraving) return;
    const name = store.getState().projectName;
    let bytes: Uint8Array;
    try {
      if (kind === "pdf") bytes = await this.engravePdf(engine, present, name);
      else bytes = engine.writeMusicXml(present, options.language(), name, store.getState().marks);
    } catch {
      session.showMessage("error", "error.save");
      return;
    }
    try {
      const path = await options.ports.saveBytes(bytes, `${name || "score"}.${kind}`, FILTERS[kind]);
      if (path) session.showMessage("info", "scoreExported");
    } catch (e) {
      session.failWrite(e);
    }
  }

  /** The PDF's pages engraved one after another, the progress on the message line. */
  private async engravePdf(engine: Engine, project: Handle, name: string): Promise<Uint8Array> {
    const { session, store, options } = this.parts;
    const progress = (done: number, count: number) => {
      store.set({ scoreEngraving: { done, count } });
      session.showMessage("info", "engravingScore", { done, count });
    };
    try {
      return await engraveScorePdf(engine, project, options.language(), name || "score", progress, "a4", store.getState().marks, store.getState().chords);
    } finally {
      store.set({ scoreEngraving: null, message: null });
    }
  }

  // ---- the library -----------------------------------------------------------

  openLibrary(): void {
    if (this.parts.session.history.present !== null) this.parts.store.set({ libraryOpen: true });
  }

  closeLibrary(): void {
    this.parts.store.set({ libraryOpen: false });
  }

  /** The library dialog's send: the present project's file with the note; the dialog stays open on failure. */
  async sendToLibrary(note: string): Promise<void> {
    const { session, store, options } = this.parts;
    const present = session.history.present;
    if (present === null) return;
    try {
      const submit = options.submitProject;
      if (!submit) throw "failed";
      const bytes = session.eng.saveProjectFile(present);
      await submit(`${store.getState().projectName || "project"}.accproj`, bytes, note);
    } catch (failure) {
      session.showMessage("error", `library.error.${libraryErrorCode(failure)}`);
      return;
    }
    store.set({ libraryOpen: false });
    session.showMessage("info", "library.sent");
  }
}
