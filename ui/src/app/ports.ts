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
} satisfies Record<string, FileFilter>;

export interface NativePorts {
  pickAndReadFile(filters: FileFilter[]): Promise<PickedFile | null>;
  /** The saved path, or null when the user cancelled. */
  saveBytes(bytes: Uint8Array, defaultName: string, filter: FileFilter, path?: string | null): Promise<string | null>;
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
