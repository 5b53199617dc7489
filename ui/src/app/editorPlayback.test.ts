import * as fflate from "fflate";
import { describe, expect, it, vi } from "vitest";
import createModule from "../engine/testing/standInCore.js";
import { oneTrackMidi } from "../../e2e/fixtures.mjs";
import { Engine, type RawEngine } from "../engine/engine";
import { Editor, type EditorOptions } from "./editor";
import type { NativePorts } from "./ports";
import { baseNameOf } from "./nativePorts";

async function openEditor(options: Partial<EditorOptions> = {}): Promise<Editor> {
  const module = (await createModule({ fflate })) as unknown as { Engine: new () => RawEngine };
  const bytes = oneTrackMidi();
  const ports = {
    pickAndReadFile: async () => ({ name: "tune.mid", path: "/music/tune.mid", bytes }),
    saveBytes: async () => null,
    baseName: baseNameOf,
    recentAuthors: () => [],
    rememberAuthor: vi.fn(),
    importFile: async (engine, file, settings) => engine.importScore(file.name, file.bytes, settings),
  } as NativePorts;
  const editor = new Editor({ ports, language: () => "en", ...options });
  await editor.attachEngine(new Engine(new module.Engine()));
  await editor.openOrImport();
  return editor;
}

describe("the playback timeline", () => {
  it("is derived with every change of the present project", async () => {
    const editor = await openEditor();
    const first = editor.getState().derived!;
    expect(first.timeline.presses).toHaveLength(first.doc.notes.length);
    expect(first.timeline.presses.map((p) => p.start)).toEqual([...first.timeline.presses.map((p) => p.start)].sort((a, b) => a - b));
    editor.select([first.doc.notes[0].id], "replace");
    editor.deleteSelected();
    const next = editor.getState().derived!;
    expect(next.timeline).not.toBe(first.timeline);
    expect(next.timeline.presses).toHaveLength(first.timeline.presses.length - 1);
    editor.undo();
    expect(editor.getState().derived!.timeline.presses).toHaveLength(first.timeline.presses.length);
  });
});
