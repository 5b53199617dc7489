// The editor window's state, slice by slice. Each slice is owned by the
// module that changes it (named at each); the store holds them side by side
// in one value, and components select the fields they draw.
import type { Handle } from "../engine/engine";
import type { FollowMarks } from "../practice/followMarks";
import type {
  CatalogueEntry,
  IssueEntry,
  LeftSystem,
  PieceInfo,
  PieceInfoField,
  PlaybackTimeline,
  ProjectDocument,
  SourceChoice,
  StaffLayout,
} from "../engine/types";
import type { NamingStyle, OctaveStyle, TempoSegment } from "./music";

export type MessageKind = "info" | "error";

/** The message line: a translation key with its values, translated when shown. */
export interface Message {
  kind: MessageKind;
  key: string;
  values?: Record<string, string | number>;
  /** Shown when no table has the key (an engine failure without a text of its own). */
  fallback?: string;
  /** What went wrong in the reader's own words ("not-midi: not a MIDI file"), shown after the text. */
  detail?: string;
}

/** Everything derived from one version of the project, once (the session's). */
export interface Derived {
  handle: Handle;
  doc: ProjectDocument;
  /** The issue list by tick. */
  issues: IssueEntry[];
  errorNoteIds: ReadonlySet<number>;
  /** Error entries of the issue list (arranger and checker alike). */
  errorCount: number;
  /** The checker's errors in the player document: the export is refused while there are any. */
  exportErrors: number;
  /** Modes of the instrument's left hand. */
  leftModes: number;
  tempoMap: TempoSegment[];
  /** What playback sounds and the keyboard view lights while playing. */
  timeline: PlaybackTimeline;
  /** The staff strip's layout at its height in the window (null when the engine cannot tell). */
  staff: StaffLayout | null;
  /** Where the staff strip's and the piano roll's time axis starts: the staff's header and 2.2 staff spaces. */
  staffGutter: number;
}

export interface SourcesDialogState {
  project: Handle;
  importing: boolean;
  name: string;
  doc: ProjectDocument;
  choices: Record<string, SourceChoice>;
  instrument: string;
  leftSystem: LeftSystem;
  /** The user's choice; undefined keeps the stored choice or the arranger's detection. */
  singleNoteChords: boolean | undefined;
  /** The left hand written from the chord symbols, replacing its notes. */
  accompany?: boolean;
  preview: Handle | null;
  previewDoc: ProjectDocument | null;
  previewErrors: number;
  previewWarnings: number;
}

export interface InfoDialogState {
  fields: PieceInfo;
  required: PieceInfoField[];
}

/** A step the window waits for (shown after half a second); LilyPond reading a file can be cancelled. */
export interface BusyState {
  key: string;
  values?: Record<string, string | number>;
  /** Date.now() when it started. */
  since: number;
  /** cancelBusy() stops it. */
  cancellable?: boolean;
}

export type ExportKind = "file" | "library";
export type ScoreKind = "musicxml" | "pdf";

/** A question the window waits on: save the unsaved changes first, or bring back the work of a run that ended without saving. */
export type Prompt =
  | { kind: "unsaved"; reason: "close" | "open"; name: string }
  | { kind: "restore"; name: string; savedAt: number };
/** "cancel" keeps everything as it is (for a restore offer: ask again at the next start). */
export type PromptAnswer = "save" | "discard" | "restore" | "cancel";
export type ViewSide = "front" | "player";
export type ChordStyle = "standard" | "words" | "uk" | "uk-words";
/** The marks of the arrangement the staff strip and the exported score show, as the engine names them. */
export type MarksChoice = "fingers,bellows,registers" | "fingers,bellows,registers,rows" | "fingers,bellows" | "fingers" | "";

/** The document and its versions (the session). */
export interface DocumentSlice {
  engineReady: boolean;
  catalogue: readonly CatalogueEntry[];
  present: Handle | null;
  derived: Derived | null;
  canUndo: boolean;
  canRedo: boolean;
  projectName: string;
  projectPath: string | null;
  /** The present project differs from the one last opened or saved. */
  edited: boolean;
  openCount: number;
}

/** Choices of the toolbar and the views (the editor's choices, some kept between runs). */
export interface ChoicesSlice {
  instrumentChoice: string;
  leftSystemChoice: Exclude<LeftSystem, "manual">;
  view: ViewSide;
  octaves: OctaveStyle;
  names: NamingStyle;
  chords: ChordStyle;
  marks: MarksChoice;
  /** Piano roll zoom. */
  pxPerBeat: number;
  /** Height of the staff strip in the window. */
  staffHeight: number;
}

/** What the edits act on (the note edits). */
export interface SelectionSlice {
  selection: ReadonlySet<number>;
  registerBar: { hand: "R" | "L"; bar: number } | null;
}

/** The open dialogs and questions (dialogs, documents). */
export interface DialogSlice {
  sourcesDialog: SourcesDialogState | null;
  infoDialog: InfoDialogState | null;
  fingeringOpen: boolean;
  libraryOpen: boolean;
  pendingExport: ExportKind | null;
  prompt: Prompt | null;
}

/** The message line and the waits (everyone). */
export interface StatusSlice {
  message: Message | null;
  busy: BusyState | null;
  /** The PDF export engraving its pages: pages done of all (null when not engraving). */
  scoreEngraving: { done: number; count: number } | null;
}

/** The transport as the window shows it (playback control). */
export interface PlaybackSlice {
  playing: boolean;
  position: number;
  /** The views scroll back to the start whenever this increases ("To start"). */
  rewindCount: number;
}

/** What a hand does while practising: heard, left out, or left out for the player, who plays it (and sees it lit). */
export type HandPart = "play" | "mute" | "self";

/** Follow mode's counts of expected presses (and of presses that matched none: wrong). */
export interface FollowCounts {
  onTime: number;
  early: number;
  late: number;
  wrong: number;
  missed: number;
}

/** Practice playback (the practice control). */
export interface PracticeSlice {
  /** Percent of the piece's tempo, 25 to 150. */
  tempoPercent: number;
  /** The looped bars (from 1, inclusive), or none. */
  loopBars: { first: number; last: number } | null;
  countIn: boolean;
  metronome: boolean;
  handParts: { R: HandPart; L: HandPart };
  /** Following the player on a MIDI instrument: off, waiting at each onset of the player's hands, or marking on the fly. */
  followMode: "off" | "wait" | "follow";
  /** The button the learn step waits for the player to press, or none. */
  learning: { hand: "R" | "L"; button: string } | null;
  /** The buttons held on the MIDI instrument now. */
  midiHeld: { R: readonly string[]; L: readonly string[] };
  /** Follow mode's counts of this run, and its worst bars. */
  followSummary: FollowCounts & { worst: number[]; bars: (FollowCounts & { bar: number })[] } | null;
  /** Follow mode's marks of this run on the notes, for the piano roll and the staff strip. */
  followMarks: FollowMarks | null;
}

export type EditorState = DocumentSlice & ChoicesSlice & SelectionSlice & DialogSlice & StatusSlice & PlaybackSlice & PracticeSlice;

export const DEFAULT_INSTRUMENT = "button-accordion-b";
/** Height of the staff strip in the window at the start, which its layout is derived for. */
export const STAFF_STRIP_HEIGHT = 180;
export const STAFF_HEIGHTS = [140, 180, 240, 300, 380] as const;

export function initialState(): EditorState {
  return {
    engineReady: false,
    catalogue: [],
    present: null,
    derived: null,
    canUndo: false,
    canRedo: false,
    projectName: "",
    projectPath: null,
    edited: false,
    openCount: 0,
    instrumentChoice: DEFAULT_INSTRUMENT,
    leftSystemChoice: "auto",
    view: "front",
    octaves: "ordinal",
    names: "letters",
    chords: "standard",
    marks: "fingers,bellows,registers",
    pxPerBeat: 48,
    staffHeight: STAFF_STRIP_HEIGHT,
    selection: new Set(),
    registerBar: null,
    sourcesDialog: null,
    infoDialog: null,
    fingeringOpen: false,
    libraryOpen: false,
    pendingExport: null,
    prompt: null,
    message: null,
    busy: null,
    scoreEngraving: null,
    playing: false,
    position: 0,
    rewindCount: 0,
    tempoPercent: 100,
    loopBars: null,
    countIn: false,
    metronome: false,
    handParts: { R: "play", L: "play" },
    followMode: "off",
    midiHeld: { R: [], L: [] },
    learning: null,
    followSummary: null,
    followMarks: null,
  };
}

/** A dialog or question is open: the window's shortcuts wait. */
export function dialogOpen(s: EditorState): boolean {
  return s.sourcesDialog !== null || s.infoDialog !== null || s.fingeringOpen || s.libraryOpen || s.prompt !== null;
}
