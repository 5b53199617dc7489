import { afterEach, describe, expect, it, vi } from "vitest";
import { EngineError, type Engine } from "../../engine/engine";
import {
  baseName,
  importFile,
  invokeCommand,
  pickAndReadFile,
  readFile,
  recentAuthors,
  rememberAuthor,
  saveBytes,
  setTransport,
  startupFile,
  writeFile,
} from "../bridge";

/**
 * A stand-in for the shell: answers by op/command, records what was sent.
 * Like the shell it keeps bytes as blobs under one-time tokens: a Uint8Array
 * result is answered with a token, and a {blob} argument is replaced by the
 * bytes sent under it (or refused).
 */
function fakeShell(answers: Record<string, (message: Record<string, unknown>) => unknown>) {
  const sent: Record<string, unknown>[] = [];
  const blobs = new Map<string, Uint8Array>();
  let next = 0;
  const keep = (bytes: Uint8Array) => {
    const token = `t${next++}`;
    blobs.set(token, bytes);
    return token;
  };
  const takeOnce = (token: string) => {
    const bytes = blobs.get(token);
    blobs.delete(token);
    return bytes;
  };
  setTransport({
    post: async (text) => {
      const message = JSON.parse(text) as Record<string, unknown>;
      sent.push(message);
      const key = message.op === "invoke" ? String(message.cmd) : String(message.op);
      const answer = answers[key];
      if (!answer) return JSON.stringify({ ok: false, error: `command ${key} not found` });
      const args = { ...(message.args as Record<string, unknown> | undefined) };
      for (const [name, value] of Object.entries(args)) {
        const token = (value as { blob?: string } | null)?.blob;
        if (token === undefined) continue;
        const bytes = takeOnce(token);
        if (!bytes) return JSON.stringify({ ok: false, error: `invalid args \`${name}\`: no bytes under this token` });
        args[name] = bytes;
      }
      try {
        const value = answer({ ...message, args });
        if (value instanceof Uint8Array) return JSON.stringify({ ok: true, blob: keep(value) });
        return JSON.stringify({ ok: true, value: value ?? null });
      } catch (failure) {
        return JSON.stringify({ ok: false, error: String(failure) });
      }
    },
    takeBlob: async (token) => {
      const bytes = takeOnce(token);
      if (!bytes) throw "no bytes under this token";
      return bytes.slice().buffer;
    },
    sendBlob: async (bytes) => keep(bytes.slice()),
  });
  return { sent, blobs };
}

function memoryStorage(initial?: string, failWrites = false) {
  const map = new Map<string, string>();
  if (initial !== undefined) map.set("velmora.authors", initial);
  return {
    map,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (failWrites) throw new Error("quota");
      map.set(key, value);
    },
  };
}

afterEach(() => setTransport(null));

describe("invokeCommand", () => {
  it("resolves with the result and rejects with the failure string", async () => {
    const { sent } = fakeShell({ lilypond_events: () => "table" });
    await expect(invokeCommand("lilypond_events", { path: "/a.ly" })).resolves.toBe("table");
    await expect(invokeCommand("nope")).rejects.toBe("command nope not found");
    expect(sent[0]).toEqual({ op: "invoke", cmd: "lilypond_events", args: { path: "/a.ly" } });
    expect(sent[1]).toEqual({ op: "invoke", cmd: "nope", args: {} });
  });

  const every = Uint8Array.from({ length: 256 }, (_, i) => i);

  it.each([
    ["every byte value", every],
    ["no bytes", new Uint8Array(0)],
  ])("takes a blob answer as the bytes of the result: %s", async (_, bytes) => {
    const { blobs } = fakeShell({ read_file: () => bytes });
    await expect(invokeCommand("read_file", { path: "/a" })).resolves.toEqual(bytes);
    expect(blobs.size).toBe(0);
  });

  it("sends a Uint8Array argument ahead as a blob, named by its token", async () => {
    let written: unknown;
    const { sent, blobs } = fakeShell({ write_file: (m) => void (written = (m.args as { bytes: unknown }).bytes) });
    await expect(invokeCommand("write_file", { path: "/b", bytes: every })).resolves.toBeNull();
    expect(sent[0]).toEqual({ op: "invoke", cmd: "write_file", args: { path: "/b", bytes: { blob: "t0" } } });
    expect(written).toEqual(every);
    expect(blobs.size).toBe(0);
  });

  it("keeps an array of integers as it is", async () => {
    const { sent } = fakeShell({ write_file: () => null });
    await invokeCommand("write_file", { path: "/b", bytes: [0, 255] });
    expect(sent[0]).toEqual({ op: "invoke", cmd: "write_file", args: { path: "/b", bytes: [0, 255] } });
  });

  it("rejects with the shell's text when the bytes of a result cannot be taken", async () => {
    setTransport({
      post: async () => JSON.stringify({ ok: true, blob: "gone" }),
      takeBlob: async () => {
        throw "no bytes under this token (unknown, used or expired)";
      },
      sendBlob: async () => "unused",
    });
    await expect(readFile("/a")).rejects.toBe("no bytes under this token (unknown, used or expired)");
  });

  it("rejects when there is no shell", async () => {
    await expect(invokeCommand("read_file", { path: "/a" })).rejects.toBe("no native bridge");
  });
});

describe("the shell's own transport", () => {
  const scope = globalThis as Record<string, unknown>;
  afterEach(() => {
    delete scope.velmoraBridge;
    delete scope.velmoraBlobs;
    vi.unstubAllGlobals();
  });

  /** The page extension's bridge: a blob for read_file, null for the rest. */
  function handler(token: string) {
    const posted: string[] = [];
    const post = async (m: string) => {
      posted.push(m);
      return JSON.stringify(JSON.parse(m).cmd === "read_file" ? { ok: true, blob: token } : { ok: true, value: null });
    };
    scope.velmoraBridge = { post };
    return posted;
  }

  it("moves blobs through the page extension where it is loaded", async () => {
    handler("abc");
    const sentBytes: Uint8Array[] = [];
    scope.velmoraBlobs = {
      take: async (token: string) => (token === "abc" ? new Uint8Array([7, 8]).buffer : Promise.reject("unknown")),
      send: async (bytes: Uint8Array) => (sentBytes.push(bytes), "tok"),
    };
    await expect(readFile("/a")).resolves.toEqual(new Uint8Array([7, 8]));
    await writeFile("/b", new Uint8Array([1]));
    expect(sentBytes).toEqual([new Uint8Array([1])]);
  });

  it("else fetches them from the app's blob URLs", async () => {
    const posted = handler("abc");
    const fetched: [string, RequestInit | undefined][] = [];
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
      fetched.push([url, init]);
      if (url === "/blob") return new Response("tok");
      if (url === "/blob/abc") return new Response(new Uint8Array([0, 255]));
      return new Response("no bytes under this token", { status: 404 });
    });
    await expect(readFile("/a")).resolves.toEqual(new Uint8Array([0, 255]));
    await writeFile("/b", new Uint8Array([1]));
    expect(fetched.map(([url, init]) => [url, init?.method ?? "GET"])).toEqual([
      ["/blob/abc", "GET"],
      ["/blob", "POST"],
    ]);
    expect(JSON.parse(posted[1])).toEqual({ op: "invoke", cmd: "write_file", args: { path: "/b", bytes: { blob: "tok" } } });
    handler("gone");
    await expect(readFile("/a")).rejects.toBe("no bytes under this token");
  });
});

describe("pickAndReadFile", () => {
  it("reads the chosen file, naming it after its last separator", async () => {
    const { sent } = fakeShell({ "dialog.open": () => "C:\\music\\Songs\\waltz.mid", read_file: () => new Uint8Array(0) });
    const picked = await pickAndReadFile([{ name: "MIDI", extensions: ["mid"] }]);
    expect(picked).toEqual({ name: "waltz.mid", path: "C:\\music\\Songs\\waltz.mid", bytes: new Uint8Array(0) });
    expect(sent[0]).toEqual({
      op: "dialog.open",
      options: { multiple: false, directory: false, filters: [{ name: "MIDI", extensions: ["mid"] }] },
    });
  });

  it.each([null, ["/a.mid", "/b.mid"]])("counts %j from the dialog as cancelled", async (answer) => {
    const { sent } = fakeShell({ "dialog.open": () => answer });
    await expect(pickAndReadFile([])).resolves.toBeNull();
    expect(sent).toHaveLength(1);
  });

  it("rejects when the file cannot be read", async () => {
    fakeShell({
      "dialog.open": () => "/gone.mid",
      read_file: () => {
        throw "No such file or directory";
      },
    });
    await expect(pickAndReadFile([])).rejects.toBe("No such file or directory");
  });
});

describe("saveBytes", () => {
  const filter = { name: "Accordion project", extensions: ["accproj"] };

  it("asks for a path, then writes the bytes", async () => {
    let written: unknown;
    const { sent } = fakeShell({
      "dialog.save": () => "/home/u/Tune.accproj",
      write_file: (m) => void (written = (m.args as { bytes: unknown }).bytes),
    });
    await expect(saveBytes(new Uint8Array([0, 255]), "Tune.accproj", filter)).resolves.toBe("/home/u/Tune.accproj");
    expect(sent[0]).toEqual({ op: "dialog.save", options: { defaultPath: "Tune.accproj", filters: [filter] } });
    expect(sent[1]).toMatchObject({ op: "invoke", cmd: "write_file", args: { path: "/home/u/Tune.accproj" } });
    expect(written).toEqual(new Uint8Array([0, 255]));
  });

  it("writes straight to a given path, zero bytes included", async () => {
    let written: unknown;
    const { sent } = fakeShell({ write_file: (m) => void (written = (m.args as { bytes: unknown }).bytes) });
    await expect(saveBytes(new Uint8Array(0), "x", filter, "/p.accproj")).resolves.toBe("/p.accproj");
    expect(sent).toHaveLength(1);
    expect(written).toEqual(new Uint8Array(0));
  });

  it("yields null when cancelled and rejects when the write fails", async () => {
    fakeShell({ "dialog.save": () => null });
    await expect(saveBytes(new Uint8Array(1), "x", filter)).resolves.toBeNull();
    fakeShell({
      write_file: () => {
        throw "Permission denied";
      },
    });
    await expect(saveBytes(new Uint8Array(1), "x", filter, "/ro/x")).rejects.toBe("Permission denied");
  });
});

describe("baseName", () => {
  it.each([
    ["/home/u/song.mid", "song"],
    ["C:\\Users\\u\\my.song.musicxml", "my.song"],
    ["mixed/folder\\name.ly", "name"],
    ["README", "README"],
    ["folder.d/README", "README"],
    ["archive.tar.gz", "archive.tar"],
  ])("%s gives %s", (name, expected) => expect(baseName(name)).toBe(expected));
});

describe("recent authors", () => {
  it.each([undefined, "{}", "not json", '"text"'])("reads %j as an empty list", (stored) => {
    expect(recentAuthors(memoryStorage(stored))).toEqual([]);
  });

  it("drops entries that are not text", () => {
    expect(recentAuthors(memoryStorage('["A", 3, null, "B"]'))).toEqual(["A", "B"]);
  });

  it("puts the trimmed name first, without its older spellings", () => {
    const storage = memoryStorage('["Bach", "j. strauss", "Piazzolla"]');
    rememberAuthor("  J. Strauss ", storage);
    expect(recentAuthors(storage)).toEqual(["J. Strauss", "Bach", "Piazzolla"]);
    rememberAuthor("   ", storage);
    expect(recentAuthors(storage)).toEqual(["J. Strauss", "Bach", "Piazzolla"]);
  });

  it("keeps 200 names, the oldest falling off", () => {
    const full = Array.from({ length: 200 }, (_, i) => `Author ${i}`);
    const storage = memoryStorage(JSON.stringify(full));
    rememberAuthor("Newest", storage);
    const list = recentAuthors(storage);
    expect(list).toHaveLength(200);
    expect(list[0]).toBe("Newest");
    expect(list[199]).toBe("Author 198");
  });

  it("ignores a storage that refuses writes", () => {
    expect(() => rememberAuthor("A", memoryStorage("[]", true))).not.toThrow();
  });
});

describe("importFile", () => {
  const settings = { instrument: "bayan-b", leftSystem: "auto" as const };
  const file = (name: string) => ({ name, path: `/music/${name}`, bytes: new Uint8Array([1]) });

  function fakeEngine() {
    const calls: unknown[][] = [];
    const engine = {
      importScore: (...args: unknown[]) => (calls.push(["importScore", ...args]), 7),
      run: (op: string, args: object) => {
        calls.push([op, args]);
        if ((args as { table: string }).table === "") throw new EngineError("no-notes", "LilyPond produced no notes", op);
        return { json: { project: 9 }, bytes: new Uint8Array(0) };
      },
    };
    return { engine: engine as unknown as Engine, calls };
  }

  it("imports other scores through the engine's import", async () => {
    const { engine, calls } = fakeEngine();
    await expect(importFile(engine, file("a.mid"), settings)).resolves.toBe(7);
    expect(calls).toEqual([["importScore", "a.mid", new Uint8Array([1]), settings]]);
  });

  it("runs LilyPond for .ly files and reads its table in the engine", async () => {
    const { sent } = fakeShell({ lilypond_events: () => "0/1 0/1\tscore\t1\n" });
    const { engine, calls } = fakeEngine();
    await expect(importFile(engine, file("Song.LY"), settings)).resolves.toBe(9);
    expect(sent).toEqual([{ op: "invoke", cmd: "lilypond_events", args: { path: "/music/Song.LY" } }]);
    expect(calls).toEqual([
      ["importEventsTable", { table: "0/1 0/1\tscore\t1\n", name: "Song.LY", ...settings, arrange: false }],
    ]);
  });

  it.each([
    ["not-installed", "not-installed"],
    ["failed: song.ly:3: error: syntax error", "failed"],
    ["command lilypond_events not found", "failed"],
    ["no-sandbox: bubblewrap (bwrap) is not installed", "no-sandbox"],
    ["timed-out", "timed-out"],
    ["over-budget: LilyPond needed more processes than the 64 it is given", "over-budget"],
    ["cancelled", "cancelled"],
    ["failed: cancelled by the .ly file", "failed"],
  ])("turns the runner's failure %j into the code %s", async (failure, code) => {
    fakeShell({
      lilypond_events: () => {
        throw failure;
      },
    });
    const error = await importFile(fakeEngine().engine, file("a.ly"), settings).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(EngineError);
    expect(error).toMatchObject({ code, message: failure });
  });

  it("names the LilyPond task so that aborting cancels it", async () => {
    let finish: (value: string) => void = () => {};
    const sent: Record<string, unknown>[] = [];
    // The runner answers only once it was cancelled.
    setTransport({
      post: (text) => {
        const message = JSON.parse(text) as Record<string, unknown>;
        sent.push(message);
        if (message.op === "cancel") {
          finish(JSON.stringify({ ok: false, error: "cancelled" }));
          return Promise.resolve(JSON.stringify({ ok: true, value: null }));
        }
        return new Promise((resolve) => (finish = resolve));
      },
      takeBlob: async () => new ArrayBuffer(0),
      sendBlob: async () => "t",
    });
    const abort = new AbortController();
    const importing = importFile(fakeEngine().engine, file("loop.ly"), settings, { signal: abort.signal });
    await Promise.resolve();
    abort.abort();
    await expect(importing).rejects.toMatchObject({ code: "cancelled" });
    const task = sent[0].task;
    expect(typeof task).toBe("string");
    expect(sent).toEqual([
      { op: "invoke", cmd: "lilypond_events", args: { path: "/music/loop.ly" }, task },
      { op: "cancel", task },
    ]);
  });

  it("passes the reader's own failure on unchanged", async () => {
    fakeShell({ lilypond_events: () => "" });
    await expect(importFile(fakeEngine().engine, file("a.ly"), settings)).rejects.toMatchObject({ code: "no-notes" });
  });
});

describe("startupFile", () => {
  it("is the path the shell put on the window, else null", () => {
    expect(startupFile()).toBeNull();
    (globalThis as { velmoraStartupFile?: string }).velmoraStartupFile = "/home/u/a.accproj";
    expect(startupFile()).toBe("/home/u/a.accproj");
    delete (globalThis as { velmoraStartupFile?: string }).velmoraStartupFile;
  });
});
