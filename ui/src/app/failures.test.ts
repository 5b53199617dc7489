// The editor when things go wrong around it: the engine's module stops, a
// LilyPond import runs long and is cancelled, a file is dropped on the window.
import * as fflate from "fflate";
import { describe, expect, it, vi } from "vitest";
import { rawTestEngine } from "../engine/testing/realEngine.js";
import { oneTrackMidi } from "../../e2e/fixtures.mjs";
import { Engine, EngineError, type RawEngine } from "../engine/engine";
import { Editor } from "./editor";
import type { NativePorts } from "./ports";
import { baseNameOf } from "./nativePorts";

/**
 * The engine, made able to stop as its module does after an abort inside it;
 * `imports.stops` imports (counted over every engine given it) stop it.
 */
async function stoppableEngine(imports = { stops: 0 }) {
  const inner = await rawTestEngine(fflate);
  const state = { stopped: false, calls: 0 };
  const raw: RawEngine = {
    call(op, args, bytes) {
      state.calls++;
      if (op === "importScore" && imports.stops > 0) {
        imports.stops--;
        state.stopped = true;
      }
      if (state.stopped) throw new WebAssembly.RuntimeError("unreachable");
      return inner.call(op, args, bytes);
    },
  };
  return { engine: new Engine(raw), state };
}

function ports(files: Record<string, Uint8Array> = {}, importFile?: NativePorts["importFile"]): NativePorts {
  return {
    pickAndReadFile: async () => null,
    saveBytes: async (_b, name, _f, path) => path ?? `/home/user/${name}`,
    baseName: baseNameOf,
    recentAuthors: () => [],
    rememberAuthor: () => {},
    importFile: importFile ?? (async (engine, file, settings) => engine.importScore(file.name, file.bytes, settings)),
    startupFile: () => null,
    readFile: async (path) => {
      const bytes = files[path];
      if (!bytes) throw `${path}: No such file or directory`;
      return bytes;
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("an engine whose module stops", () => {
  it("is replaced by a new one that gets the project as it was shown", async () => {
    const first = await stoppableEngine();
    const second = await stoppableEngine();
    const reloadEngine = vi.fn(async () => second.engine);
    const editor = new Editor({ ports: ports({ "/m/tune.mid": oneTrackMidi() }), language: () => "en", reloadEngine });
    await editor.attachEngine(first.engine);
    await editor.documents.openPath("/m/tune.mid");
    editor.edits.project("rearrange");
    const before = editor.getState();
    expect(before.derived?.doc.notes.length).toBeGreaterThan(0);
    expect(before.canUndo).toBe(true);
    expect(before.edited).toBe(true);

    first.state.stopped = true;
    editor.edits.project("rearrange");
    expect(editor.getState().present).toBe(before.present); // the failed edit changed nothing
    await vi.waitFor(() => expect(editor.getState().message?.key).toBe("engine.recovered"));

    const after = editor.getState();
    expect(reloadEngine).toHaveBeenCalledTimes(1);
    expect(after.engineReady).toBe(true);
    expect(after.derived?.doc.notes).toEqual(before.derived?.doc.notes);
    expect(after.derived?.doc.instrumentId).toBe(before.derived?.doc.instrumentId);
    expect(after.projectName).toBe("tune");
    expect(after.canUndo).toBe(false);
    expect(after.edited).toBe(true); // still unsaved: closing asks, the autosave keeps it
    // The new engine works on: edits and saving go on as before.
    editor.edits.project("rearrange");
    expect(editor.getState().canUndo).toBe(true);
    await editor.documents.saveProject(true);
    expect(editor.getState().message?.key).toBe("saved");
    expect(editor.getState().edited).toBe(false);
    const calls = first.state.calls;
    await settle();
    expect(first.state.calls).toBe(calls); // nothing more is asked of the stopped module
  });

  it("says so when no new engine can be had, and when there was no project", async () => {
    const first = await stoppableEngine();
    const editor = new Editor({ ports: ports(), language: () => "en", reloadEngine: async () => Promise.reject("gone") });
    await editor.attachEngine(first.engine);
    first.state.stopped = true;
    expect(() => editor.session.localized({ en: "x" }, "de")).not.toThrow();
    await vi.waitFor(() => expect(editor.getState().message?.key).toBe("engine.lost"));

    const again = await stoppableEngine();
    const fresh = await stoppableEngine();
    const other = new Editor({ ports: ports(), language: () => "en", reloadEngine: async () => fresh.engine });
    await other.attachEngine(again.engine);
    again.state.stopped = true;
    expect(() => again.engine.catalogue()).toThrow(EngineError);
    await vi.waitFor(() => expect(other.getState().message?.key).toBe("engine.restarted"));
    expect(other.getState().present).toBeNull();
  });
});

describe("an engine that stops on the file the program was started with", () => {
  it.each([
    { stops: 1, message: "opened", project: "tune", engines: 2 },
    // The file is not opened, and the message says so; the engine is restarted without it.
    { stops: Infinity, message: "engine.notOpened", project: "", engines: 3 },
  ])("opens it with the restarted engine, or names it as not opened (stopping $stops times)", async ({ stops, message, project, engines }) => {
    const imports = { stops };
    const made: Engine[] = [];
    const engine = async () => {
      const { engine: e } = await stoppableEngine(imports);
      made.push(e);
      return e;
    };
    const startedWith = { ...ports({ "/m/tune.mid": oneTrackMidi() }), startupFile: () => "/m/tune.mid" };
    const editor = new Editor({ ports: startedWith, language: () => "en", reloadEngine: engine });
    await editor.attachEngine(await engine());
    await vi.waitFor(() => expect(made.length).toBe(engines));
    await vi.waitFor(() => expect(editor.getState().message?.key).toBe(message));
    await settle();
    const state = editor.getState();
    expect(state.message?.key).toBe(message);
    expect(state.engineReady).toBe(true);
    if (message === "engine.notOpened") expect(state.message?.values).toEqual({ name: "tune.mid" });
    expect(state.projectName).toBe(project);
    // The engine works on: another file opens.
    imports.stops = 0;
    await editor.documents.openPath("/m/tune.mid");
    expect(editor.getState().projectName).toBe("tune");
    expect(made.length).toBe(engines);
  });
});

describe("a LilyPond import", () => {
  it("shows that it runs, and Cancel stops it", async () => {
    const { engine } = await stoppableEngine();
    let seen: AbortSignal | undefined;
    const importFile: NativePorts["importFile"] = (_engine, _file, _settings, options) =>
      new Promise((_resolve, reject) => {
        seen = options?.signal;
        options?.signal?.addEventListener("abort", () => reject(new EngineError("cancelled", "cancelled", "lilypond_events")));
      });
    const editor = new Editor({ ports: ports({ "/m/loop.ly": new Uint8Array([1]) }, importFile), language: () => "en" });
    await editor.attachEngine(engine);
    const opening = editor.documents.openPath("/m/loop.ly");
    await vi.waitFor(() => expect(editor.getState().busy).toMatchObject({ key: "lilypond.running", values: { name: "loop.ly" }, cancellable: true }));
    expect(seen?.aborted).toBe(false);
    editor.documents.cancelBusy();
    await opening;
    expect(seen?.aborted).toBe(true);
    expect(editor.getState().busy).toBeNull();
    expect(editor.getState().message).toMatchObject({ kind: "info", key: "lilypond.cancelled" });
    expect(editor.getState().present).toBeNull();
  });

});

describe("an import that fails", () => {
  it.each([
    ["a.ly", "no-sandbox", "error.lilypond.no-sandbox"],
    ["a.ly", "timed-out", "error.lilypond.timed-out"],
    ["a.ly", "over-budget", "error.lilypond.over-budget"],
    ["a.ly", "not-installed", "error.lilypond.not-installed"],
    ["a.mid", "out-of-limits", "error.import.out-of-limits"],
    ["a.musicxml", "percussion-only", "error.import.percussion-only"],
    ["a.mid", "too-large", "error.import.too-large"],
    ["a.mid", "out-of-memory", "error.memory"],
    ["a.mid", "not-midi", "error.open"],
  ])("of %s with %s shows its own text", async (name, code, key) => {
    const { engine } = await stoppableEngine();
    const importFile: NativePorts["importFile"] = async () => {
      throw new EngineError(code, code, "importScore");
    };
    const editor = new Editor({ ports: ports({ [`/m/${name}`]: new Uint8Array([1]) }, importFile), language: () => "en" });
    await editor.attachEngine(engine);
    await editor.documents.openPath(`/m/${name}`);
    expect(editor.getState().message).toMatchObject({ kind: "error", key });
    expect(editor.getState().busy).toBeNull();
    expect(editor.getState().present).toBeNull();
  });
});

describe("a file dropped on the window", () => {
  it("opens like a picked file, also when dropped before the engine was there", async () => {
    const { engine } = await stoppableEngine();
    const editor = new Editor({ ports: ports({ "/m/tune.mid": oneTrackMidi() }), language: () => "en" });
    await editor.documents.openPath("/m/tune.mid");
    expect(editor.getState().present).toBeNull();
    await editor.attachEngine(engine);
    expect(editor.getState().projectName).toBe("tune");
    expect(editor.getState().message?.key).toBe("opened");
    await editor.documents.openPath("/m/missing.mid");
    expect(editor.getState().message).toMatchObject({ kind: "error", key: "error.open" });
    expect(editor.getState().projectName).toBe("tune");
  });
});
