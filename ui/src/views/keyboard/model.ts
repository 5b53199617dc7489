// What the instrument view asks of the engine, and the shapes of the answers:
// the picture's layout (every button placed and labelled), the button under a
// point, the buttons the selection lights, what a click would assign and what
// every button sounds.
import type { Engine, Handle } from "../../engine/engine";
import type { Hand } from "../../engine/types";
import type { ChordStyle, ViewSide } from "../../app/editor";
import type { NamingStyle, OctaveStyle } from "../../app/music";

export type { ChordStyle, ViewSide };

/** x, y, width, height in CSS pixels. */
export type Rect = readonly [number, number, number, number];

export interface LayoutButton {
  id: string;
  /** Centre: a round button's middle, a key's middle. */
  x: number;
  y: number;
  shape: "round" | "white" | "black";
  dark: boolean;
  /** False when the button is silent in the shown mode (drawn faint, without a label). */
  sounding: boolean;
  label: string;
  /** Where the label goes: x, y, largest width, largest height. */
  labelAt: readonly [number, number, number, number];
  marker?: boolean;
  /** A piano key's rectangle. */
  key?: Rect;
}

export interface HandLayoutView {
  kind: "piano" | "buttons";
  mode: string | null;
  modes: string[];
  /** Pixels per button unit. */
  unit: number;
  board: Rect;
  left: number;
  top: number;
  width: number;
  mirrorX: boolean;
  mirrorY: boolean;
  buttons: LayoutButton[];
}

export interface BodyRects {
  unit: number;
  trebleCase: Rect;
  bellows: Rect;
  bassCase: Rect;
  right: Rect;
  left: Rect;
}

/** Everything painted for a content rectangle of a given size at (0, 0). */
export interface InstrumentLayout {
  family: string;
  unit: number;
  body: BodyRects;
  /** The body in the front view: its picture is drawn so and turned for the player's view. */
  frontBody: BodyRects;
  hands: Record<Hand, HandLayoutView>;
}

export interface LabelOptions {
  octaves: OctaveStyle;
  names: NamingStyle;
  chords: ChordStyle;
}

export interface LayoutRequest extends LabelOptions {
  project: Handle;
  width: number;
  height: number;
  view: ViewSide;
  leftMode?: string;
}

/** The mark of one button: sounding or selected, coming soon, and the finger that presses it. */
export interface ButtonState {
  active: boolean;
  /** Between 0 and 1 (both excluded) for a press within the look-ahead; 0 when none. */
  upcoming: number;
  finger: number | null;
  fingerHidden: boolean;
}

export interface ButtonStates {
  R: ReadonlyMap<string, ButtonState>;
  L: ReadonlyMap<string, ButtonState>;
}

export const NO_STATES: ButtonStates = { R: new Map(), L: new Map() };

export interface ButtonHit {
  hand: Hand;
  button: string;
}

interface RawMark {
  button: string;
  finger: number | null;
  fingerHidden: boolean;
}

export interface SelectionMarks {
  states: ButtonStates;
  /** The left-hand mode in force at the first selected note, else at the playhead. */
  leftMode: string;
}

/** What the keyboard view asks while it draws: its layout at a size, and the button under a point. */
export interface KeyboardSource {
  layout(request: Omit<LayoutRequest, "project">): InstrumentLayout | null;
  hitTest(rect: Rect, view: ViewSide, point: readonly [number, number]): ButtonHit | null;
}

export function instrumentLayout(engine: Engine, request: LayoutRequest): InstrumentLayout {
  return engine.run<InstrumentLayout>("instrumentLayout", request).json;
}

/** The button under a point of the content rectangle `rect`, or null. */
export function hitTestInstrument(engine: Engine, project: Handle, rect: Rect, view: ViewSide, point: readonly [number, number]): ButtonHit | null {
  const { json } = engine.run<{ hand: Hand | null; button: string | null }>("hitTestInstrument", { project, rect, view, point });
  return json.hand && json.button ? { hand: json.hand, button: json.button } : null;
}

export function selectionMarks(engine: Engine, project: Handle, notes: readonly number[], tick: number): SelectionMarks {
  const { json } = engine.run<{ leftMode: string; R: RawMark[]; L: RawMark[] }>("selectionMarks", { project, notes, tick: Math.max(0, Math.round(tick)) });
  const states = (marks: RawMark[]) =>
    new Map(marks.map((m) => [m.button, { active: true, upcoming: 0, finger: m.finger, fingerHidden: m.fingerHidden }]));
  return { leftMode: json.leftMode, states: { R: states(json.R), L: states(json.L) } };
}

/** The selected notes a click on the button would assign to it; none means the click is refused. */
export function assignPreview(engine: Engine, project: Handle, notes: readonly number[], hand: Hand, button: string): number[] {
  return engine.run<{ fits: number[] }>("assignPreview", { project, notes, hand, button }).json.fits;
}

/** A button and what it sounds in some modes of its hand; `usual` on the one of its role and root nearest the middle column. */
export interface InstrumentButton {
  hand: Hand;
  button: string;
  /** The hand's modes it sounds so in. */
  modes: string[];
  /** "note", "bass", "counterbass", "major", "minor", "seventh" or "diminished". */
  role: string;
  pitches: number[];
  usual?: boolean;
}

/** Every button of the project's instrument with its pitches: the right hand's, and the left hand's in the modes of its left system. */
export function instrumentButtons(engine: Engine, project: Handle): InstrumentButton[] {
  type Raw = Omit<InstrumentButton, "hand">;
  const { json } = engine.run<{ R: Raw[]; L: Raw[] }>("instrumentButtons", { project });
  return [...json.R.map((b) => ({ ...b, hand: "R" as const })), ...json.L.map((b) => ({ ...b, hand: "L" as const }))];
}
