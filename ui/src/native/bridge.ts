// The page's end of the command bridge: named native commands, the file
// dialogs, the opener, whole-file reads and writes, the recent authors, and
// the import of any score (LilyPond files through the native runner).
//
// Wire form (see README.md): every message is one JSON text posted through
// `velmoraBridge`, which the shell's page extension gives the app's own page
// (and no other); the shell answers with the JSON text
// {"ok": true, "value": ...} or {"ok": false, "error": FAILURE STRING}. Bytes
// travel apart from the messages, as blobs under one-time tokens: a result of
// bytes is answered {"ok": true, "blob": TOKEN}, and bytes sent as an
// argument are sent first and named {"blob": TOKEN} in the message.
import { EngineError, type Engine, type Handle, type ImportSettings } from "../engine/engine";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PickedFile {
  name: string;
  path: string;
  bytes: Uint8Array;
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** How the page reaches the shell: message texts, and blobs of bytes. */
export interface Transport {
  /** Posts one message text and resolves with the answer text. */
  post(message: string): Promise<unknown>;
  /** The bytes under a token (good once); rejects with the shell's text. */
  takeBlob(token: string): Promise<ArrayBuffer>;
  /** Hands bytes to the shell; resolves with their token. */
  sendBlob(bytes: Uint8Array): Promise<string>;
}

/** Given to the app's page by the shell's page extension. */
interface PageBridge {
  post(message: string): Promise<unknown>;
}

/** Given to the page by the shell's page extension, where it is loaded. */
interface PageBlobs {
  take(token: string): Promise<ArrayBuffer>;
  send(bytes: Uint8Array): Promise<string>;
}

async function refusedUnlessOk(response: Response): Promise<Response> {
  if (!response.ok) throw (await response.text()) || `failed: ${response.status}`;
  return response;
}

/** The bytes of the app's blob URLs, for a page without the extension. */
const blobUrls = {
  takeBlob: async (token: string) =>
    (await refusedUnlessOk(await fetch(`/blob/${token}`, { cache: "no-store" }))).arrayBuffer(),
  sendBlob: async (bytes: Uint8Array) => {
    const body = bytes as Uint8Array<ArrayBuffer>;
    return (await refusedUnlessOk(await fetch("/blob", { method: "POST", body, cache: "no-store" }))).text();
  },
};

interface ShellScope {
  velmoraBridge?: PageBridge;
  velmoraBlobs?: PageBlobs;
}

function shellTransport(): Transport | null {
  const scope = globalThis as ShellScope;
  const handler = scope.velmoraBridge;
  if (!handler) return null;
  // The extension hands blobs over as memory files; the app's blob URLs
  // serve where it is missing.
  const blobs = scope.velmoraBlobs;
  return {
    post: (message) => handler.post(message),
    ...(blobs ? { takeBlob: (token) => blobs.take(token), sendBlob: (bytes) => blobs.send(bytes) } : blobUrls),
  };
}

let transport: Transport | null = null;

/** Replaces the shell (tests, or a host page without the shell); null restores it. */
export function setTransport(next: Transport | null): void {
  transport = next;
}

/** Byte arguments go ahead of the message, which names them by token. */
async function wireArgs(shell: Transport, args: Record<string, unknown>): Promise<Record<string, unknown>> {
  const wire: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    const bytes = value instanceof Uint8Array ? value : value instanceof ArrayBuffer ? new Uint8Array(value) : null;
    wire[key] = bytes ? { blob: await shell.sendBlob(bytes) } : value;
  }
  return wire;
}

async function send<T>(message: Record<string, unknown>): Promise<T> {
  const shell = transport ?? shellTransport();
  if (!shell) throw "no native bridge";
  const args = message.args as Record<string, unknown> | undefined;
  const wire = args ? { ...message, args: await wireArgs(shell, args) } : message;
  const raw = await shell.post(JSON.stringify(wire));
  const answer = (typeof raw === "string" ? JSON.parse(raw) : raw) as {
    ok?: boolean;
    value?: T;
    blob?: unknown;
    error?: unknown;
  };
  if (!answer || answer.ok !== true) throw typeof answer?.error === "string" ? answer.error : "failed";
  if (typeof answer.blob === "string") return new Uint8Array(await shell.takeBlob(answer.blob)) as T;
  return answer.value as T;
}

/**
 * One native command: its JSON result, or a rejection with its failure string.
 * A result of bytes (read_file) comes as a Uint8Array; bytes given as a
 * Uint8Array (write_file) travel as a blob, an array of integers as it is.
 */
export function invokeCommand<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
  options: { signal?: AbortSignal } = {},
): Promise<T> {
  const { signal } = options;
  if (!signal) return send<T>({ op: "invoke", cmd: name, args });
  // A command that runs as a task is named, so that aborting can stop it.
  if (signal.aborted) return Promise.reject("cancelled");
  const task = `task-${++taskCount}`;
  const cancel = () => void send({ op: "cancel", task }).catch(() => {});
  signal.addEventListener("abort", cancel, { once: true });
  return send<T>({ op: "invoke", cmd: name, args, task }).finally(() => signal.removeEventListener("abort", cancel));
}

let taskCount = 0;

/** Opens a web or mail address in the system's browser. */
export function openUrl(url: string): Promise<void> {
  return send<void>({ op: "opener.openUrl", url });
}

/** A path, a list of paths (with `multiple`), or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return send<string | string[] | null>({ op: "dialog.open", options });
}

/** The chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return send<string | null>({ op: "dialog.save", options });
}

/** The file name of a path: everything after its last "/" or "\". */
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** The file name without folders and without its last extension. */
export function baseName(name: string): string {
  const file = fileName(name);
  const dot = file.lastIndexOf(".");
  return dot >= 0 ? file.slice(0, dot) : file;
}

export async function readFile(path: string): Promise<Uint8Array> {
  const bytes = await invokeCommand<Uint8Array | number[]>("read_file", { path });
  return bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
}

export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
  await invokeCommand("write_file", { path, bytes });
}

/** Asks for one file and reads it; null when the dialog is cancelled. The dialog starts in `folder` when given. */
export async function pickAndReadFile(filters: FileFilter[], folder?: string | null): Promise<PickedFile | null> {
  const path = await openDialog({ multiple: false, directory: false, filters, ...(folder ? { defaultPath: folder } : {}) });
  if (typeof path !== "string") return null;
  return { name: fileName(path), path, bytes: await readFile(path) };
}

/** Writes the bytes to `path`, or to a path asked for (starting in `folder`); null when the user cancelled. */
export async function saveBytes(
  bytes: Uint8Array,
  defaultName: string,
  filter: FileFilter,
  path?: string | null,
  folder?: string | null,
): Promise<string | null> {
  const defaultPath = folder ? `${folder.replace(/\/+$/, "")}/${defaultName}` : defaultName;
  const target = path ?? (await saveDialog({ defaultPath, filters: [filter] }));
  if (target === null || target === undefined) return null;
  await writeFile(target, bytes);
  return target;
}

/**
 * The EventsTable of a .ly file, written by LilyPond through the include file.
 * Aborting `signal` stops LilyPond; the call then rejects with "cancelled".
 */
export function lilyPondEvents(path: string, signal?: AbortSignal): Promise<string> {
  return invokeCommand<string>("lilypond_events", { path }, { signal });
}

/** The codes of the runner's failure texts ("not-installed", "no-sandbox: ...", "failed: ..."). */
const RUNNER_CODES = ["not-installed", "no-sandbox", "timed-out", "cancelled", "over-budget"];

export function lilyPondFailureCode(text: string): string {
  return RUNNER_CODES.find((code) => text === code || text.startsWith(code + ":")) ?? "failed";
}

// ------------------------------------------------------------ recent authors

const AUTHORS_KEY = "velmora.authors";
const MAX_AUTHORS = 200;

type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

function defaultStorage(): KeyValueStorage | null {
  try {
    return (globalThis as { localStorage?: KeyValueStorage }).localStorage ?? null;
  } catch {
    return null;
  }
}

/** Most recent first; anything unreadable counts as an empty list. */
export function recentAuthors(storage: KeyValueStorage | null = defaultStorage()): string[] {
  try {
    const stored = storage?.getItem(AUTHORS_KEY);
    if (stored === null || stored === undefined) return [];
    const list: unknown = JSON.parse(stored);
    return Array.isArray(list) ? list.filter((entry): entry is string => typeof entry === "string") : [];
  } catch {
    return [];
  }
}

export function rememberAuthor(name: string, storage: KeyValueStorage | null = defaultStorage()): void {
  const trimmed = name.trim();
  if (!trimmed) return;
  const key = trimmed.toLowerCase();
  const list = [trimmed, ...recentAuthors(storage).filter((entry) => entry.toLowerCase() !== key)];
  try {
    storage?.setItem(AUTHORS_KEY, JSON.stringify(list.slice(0, MAX_AUTHORS)));
  } catch {
    // Suggestions only: a full or refused storage costs nothing else.
  }
}

// ------------------------------------------------------------------ import

/** The file that `velmora FILE` was started with, if any (set before the page's scripts run). */
export function startupFile(): string | null {
  const file = (globalThis as { velmoraStartupFile?: unknown }).velmoraStartupFile;
  return typeof file === "string" && file !== "" ? file : null;
}

/**
 * Any score as a new, not yet arranged project held by the engine. A .ly file
 * runs through LilyPond and the engine's events reader; a failure of the
 * native runner becomes the code "not-installed", "no-sandbox", "timed-out",
 * "cancelled" (when `options.signal` was aborted) or "failed".
 */
export async function importFile(
  engine: Engine,
  file: PickedFile,
  settings: ImportSettings,
  options: { signal?: AbortSignal } = {},
): Promise<Handle> {
  if (!file.name.toLowerCase().endsWith(".ly")) return engine.importScore(file.name, file.bytes, settings);
  let table: string;
  try {
    table = await lilyPondEvents(file.path, options.signal);
  } catch (failure) {
    const text = typeof failure === "string" ? failure : String(failure);
    throw new EngineError(lilyPondFailureCode(text), text, "lilypond_events");
  }
  const { json } = engine.run<{ project: Handle }>("importEventsTable", {
    table,
    name: file.name,
    ...settings,
    arrange: false,
  });
  return json.project;
}

// ------------------------------------------------------------ the desktop window

interface AutosaveMeta {
  name: string;
  path: string | null;
  savedAt: number;
}

/** Unsaved work kept in the application's data folder (the shell's autosave commands). */
export const autosave = {
  async write(bytes: Uint8Array, meta: AutosaveMeta): Promise<void> {
    await invokeCommand("autosave_write", { bytes, meta: JSON.stringify(meta) });
  },
  list(): Promise<{ id: string; meta: Partial<AutosaveMeta> | null; modified: number }[]> {
    return invokeCommand("autosave_list");
  },
  async read(id: string): Promise<Uint8Array> {
    const bytes = await invokeCommand<Uint8Array | number[]>("autosave_read", { id });
    return bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  },
  async remove(id = ""): Promise<void> {
    await invokeCommand("autosave_remove", { id });
  },
};

/** The shell's window: whether closing it asks the page first, and closing it. */
export const desktopWindow = {
  async setEdited(edited: boolean): Promise<void> {
    await send<void>({ op: "window.edited", edited });
  },
  async close(): Promise<void> {
    await send<void>({ op: "window.close" });
  },
  /** The shell sends "velmora-close-request" when the user closes the window while it is marked as edited. */
  onCloseRequest(handler: () => void): () => void {
    const listener = () => handler();
    window.addEventListener("velmora-close-request", listener);
    return () => window.removeEventListener("velmora-close-request", listener);
  },
};
