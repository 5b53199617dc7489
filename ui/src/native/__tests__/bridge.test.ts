import { afterEach, describe, expect, it } from "vitest";
import { EngineError, type Engine } from "../../engine/engine";
import {
  baseName,
  importFile,
  invokeCommand,
  pickAndReadFile,
  recentAuthors,
  rememberAuthor,
  saveBytes,
  setTransport,
  startupFile,
} from "../bridge";

/** A stand-in for the shell: answers by op/command, records what was sent. */
function fakeShell(answers: Record<string, (message: Record<string, unknown>) => unknown>) {
  const sent: Record<string, unknown>[] = [];
  setTransport(async (text) => {
    const message = JSON.parse(text) as Record<string, unknown>;
    sent.push(message);
    const key = message.op === "invoke" ? String(message.cmd) : String(message.op);
    const answer = answers[key];
    if (!answer) return JSON.stringify({ ok: false, error: `command ${key} not found` });
    try {
      return JSON.stringify({ ok: true, value: answer(message) ?? null });
    } catch (failure) {
      return JSON.stringify({ ok: false, error: String(failure) });
    }
  });
  return sent;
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
    const sent = fakeShell({ read_file: () => [1, 2] });
    await expect(invokeCommand("read_file", { path: "/a" })).resolves.toEqual([1, 2]);
    await expect(invokeCommand("nope")).rejects.toBe("command nope not found");
    expect(sent[0]).toEqual({ op: "invoke", cmd: "read_file", args: { path: "/a" } });
    expect(sent[1]).toEqual({ op: "invoke", cmd: "nope", args: {} });
  });

  it("takes a binary answer as the bytes of a successful result", async () => {
    setTransport(async () => new Uint8Array([3, 0, 255]).buffer);
    await expect(invokeCommand("read_file", { path: "/a" })).resolves.toEqual(new Uint8Array([3, 0, 255]));
    setTransport(async (text) =>
      JSON.parse(text).op === "invoke" ? new Uint8Array([9]).buffer : JSON.stringify({ ok: true, value: "/a.mid" }),
    );
    await expect(pickAndReadFile([])).resolves.toEqual({ name: "a.mid", path: "/a.mid", bytes: new Uint8Array([9]) });
  });

  it("rejects when there is no shell", async () => {
    await expect(invokeCommand("read_file", { path: "/a" })).rejects.toBe("no native bridge");
  });
});

describe("pickAndReadFile", () => {
  it("reads the chosen file, naming it after its last separator", async () => {
    const sent = fakeShell({ "dialog.open": () => "C:\\music\\Songs\\waltz.mid", read_file: () => [] });
    const picked = await pickAndReadFile([{ name: "MIDI", extensions: ["mid"] }]);
    expect(picked).toEqual({ name: "waltz.mid", path: "C:\\music\\Songs\\waltz.mid", bytes: new Uint8Array(0) });
    expect(sent[0]).toEqual({
      op: "dialog.open",
      options: { multiple: false, directory: false, filters: [{ name: "MIDI", extensions: ["mid"] }] },
    });
  });

  it.each([null, ["/a.mid", "/b.mid"]])("counts %j from the dialog as cancelled", async (answer) => {
    const sent = fakeShell({ "dialog.open": () => answer });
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

  it("asks for a path, then writes the bytes as integers", async () => {
    const sent = fakeShell({ "dialog.save": () => "/home/u/Tune.accproj", write_file: () => null });
    await expect(saveBytes(new Uint8Array([0, 255]), "Tune.accproj", filter)).resolves.toBe("/home/u/Tune.accproj");
    expect(sent[0]).toEqual({ op: "dialog.save", options: { defaultPath: "Tune.accproj", filters: [filter] } });
    expect(sent[1]).toEqual({ op: "invoke", cmd: "write_file", args: { path: "/home/u/Tune.accproj", bytes: [0, 255] } });
  });

  it("writes straight to a given path, zero bytes included", async () => {
    const sent = fakeShell({ write_file: () => null });
    await expect(saveBytes(new Uint8Array(0), "x", filter, "/p.accproj")).resolves.toBe("/p.accproj");
    expect(sent).toEqual([{ op: "invoke", cmd: "write_file", args: { path: "/p.accproj", bytes: [] } }]);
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
    const sent = fakeShell({ lilypond_events: () => "0/1 0/1\tscore\t1\n" });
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
