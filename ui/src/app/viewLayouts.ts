// How a view asks the engine for its layout, the same way for all three: the
// keyboard view, the piano roll and the staff strip each call one method here
// with the version they draw and what the layout depends on besides (a size,
// a language, label styles); the answer is computed once per question and
// version and kept while the version is shown. A view never keeps layouts of
// its own, and never asks the engine directly for one.
import type { Engine, Handle, RegisterAtBar, RollLayout, RollNames } from "../engine/engine";
import type { Hand, StaffLayout } from "../engine/types";
import {
  assignPreview,
  hitTestInstrument,
  instrumentButtons,
  instrumentLayout,
  selectionMarks,
  type InstrumentButton,
  type InstrumentLayout,
  type KeyboardSource,
  type LayoutRequest,
  type SelectionMarks,
} from "../views/keyboard/model";
import type { StaffSource } from "../views/staff/staffStripView";
import { STAFF_STRIP_HEIGHT, type Derived } from "./editorState";

/** Keyboard layouts kept (sizes and label choices of the same instrument). */
const KEYBOARD_LAYOUTS_KEPT = 4;

export class ViewLayouts {
  /** Answers of the engine's queries on a version, by question. */
  private readonly answers = new WeakMap<Derived, Map<string, unknown>>();
  private readonly namesByInstrument = new Map<string, RollNames>();
  private readonly keyboardLayouts = new Map<string, InstrumentLayout>();

  constructor(
    private readonly engine: () => Engine | null,
    private readonly shown: () => Derived | null,
    private readonly fail: (error: unknown) => void,
  ) {}

  /** Asks the engine about the shown version once per question; null when it cannot answer. */
  query<T>(key: string, ask: (engine: Engine, present: Handle) => T): T | null {
    const derived = this.shown();
    const engine = this.engine();
    if (!derived || !engine) return null;
    let answers = this.answers.get(derived);
    if (!answers) this.answers.set(derived, (answers = new Map()));
    if (answers.has(key)) return answers.get(key) as T;
    try {
      const answer = ask(engine, derived.handle);
      answers.set(key, answer);
      return answer;
    } catch (e) {
      this.fail(e);
      return null;
    }
  }

  // ---- the three views -------------------------------------------------------

  /** The piano roll: the bar grid, the pitch range and the note marks. */
  roll(): RollLayout | null {
    return this.query("roll", (engine, present) => engine.rollLayout(present));
  }

  /** The staff strip at a height in the window: its staves, gutter and staff space. */
  staff(height: number): StaffLayout | null {
    const derived = this.shown();
    // The height the version was derived at is answered from the derived values.
    if (derived && height === STAFF_STRIP_HEIGHT) return derived.staff;
    return this.query(`staff:${height}`, (engine, present) => engine.staffLayout(present, height));
  }

  /** What the staff strip asks while it draws its tiles of the shown version: drawings, pitches under the pointer, steps of a drag. */
  staffSource(): StaffSource | null {
    return this.query("staffSource", (engine, project) => ({
      draw: (request) => engine.drawStaff(project, request),
      pitchAt: (height, y, tick) => engine.staffPitchAt(project, height, y, tick),
      stepPitch: (note, steps) => engine.staffStepPitch(project, note, steps),
    }));
  }

  /**
   * What the keyboard view asks of the shown version: its layout at a size
   * (every button placed and labelled, kept by `instrumentKey` rather than by
   * version, since the picture changes only with the instrument) and the
   * button under a point. Both throw when the engine no longer holds the project.
   */
  keyboardSource(instrumentKey: string): KeyboardSource | null {
    return this.query(`keyboard:${instrumentKey}`, (engine, project) => ({
      layout: (request) => this.keyboardLayout(engine, instrumentKey, { ...request, project }),
      hitTest: (rect, view, point) => hitTestInstrument(engine, project, rect, view, point),
    }));
  }

  /** The buttons the selected notes light, and the left-hand mode in force at the first (else at the tick). */
  keyboardMarks(notes: readonly number[], tick: number): SelectionMarks | null {
    const engine = this.engine();
    const derived = this.shown();
    return engine && derived ? selectionMarks(engine, derived.handle, notes, tick) : null;
  }

  /** The selected notes a click on the button would assign to it; none means the click is refused. */
  assignPreview(notes: readonly number[], hand: Hand, button: string): number[] | null {
    const engine = this.engine();
    const derived = this.shown();
    return engine && derived ? assignPreview(engine, derived.handle, notes, hand, button) : null;
  }

  /** Every button of the instrument with what it sounds in the modes of the left system (what a MIDI instrument's presses are read against). */
  instrumentButtons(): InstrumentButton[] | null {
    return this.query("instrumentButtons", (engine, present) => instrumentButtons(engine, present));
  }

  private keyboardLayout(engine: Engine, instrumentKey: string, request: LayoutRequest): InstrumentLayout {
    const { width, height, view, leftMode, octaves, names, chords } = request;
    const key = `${instrumentKey}|${width}x${height}|${view}|${leftMode ?? ""}|${octaves}|${names}|${chords}`;
    let layout = this.keyboardLayouts.get(key);
    if (!layout) {
      layout = instrumentLayout(engine, request);
      this.keyboardLayouts.set(key, layout);
      while (this.keyboardLayouts.size > KEYBOARD_LAYOUTS_KEPT) this.keyboardLayouts.delete(this.keyboardLayouts.keys().next().value as string);
    }
    return layout;
  }

  // ---- what the panels beside them ask ---------------------------------------

  /** The names of the left-hand modes and of the registers in a language (kept per catalogue instrument). */
  rollNames(language: string): RollNames | null {
    const id = this.shown()?.doc.instrumentId;
    const key = `${id}\u0000${language}`;
    const known = id ? this.namesByInstrument.get(key) : undefined;
    if (known) return known;
    const names = this.query(`names:${language}`, (engine, present) => engine.rollNames(present, language));
    if (id && names) this.namesByInstrument.set(key, names);
    return names;
  }

  registerAtBar(hand: Hand, bar: number): RegisterAtBar | null {
    return this.query(`register:${hand}:${bar}`, (engine, present) => engine.registerAtBar(present, hand, bar));
  }

  /** The ids of the notes of a note's ornament group (or the note alone). */
  ornamentGroupOf(noteId: number): number[] {
    return this.query(`group:${noteId}`, (engine, present) => engine.ornamentGroupOf(present, noteId)) ?? [noteId];
  }

  /** The ornament variants offered, with the one shown for an ornament. */
  ornamentVariants(ornament: object): { variants: string[]; current?: string } {
    return this.query(`variants:${JSON.stringify(ornament)}`, (engine) => engine.ornamentVariants(ornament)) ?? { variants: [] };
  }

  /** The engine was replaced: layouts of its instruments are made anew. */
  clear(): void {
    this.keyboardLayouts.clear();
    this.namesByInstrument.clear();
  }
}
