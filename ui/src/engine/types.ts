// Shapes of the documents that cross the engine boundary as JSON (the
// project.json records, the editor's issue list). Only the fields the
// interface reads are listed.

export type Hand = "R" | "L";
export type SourceChoice = "auto" | "R" | "L" | "skip";
export type LeftSystem = "auto" | "ready" | "free" | "manual";
export type LocalizedText = Record<string, string>;

export interface Assignment {
  button: string;
  finger: number | null;
  locked: boolean;
}

export interface NoteSource {
  track?: number;
  channel?: number;
  part?: string;
  staff?: number;
  voice?: number;
}

export interface ProjectNote {
  id: number;
  tick: number;
  dur: number;
  pitch: number;
  source: NoteSource;
  hand: Hand | null;
  assignment: Assignment | null;
  skipped?: boolean;
  ghost?: boolean;
  fingering?: number;
  alter?: number;
  articulations?: string[];
  origin?: NoteOrigin;
}

export interface Ornament {
  kind: string;
  startUpper?: boolean;
  speed?: number;
  upper?: boolean;
  strokes?: number;
}

/** Shared by every note an ornament or grace group was expanded into. */
export interface NoteOrigin {
  group: string;
  written: { tick: number; dur: number; pitch: number };
  fifths: number;
  ornament?: Ornament;
  graces?: { pitches: number[]; slash?: boolean };
  collapsed?: boolean;
}

export type CurveShape = "step" | "linear";

export interface ExpressionPoint {
  tick: number;
  value: number;
  shape: CurveShape;
}

export interface LeftModeChange {
  tick: number;
  mode: string;
}

export interface RegisterChange {
  tick: number;
  register: string;
}

export interface BellowsMark {
  tick: number;
  dir: "push" | "pull";
}

export interface ChordLabel {
  tick: number;
  hand: Hand;
  text: string;
}

/** A chord symbol the project keeps, with its meaning (root and bass as pitch classes). */
export interface ChordSymbolEntry {
  tick: number;
  text: string;
  root: number;
  rootName: string;
  quality: string;
  extensions?: number[];
  alterations?: string[];
  bass?: number;
  bassName?: string;
}

/** The bars written from the chord symbols, and their style. */
export interface AccompanimentRecord {
  style: string;
  bars: [number, number][];
}

export interface Slur {
  from: number;
  to: number;
}

/** A level mark (tick, mark) or a hairpin (tick, end, mark "cresc" or "dim"). */
export interface DynamicMark {
  tick: number;
  mark: string;
  end?: number;
}

export interface KeySignature {
  tick: number;
  fifths: number;
}

export interface SourceEntry {
  key: string;
  name: string;
  track?: number;
  part?: string;
  staff?: number;
}

export interface PieceMeta {
  title: LocalizedText;
  subtitle?: string;
  composer?: string;
  copyright?: string;
  tempoMark?: string;
}

export interface TempoPoint {
  tick: number;
  bpm: number;
}

export interface TimeSignature {
  tick: number;
  num: number;
  den: number;
}

/** The parts of instrument.json the toolbar reads. */
export interface InstrumentDocument {
  id: string;
  name: LocalizedText;
  family: string;
  leftHand: { modes: { id: string }[] };
  rightHand: { kind: string };
}

export interface ProjectDocument {
  meta: PieceMeta;
  /** Catalogue id of the project's instrument (from the engine's summary; project.json itself leaves the instrument out). */
  instrumentId: string;
  /** The printed number of the first bar, 0 for a pickup (from the engine's view; project.json leaves it out). */
  firstBar?: number;
  ppq: number;
  tempo: TempoPoint[];
  timeSignatures: TimeSignature[];
  sources: SourceEntry[];
  sourceHands: Record<string, SourceChoice>;
  notes: ProjectNote[];
  keySignatures?: KeySignature[];
  expression: ExpressionPoint[];
  leftMode: LeftModeChange[];
  registers: { right: RegisterChange[]; left: RegisterChange[] };
  bellows: BellowsMark[];
  labels: ChordLabel[];
  /** The chord symbols of a lead sheet, kept from the import or entered. */
  chordSymbols?: ChordSymbolEntry[];
  accompaniment?: AccompanimentRecord;
  slurs: Slur[];
  dynamics: DynamicMark[];
  leftSystem?: LeftSystem;
  singleNoteChords?: boolean;
  chordNotes?: "full" | "single";
  variants?: string[];
  /** Fingering preferences that differ from the defaults (option -> value). */
  fingering?: Record<string, string> | null;
}

/** An entry of the editor's issue list. */
export interface IssueEntry {
  key: string;
  level: "error" | "warning";
  code: string;
  noteIds: number[];
  tick: number;
}

/** A catalogue instrument as the toolbar lists it. */
export interface CatalogueEntry {
  id: string;
  name: LocalizedText;
  family: string;
  leftModes: number;
  /** The right hand's kind of keyboard ("chromatic" buttons or "piano" keys). */
  rightKind: string;
}

export interface PieceInfo {
  title: string;
  subtitle: string;
  composer: string;
  tempo: string;
  copyright: string;
}

export const PIECE_INFO_FIELDS = ["title", "subtitle", "composer", "tempo", "copyright"] as const;
export type PieceInfoField = (typeof PIECE_INFO_FIELDS)[number];

/** Where the staff strip lays out its tiles, for a height (the engine's staffLayout). */
export interface StaffLayout {
  /** Pixels between two staff lines. */
  staffSpace: number;
  /** The header with clefs, key and time. */
  headerWidth: number;
  /** Where tick 0 lies: the header and 2.2 staff spaces. The piano roll's time axis starts here. */
  gutter: number;
  ppq: number;
  /** The longest segment, in ticks. */
  maxLen: number;
  /** The end of the last bar. */
  end: number;
  /** The treble staff's top and bottom lines and the bass staff's bottom line. */
  staves: { y0: number; yR: number; yL: number };
  /** Every bar whose key or time differs from the bar before it (the first bar included). */
  signatures: { tick: number; fifths: number; num: number; den: number }[];
}

/** What drawStaff asks of the engine: a rectangle of the strip and the state it shows. */
export interface StaffDrawRequest {
  x?: number;
  y?: number;
  width: number;
  height: number;
  /** Pixels per tick. */
  scale: number;
  /** Pixels scrolled. */
  left?: number;
  playhead?: number | null;
  selected?: number[];
  ghost?: { ids: number[]; dx: number; dSteps: number } | null;
  palette?: "dark" | "print";
  musicFont?: boolean;
  music?: boolean;
  header?: boolean;
  /** The marks of the arrangement shown, names separated by commas ("" none); the engine's default when absent. */
  marks?: string;
  /** The chord symbol style labels that name a chord show in ("standard" when absent). */
  chords?: string;
}

/** Drawing commands for the painter and the noteheads' rectangles (x, y, w, h, note id; five numbers each). */
export interface StaffDrawing {
  numbers: Float32Array;
  strings: string[];
  hits: number[];
}

/** One reed of a register: its offset in semitones and its tuning in cents. */
export interface Reed {
  offset: number;
  detune?: number;
}

/** One press of one button as playback sounds it; times in seconds from the start of the piece. */
export interface Press {
  id: number;
  hand: Hand;
  button: string;
  finger: number | null;
  /** A left-hand finger that the keyboard does not show (missing, or the customary finger of its button). */
  fingerHidden: boolean;
  /** What the button sounds in the mode in force. */
  pitches: number[];
  /** The reeds of the register in force for the hand. */
  reeds: Reed[];
  /** 1.4 for an accented press; absent means 1. */
  gain?: number;
  start: number;
  end: number;
}

export interface CurvePoint {
  time: number;
  value: number;
  shape: "step" | "linear";
}

export interface ModeChange {
  time: number;
  mode: string;
}

/** The player document as the accordion sounds it. */
export interface PlaybackTimeline {
  /** In the document's order (by tick, then hand), so by start. */
  presses: Press[];
  /** The volume curve. */
  curve: CurvePoint[];
  /** The left-hand mode changes. */
  modes: ModeChange[];
  /** The length of the piece: the manifest's length or the last press end, whichever is later. */
  duration: number;
  /** The longest press (end minus start), 0 without presses. */
  maxPress: number;
}
