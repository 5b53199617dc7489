// The selection and the register bar chosen in the roll: what the edits act
// on and what the side panel shows.
import type { RegisterAtBar } from "../engine/engine";
import type { Hand, ProjectDocument, ProjectNote } from "../engine/types";
import type { EditorParts } from "./parts";

export class SelectionControl {
  private memo: { doc: ProjectDocument; selection: ReadonlySet<number>; notes: ProjectNote[] } | null = null;

  constructor(private readonly parts: EditorParts) {}

  select(ids: readonly number[], mode: "replace" | "toggle"): void {
    const { store } = this.parts;
    const now = store.getState().selection;
    if (mode === "replace") {
      // The same selection again keeps its value, so the views draw nothing anew.
      if (ids.length === now.size && ids.every((id) => now.has(id))) return;
      store.set({ selection: new Set(ids) });
      return;
    }
    const next = new Set(now);
    for (const id of ids) if (!next.delete(id)) next.add(id);
    store.set({ selection: next });
  }

  clear(): void {
    if (this.parts.store.getState().selection.size > 0) this.parts.store.set({ selection: new Set() });
  }

  /** Every note of the present project. */
  selectAll(): void {
    const doc = this.parts.store.getState().derived?.doc;
    if (doc) this.select(doc.notes.map((n) => n.id), "replace");
  }

  /** Selected ids that exist in the present project, in order of tick, then pitch. */
  selectedIds(): number[] {
    return this.selectedNotes().map((n) => n.id);
  }

  /** The selected notes of the present project, in order of tick, then pitch (the first is the first selected note). */
  selectedNotes(): ProjectNote[] {
    const { derived, selection } = this.parts.store.getState();
    const doc = derived?.doc;
    if (!doc) return [];
    const memo = this.memo;
    if (memo && memo.doc === doc && memo.selection === selection) return memo.notes;
    const notes = selection.size === 0 ? [] : doc.notes.filter((n) => selection.has(n.id)).sort((a, b) => a.tick - b.tick || a.pitch - b.pitch);
    this.memo = { doc, selection, notes };
    return notes;
  }

  /** The edit grid: a sixteenth note. */
  grid(): number {
    const ppq = this.parts.store.getState().derived?.doc.ppq;
    return ppq ? ppq / 4 : 240;
  }

  openRegisterBar(hand: Hand, bar: number): void {
    this.parts.store.set({ registerBar: { hand, bar } });
  }

  closeRegisterBar(): void {
    this.parts.store.set({ registerBar: null });
  }

  /** The chosen bar's start with the register before it and the one set there. */
  registerAtBar(): RegisterAtBar | null {
    const bar = this.parts.store.getState().registerBar;
    return bar ? this.parts.session.layouts.registerAtBar(bar.hand, bar.bar) : null;
  }

  selectOrnament(noteId: number): void {
    this.select(this.parts.session.layouts.ornamentGroupOf(noteId), "replace");
  }

  /** After the group was expanded anew its new notes become the selection. */
  selectGroup(group: string): void {
    const member = this.parts.store.getState().derived?.doc.notes.find((n) => n.origin?.group === group);
    this.select(member ? this.parts.session.layouts.ornamentGroupOf(member.id) : [], "replace");
  }
}
