import * as fflate from "fflate";
import { describe, expect, it, vi } from "vitest";
import { rawTestEngine } from "../engine/testing/realEngine.js";
import { oneTrackMidi } from "../../e2e/fixtures.mjs";
import { Engine } from "../engine/engine";
import type { CurvePoint, Press } from "../engine/types";
import { Editor, type EditorOptions, type TransportPort } from "./editor";
import type { NativePorts } from "./ports";
import { baseNameOf } from "./nativePorts";
import { openedEditor } from "./testing/openedEditor";

async function openEditor(options: Partial<EditorOptions> = {}): Promise<Editor> {
  return openedEditor({ name: "tune.mid", bytes: oneTrackMidi() }, options);
}

describe("the playback timeline", () => {
  it("is derived with every change of the present project", async () => {
    const editor = await openEditor();
    const first = editor.getState().derived!;
    expect(first.timeline.presses).toHaveLength(first.doc.notes.length);
    expect(first.timeline.presses.map((p) => p.start)).toEqual([...first.timeline.presses.map((p) => p.start)].sort((a, b) => a - b));
    editor.selection.select([first.doc.notes[0].id], "replace");
    editor.edits.selected("deleteNotes");
    const next = editor.getState().derived!;
    expect(next.timeline).not.toBe(first.timeline);
    expect(next.timeline.presses).toHaveLength(first.timeline.presses.length - 1);
    editor.session.undo();
    expect(editor.getState().derived!.timeline.presses).toHaveLength(first.timeline.presses.length);
  });
});

/** A transport that records what the window asks of it; its position moves only when told. */
class RecordingTransport implements TransportPort {
  isPlaying = false;
  at = 0;
  duration = 0;
  presses: readonly Press[] = [];
  calls: string[] = [];
  onEnded: (() => void) | null = null;
  scheduleAhead(seconds: number) {
    this.calls.push(`ahead ${seconds}`);
  }
  replace(presses: readonly Press[], _curve: readonly CurvePoint[], duration: number) {
    this.calls.push("replace");
    this.presses = presses;
    this.duration = duration;
    this.at = Math.min(this.at, duration);
  }
  async play() {
    this.calls.push("play");
    this.isPlaying = true;
  }
  pause() {
    this.calls.push("pause");
    this.isPlaying = false;
  }
  seek(seconds: number) {
    this.calls.push(`seek ${seconds}`);
    this.at = Math.max(0, Math.min(seconds, this.duration));
  }
  position() {
    return this.at;
  }
}

async function withTransport() {
  const transport = new RecordingTransport();
  const made = vi.fn(() => transport);
  const editor = await openEditor({ transport: made });
  return { editor, transport, made };
}

describe("playback from the editor window", () => {
  it("makes the transport when the first document opens, with its timeline, and keeps it", async () => {
    const { editor, transport, made } = await withTransport();
    expect(made).toHaveBeenCalledOnce();
    expect(transport.presses).toBe(editor.getState().derived!.timeline.presses);
    await editor.playback.togglePlay();
    expect(transport.presses).toBe(editor.getState().derived!.timeline.presses);
    expect(editor.getState().playing).toBe(true);
    transport.at = 1.25;
    await editor.playback.togglePlay();
    expect(editor.getState()).toMatchObject({ playing: false, position: 1.25 });
    await editor.documents.openOrImport();
    await editor.playback.togglePlay();
    expect(made).toHaveBeenCalledOnce();
  });

  it("says so when there is no sound output to play through, and plays on", async () => {
    const transport = Object.assign(new RecordingTransport(), { canSound: false });
    const editor = await openEditor({ transport: () => transport });
    await editor.playback.togglePlay();
    expect(editor.getState().playing).toBe(true);
    expect(editor.getState().message).toMatchObject({ kind: "error", key: "noSound" });
  });

  it("Home and End put the playhead at the start and the end; the start also scrolls the views back", async () => {
    const { editor, transport } = await withTransport();
    const key = (k: string) => editor.commands.runShortcut({ key: k, code: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, inField: false });
    key("End");
    expect(editor.getState().position).toBe(editor.getState().derived!.timeline.duration);
    const rewinds = editor.getState().rewindCount;
    key("Home");
    expect(editor.getState()).toMatchObject({ position: 0, rewindCount: rewinds + 1 });
    expect(transport.at).toBe(0);
  });

  it("reads the position while playing, and stops showing it as playing at the end", async () => {
    const { editor, transport } = await withTransport();
    await editor.playback.togglePlay();
    transport.at = 0.75;
    editor.playback.pollPosition();
    expect(editor.getState().position).toBe(0.75);
    transport.isPlaying = false;
    transport.at = transport.duration;
    transport.onEnded?.();
    expect(editor.getState()).toMatchObject({ playing: false, position: transport.duration });
  });

  it("an edit while playing hands over the new timeline and keeps playing", async () => {
    const { editor, transport } = await withTransport();
    await editor.playback.togglePlay();
    transport.at = 1;
    transport.calls = [];
    const doc = editor.getState().derived!.doc;
    editor.selection.select([doc.notes[doc.notes.length - 1].id], "replace");
    editor.edits.selected("deleteNotes");
    // The next two seconds are scheduled before the engine works, then the new timeline replaces the old.
    expect(transport.calls).toEqual(["ahead 2", "replace"]);
    expect(transport.presses).toHaveLength(doc.notes.length - 1);
    expect(transport.isPlaying).toBe(true);
    expect(editor.getState().playing).toBe(true);
    // Undo brings the earlier timeline back to the transport.
    editor.session.undo();
    expect(transport.presses).toHaveLength(doc.notes.length);
  });

  it("stopped, a changed timeline keeps the shown position within the new duration", async () => {
    const { editor, transport } = await withTransport();
    await editor.playback.togglePlay();
    await editor.playback.togglePlay();
    editor.playback.seekTick(1920 * 3); // 3 s
    expect(transport.calls.at(-1)).toBe("seek 3");
    transport.calls = [];
    const doc = editor.getState().derived!.doc;
    editor.selection.select([doc.notes[0].id], "replace");
    editor.edits.selected("moveNotes", 0, 1);
    expect(transport.calls).toEqual(["ahead 2", "replace", "seek 3"]);
  });

  it("seeking goes to the tick's seconds, never before 0; the playhead may lie past the end", async () => {
    const { editor, transport } = await withTransport();
    await editor.playback.togglePlay();
    editor.playback.seekTick(960);
    expect(transport.calls.at(-1)).toBe("seek 0.5");
    expect(editor.getState().position).toBe(0.5);
    editor.playback.seekTick(-500);
    expect(editor.getState().position).toBe(0);
    editor.playback.seekTick(1920 * 4);
    expect(transport.calls.at(-1)).toBe("seek 4");
    expect(editor.getState().position).toBe(4);
  });

  it("opening another file while playing stops and goes back to 0", async () => {
    const { editor, transport } = await withTransport();
    await editor.playback.togglePlay();
    transport.at = 2;
    await editor.documents.openOrImport();
    expect(transport.isPlaying).toBe(false);
    expect(transport.at).toBe(0);
    expect(editor.getState()).toMatchObject({ playing: false, position: 0 });
  });

  it("an arrangement without presses plays nothing and shows no error", async () => {
    const { editor, transport } = await withTransport();
    const ids = editor.getState().derived!.doc.notes.map((n) => n.id);
    editor.selection.select(ids, "replace");
    editor.edits.selected("deleteNotes");
    await editor.playback.togglePlay();
    expect(transport.presses).toEqual([]);
    expect(transport.duration).toBe(0);
    expect(editor.getState().message).toBeNull();
  });

  it("without a project Play does nothing", async () => {
    const transport = new RecordingTransport();
        const editor = new Editor({ ports: { baseName: baseNameOf } as unknown as NativePorts, language: () => "en", transport: () => transport });
    await editor.attachEngine(new Engine(await rawTestEngine(fflate)));
    await editor.playback.togglePlay();
    expect(transport.calls).toEqual([]);
    expect(editor.getState().playing).toBe(false);
  });
});
