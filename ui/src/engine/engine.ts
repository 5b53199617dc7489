// The WebAssembly engine: loaded once, projects held by integer handles, every
// operation a typed function over `call(op, argsJson, bytes)`. One file past
// 500 lines on purpose: it is the facade's list, one short typed wrapper per
// operation of the engine, read as a table rather than as code.
import { type EngineFiles, instantiateFrom, startEngineFiles } from "./files";
import type {
  CatalogueEntry,
  ExpressionPoint,
  Hand,
  IssueEntry,
  LeftSystem,
  LocalizedText,
  PieceInfo,
  PlaybackTimeline,
  Press,
  ProjectDocument,
  ProjectNote,
  SourceChoice,
  StaffDrawing,
  StaffDrawRequest,
  StaffLayout,
} from "./types";

export type Handle = number;

export interface RawReply {
  ok: boolean;
  json: string;
  bytes?: Uint8Array | ArrayLike<number>;
}

/** The engine object of the module (`new Module.Engine()`). */
export interface RawEngine {
  call(op: string, argsJson: string, bytes: Uint8Array): RawReply;
}

/** A failure reported by the engine, with its code ("not-project", "wrong-pitch", ...). */
export class EngineError extends Error {
  constructor(
    readonly code: string,
    message: string,
    readonly op: string,
  ) {
    super(message);
    this.name = "EngineError";
  }
}

export interface OpResult<T> {
  json: T;
  bytes: Uint8Array;
}

const NO_BYTES = new Uint8Array(0);

/** How a score becomes a project: the score's title is kept, else the file's base name serves. */
export interface ImportSettings {
  instrument: string;
  leftSystem: LeftSystem;
}

/** Everything the window derives from a project, from one build of its player document. */
export interface ProjectView {
  doc: ProjectDocument;
  /** Modes of the instrument's left hand. */
  leftModes: number;
  /** The issue list: the arranger's issues and the checker's, by tick. */
  issues: IssueEntry[];
  /** Error entries of the issue list. */
  errors: number;
  /** Errors the checker finds in the player document: any of them refuses the export. */
  exportErrors: number;
}

/** Marks of a note the piano roll draws (bits of `RollLayout.flags`). */
export const NOTE_UPPER_HALF = 1;
export const NOTE_LOWER_HALF = 2;
export const NOTE_FINGER_HIDDEN = 4;

/** What the piano roll draws beside the document: the bar grid, the pitch range and note marks. */
export interface RollLayout {
  lowest: number | null;
  highest: number | null;
  /** The latest note end. */
  end: number;
  /** Bar starts with their beat lengths: start, beat, start, beat, … from bar 1 past the roll's end. */
  bars: Float64Array;
  /** The number the ruler prints for the first of `bars`: 0 for a pickup. */
  firstBar: number;
  /** Note id → NOTE_* bits, for the notes that have any. */
  flags: Map<number, number>;
}

export interface NamedItem {
  id: string;
  name: string;
}

/** The left hand's modes (the first is the default) and each hand's registers, named in a language. */
export interface RollNames {
  modes: NamedItem[];
  registers: { right: NamedItem[]; left: NamedItem[] };
}

/** A bar's start, the register in force just before it and the one set exactly there. */
export interface RegisterAtBar {
  tick: number;
  before: string;
  at: string | null;
}

/** What a score's PDF is engraved from: the page count, the page image in pixels and the JPEG quality. */
/** The paper of a score PDF. */
export type Paper = "a4" | "letter";

export interface ScorePages {
  pages: number;
  width: number;
  height: number;
  quality: number;
  /** The words of the tempo line over the first system ("" without), in the CSS font `tempoFont`. */
  tempoWords: string;
  tempoFont: string;
}

export interface PlayerFile {
  bytes: Uint8Array;
  /** Catalogue ids of the variants that could not be prepared (the file was written without them). */
  failed: string[];
}

/** How the notes differ from those of the project held as `since`. */
interface NoteChanges {
  since: Handle;
  changed: ProjectNote[];
  removed: number[];
}

interface RawView {
  document: Omit<ProjectDocument, "instrumentId">;
  noteChanges?: NoteChanges;
  instrument: string | null;
  leftModes: number;
  firstBar: number;
  issues: IssueEntry[];
  errors: number;
  exportErrors: number;
}

/** Where the presses that crossed go among those of the timeline held as `since`. */
interface PressChanges {
  since: Handle;
  /** This many presses at the start are the earlier ones as they were, */
  head: number;
  /** and this many at the end too, with their ids moved by `idShift`. */
  tail: number;
  idShift: number;
}

type RawTimeline = PlaybackTimeline & { pressChanges?: PressChanges };

/** The presses of a version: those that crossed between the kept head and tail of the earlier version's. */
function withPressChanges(before: readonly Press[], crossed: Press[], changes: PressChanges): Press[] {
  const out = before.slice(0, changes.head);
  for (const p of crossed) out.push(p);
  for (let i = before.length - changes.tail; i < before.length; i++) {
    const p = before[i];
    out.push(changes.idShift === 0 ? p : { ...p, id: p.id + changes.idShift });
  }
  return out;
}

/** The notes of a version with the changes to the next applied; notes that did not change stay the same objects. */
function withChanges(notes: readonly ProjectNote[], changes: NoteChanges): ProjectNote[] {
  const changed = new Map(changes.changed.map((n) => [n.id, n]));
  const removed = new Set(changes.removed);
  const out: ProjectNote[] = [];
  for (const note of notes) {
    if (removed.has(note.id)) continue;
    const now = changed.get(note.id);
    out.push(now ?? note);
    if (now) changed.delete(note.id);
  }
  for (const added of changed.values()) out.push(added);
  return out;
}

/** The code of the failure that leaves the engine unusable (its module aborted). */
export const ENGINE_FAILED = "engine-failed";

export class Engine {
  private stopped = false;
  /** Told once when the module stops: every later operation fails with ENGINE_FAILED. */
  onFailure: ((error: EngineError) => void) | null = null;

  constructor(private readonly raw: RawEngine) {}

  /** Whether the module stopped (an abort or a trap inside it). */
  get failed(): boolean {
    return this.stopped;
  }

  /** Runs one operation; a failure (including an unknown operation) throws EngineError. */
  run<T = Record<string, unknown>>(op: string, args: object = {}, bytes: Uint8Array = NO_BYTES): OpResult<T> {
    if (this.stopped) throw new EngineError(ENGINE_FAILED, "the engine has stopped", op);
    let reply: RawReply;
    try {
      reply = this.raw.call(op, JSON.stringify(args), bytes);
    } catch (e) {
      // Coded failures come back as replies: an exception means the module
      // itself gave up (an abort, a trap), and nothing it holds is usable.
      this.stopped = true;
      const error = new EngineError(ENGINE_FAILED, `engine operation ${op} crashed: ${String(e)}`, op);
      this.onFailure?.(error);
      throw error;
    }
    const parsed = reply.json ? JSON.parse(reply.json) : {};
    if (!reply.ok) {
      // A failure without a text: not even that could be written.
      const code = typeof parsed?.code === "string" ? parsed.code : reply.json ? "failed" : "out-of-memory";
      const message = code === "bad-op" ? `engine operation ${op} is not available` : String(parsed?.message ?? code);
      throw new EngineError(code, message, op);
    }
    const out = reply.bytes instanceof Uint8Array ? reply.bytes : reply.bytes ? Uint8Array.from(reply.bytes) : NO_BYTES;
    return { json: parsed as T, bytes: out };
  }

  private project(op: string, args: object, bytes?: Uint8Array): Handle {
    const { json } = this.run<{ project: Handle }>(op, args, bytes);
    if (typeof json.project !== "number") throw new EngineError("internal", `engine operation ${op} returned no project`, op);
    return json.project;
  }

  // Projects and files.
  /** A new project of a score file, not yet arranged. */
  importScore(name: string, bytes: Uint8Array, settings: ImportSettings): Handle {
    return this.project("importScore", { name, ...settings, arrange: false }, bytes);
  }
  loadProjectFile(bytes: Uint8Array): Handle {
    return this.project("loadProjectFile", {}, bytes);
  }
  saveProjectFile(project: Handle): Uint8Array {
    return this.run("saveProjectFile", { project }).bytes;
  }
  releaseProject(project: Handle): void {
    this.run("releaseProject", { project });
  }
  /**
   * project.json with the instrument's id, and the issue list. Given the view
   * of another project still held (usually the previous version), only the
   * notes that differ from its notes cross over.
   */
  view(project: Handle, base?: { handle: Handle; doc: ProjectDocument }): ProjectView {
    const v = this.run<RawView>("projectView", base ? { project, since: base.handle } : { project }).json;
    const changes = v.noteChanges;
    const notes = changes && base && changes.since === base.handle ? withChanges(base.doc.notes, changes) : v.document.notes;
    if (!notes) throw new EngineError("internal", "projectView answered without notes", "projectView");
    return {
      doc: { ...v.document, notes, instrumentId: v.instrument ?? "", firstBar: v.firstBar },
      leftModes: v.leftModes,
      issues: v.issues,
      errors: v.errors,
      exportErrors: v.exportErrors,
    };
  }

  // Arranging.
  arrangeProject(project: Handle): Handle {
    return this.project("arrangeProject", { project });
  }
  addChordLabelsAndHints(project: Handle): Handle {
    return this.project("addChordLabelsAndHints", { project });
  }
  /** A left hand from the chord symbols for the bars of the notes, replacing theirs; arranged. */
  accompany(project: Handle, notes?: number[], style?: string): Handle {
    return this.project("accompany", { project, ...(notes ? { notes } : {}), ...(style ? { style } : {}) });
  }
  /** A freshly imported project arranged: a lead sheet (or a score whose left hand stays empty) first gets a left hand from its chord symbols, a written left hand gets chord labels and root hints. */
  arrangeImported(project: Handle): Handle {
    return this.project("arrangeImported", { project });
  }
  /** The chord symbol at a tick set (text) or removed (null); the accompanied bars it governs are written again, and the project arranged. */
  setChordSymbol(project: Handle, tick: number, text: string | null): Handle {
    return this.project("setChordSymbol", { project, tick, text });
  }
  /** A freshly imported project with the dialog's instrument (registers moved over), left system and no left-mode changes, not arranged. */
  applyImportSettings(project: Handle, settings: ImportSettings & { singleNoteChords?: boolean }): Handle {
    return this.project("applyImportSettings", { project, ...settings });
  }
  /** The user's choice, or null for the arranger's detection. */
  setSingleNoteChords(project: Handle, singleNoteChords: boolean | null): Handle {
    return this.project("setSingleNoteChords", { project, singleNoteChords });
  }

  // Playback.
  /**
   * The project's player document as the accordion sounds it, in seconds.
   * Given the timeline of another project still held (usually the previous
   * version), only the presses that differ from its presses cross over.
   */
  buildTimeline(project: Handle, base?: { handle: Handle; timeline: PlaybackTimeline }): PlaybackTimeline {
    const { pressChanges, ...t } = this.run<RawTimeline>("buildTimeline", base ? { project, since: base.handle } : { project }).json;
    if (!pressChanges) return t;
    if (!base || pressChanges.since !== base.handle) throw new EngineError("internal", "buildTimeline answered for another version", "buildTimeline");
    return { ...t, presses: withPressChanges(base.timeline.presses, t.presses, pressChanges) };
  }

  // Player file.
  /** The .accplay file with the variants that could be prepared; refused ("export-errors") while the checker finds errors. */
  writePlayerFile(project: Handle): PlayerFile {
    const { json, bytes } = this.run<{ failed: string[] }>("writePlayerFile", { project });
    return { bytes, failed: json.failed ?? [] };
  }

  // Edits.
  /** Resets the notes of every source whose choice changed and arranges again. */
  setSourceHands(project: Handle, choices: Record<string, SourceChoice>): Handle {
    return this.project("setSourceHands", { project, sourceHands: choices });
  }
  changeInstrument(project: Handle, instrument: string): Handle {
    return this.project("changeInstrument", { project, instrument });
  }
  setLeftSystem(project: Handle, system: LeftSystem): Handle {
    return this.project("setLeftSystem", { project, system });
  }
  toggleVariant(project: Handle, instrument: string): Handle {
    return this.project("toggleVariant", { project, instrument });
  }
  setChordNotes(project: Handle, chordNotes: "full" | "single" | null): Handle {
    return this.project("setChordNotes", { project, chordNotes });
  }
  /** Stores the fingering preferences (option -> value) in the project and arranges and fingers it again. */
  setFingeringOptions(project: Handle, options: Record<string, string>): Handle {
    return this.project("setFingeringOptions", { project, options });
  }
  setPieceInfo(project: Handle, info: PieceInfo): Handle {
    return this.project("setPieceInfo", { project, ...info });
  }
  pieceInfo(project: Handle, language: string): PieceInfo {
    return this.run<PieceInfo>("pieceInfo", { project, language }).json;
  }
  assignButton(project: Handle, notes: number[], hand: Hand, button: string): Handle {
    return this.project("assignButton", { project, notes, hand, button });
  }
  setFinger(project: Handle, notes: number[], finger: number | null): Handle {
    return this.project("setFinger", { project, notes, finger });
  }
  deleteNotes(project: Handle, notes: number[]): Handle {
    return this.project("deleteNotes", { project, notes });
  }
  moveNotes(project: Handle, notes: number[], tickDelta: number, pitchDelta: number): Handle {
    return this.project("moveNotes", { project, notes, tickDelta, pitchDelta });
  }
  resizeNotes(project: Handle, notes: number[], lengthDelta: number): Handle {
    return this.project("resizeNotes", { project, notes, lengthDelta });
  }

  // Staff notation and the score.
  /** The staff strip's layout for a height. */
  staffLayout(project: Handle, height: number): StaffLayout {
    return this.run<StaffLayout>("staffLayout", { project, height }).json;
  }
  /** One rectangle of the staff as drawing commands, with the noteheads' hit rectangles. */
  drawStaff(project: Handle, request: StaffDrawRequest): StaffDrawing {
    const { playhead, ghost, selected, ...rest } = request;
    const args: Record<string, unknown> = { project, ...rest };
    if (playhead != null) args.playhead = playhead;
    if (ghost) args.ghost = ghost;
    // The selected ids go as bytes (32-bit each), the commands and the hits come back as bytes.
    const ids = selected?.length ? new Uint8Array(Int32Array.from(selected).buffer) : NO_BYTES;
    const { json, bytes } = this.run<{ strings: string[]; numbers: number; hits: number }>("drawStaff", args, ids);
    // 32-bit values; a copy aligns them when the bytes do not start on a multiple of four.
    const aligned = bytes.byteOffset % 4 === 0 ? bytes : bytes.slice();
    const floats = new Float32Array(aligned.buffer, aligned.byteOffset, aligned.byteLength >> 2);
    const whole = new Int32Array(aligned.buffer, aligned.byteOffset, aligned.byteLength >> 2);
    const hits = new Array<number>(json.hits * 5);
    for (let i = 0, at = json.numbers; i < hits.length; i += 5, at += 5) {
      for (let k = 0; k < 4; k++) hits[i + k] = floats[at + k];
      hits[i + 4] = whole[at + 4];
    }
    return { numbers: floats.subarray(0, json.numbers), strings: json.strings, hits };
  }
  /** The staff, step and pitch (in the key at the tick) at a height of the strip. */
  staffPitchAt(project: Handle, height: number, y: number, tick: number): { hand: Hand; step: number; pitch: number } {
    return this.run<{ hand: Hand; step: number; pitch: number }>("staffPitchAt", { project, height, y, tick }).json;
  }
  /** How far a note's pitch moves when it is dragged by steps of the key. */
  staffStepPitch(project: Handle, note: number, steps: number): number {
    return this.run<{ pitchDelta: number }>("staffStepPitch", { project, note, steps }).json.pitchDelta;
  }
  /** The score as MusicXML (UTF-8), titled in the language or else by the name. */
  writeMusicXml(project: Handle, language: string, name: string, marks?: string): Uint8Array {
    return this.run("writeMusicXml", { project, language, name, ...(marks === undefined ? {} : { marks }) }).bytes;
  }
  /** The score as a vector PDF, the file the command line writes too. */
  scorePdf(project: Handle, language: string, name: string, paper: Paper = "a4"): { pages: number; bytes: Uint8Array } {
    const { json, bytes } = this.run<{ pages: number }>("scorePdf", { project, language, name, paper });
    return { pages: json.pages, bytes };
  }
  /** The same file a few pages at a time: its start, the export's number and the page count. */
  scorePdfBegin(
    project: Handle,
    language: string,
    name: string,
    paper: Paper = "a4",
    marks?: string,
    chords?: string,
  ): { export: number; pages: number; bytes: Uint8Array } {
    const args = { project, language, name, paper, ...(marks === undefined ? {} : { marks }), ...(chords === undefined ? {} : { chords }) };
    const { json, bytes } = this.run<{ export: number; pages: number }>("scorePdfBegin", args);
    return { ...json, bytes: bytes.slice() };
  }
  /** The bytes of the next pages, and how many pages are written. */
  scorePdfPages(exportId: number, pages: number): { done: number; bytes: Uint8Array } {
    const { json, bytes } = this.run<{ done: number }>("scorePdfPages", { export: exportId, pages });
    return { done: json.done, bytes: bytes.slice() };
  }
  /** The end of the file once every page is written (or, cancelled, nothing); the export is let go. */
  scorePdfEnd(exportId: number, cancel = false): Uint8Array {
    return this.run("scorePdfEnd", { export: exportId, cancel }).bytes.slice();
  }
  /** The score's pages: how many, their size in pixels, the JPEG quality, and the tempo words the page measures. */
  scorePages(project: Handle, language: string, name: string): ScorePages {
    return this.run<ScorePages>("scorePages", { project, language, name }).json;
  }
  /** One page of the score as drawing commands (`tempoWordsWidth`: the tempo words as wide as the canvas draws them). */
  drawScorePage(project: Handle, language: string, name: string, page: number, tempoWordsWidth?: number): StaffDrawing {
    const args: Record<string, unknown> = { project, language, name, page };
    if (tempoWordsWidth !== undefined) args.tempoWordsWidth = tempoWordsWidth;
    const { json, bytes } = this.run<{ strings: string[] }>("drawScorePage", args);
    const aligned = bytes.byteOffset % 4 === 0 ? bytes : bytes.slice();
    return { numbers: new Float32Array(aligned.buffer, aligned.byteOffset, aligned.byteLength >> 2), strings: json.strings, hits: [] };
  }
  /** The PDF file of JPEG page images. */
  writePdf(pages: readonly Uint8Array[]): Uint8Array {
    const all = new Uint8Array(pages.reduce((sum, p) => sum + p.byteLength, 0));
    let at = 0;
    for (const p of pages) {
      all.set(p, at);
      at += p.byteLength;
    }
    return this.run("writePdf", { sizes: pages.map((p) => p.byteLength) }, all).bytes;
  }

  // Edits of the piano roll and the selection panel.
  setHand(project: Handle, notes: number[], hand: Hand): Handle {
    return this.project("setHand", { project, notes, hand });
  }
  releaseNotes(project: Handle, notes: number[]): Handle {
    return this.project("releaseNotes", { project, notes });
  }
  setSkipped(project: Handle, notes: number[], skipped: boolean): Handle {
    return this.project("setSkipped", { project, notes, skipped });
  }
  setGhost(project: Handle, notes: number[], ghost: boolean): Handle {
    return this.project("setGhost", { project, notes, ghost });
  }
  toggleArticulation(project: Handle, notes: number[], articulation: string): Handle {
    return this.project("toggleArticulation", { project, notes, articulation });
  }
  toggleSlur(project: Handle, notes: number[]): Handle {
    return this.project("toggleSlur", { project, notes });
  }
  /** Each note written under its next name (C, B♯, D𝄫, C …). */
  respellNotes(project: Handle, notes: number[]): Handle {
    return this.project("respellNotes", { project, notes });
  }
  setBellows(project: Handle, tick: number, dir: "push" | "pull" | null): Handle {
    return this.project("setBellows", { project, tick, dir });
  }
  setChordLabel(project: Handle, tick: number, hand: Hand, text: string | null): Handle {
    return this.project("setChordLabel", { project, tick, hand, text });
  }
  /** A level mark at the earliest selected note, replacing the level mark there. */
  setLevelMark(project: Handle, notes: number[], mark: string): Handle {
    return this.project("setLevelMark", { project, notes, mark });
  }
  /** A hairpin ("cresc" or "dim") over the selected notes, replacing the hairpins it overlaps. */
  setHairpin(project: Handle, notes: number[], mark: "cresc" | "dim"): Handle {
    return this.project("setHairpin", { project, notes, mark });
  }
  clearDynamics(project: Handle, notes: number[]): Handle {
    return this.project("clearDynamics", { project, notes });
  }
  setRegister(project: Handle, hand: Hand, tick: number, register: string | null): Handle {
    return this.project("setRegister", { project, hand, tick, register });
  }
  setExpression(project: Handle, points: readonly ExpressionPoint[]): Handle {
    return this.project("setExpression", { project, points });
  }
  toggleBarMode(project: Handle, bar: number): Handle {
    return this.project("toggleBarMode", { project, bar });
  }
  /** A new note (length ppq unless given) and its id. */
  addNote(project: Handle, tick: number, pitch: number, hand: Hand | null, length?: number): { project: Handle; id: number } {
    const { json } = this.run<{ project: Handle; id: number }>("addNote", { project, tick, pitch, hand, ...(length ? { length } : {}) });
    return json;
  }
  foldOrnament(project: Handle, group: string, folded: boolean): Handle {
    return this.project("foldOrnament", { project, group, folded });
  }
  setOrnament(project: Handle, group: string, variant: string): Handle {
    return this.project("setOrnament", { project, group, variant });
  }
  ornamentGroupOf(project: Handle, note: number): number[] {
    return this.run<{ ids: number[] }>("ornamentGroupOf", { project, note }).json.ids;
  }
  /** The names of the ornament variants, with the one shown for `ornament`. */
  ornamentVariants(ornament?: object): { variants: string[]; current?: string } {
    return this.run<{ variants: string[]; current?: string }>("ornamentVariants", ornament ? { ornament } : {}).json;
  }

  // What the piano roll draws.
  rollLayout(project: Handle): RollLayout {
    const { json, bytes } = this.run<{ lowest: number | null; highest: number | null; end: number; bars: number; firstBar: number; flags: number }>("rollLayout", { project });
    const values = new Float64Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    const flags = new Map<number, number>();
    for (let i = 2 * json.bars; i + 1 < values.length; i += 2) flags.set(values[i], values[i + 1]);
    return { lowest: json.lowest, highest: json.highest, end: json.end, bars: values.subarray(0, 2 * json.bars), firstBar: json.firstBar, flags };
  }
  rollNames(project: Handle, language: string): RollNames {
    return this.run<RollNames>("rollNames", { project, language }).json;
  }
  registerAtBar(project: Handle, hand: Hand, bar: number): RegisterAtBar {
    return this.run<RegisterAtBar>("registerAtBar", { project, hand, bar }).json;
  }

  // Instruments and names.
  catalogue(): CatalogueEntry[] {
    return this.run<CatalogueEntry[]>("catalogueEntries").json;
  }
  localizedName(name: LocalizedText, language: string): string {
    return this.run<{ text: string }>("localizedName", { name, language }).json.text;
  }
}

interface EngineModule {
  Engine: new () => RawEngine;
  fflate?: unknown;
}

/**
 * Makes one engine from the files under way (started here when none are
 * given) and hands the module the zip codec. The files can serve again: a
 * restart of the engine instantiates the same compiled WebAssembly anew.
 */
export async function loadEngine(files: EngineFiles = startEngineFiles()): Promise<Engine> {
  const { instantiateWasm, failed } = instantiateFrom(files.compiled);
  const [loader, zip] = await Promise.all([files.loader, files.zip]);
  const module = (await Promise.race([
    loader.default({ fflate: zip, locateFile: files.url, instantiateWasm }),
    failed,
  ])) as EngineModule;
  module.fflate = zip;
  const engine = new Engine(new module.Engine());
  performance.mark("velmora-engine-ready");
  return engine;
}
