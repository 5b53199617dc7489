import { describe, expect, it } from "vitest";
import {
  AccountSession,
  DEFAULT_SERVICE_BASE,
  base64Bytes,
  libraryErrorCode,
  storedServiceBase,
  type AccountClock,
  type AccountPorts,
  type PairingRecord,
} from "./account";

/** A clock whose time and timers move only when the test says so. */
function manualClock() {
  let now = 1_000_000;
  const timers = new Set<{ every: number; next: number; run: () => void }>();
  const clock: AccountClock & { advance(ms: number): Promise<void>; periods(): number[] } = {
    now: () => now,
    every(ms, run) {
      const timer = { every: ms, next: now + ms, run };
      timers.add(timer);
      return () => timers.delete(timer);
    },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter((t) => t.next <= end).sort((a, b) => a.next - b.next)[0];
        if (!due) break;
        now = due.next;
        due.next += due.every;
        due.run();
        await settle();
      }
      now = end;
      await settle();
    },
    periods: () => [...timers].map((t) => t.every),
  };
  return clock;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/** Native commands answered from a table: a value, a rejection (`{ fail }`) or a function of the arguments. */
function fakePorts(answers: Record<string, Answer[] | Answer>) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const opened: string[] = [];
  const ports: AccountPorts = {
    async invoke<T>(name: string, args: Record<string, unknown> = {}) {
      calls.push({ name, args });
      const entry = answers[name];
      const list = Array.isArray(entry) ? entry : [entry];
      const answer = list.length > 1 ? list.shift() : list[0];
      const value = typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
      if (value && typeof value === "object" && "fail" in value) throw (value as { fail: string }).fail;
      if (value === undefined) throw `command ${name} not found`;
      return value as T;
    },
    async openUrl(url) {
      opened.push(url);
    },
    serviceBase: () => "https://service.test",
  };
  return { ports, calls, opened, names: () => calls.map((c) => c.name) };
}

const OUT = { signedIn: false, email: null };
const IN = { signedIn: true, email: "ann@example.org" };
const RECORD: PairingRecord = { deviceCode: "D", userCode: "WDJB-MJHT", verifyUrl: "https://service.test/device", expiresIn: 60, interval: 5 };

describe("library errors and Base64", () => {
  it("shows a refusal by its own code, anything else as failed", () => {
    for (const code of ["offline", "signed-out", "rate_limited", "error_rights", "error_title", "forbidden", "error_upload"])
      expect(libraryErrorCode(code)).toBe(code);
    for (const other of ["failed", "failed: SSL certificate problem", "error_new", "No such file or directory", undefined, new Error("x")])
      expect(libraryErrorCode(other)).toBe("failed");
  });

  it("encodes standard Base64 with padding, as the bytes of its text", () => {
    const random = Uint8Array.from({ length: 100_003 }, (_, i) => (i * 7919 + (i >> 3)) & 255);
    for (const bytes of [new Uint8Array(0), Uint8Array.of(0), Uint8Array.of(255, 254), Uint8Array.of(1, 2, 3), Uint8Array.of(0xfb, 0xff, 0xbf, 0x10), random]) {
      let binary = "";
      for (const b of bytes) binary += String.fromCharCode(b);
      expect(new TextDecoder().decode(base64Bytes(bytes))).toBe(btoa(binary));
    }
  });

  it("takes the stored service address, else the default", () => {
    const storage = (value: string | null) => ({ getItem: () => value });
    expect(storedServiceBase(storage(" https://library.example.org/ "))).toBe("https://library.example.org/");
    expect(storedServiceBase(storage(""))).toBe(DEFAULT_SERVICE_BASE);
    expect(storedServiceBase(storage(null))).toBe(DEFAULT_SERVICE_BASE);
    expect(storedServiceBase({ getItem: () => { throw new Error("refused"); } })).toBe(DEFAULT_SERVICE_BASE);
    expect(storedServiceBase(null)).toBe(DEFAULT_SERVICE_BASE);
  });
});

describe("the shown state", () => {
  it("starts from the stored state and a refresh, then refreshes every 30 minutes", async () => {
    const clock = manualClock();
    const fake = fakePorts({ access_state: OUT, access_refresh: [IN, { fail: "offline" }, { ...IN, email: "b@x" }] });
    const account = new AccountSession(fake.ports, clock);
    const stop = account.start();
    await settle();
    expect(fake.calls).toEqual([
      { name: "access_state", args: {} },
      { name: "access_refresh", args: { base: "https://service.test" } },
    ]);
    expect(account.getView().state).toEqual(IN);
    await clock.advance(30 * 60 * 1000);
    expect(account.getView().state).toEqual(IN); // a failed refresh keeps what is shown
    await clock.advance(30 * 60 * 1000);
    expect(account.getView().state).toEqual({ signedIn: true, email: "b@x" });
    stop();
    await clock.advance(60 * 60 * 1000);
    expect(fake.names().filter((n) => n === "access_refresh")).toHaveLength(3);
  });

  it("refreshes on regaining the focus only after five minutes", async () => {
    const clock = manualClock();
    const fake = fakePorts({ access_refresh: OUT });
    const account = new AccountSession(fake.ports, clock);
    await account.refresh();
    await clock.advance(4 * 60 * 1000);
    account.focused();
    await clock.advance(2 * 60 * 1000);
    account.focused();
    account.focused();
    await settle();
    expect(fake.names()).toEqual(["access_refresh", "access_refresh"]);
  });

  it("signs out, dropping any pairing", async () => {
    const clock = manualClock();
    const fake = fakePorts({ access_refresh: IN, sign_in_start: RECORD, sign_out: OUT });
    const account = new AccountSession(fake.ports, clock);
    await account.refresh();
    await account.signIn();
    await account.signOut();
    expect(account.getView()).toMatchObject({ state: OUT, pairing: null });
    expect(clock.periods()).toEqual([]);
    expect(fake.calls.at(-1)).toEqual({ name: "sign_out", args: { base: "https://service.test" } });
  });
});

describe("pairing", () => {
  it("opens the page, polls at the record's pace and shows the approved account", async () => {
    const clock = manualClock();
    const approved = { status: "approved", state: IN };
    const fake = fakePorts({ sign_in_start: RECORD, sign_in_poll: [{ status: "pending", state: null }, { fail: "offline" }, approved] });
    const account = new AccountSession(fake.ports, clock);
    let continued = 0;
    account.openPairing(() => continued++);
    await account.signIn();
    expect(fake.opened).toEqual([RECORD.verifyUrl]);
    expect(account.getView()).toMatchObject({ pairing: RECORD, dialogOpen: true, starting: false });
    expect(clock.periods()).toEqual([5000]);
    await clock.advance(10_000); // pending, then a failed poll: still waiting
    expect(account.getView().pairing).toBe(RECORD);
    await clock.advance(5000);
    expect(account.getView()).toMatchObject({ state: IN, pairing: null, dialogOpen: false, problem: null });
    expect(continued).toBe(1);
    expect(clock.periods()).toEqual([]);
    expect(fake.calls.filter((c) => c.name === "sign_in_poll")[0].args).toEqual({ base: "https://service.test", deviceCode: "D" });
    account.openAgain();
    expect(fake.opened).toHaveLength(1); // no record, nothing to open
  });

  it.each([
    [1, 2000],
    [2, 2000],
    [3, 3000],
    [7, 7000],
  ])("an interval of %i s polls every %i ms", async (interval, every) => {
    const clock = manualClock();
    const account = new AccountSession(fakePorts({ sign_in_start: { ...RECORD, interval } }).ports, clock);
    await account.signIn();
    expect(clock.periods()).toEqual([every]);
  });

  it.each([
    ["denied", "access.denied"],
    ["expired", "access.expired"],
  ])("a %s pairing ends with its text", async (status, problem) => {
    const clock = manualClock();
    const account = new AccountSession(fakePorts({ sign_in_start: RECORD, sign_in_poll: { status, state: null } }).ports, clock);
    await account.signIn();
    await clock.advance(5000);
    expect(account.getView()).toMatchObject({ pairing: null, problem, dialogOpen: true });
    expect(clock.periods()).toEqual([]);
  });

  it("ends at the deadline without asking again", async () => {
    const clock = manualClock();
    const fake = fakePorts({ sign_in_start: { ...RECORD, expiresIn: 12 }, sign_in_poll: { status: "pending", state: null } });
    const account = new AccountSession(fake.ports, clock);
    await account.signIn();
    await clock.advance(15_000);
    expect(account.getView()).toMatchObject({ pairing: null, problem: "access.expired" });
    expect(fake.names().filter((n) => n === "sign_in_poll")).toHaveLength(2);
  });

  it.each([
    ["offline", "access.needInternet"],
    ["failed", "access.failed"],
    ["bad-url", "access.failed"],
  ])("a start that fails with %s shows %s", async (failure, problem) => {
    const fake = fakePorts({ sign_in_start: { fail: failure } });
    const account = new AccountSession(fake.ports, manualClock());
    account.openPairing();
    await account.signIn();
    expect(account.getView()).toMatchObject({ pairing: null, problem, starting: false, dialogOpen: true });
    expect(fake.opened).toEqual([]);
  });

  it("starts one pairing at a time, and Cancel drops it", async () => {
    const clock = manualClock();
    const fake = fakePorts({ sign_in_start: RECORD, sign_in_poll: { status: "approved", state: IN } });
    const account = new AccountSession(fake.ports, clock);
    const first = account.signIn();
    await account.signIn();
    await first;
    await account.signIn();
    expect(fake.names()).toEqual(["sign_in_start"]);
    account.cancel();
    expect(account.getView()).toMatchObject({ pairing: null, dialogOpen: false });
    await clock.advance(10_000);
    expect(fake.names()).toEqual(["sign_in_start"]);
    expect(account.getView().state).toEqual(OUT);
  });
});

describe("submission", () => {
  it("sends the project's Base64 with the service address", async () => {
    const fake = fakePorts({ library_submit: 0 });
    const account = new AccountSession(fake.ports, manualClock());
    await account.submitProject("Polka.accproj", Uint8Array.of(80, 75, 3, 4), "hello");
    const { args } = fake.calls[0];
    expect(args).toMatchObject({ base: "https://service.test", name: "Polka.accproj", note: "hello" });
    expect(new TextDecoder().decode(args.data as Uint8Array)).toBe("UEsDBA==");
    const refusing = new AccountSession(fakePorts({ library_submit: { fail: "error_title" } }).ports, manualClock());
    await expect(refusing.submitProject("a.accproj", new Uint8Array(1), "")).rejects.toBe("error_title");
  });
});
