// The account frame around the editor window: the shown account state, the
// device pairing with its poll, the refresh timers and sign-out, and the
// submission of a project to the library. The native side keeps the session
// and talks to the service; this side never sees a token.

export interface AccountState {
  signedIn: boolean;
  email: string | null;
}

/** What `sign_in_start` answers. */
export interface PairingRecord {
  deviceCode: string;
  userCode: string;
  verifyUrl: string;
  expiresIn: number;
  interval: number;
}

interface PollRecord {
  status: string;
  state: AccountState | null;
}

/** What the native side offers the account frame. */
export interface AccountPorts {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  openUrl(url: string): Promise<void>;
  /** The service base URL, passed to every command. */
  serviceBase(): string;
}

/** Clocks and timers, replaceable in tests. */
export interface AccountClock {
  now(): number;
  every(ms: number, run: () => void): () => void;
}

export interface AccountView {
  state: AccountState;
  pairing: PairingRecord | null;
  /** A translation key for the pairing dialog's problem line. */
  problem: string | null;
  starting: boolean;
  /** The pairing dialog is shown (opened by the user, or while a pairing runs). */
  dialogOpen: boolean;
}

export const SERVICE_STORAGE_KEY = "velmora.service";
/** The service's address unless the build or the stored setting names another. */
export const DEFAULT_SERVICE_BASE: string =
  (import.meta.env?.VITE_VELMORA_SERVICE as string | undefined) || "https://library.velmora.invalid";

const REFRESH_EVERY_MS = 30 * 60 * 1000;
const REFRESH_ON_FOCUS_AFTER_MS = 5 * 60 * 1000;

/** The codes of the library's refusals that have a text of their own. */
export const LIBRARY_ERROR_CODES = [
  "offline",
  "signed-out",
  "rate_limited",
  "error_rights",
  "error_too_many",
  "error_duplicate",
  "error_format",
  "error_size",
  "error_title",
  "error_upload",
  "forbidden",
] as const;

/** The code whose text explains a failed submission: the failure itself when it is one of the table, else "failed". */
export function libraryErrorCode(failure: unknown): string {
  const text = typeof failure === "string" ? failure : "";
  return (LIBRARY_ERROR_CODES as readonly string[]).includes(text) ? text : "failed";
}

const BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const BASE64_CODES = Uint8Array.from(BASE64, (c) => c.charCodeAt(0));
const PAD = 61; // "="

/**
 * Standard Base64 with padding, as the bytes of its text: a project of tens of
 * megabytes never becomes a string on its way to the shell.
 */
export function base64Bytes(bytes: Uint8Array): Uint8Array {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let o = 0;
  let i = 0;
  for (const whole = bytes.length - (bytes.length % 3); i < whole; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = BASE64_CODES[n >> 18];
    out[o++] = BASE64_CODES[(n >> 12) & 63];
    out[o++] = BASE64_CODES[(n >> 6) & 63];
    out[o++] = BASE64_CODES[n & 63];
  }
  if (i < bytes.length) {
    const second = i + 1 < bytes.length;
    const n = (bytes[i] << 16) | (second ? bytes[i + 1] << 8 : 0);
    out[o++] = BASE64_CODES[n >> 18];
    out[o++] = BASE64_CODES[(n >> 12) & 63];
    out[o++] = second ? BASE64_CODES[(n >> 6) & 63] : PAD;
    out[o++] = PAD;
  }
  return out;
}

type KeyValueStorage = Pick<Storage, "getItem">;

/** The stored service address, else the default. */
export function storedServiceBase(storage: KeyValueStorage | null): string {
  try {
    const stored = storage?.getItem(SERVICE_STORAGE_KEY);
    if (typeof stored === "string" && stored.trim() !== "") return stored.trim();
  } catch {
    // storage refused: the default serves
  }
  return DEFAULT_SERVICE_BASE;
}

const browserClock: AccountClock = {
  now: () => Date.now(),
  every: (ms, run) => {
    const timer = setInterval(run, ms);
    return () => clearInterval(timer);
  },
};

const SIGNED_OUT: AccountState = { signedIn: false, email: null };

function isState(value: unknown): value is AccountState {
  return !!value && typeof value === "object" && typeof (value as AccountState).signedIn === "boolean";
}

export class AccountSession {
  private view: AccountView = { state: SIGNED_OUT, pairing: null, problem: null, starting: false, dialogOpen: false };
  private readonly listeners = new Set<() => void>();
  private lastRefresh = -Infinity;
  private stopPolling: (() => void) | null = null;
  private deadline = 0;
  private stopRefreshing: (() => void) | null = null;
  /** What runs once a pairing the user started on the way to something is approved. */
  private afterSignIn: (() => void) | null = null;

  constructor(
    private readonly ports: AccountPorts,
    private readonly clock: AccountClock = browserClock,
  ) {}

  // ---- store -------------------------------------------------------------

  getView = (): AccountView => this.view;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<AccountView>): void {
    this.view = { ...this.view, ...patch };
    for (const l of this.listeners) l();
  }

  private base(): string {
    return this.ports.serviceBase();
  }

  // ---- start and refresh -------------------------------------------------

  /** The stored state and a refresh at once, then a refresh every 30 minutes; returns the stop. */
  start(): () => void {
    this.ports.invoke<AccountState>("access_state").then(
      (state) => isState(state) && this.set({ state }),
      () => {},
    );
    void this.refresh();
    this.stopRefreshing?.();
    this.stopRefreshing = this.clock.every(REFRESH_EVERY_MS, () => void this.refresh());
    return () => {
      this.stopRefreshing?.();
      this.stopRefreshing = null;
      this.dropPairing();
    };
  }

  /** The window gained the focus: a refresh when the last one is more than 5 minutes old. */
  focused(): void {
    if (this.clock.now() - this.lastRefresh > REFRESH_ON_FOCUS_AFTER_MS) void this.refresh();
  }

  async refresh(): Promise<void> {
    this.lastRefresh = this.clock.now();
    try {
      const state = await this.ports.invoke<AccountState>("access_refresh", { base: this.base() });
      if (isState(state)) this.set({ state });
    } catch {
      // the shown state stays
    }
  }

  // ---- pairing -----------------------------------------------------------

  /** Opens the pairing dialog; `then` runs once the sign-in is approved. */
  openPairing(then?: () => void): void {
    this.afterSignIn = then ?? null;
    this.set({ dialogOpen: true, problem: null });
  }

  async signIn(): Promise<void> {
    if (this.view.starting || this.view.pairing) return;
    this.set({ starting: true, problem: null });
    let record: PairingRecord;
    try {
      record = await this.ports.invoke<PairingRecord>("sign_in_start", { base: this.base() });
    } catch (failure) {
      this.set({ starting: false, problem: failure === "offline" ? "access.needInternet" : "access.failed" });
      return;
    }
    this.set({ starting: false, pairing: record, dialogOpen: true });
    this.deadline = this.clock.now() + record.expiresIn * 1000;
    this.stopPolling?.();
    this.stopPolling = this.clock.every(Math.max(2, record.interval) * 1000, () => this.pollOnce(record));
    this.ports.openUrl(record.verifyUrl).catch(() => {});
  }

  /** Opens the verification page again. */
  openAgain(): void {
    const record = this.view.pairing;
    if (record) this.ports.openUrl(record.verifyUrl).catch(() => {});
  }

  /** Cancel: the pairing (if any) is dropped and the dialog closes. */
  cancel(): void {
    this.dropPairing();
    this.afterSignIn = null;
    this.set({ dialogOpen: false, problem: null });
  }

  private dropPairing(problem?: string): void {
    this.stopPolling?.();
    this.stopPolling = null;
    if (this.view.pairing || problem) this.set({ pairing: null, ...(problem ? { problem } : {}) });
  }

  private pollOnce(record: PairingRecord): void {
    if (this.view.pairing !== record) return;
    if (this.clock.now() > this.deadline) {
      this.dropPairing("access.expired");
      return;
    }
    // Not awaited before the next tick: slow answers may overlap.
    this.ports.invoke<PollRecord>("sign_in_poll", { base: this.base(), deviceCode: record.deviceCode }).then(
      (poll) => this.polled(record, poll),
      () => {},
    );
  }

  private polled(record: PairingRecord, poll: PollRecord): void {
    if (this.view.pairing !== record || !poll) return;
    if (poll.status === "approved" && isState(poll.state)) {
      this.dropPairing();
      const then = this.afterSignIn;
      this.afterSignIn = null;
      this.set({ state: poll.state, dialogOpen: false, problem: null });
      then?.();
    } else if (poll.status === "expired" || poll.status === "denied") {
      this.dropPairing(poll.status === "expired" ? "access.expired" : "access.denied");
    }
  }

  // ---- sign-out ----------------------------------------------------------

  async signOut(): Promise<void> {
    this.dropPairing();
    try {
      const state = await this.ports.invoke<AccountState>("sign_out", { base: this.base() });
      if (isState(state)) this.set({ state });
    } catch {
      // the session file could not be written: the shown state stays
    }
  }

  // ---- library -----------------------------------------------------------

  /** Sends the project file; rejects with the command's failure string. */
  async submitProject(name: string, bytes: Uint8Array, note: string): Promise<void> {
    await this.ports.invoke("library_submit", { base: this.base(), name, data: base64Bytes(bytes), note });
  }
}
