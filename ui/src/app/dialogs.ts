// The dialogs: score info (also on the way to an export), staves and hands
// (after an import of several sources, or from the toolbar) with its preview
// arrangement, and the fingering preferences. The sources dialog holds its
// project and preview through the session, which releases them when the
// dialog lets go.
import type { Handle } from "../engine/engine";
import type { PieceInfo, ProjectDocument } from "../engine/types";
import { DEFAULT_INSTRUMENT, type SourcesDialogState } from "./editorState";
import type { EditorParts } from "./parts";

export type SourcesChange = Partial<Pick<SourcesDialogState, "choices" | "instrument" | "leftSystem" | "singleNoteChords" | "accompany">>;

/** The session's name for the handles the staves-and-hands dialog keeps. */
const SOURCES_HOLDER = "sources-dialog";

export class Dialogs {
  constructor(private readonly parts: EditorParts) {}

  // ---- score info --------------------------------------------------------------

  openInfoDialog(): void {
    const { session, store, options } = this.parts;
    const present = session.history.present;
    if (present === null) return;
    try {
      store.set({ infoDialog: { fields: session.eng.pieceInfo(present, options.language()), required: [] } });
    } catch (e) {
      session.fail(e);
    }
  }

  async confirmInfo(fields: PieceInfo): Promise<void> {
    const { session, store, options, exports } = this.parts;
    const kind = store.getState().pendingExport;
    const trimmed = { ...fields, composer: fields.composer.trim() };
    const committed = session.edit((engine, present) => engine.setPieceInfo(present, trimmed));
    if (committed) exports.acceptedTitle = trimmed.title.trim();
    options.ports.rememberAuthor(trimmed.composer);
    store.set({ infoDialog: null, pendingExport: null });
    if (committed && kind) await exports.exportPlayer(kind, session.history.present ?? undefined);
  }

  cancelInfo(): void {
    this.parts.store.set({ infoDialog: null, pendingExport: null });
  }

  // ---- staves and hands --------------------------------------------------------

  openSources(): void {
    const { session, store } = this.parts;
    const present = session.history.present;
    const s = store.getState();
    if (present === null || !s.derived || s.derived.doc.sources.length === 0) return;
    this.openSourcesDialog(present, s.derived.doc, false, s.projectName);
  }

  openSourcesDialog(project: Handle, doc: ProjectDocument, importing: boolean, name: string): void {
    const { session, store } = this.parts;
    const { catalogue } = store.getState();
    const inCatalogue = catalogue.some((c) => c.id === doc.instrumentId);
    const stored = doc.leftSystem;
    const dialog: SourcesDialogState = {
      project,
      importing,
      name,
      doc,
      choices: { ...doc.sourceHands },
      instrument: inCatalogue ? doc.instrumentId : (catalogue[0]?.id ?? DEFAULT_INSTRUMENT),
      leftSystem: stored && stored !== "manual" ? stored : "auto",
      singleNoteChords: undefined,
      preview: null,
      previewDoc: null,
      previewErrors: 0,
      previewWarnings: 0,
    };
    session.hold(SOURCES_HOLDER, [project]);
    store.set({ sourcesDialog: dialog });
    this.updateSources({});
  }

  /** Changes the dialog's choices and computes the preview arrangement anew. */
  updateSources(change: SourcesChange): void {
    const { session, store } = this.parts;
    const dialog = store.getState().sourcesDialog;
    if (!dialog) return;
    const next = { ...dialog, ...change };
    const engine = session.eng;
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
      const hands = keep(engine.setSourceHands(base, next.choices));
      const preview = next.accompany ? keep(engine.accompany(hands)) : hands;
      const old = dialog.preview;
      const shown = old !== null && dialog.previewDoc ? { handle: old, doc: dialog.previewDoc } : { handle: dialog.project, doc: dialog.doc };
      const view = engine.view(preview, shown);
      next.preview = preview;
      next.previewDoc = view.doc;
      next.previewErrors = view.errors;
      next.previewWarnings = view.issues.length - view.errors;
      session.hold(SOURCES_HOLDER, [dialog.project, preview]);
      store.set({ sourcesDialog: next });
    } catch (e) {
      store.set({ sourcesDialog: { ...next, preview: dialog.preview } });
      session.fail(e);
    } finally {
      for (const h of made) session.drop(h);
    }
  }

  applySources(): void {
    const { session, store, documents } = this.parts;
    const dialog = store.getState().sourcesDialog;
    if (!dialog || dialog.preview === null) return;
    const preview = dialog.preview;
    if (dialog.importing) {
      let labelled: Handle;
      try {
        // A left hand written from the chord symbols needs no bracketed root basses.
        labelled = dialog.accompany ? session.eng.arrangeProject(preview) : session.eng.addChordLabelsAndHints(preview);
      } catch (e) {
        session.fail(e);
        return;
      }
      store.set({ sourcesDialog: null, leftSystemChoice: dialog.leftSystem === "manual" ? "auto" : dialog.leftSystem });
      session.hold(SOURCES_HOLDER, []);
      documents.openDocument(labelled, dialog.name);
      return;
    }
    store.set({ sourcesDialog: null });
    session.coverWork();
    session.commit(preview);
    session.hold(SOURCES_HOLDER, []);
  }

  /** Cancelling closes the dialog; for an import the imported file is dropped. */
  cancelSources(): void {
    const { session, store } = this.parts;
    if (!store.getState().sourcesDialog) return;
    store.set({ sourcesDialog: null });
    session.hold(SOURCES_HOLDER, []);
  }

  // ---- fingering -----------------------------------------------------------------

  setFingeringOpen(open: boolean): void {
    this.parts.store.set({ fingeringOpen: open && this.parts.session.history.present !== null });
  }

  /** The fingering dialog's Apply: the preferences stored in the project, which is fingered again. */
  applyFingering(options: Record<string, string>): void {
    this.parts.store.set({ fingeringOpen: false });
    this.parts.session.edit((engine, present) => engine.setFingeringOptions(present, options));
  }
}
