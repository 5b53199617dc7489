// Every edit of the arrangement the window makes, by name. Each is one step
// of the engine from the present version to a new one, committed as one step
// of the history; a failure leaves the project as it was and says why on the
// message line. Edits of the selection act on the selected notes in order of
// tick, then pitch; without a selection they do nothing.
import type { Engine, Handle } from "../engine/engine";
import type { ExpressionPoint, Hand, LeftSystem, ProjectNote } from "../engine/types";
import type { EditorParts } from "./parts";
import type { SelectionControl } from "./selection";

/** The hand a chord label at a note belongs to: the note's hand, else by pitch (below middle C left). */
export function labelHand(note: Pick<ProjectNote, "hand" | "pitch">): Hand {
  return note.hand ?? (note.pitch < 60 ? "L" : "R");
}

type Step = (engine: Engine, present: Handle) => Handle;
type SelectionStep = (engine: Engine, present: Handle, ids: number[], first: ProjectNote) => Handle;

/** Edits of the whole project, made from their arguments. */
export const PROJECT_EDITS = {
  changeInstrument: (id: string): Step => (e, p) => e.changeInstrument(p, id),
  setLeftSystem: (value: LeftSystem): Step => (e, p) => e.setLeftSystem(p, value),
  setChordNotes: (value: "full" | "single" | null): Step => (e, p) => e.setChordNotes(p, value),
  toggleVariant: (id: string): Step => (e, p) => e.toggleVariant(p, id),
  rearrange: (): Step => (e, p) => e.arrangeProject(p),
  moveNotes: (ids: readonly number[], tickDelta: number, pitchDelta: number): Step => (e, p) => e.moveNotes(p, [...ids], tickDelta, pitchDelta),
  resizeNotes: (ids: readonly number[], lengthDelta: number): Step => (e, p) => e.resizeNotes(p, [...ids], lengthDelta),
  toggleBarMode: (bar: number): Step => (e, p) => e.toggleBarMode(p, bar),
  setExpression: (points: readonly ExpressionPoint[]): Step => (e, p) => e.setExpression(p, points),
  setRegister: (hand: Hand, tick: number, register: string | null): Step => (e, p) => e.setRegister(p, hand, tick, register),
  assignButton: (ids: number[], hand: Hand, button: string): Step => (e, p) => e.assignButton(p, ids, hand, button),
  foldOrnament: (group: string, folded: boolean): Step => (e, p) => e.foldOrnament(p, group, folded),
  setOrnament: (group: string, variant: string): Step => (e, p) => e.setOrnament(p, group, variant),
};

/** Edits of the selected notes, made from their arguments. */
export const SELECTION_EDITS = {
  setHand: (hand: Hand): SelectionStep => (e, p, ids) => e.setHand(p, ids, hand),
  setFinger: (finger: number): SelectionStep => (e, p, ids) => e.setFinger(p, ids, finger),
  deleteNotes: (): SelectionStep => (e, p, ids) => e.deleteNotes(p, ids),
  moveNotes: (tickDelta: number, pitchDelta: number): SelectionStep => (e, p, ids) => e.moveNotes(p, ids, tickDelta, pitchDelta),
  resizeNotes: (lengthDelta: number): SelectionStep => (e, p, ids) => e.resizeNotes(p, ids, lengthDelta),
  releaseNotes: (): SelectionStep => (e, p, ids) => e.releaseNotes(p, ids),
  setSkipped: (skipped: boolean): SelectionStep => (e, p, ids) => e.setSkipped(p, ids, skipped),
  setGhost: (ghost: boolean): SelectionStep => (e, p, ids) => e.setGhost(p, ids, ghost),
  toggleArticulation: (articulation: "staccato" | "accent"): SelectionStep => (e, p, ids) => e.toggleArticulation(p, ids, articulation),
  toggleSlur: (): SelectionStep => (e, p, ids) => e.toggleSlur(p, ids),
  respell: (): SelectionStep => (e, p, ids) => e.respellNotes(p, ids),
  /** A bellows sign at the first selected note, or none there. */
  setBellows: (dir: "push" | "pull" | null): SelectionStep => (e, p, _ids, first) => e.setBellows(p, first.tick, dir),
  /** The chord label at the first selected note's tick for its hand (by pitch when it has none). */
  setChordLabel: (text: string | null): SelectionStep => (e, p, _ids, first) => e.setChordLabel(p, first.tick, labelHand(first), text),
  setLevelMark: (mark: string): SelectionStep => (e, p, ids) => e.setLevelMark(p, ids, mark),
  setHairpin: (mark: "cresc" | "dim"): SelectionStep => (e, p, ids) => e.setHairpin(p, ids, mark),
  clearDynamics: (): SelectionStep => (e, p, ids) => e.clearDynamics(p, ids),
  /** The chord symbol in force from a tick on (none: removed there); accompanied bars are written again. */
  setChordSymbol: (tick: number, text: string | null): SelectionStep => (e, p) => e.setChordSymbol(p, tick, text),
  /** The bars of the selection get a left hand from the chord symbols, replacing theirs. */
  accompany: (): SelectionStep => (e, p, ids) => e.accompany(p, ids),
};

export type SelectionEditName = keyof typeof SELECTION_EDITS;
export type SelectionEditArgs<N extends SelectionEditName> = Parameters<(typeof SELECTION_EDITS)[N]>;

export class Edits {
  constructor(
    private readonly parts: EditorParts,
    private readonly selection: SelectionControl,
  ) {}

  /** Runs a project edit by name. */
  project<N extends keyof typeof PROJECT_EDITS>(name: N, ...args: Parameters<(typeof PROJECT_EDITS)[N]>): boolean {
    const make = PROJECT_EDITS[name] as (...a: unknown[]) => Step;
    return this.parts.session.edit(make(...args));
  }

  /** Runs an edit of the selected notes by name; nothing without a selection. */
  selected<N extends SelectionEditName>(name: N, ...args: SelectionEditArgs<N>): boolean {
    const notes = this.selection.selectedNotes();
    if (notes.length === 0) return false;
    const ids = notes.map((n) => n.id);
    const make = SELECTION_EDITS[name] as (...a: unknown[]) => SelectionStep;
    const step = make(...args);
    const done = this.parts.session.edit((engine, present) => step(engine, present, ids, notes[0]));
    // Deleted notes leave the selection.
    if (done && name === "deleteNotes") this.selection.clear();
    return done;
  }

  // ---- edits with more to them than one step -----------------------------------

  chooseInstrument(id: string): void {
    const { store } = this.parts;
    store.set({ instrumentChoice: id });
    const derived = store.getState().derived;
    if (derived && derived.doc.instrumentId !== id) this.project("changeInstrument", id);
  }

  chooseLeftSystem(value: LeftSystem): void {
    this.parts.store.set({ leftSystemChoice: value === "manual" ? "auto" : value });
    this.project("setLeftSystem", value);
  }

  /** A click on a button of the keyboard view assigns it to the selected notes. */
  clickButton(hand: Hand, button: string): void {
    const { session } = this.parts;
    if (session.history.present === null) return;
    const ids = this.selection.selectedIds();
    if (ids.length === 0) {
      session.showMessage("info", "selectFirst");
      return;
    }
    this.project("assignButton", ids, hand, button);
  }

  /** A drag of notes in the roll or on the staff. */
  moveNotes(ids: readonly number[], tickDelta: number, pitchDelta: number): void {
    if (ids.length && (tickDelta !== 0 || pitchDelta !== 0)) this.project("moveNotes", ids, tickDelta, pitchDelta);
  }

  resizeNotes(ids: readonly number[], lengthDelta: number): void {
    if (ids.length && lengthDelta !== 0) this.project("resizeNotes", ids, lengthDelta);
  }

  /** A double click on empty grid: a note one quarter long, then selected alone. */
  addNote(tick: number, pitch: number, hand: Hand): void {
    let id = 0;
    const added = this.parts.session.edit((engine, present) => {
      const made = engine.addNote(present, tick, pitch, hand);
      id = made.id;
      return made.project;
    });
    if (added) this.selection.select([id], "replace");
  }

  /** Sets the chosen bar's register, or removes the change there (null: "No change"). */
  setRegister(register: string | null): void {
    const bar = this.parts.store.getState().registerBar;
    const at = this.selection.registerAtBar();
    if (bar && at) this.project("setRegister", bar.hand, at.tick, register);
  }

  foldOrnament(group: string, folded: boolean): void {
    if (this.project("foldOrnament", group, folded)) this.selection.selectGroup(group);
  }

  setOrnament(group: string, variant: string): void {
    if (this.project("setOrnament", group, variant)) this.selection.selectGroup(group);
  }
}
