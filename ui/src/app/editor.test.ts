// The editor's model on the real engine, area by area (opening, saving,
// export, the library, edits and history, commands, unsaved work, display
// choices). One file past 500 lines because the areas share one rig: the
// native side in memory and a fresh engine per test.
import * as fflate from "fflate";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { rawTestEngine, type TestRawEngine } from "../engine/testing/realEngine.js";
import { oneTrackMidi, twoTrackMidi } from "../../e2e/fixtures.mjs";
import { Engine } from "../engine/engine";
import { createTranslator } from "../i18n/i18n";
import { Editor, type EditorOptions, type PromptAnswer } from "./editor";
import { AUTOSAVE_FIRST_DELAY_MS } from "./autosave";
import { fingeringChoices, fingeringDefaults } from "./fingering";
import type { NativePorts, PickedFile } from "./ports";
import type { KeyPress } from "./shortcuts";
import { baseNameOf } from "./nativePorts";

interface Rig {
  editor: Editor;
  raw: TestRawEngine;
  ports: NativePorts & { saved: { name: string; path: string | null | undefined }[]; next: PickedFile | Error | null };
  language: { code: string };
}

/** Files on the stand-in disk, and the one the program was started with. */
interface Disk {
  files?: Record<string, Uint8Array>;
  startup?: string | null;
}

async function rig(disk: Disk = {}, extra: Partial<EditorOptions> = {}, morePorts: Partial<NativePorts> = {}): Promise<Rig> {
  const raw = await rawTestEngine(fflate);
  const language = { code: "en" };
  const ports: Rig["ports"] = {
    saved: [],
    next: null,
    async pickAndReadFile() {
      const next = ports.next;
      if (next instanceof Error) throw next;
      return next;
    },
    async saveBytes(_bytes, defaultName, _filter, path) {
      ports.saved.push({ name: defaultName, path });
      return path ?? `/home/user/${defaultName}`;
    },
    baseName: baseNameOf,
    recentAuthors: () => [],
    rememberAuthor: vi.fn(),
    importFile: async (engine, file, settings) => engine.importScore(file.name, file.bytes, settings),
    startupFile: () => disk.startup ?? null,
    readFile: vi.fn(async (path: string) => {
      const bytes = disk.files?.[path];
      if (!bytes) throw `${path}: No such file or directory`;
      return bytes;
    }),
    ...morePorts,
  };
  const editor = new Editor({ ports, language: () => language.code, ...extra });
  await editor.attachEngine(new Engine(raw));
  return { editor, raw, ports, language };
}

async function openMidi(r: Rig, bytes = oneTrackMidi(), name = "tune.mid") {
  r.ports.next = { name, path: `/music/${name}`, bytes };
  await r.editor.documents.openOrImport();
}

const message = (r: Rig) => r.editor.getState().message;

/** Awaits `action` while fake timers run on in small steps. */
async function withTimers<T>(action: Promise<T>): Promise<T> {
  let done = false;
  void action.finally(() => (done = true)).catch(() => {});
  while (!done) await vi.advanceTimersByTimeAsync(10);
  return action;
}

/** Runs `action`, giving `answer` to the question it asks (unsaved changes, work to restore). */
async function answering<T>(r: Rig, answer: PromptAnswer, action: Promise<T>): Promise<T> {
  await vi.waitFor(() => expect(r.editor.getState().prompt).not.toBeNull());
  r.editor.unsaved.answerPrompt(answer);
  return action;
}

describe("opening and importing", () => {
  let r: Rig;
  beforeEach(async () => {
    r = await rig();
  });

  it("imports a one-source score straight away with the file's name and no path", async () => {
    await openMidi(r);
    const s = r.editor.getState();
    expect(s.projectName).toBe("tune");
    expect(s.projectPath).toBeNull();
    expect(s.derived?.doc.notes.every((n) => n.assignment)).toBe(true);
    expect(message(r)).toMatchObject({ kind: "info", key: "opened", values: { count: 8 } });
    expect(s.canUndo).toBe(false);
    expect(r.raw.handleCount()).toBe(1); // the steps on the way were released
  });

  it("opens the staves-and-hands dialog for two sources; cancelling keeps the open document", async () => {
    await openMidi(r);
    const before = r.editor.getState().present;
    await openMidi(r, twoTrackMidi(), "two.mid");
    const dialog = r.editor.getState().sourcesDialog;
    expect(dialog?.importing).toBe(true);
    expect(dialog?.doc.sources.map((s) => s.key)).toEqual(["track:0", "track:1"]);
    r.editor.dialogs.cancelSources();
    expect(r.editor.getState().present).toBe(before);
    expect(r.editor.getState().projectName).toBe("tune");
    expect(r.raw.handleCount()).toBe(1);
  });

  it("previews every change of hands and imports what the preview shows", async () => {
    await openMidi(r, twoTrackMidi(), "two.mid");
    r.editor.dialogs.updateSources({ choices: { "track:1": "skip" } });
    const dialog = r.editor.getState().sourcesDialog!;
    const skipped = dialog.previewDoc!.notes.filter((n) => n.skipped).length;
    expect(skipped).toBe(8);
    expect(r.raw.handleCount()).toBe(2); // the imported project and its preview
    r.editor.dialogs.applySources();
    const s = r.editor.getState();
    expect(s.sourcesDialog).toBeNull();
    expect(s.projectName).toBe("two");
    expect(s.derived?.doc.notes.filter((n) => n.skipped).length).toBe(8);
    expect(r.raw.handleCount()).toBe(1);
  });

  it.each([
    ["a LilyPond code", { code: "not-installed" }, "error.lilypond.not-installed"],
    ["LilyPond finding no notes", { code: "no-notes" }, "error.lilypond.no-notes"],
    ["any other failure", { code: "bad-header" }, "error.open"],
    ["a native failure string", "No such file", "error.open"],
  ])("reports %s", async (_name, failure, key) => {
    r.ports.importFile = () => Promise.reject(failure);
    await openMidi(r);
    expect(message(r)).toMatchObject({ kind: "error", key });
    expect(r.editor.getState().present).toBeNull();
  });

  it("reports a failed read as error.open and ignores a cancel", async () => {
    r.ports.next = new Error("EACCES");
    await r.editor.documents.openOrImport();
    expect(message(r)).toMatchObject({ kind: "error", key: "error.open" });
    r.editor.showMessage("info", "saved");
    r.ports.next = null;
    await r.editor.documents.openOrImport();
    expect(message(r)?.key).toBe("saved");
  });
});

describe("opening the file the program was started with", () => {
  async function projectFile(): Promise<Uint8Array> {
    const r = await rig();
    await openMidi(r);
    return new Engine(r.raw).saveProjectFile(r.editor.getState().present!);
  }

  it.each([
    { name: "a one-source score, arranged at once", file: "/music/tune.mid", bytes: oneTrackMidi, projectName: "tune", path: null },
    { name: "a project, with its path", file: "/music/Waltz.ACCPROJ", bytes: projectFile, projectName: "Waltz", path: "/music/Waltz.ACCPROJ" },
  ])("opens $name once the engine is there", async ({ file, bytes, projectName, path }) => {
    const r = await rig({ files: { [file]: await bytes() }, startup: file });
    const s = r.editor.getState();
    expect(r.ports.readFile).toHaveBeenCalledWith(file);
    expect(s).toMatchObject({ projectName, projectPath: path, openCount: 1 });
    expect(s.derived?.doc.notes.every((n) => n.assignment)).toBe(true);
    expect(message(r)).toMatchObject({ kind: "info", key: "opened", values: { count: 8 } });
  });

  it("asks for staves and hands when the score has several sources", async () => {
    const r = await rig({ files: { "/music/two.mid": twoTrackMidi() }, startup: "/music/two.mid" });
    expect(r.editor.getState().present).toBeNull();
    expect(r.editor.getState().sourcesDialog).toMatchObject({ importing: true, name: "two" });
    r.editor.dialogs.applySources();
    expect(r.editor.getState().projectName).toBe("two");
  });

  it.each([
    { name: "a file that cannot be read", files: {} as Record<string, Uint8Array>, key: "error.open" },
    { name: "a file that is no score", files: { "/music/notes.mid": new TextEncoder().encode("not a score") }, key: "error.open" },
  ])("reports $name and opens nothing", async ({ files, key }) => {
    const r = await rig({ files, startup: "/music/notes.mid" });
    expect(message(r)).toMatchObject({ kind: "error", key });
    expect(r.editor.getState().present).toBeNull();
  });

  it("says what the reader found wrong in a corrupt file, as the command line does", async () => {
    const r = await rig({ files: { "/music/notes.mid": new TextEncoder().encode("not a score") }, startup: "/music/notes.mid" });
    expect(message(r)).toMatchObject({ kind: "error", key: "error.open", detail: expect.stringMatching(/^not-midi: /) });
  });

  it("does nothing without a file, and opens the file only once", async () => {
    const empty = await rig();
    expect(empty.ports.readFile).not.toHaveBeenCalled();
    expect(empty.editor.getState()).toMatchObject({ present: null, message: null });

    const r = await rig({ files: { "/music/tune.mid": oneTrackMidi() }, startup: "/music/tune.mid" });
    await r.editor.documents.openStartupFile();
    expect(r.ports.readFile).toHaveBeenCalledTimes(1);
    expect(r.editor.getState().openCount).toBe(1);
  });
});

describe("saving", () => {
  it("asks for a path the first time, then writes there; Save as always asks", async () => {
    const r = await rig();
    await openMidi(r);
    await r.editor.documents.saveProject(false);
    await r.editor.documents.saveProject(false);
    await r.editor.documents.saveProject(true);
    expect(r.ports.saved).toEqual([
      { name: "tune.accproj", path: null },
      { name: "tune.accproj", path: "/home/user/tune.accproj" },
      { name: "tune.accproj", path: null },
    ]);
    expect(message(r)).toMatchObject({ kind: "info", key: "saved" });
  });

  it.each([
    { failure: "Permission denied", expected: { kind: "error", key: "error.save" } },
    // Nothing was written: the message names the folder that took no new file.
    {
      failure: "folder-not-writable: /srv/shared/scores",
      expected: { kind: "error", key: "error.write.folder-not-writable", values: { folder: "/srv/shared/scores" } },
    },
  ])("reports a failed write ($failure) as $expected.key", async ({ failure, expected }) => {
    const r = await rig();
    await openMidi(r);
    r.ports.saveBytes = () => Promise.reject(failure);
    await r.editor.documents.saveProject(false);
    expect(message(r)).toMatchObject(expected);
  });
});

describe("export", () => {
  async function withInfo(r: Rig) {
    await openMidi(r);
    r.editor.session.edit((engine, present) =>
      engine.setPieceInfo(present, { title: "Tune", subtitle: "", composer: "Folk", tempo: "", copyright: "" }),
    );
  }

  it("refuses while the checker reports errors and writes nothing", async () => {
    const r = await rig();
    await withInfo(r);
    const first = r.editor.getState().derived!.doc.notes[0].id;
    r.editor.selection.select([first], "replace");
    r.editor.edits.selected("setFinger", 9);
    await r.editor.exports.exportPlayer("file");
    expect(message(r)).toEqual({ kind: "error", key: "error.export", values: { count: 1 } });
    expect(r.ports.saved).toEqual([]);
    const text = createTranslator("en").t(message(r)!.key, message(r)!.values ?? {});
    expect(text).toBe("Cannot export: 1 errors. Fix them in the issue list.");
  });

  it("writes the player file when there are no errors", async () => {
    const r = await rig();
    await withInfo(r);
    await r.editor.exports.exportPlayer("file");
    expect(r.ports.saved).toEqual([{ name: "tune.accplay", path: undefined }]);
    expect(message(r)).toMatchObject({ kind: "info", key: "exported" });
  });

  it("asks for the title and the composer first, keeping the piece's own title", async () => {
    const r = await rig();
    r.language.code = "pl";
    await openMidi(r);
    await r.editor.exports.exportPlayer("file");
    const s = r.editor.getState();
    expect(s.pendingExport).toBe("file");
    expect(s.infoDialog?.required).toEqual(["title", "composer"]);
    // Only the composer is missing: the title the piece has stays.
    expect(s.infoDialog?.fields.title).toBe("tune");
    expect(r.ports.saved).toEqual([]);
    await r.editor.dialogs.confirmInfo({ ...s.infoDialog!.fields, title: "Polka", composer: " Folk " });
    expect(r.ports.rememberAuthor).toHaveBeenCalledWith("Folk");
    expect(r.editor.getState().derived?.doc.meta.composer).toBe("Folk");
    expect(r.editor.getState().pendingExport).toBeNull();
    expect(r.ports.saved).toHaveLength(1);
    expect(r.editor.getState().canUndo).toBe(true);
  });

  it("exports nothing when the score info is cancelled", async () => {
    const r = await rig();
    await openMidi(r);
    await r.editor.exports.exportPlayer("file");
    r.editor.dialogs.cancelInfo();
    expect(r.editor.getState().pendingExport).toBeNull();
    expect(r.ports.saved).toEqual([]);
  });
});

describe("score export and the staff", () => {
  it("saves the MusicXML under the project's name with the MusicXML filter, without any checks", async () => {
    const r = await rig();
    await openMidi(r);
    let filter: unknown = null;
    let written: Uint8Array | null = null;
    r.ports.saveBytes = async (bytes, name, f) => ((written = bytes), (filter = f), `/home/user/${name}`);
    await r.editor.exports.exportScore("musicxml");
    expect(filter).toEqual({ name: "MusicXML", extensions: ["musicxml"] });
    expect(new TextDecoder().decode(written!)).toMatch(/<score-partwise[ >]/);
    expect(message(r)).toMatchObject({ kind: "info", key: "scoreExported" });
    expect(createTranslator("en").t("scoreExported")).toBe("Score exported");
  });

  it("says the file could not be saved when saving fails, and stays quiet when cancelled", async () => {
    const r = await rig();
    await openMidi(r);
    r.ports.saveBytes = async () => {
      throw "Permission denied (os error 13)";
    };
    await r.editor.exports.exportScore("musicxml");
    expect(message(r)).toMatchObject({ kind: "error", key: "error.save" });
    r.editor.showMessage("info", "saved");
    r.ports.saveBytes = async () => null;
    await r.editor.exports.exportScore("musicxml");
    expect(message(r)).toMatchObject({ key: "saved" });
  });

  it("takes the staff's gutter from the engine for the strip's height", async () => {
    const r = await rig();
    await openMidi(r);
    const d = r.editor.getState().derived!;
    expect(d.staff?.staffSpace).toBeCloseTo(180 / 19);
    // The header with clefs, key and time, then 2.2 staff spaces, as the engine lays the strip out at its height.
    expect(d.staffGutter).toBeCloseTo(new Engine(r.raw).staffLayout(d.handle, 180).gutter);
    expect(d.staffGutter).toBeCloseTo(d.staff!.headerWidth + 2.2 * (180 / 19));
  });
});

describe("library submission", () => {
  async function libraryRig(submit: EditorOptions["submitProject"]) {
    const asked: number[] = [];
    const r = await rig({}, { submitToLibrary: (project) => void asked.push(project), submitProject: submit });
    await openMidi(r);
    return { r, asked };
  }

  it("the export menu's library entry asks for the score info first, then hands over the new project", async () => {
    const { r, asked } = await libraryRig(async () => {});
    await r.editor.exports.exportPlayer("library");
    expect(r.editor.getState().pendingExport).toBe("library");
    expect(asked).toEqual([]);
    await r.editor.dialogs.confirmInfo({ ...r.editor.getState().infoDialog!.fields, title: "Polka", composer: "Folk" });
    expect(asked).toEqual([r.editor.getState().present]);
    expect(r.ports.saved).toEqual([]);
  });

  it("sends the project file under the project's name and says so", async () => {
    const sent: { name: string; size: number; note: string }[] = [];
    const { r } = await libraryRig(async (name, bytes, note) => void sent.push({ name, size: bytes.length, note }));
    r.editor.exports.openLibrary();
    await r.editor.exports.sendToLibrary("for the class");
    expect(sent).toEqual([{ name: "tune.accproj", size: expect.any(Number), note: "for the class" }]);
    expect(sent[0].size).toBeGreaterThan(100);
    expect(r.editor.getState().libraryOpen).toBe(false);
    expect(message(r)).toMatchObject({ kind: "info", key: "library.sent" });
  });

  it.each([
    ["error_title", "library.error.error_title", "The project has no title."],
    ["signed-out", "library.error.signed-out", "You were signed out. Sign in again."],
    ["failed: SSL certificate problem", "library.error.failed", "Could not send."],
    ["error_unknown_to_us", "library.error.failed", "Could not send."],
  ])("a refusal %s shows its text and keeps the dialog open", async (failure, key, text) => {
    const { r } = await libraryRig(async () => {
      throw failure;
    });
    r.editor.exports.openLibrary();
    await r.editor.exports.sendToLibrary("");
    expect(r.editor.getState().libraryOpen).toBe(true);
    expect(message(r)).toMatchObject({ kind: "error", key });
    expect(createTranslator("en").t(key)).toBe(text);
  });
});

describe("edits and history", () => {
  it("undo and redo move between committed handles; a commit clears the message line", async () => {
    const r = await rig();
    await openMidi(r);
    const opened = r.editor.getState().present;
    r.editor.edits.chooseInstrument("piano-accordion");
    const changed = r.editor.getState().present;
    expect(r.editor.getState().message).toBeNull();
    expect(r.editor.getState().derived?.doc.instrumentId).toBe("piano-accordion");
    r.editor.session.undo();
    expect(r.editor.getState().present).toBe(opened);
    r.editor.session.redo();
    expect(r.editor.getState().present).toBe(changed);
  });

  it("a failed edit leaves the project as it was and says why", async () => {
    const r = await rig();
    await openMidi(r);
    const before = r.editor.getState().present;
    r.editor.edits.chooseInstrument("no-such-instrument");
    expect(r.editor.getState().present).toBe(before);
    expect(message(r)?.kind).toBe("error");
  });

  it("keeps the engine's handles bounded by the history", async () => {
    const r = await rig();
    await openMidi(r);
    const id = r.editor.getState().derived!.doc.notes[0].id;
    r.editor.selection.select([id], "replace");
    for (let i = 0; i < 210; i++) r.editor.edits.selected("moveNotes", i % 2 ? 240 : -240, 0);
    expect(r.raw.handleCount()).toBe(201);
    await answering(r, "discard", openMidi(r));
    expect(r.raw.handleCount()).toBe(1);
  });

  it("selecting what is already selected keeps the selection's value, so the views draw nothing anew", async () => {
    const r = await rig();
    await openMidi(r);
    const [a, b] = r.editor.getState().derived!.doc.notes;
    r.editor.selection.select([a.id, b.id], "replace");
    const selection = r.editor.getState().selection;
    r.editor.selection.select([b.id, a.id], "replace");
    expect(r.editor.getState().selection).toBe(selection);
    r.editor.selection.select([], "replace");
    const empty = r.editor.getState().selection;
    expect(empty.size).toBe(0);
    r.editor.selection.select([], "replace");
    expect(r.editor.getState().selection).toBe(empty);
    r.editor.selection.select([a.id], "replace");
    expect([...r.editor.getState().selection]).toEqual([a.id]);
  });

  it("Delete clears the selection; ArrowLeft moves by a sixteenth", async () => {
    const r = await rig();
    await openMidi(r);
    const note = r.editor.getState().derived!.doc.notes[1];
    r.editor.selection.select([note.id], "replace");
    r.editor.edits.selected("moveNotes", -r.editor.selection.grid(), 0);
    expect(r.editor.getState().derived!.doc.notes[1].tick).toBe(note.tick - 240);
    r.editor.edits.selected("deleteNotes");
    expect(r.editor.getState().selection.size).toBe(0);
    expect(r.editor.getState().derived!.doc.notes).toHaveLength(7);
  });

  it("a keyboard button needs a selection and must sound the selected notes", async () => {
    const r = await rig();
    await openMidi(r);
    const before = r.editor.getState().present;
    const notes = r.editor.getState().derived!.doc.notes;
    const note = notes[0];
    // The buttons the arranger gave: the note's own, and one of a note of another pitch.
    const own = note.assignment!.button;
    const other = notes.find((n) => n.pitch !== note.pitch && n.hand === note.hand)!.assignment!.button;
    r.editor.edits.clickButton("R", own);
    expect(message(r)).toEqual({ kind: "info", key: "selectFirst", values: undefined, fallback: undefined });
    r.editor.selection.select([note.id], "replace");
    r.editor.edits.clickButton("R", other);
    expect(message(r)?.key).toBe("error.wrongPitch");
    expect(r.editor.getState().present).toBe(before);
    r.editor.edits.clickButton("R", own);
    expect(r.editor.getState().present).not.toBe(before);
    expect(r.editor.getState().derived!.doc.notes[0].assignment?.locked).toBe(true);
  });
});

describe("lead sheets", () => {
  // One staff of melody with chord symbols, as a fake book writes it.
  const leadSheet = () => {
    const bar = (chord: string, step: string) =>
      `<measure><harmony><root><root-step>${chord[0]}</root-step></root><kind>${chord.length > 1 ? "dominant" : "major"}</kind></harmony>` +
      `<note><pitch><step>${step}</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note></measure>`;
    const xml =
      "<?xml version='1.0'?><score-partwise><part-list><score-part id='P1'><part-name>Tune</part-name></score-part></part-list><part id='P1'>" +
      "<measure><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>" +
      "<harmony><root><root-step>C</root-step></root><kind>major</kind></harmony><note><pitch><step>E</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note></measure>" +
      bar("G7", "D") + bar("C", "C") + "</part></score-partwise>";
    return new TextEncoder().encode(xml);
  };

  const open = async () => {
    const r = await rig();
    r.ports.next = { name: "tune.musicxml", path: "/music/tune.musicxml", bytes: leadSheet() };
    await r.editor.documents.openOrImport();
    return r;
  };
  const doc = (r: Rig) => r.editor.getState().derived!.doc;
  const bar = (r: Rig, n: { tick: number }) => Math.floor(n.tick / (4 * doc(r).ppq)) + 1;
  /** The pitch classes the left hand plays in a bar. */
  const leftClasses = (r: Rig, inBar: number) => new Set(doc(r).notes.filter((n) => n.hand === "L" && bar(r, n) === inBar).map((n) => n.pitch % 12));

  it("opens with a left hand from its chord symbols; the selection's bars are written again in one undoable step", async () => {
    const r = await open();
    const left = () => doc(r).notes.filter((n) => n.hand === "L");
    expect(doc(r).notes.filter((n) => n.hand === "R")).toHaveLength(3);
    expect(left().length).toBeGreaterThan(0);
    expect(left().every((n) => n.assignment !== null)).toBe(true);
    expect(doc(r).accompaniment?.bars).toEqual([[1, 3]]);
    expect([...leftClasses(r, 2)].every((c) => [7, 11, 2, 5].includes(c))).toBe(true); // G7
    const before = left().map((n) => n.id);
    expect(r.editor.commands.isEnabled("accompany")).toBe(false);
    r.editor.selection.selectAll();
    expect(r.editor.commands.run("accompany")).toBe(true);
    expect(left().map((n) => n.id)).not.toEqual(before);
    r.editor.session.undo();
    expect(left().map((n) => n.id)).toEqual(before);
  });

  it("a chord symbol entered at a beat writes the accompanied bars it governs again; a removed one gives way to the one before", async () => {
    const r = await open();
    const ppq = doc(r).ppq;
    const third = [...leftClasses(r, 3)];
    const melody = doc(r).notes.find((n) => n.hand === "R" && bar(r, n) === 2)!;
    r.editor.selection.select([melody.id], "replace");
    expect(r.editor.commands.run("chordSymbol", { tick: 4 * ppq, text: "Dm/F" })).toBe(true);
    expect(doc(r).chordSymbols?.map((s) => s.text)).toEqual(["C", "Dm/F", "C"]);
    expect(doc(r).chordSymbols?.[1]).toMatchObject({ tick: 4 * ppq, root: 2, quality: "minor", bass: 5 });
    const dMinor = leftClasses(r, 2);
    expect(dMinor.has(5)).toBe(true); // the slash bass
    expect([...dMinor].every((c) => [2, 5, 9].includes(c))).toBe(true);
    expect([...leftClasses(r, 3)]).toEqual(third);
    expect(doc(r).notes.filter((n) => n.hand === "R").map((n) => n.id)).toContain(melody.id);

    // Not a chord symbol: the project stays as it was, the message line says why.
    const shown = r.editor.session.history.present;
    r.editor.commands.run("chordSymbol", { tick: 4 * ppq, text: "H##q" });
    expect(r.editor.session.history.present).toBe(shown);
    expect(message(r)?.kind).toBe("error");

    // Removed: the bar follows the C of bar 1.
    r.editor.commands.run("chordSymbol", { tick: 4 * ppq, text: null });
    expect(doc(r).chordSymbols?.map((s) => s.text)).toEqual(["C", "C"]);
    expect([...leftClasses(r, 2)].every((c) => [0, 4, 7].includes(c))).toBe(true);
    r.editor.session.undo();
    r.editor.session.undo();
    expect(doc(r).chordSymbols?.map((s) => s.text)).toEqual(["C", "G7", "C"]);
  });
});

describe("commands", () => {
  const press = (key: string, more: Partial<KeyPress> = {}): KeyPress => ({ key, code: key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, inField: false, ...more });

  it("a shortcut runs its command only when the command can run", async () => {
    const r = await rig();
    expect(r.editor.commands.runShortcut(press("s", { ctrlKey: true }))).toEqual({ preventDefault: true });
    expect(r.ports.saved).toEqual([]); // nothing to save yet
    await openMidi(r);
    r.editor.commands.runShortcut(press("a", { ctrlKey: true }));
    expect(r.editor.getState().selection.size).toBe(8);
    r.editor.commands.runShortcut(press("Delete"));
    expect(r.editor.getState().derived!.doc.notes).toHaveLength(0);
    // In a toolbar list Ctrl+Z is the window's: the deletion is undone.
    r.editor.commands.runShortcut(press("z", { ctrlKey: true, inField: true, inList: true }));
    expect(r.editor.getState().derived!.doc.notes).toHaveLength(8);
    r.editor.commands.runShortcut(press("s", { ctrlKey: true }));
    await vi.waitFor(() => expect(r.ports.saved).toEqual([{ name: "tune.accproj", path: null }]));
  });

  it("every command has a label and runs through the registry; the toolbar's have a shortcut where the desktop has one", async () => {
    const r = await rig();
    const labels = createTranslator("en");
    // Every label is in the tables, but the names of the formats.
    for (const command of r.editor.commands.list())
      if (!["MusicXML", "PDF"].includes(command.labelKey)) expect(labels.t(command.labelKey), command.id).not.toBe(command.labelKey);
    expect(Object.fromEntries(["open", "save", "saveAs", "exportPlayer", "undo", "redo"].map((id) => [id, r.editor.commands.get(id).shortcut]))).toEqual({
      open: "Ctrl+O",
      save: "Ctrl+S",
      saveAs: "Ctrl+Shift+S",
      exportPlayer: "Ctrl+E",
      undo: "Ctrl+Z",
      redo: "Ctrl+Shift+Z",
    });
  });
});

describe("unsaved work", () => {
  /** The desktop window and the autosave folder, recorded. */
  function desktop() {
    const calls: string[] = [];
    let onClose: (() => void) | null = null;
    const kept = new Map<string, { bytes: Uint8Array; meta: unknown }>();
    const ports: Partial<NativePorts> = {
      window: {
        setEdited: async (edited) => void calls.push(`edited ${edited}`),
        close: async () => void calls.push("close"),
        onCloseRequest: (handler) => ((onClose = handler), () => (onClose = null)),
      },
      autosave: {
        write: async (bytes, meta) => void (calls.push("autosave write"), kept.set("own", { bytes, meta })),
        list: async () => [],
        read: async (id) => kept.get(id)!.bytes,
        remove: async (id) => void (calls.push(`autosave remove ${id ?? ""}`.trim()), kept.delete(id ?? "own")),
      },
    };
    return { calls, kept, ports, requestClose: () => onClose?.() };
  }

  it("marks the project as edited until it is saved, also through undo and redo", async () => {
    const d = desktop();
    const r = await rig({}, {}, d.ports);
    await openMidi(r);
    expect(r.editor.getState().edited).toBe(false);
    r.editor.edits.project("rearrange");
    expect(r.editor.getState().edited).toBe(true);
    r.editor.session.undo();
    expect(r.editor.getState().edited).toBe(false);
    r.editor.session.redo();
    expect(r.editor.getState().edited).toBe(true);
    expect(await r.editor.documents.saveProject(false)).toBe(true);
    expect(r.editor.getState().edited).toBe(false);
    expect(d.calls.filter((c) => c.startsWith("edited"))).toEqual(["edited true", "edited false", "edited true", "edited false"]);
  });

  it.each([
    ["cancel", "the edited project stays", 0],
    ["discard", "the other file opens", 0],
    ["save", "the project is saved, then the other file opens", 1],
  ] as const)("opening another file over unsaved changes: %s — %s", async (answer, _what, saves) => {
    const r = await rig();
    await openMidi(r);
    r.editor.edits.project("rearrange");
    const edited = r.editor.getState().present;
    await answering(r, answer, openMidi(r, oneTrackMidi(), "other.mid"));
    expect(r.ports.saved).toHaveLength(saves);
    if (answer === "cancel") {
      expect(r.editor.getState().present).toBe(edited);
      expect(r.editor.getState().projectName).toBe("tune");
    } else {
      expect(r.editor.getState().projectName).toBe("other");
      expect(r.editor.getState().edited).toBe(false);
    }
  });

  it.each([
    ["cancel", ["close request"], false],
    ["discard", ["close request", "autosave remove", "close"], false],
    ["save", ["close request", "autosave remove", "close"], true],
  ] as const)("closing the window over unsaved changes: %s", async (answer, expected, saved) => {
    vi.useFakeTimers();
    try {
      const d = desktop();
      const r = await rig({}, {}, d.ports);
      await withTimers(openMidi(r));
      r.editor.edits.project("rearrange");
      await vi.advanceTimersByTimeAsync(AUTOSAVE_FIRST_DELAY_MS);
      expect(d.kept.size).toBe(1);
      d.calls.length = 0;
      d.calls.push("close request");
      d.requestClose();
      await answering(r, answer, withTimers(vi.waitFor(() => expect(r.editor.getState().prompt).toBeNull())));
      await vi.waitFor(() => expect(d.calls.filter((c) => !c.startsWith("edited"))).toEqual(expected));
      expect(r.ports.saved.length > 0).toBe(saved);
      expect(d.kept.size).toBe(answer === "cancel" ? 1 : 0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a cancelled save dialog keeps the window open", async () => {
    const d = desktop();
    const r = await rig({}, {}, { ...d.ports });
    r.ports.saveBytes = async () => null;
    await openMidi(r);
    r.editor.edits.project("rearrange");
    d.requestClose();
    await answering(r, "save", vi.waitFor(() => expect(r.editor.getState().prompt).toBeNull()));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(d.calls).not.toContain("close");
    expect(r.editor.getState().edited).toBe(true);
  });

  it("keeps a copy a moment after the first change, at most every 30 s, and drops it once saved", async () => {
    vi.useFakeTimers();
    try {
      const d = desktop();
      const r = await rig({}, {}, d.ports);
      await withTimers(openMidi(r));
      r.editor.edits.project("rearrange");
      await vi.advanceTimersByTimeAsync(1_999);
      expect(d.calls).not.toContain("autosave write");
      await vi.advanceTimersByTimeAsync(1);
      expect(d.calls.filter((c) => c === "autosave write")).toHaveLength(1);
      const copy = d.kept.get("own")!;
      expect(copy.meta).toMatchObject({ name: "tune", path: null });
      const reopened = new Engine(r.raw).loadProjectFile(copy.bytes);
      expect(new Engine(r.raw).view(reopened).doc.notes).toHaveLength(8);
      r.editor.edits.project("rearrange");
      await vi.advanceTimersByTimeAsync(29_000);
      expect(d.calls.filter((c) => c === "autosave write")).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1_000);
      expect(d.calls.filter((c) => c === "autosave write")).toHaveLength(2);
      await withTimers(r.editor.documents.saveProject(false));
      await vi.advanceTimersByTimeAsync(0);
      expect(d.calls.at(-1)).toBe("autosave remove");
      expect(d.kept.size).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["restore", true],
    ["discard", false],
    ["cancel", false],
  ] as const)("offers the work a run left unsaved: %s", async (answer, restored) => {
    const maker = await rig();
    await openMidi(maker);
    maker.editor.edits.selected("setFinger", 2);
    const engine = new Engine(maker.raw);
    const bytes = engine.saveProjectFile(maker.editor.getState().present!);
    const d = desktop();
    const removed: string[] = [];
    const ports: Partial<NativePorts> = {
      ...d.ports,
      autosave: {
        ...d.ports.autosave!,
        list: async () => [{ id: "gone", meta: { name: "Evening Song", path: "/music/evening.accproj", savedAt: 1_700_000_000_000 }, modified: 0 }],
        read: async (id) => (id === "gone" ? bytes : Promise.reject("no such autosave")),
        remove: async (id) => void removed.push(id ?? "own"),
      },
    };
    const r = await rig({}, {}, ports);
    await vi.waitFor(() => expect(r.editor.getState().prompt).toMatchObject({ kind: "restore", name: "Evening Song" }));
    r.editor.unsaved.answerPrompt(answer);
    if (restored) {
      await vi.waitFor(() => expect(removed).toEqual(["gone"]));
      const s = r.editor.getState();
      expect(s.projectName).toBe("Evening Song");
      expect(s.projectPath).toBe("/music/evening.accproj");
      expect(s.edited).toBe(true);
      expect(d.calls).toContain("autosave write"); // kept under this run before the old copy went
      expect(s.message).toMatchObject({ key: "recover.done" });
    } else {
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(removed).toEqual(answer === "discard" ? ["gone"] : []);
      expect(r.editor.getState().present).toBeNull();
    }
  });
});

describe("score info before an export", () => {
  it.each([
    ["a generic title becomes the word for accordion", "Accordion", "Akordeon"],
    ["an empty title becomes the word for accordion", "", "Akordeon"],
    ["a real title stays", "Polka", "Polka"],
  ])("%s", async (_name, title, shown) => {
    const r = await rig();
    r.language.code = "pl";
    await openMidi(r);
    await r.editor.dialogs.confirmInfo({ title, subtitle: "", composer: "", tempo: "", copyright: "" });
    await r.editor.exports.exportPlayer("file");
    expect(r.editor.getState().infoDialog?.fields.title).toBe(shown);
  });

  it("a generic title the user confirmed is not asked for again", async () => {
    const r = await rig();
    await openMidi(r);
    await r.editor.exports.exportPlayer("file");
    await r.editor.dialogs.confirmInfo({ ...r.editor.getState().infoDialog!.fields, title: "Accordion", composer: "Folk" });
    expect(r.ports.saved).toHaveLength(1);
    await r.editor.exports.exportPlayer("file");
    expect(r.editor.getState().infoDialog).toBeNull();
    expect(r.ports.saved).toHaveLength(2);
  });
});

describe("display choices between runs", () => {
  it("remembers the note naming, octaves, view and chord labels; ignores stored values it does not know", async () => {
    const store = new Map<string, string>([["velmora.octaves", "roman"]]);
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    const first = await rig({}, { storage });
    expect(first.editor.getState().octaves).toBe("ordinal");
    first.editor.choices.setNames("german");
    first.editor.choices.setOctaves("scientific");
    first.editor.choices.setView("player");
    first.editor.choices.setChords("uk-words");
    const next = (await rig({}, { storage })).editor.getState();
    expect([next.names, next.octaves, next.view, next.chords]).toEqual(["german", "scientific", "player", "uk-words"]);
  });
});

describe("fingering preferences", () => {
  it("applying stores the choices in the project as one step and closes the dialog", async () => {
    const r = await rig();
    await openMidi(r);
    r.editor.dialogs.setFingeringOpen(true);
    r.editor.dialogs.applyFingering({ ...fingeringDefaults(), thumb: "free" });
    const s = r.editor.getState();
    expect(s.fingeringOpen).toBe(false);
    expect(s.derived?.doc.fingering).toMatchObject({ thumb: "free" });
    expect(fingeringChoices(s.derived?.doc.fingering).thumb).toBe("free");
    r.editor.session.undo();
    expect(fingeringChoices(r.editor.getState().derived?.doc.fingering).thumb).toBe("rare");
  });

  it.each([
    { counterbass: "avoid", leftJump: "any" },
    { counterbass: "use", leftJump: "2" },
  ])("the left hand's choices $counterbass / $leftJump reach the engine and come back from the project", async (left) => {
    const r = await rig();
    await openMidi(r);
    r.editor.dialogs.applyFingering({ ...fingeringDefaults(), ...left });
    expect(fingeringChoices(r.editor.getState().derived?.doc.fingering)).toMatchObject(left);
  });
});

describe("files the desktop hands over", () => {
  it("a player file is named as such and leaves the open project alone", async () => {
    const r = await rig({ files: { "/music/song.accplay": new Uint8Array([80, 75, 3, 4]) }, startup: "/music/song.accplay" });
    expect(message(r)).toMatchObject({ kind: "error", key: "error.playerFile" });
    expect(r.editor.getState().present).toBeNull();
  });
});
