// An editor on the real engine that has opened one file through its Open
// action, with ports that read that file and save nothing: the rig of tests
// that need an open project and nothing of the desktop.
import * as fflate from "fflate";
import { vi } from "vitest";
import { rawTestEngine } from "../../engine/testing/realEngine.js";
import { Engine } from "../../engine/engine";
import { Editor, type EditorOptions } from "../editor";
import type { NativePorts } from "../ports";
import { baseNameOf } from "../nativePorts";

export async function openedEditor(
  file: { name: string; bytes: Uint8Array },
  options: Partial<EditorOptions> = {},
): Promise<Editor> {
  const ports = {
    pickAndReadFile: async () => ({ name: file.name, path: `/music/${file.name}`, bytes: file.bytes }),
    saveBytes: async () => null,
    baseName: baseNameOf,
    recentAuthors: () => [],
    rememberAuthor: vi.fn(),
    importFile: async (engine, picked, settings) => engine.importScore(picked.name, picked.bytes, settings),
  } as NativePorts;
  const editor = new Editor({ ports, language: () => "en", ...options });
  await editor.attachEngine(new Engine(await rawTestEngine(fflate)));
  await editor.documents.openOrImport();
  return editor;
}
