// What the editor needs from the native side. The shell's bridge module
// (src/native/) supplies these; a host page can hand in its own set.
import type { Engine, Handle, ImportSettings } from "../engine/engine";

export interface PickedFile {
  name: string;
  path: string;
  bytes: Uint8Array;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const FILTERS = {
  openOrImport: {
    name: "MIDI, MusicXML, MuseScore, LilyPond, Accordion project",
    extensions: ["mid", "midi", "musicxml", "xml", "mxl", "mscz", "mscx", "ly", "accproj"],
  },
  project: { name: "Accordion project", extensions: ["accproj"] },
  player: { name: "Accordion player file", extensions: ["accplay"] },
  musicxml: { name: "MusicXML", extensions: ["musicxml"] },
  pdf: { name: "PDF", extensions: ["pdf"] },
} satisfies Record<string, FileFilter>;

export interface NativePorts {
  /** `folder`: where the open dialog starts (the project's folder). */
  pickAndReadFile(filters: FileFilter[], folder?: string | null): Promise<PickedFile | null>;
  /** The saved path, or null when the user cancelled; the save dialog starts in `folder` when given. */
  saveBytes(
    bytes: Uint8Array,
    defaultName: string,
    filter: FileFilter,
    path?: string | null,
    folder?: string | null,
  ): Promise<string | null>;
  baseName(name: string): string;
  recentAuthors(): string[];
  rememberAuthor(name: string): void;
  /**
   * Any score (LilyPond through the native runner) made into a new, not yet
   * arranged project held by the engine. Aborting `options.signal` stops
   * LilyPond; the import then fails with the code "cancelled".
   */
  importFile(engine: Engine, file: PickedFile, settings: ImportSettings, options?: { signal?: AbortSignal }): Promise<Handle>;
  /** The absolute path of the file the program was started with, or null. */
  startupFile?(): string | null;
  /** A whole file's bytes. */
  readFile?(path: string): Promise<Uint8Array>;
  /** Unsaved work kept beside the user's data (the desktop program only). */
  autosave?: AutosavePort;
  /** The desktop window: its unsaved mark and closing it (the desktop program only). */
  window?: WindowPort;
}

/** What an autosaved copy says about itself. */
export interface AutosaveMeta {
  name: string;
  path: string | null;
  /** When it was written, in ms since 1970. */
  savedAt: number;
}

/** A copy left by an editor that is no longer running. */
export interface AutosaveEntry {
  id: string;
  meta: Partial<AutosaveMeta> | null;
  /** When its file was last written, in ms since 1970. */
  modified: number;
}

export interface AutosavePort {
  /** Replaces this editor's copy. */
  write(bytes: Uint8Array, meta: AutosaveMeta): Promise<void>;
  /** Copies of editors that are gone, newest first; this editor takes them over. */
  list(): Promise<AutosaveEntry[]>;
  read(id: string): Promise<Uint8Array>;
  /** Removes this editor's copy (no id) or a listed one. */
  remove(id?: string): Promise<void>;
}

export interface WindowPort {
  /** While set, closing the window is handed to the page (onCloseRequest) instead. */
  setEdited(edited: boolean): Promise<void>;
  /** Closes the window without asking. */
  close(): Promise<void>;
  /** Calls `handler` when the user asks to close the window while it is marked as edited; returns the unsubscription. */
  onCloseRequest(handler: () => void): () => void;
}

/** The folder of a path ("" for a bare file name). */
export function folderOf(path: string): string {
  const slash = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return slash < 0 ? "" : slash === 0 ? path[0] : path.slice(0, slash);
}

/** The file name of a path: everything after its last "/" or "\". */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** Reads a failure's code: engine failures carry `code`, native commands fail with a plain string. */
export function failureCode(error: unknown): string {
  if (error && typeof error === "object" && "code" in error && typeof (error as { code: unknown }).code === "string") {
    return (error as { code: string }).code;
  }
  return typeof error === "string" ? error : "failed";
}

const FOLDER_NOT_WRITABLE = "folder-not-writable: ";

/**
 * The message of a failed write: a folder that takes no new file is named
 * (nothing was written, the old file stays whole); anything else is the plain
 * "could not save".
 */
export function writeFailureMessage(error: unknown): { key: string; values?: Record<string, string> } {
  const text = failureCode(error);
  if (text.startsWith(FOLDER_NOT_WRITABLE)) return { key: "error.write.folder-not-writable", values: { folder: text.slice(FOLDER_NOT_WRITABLE.length) } };
  return { key: "error.save" };
}
