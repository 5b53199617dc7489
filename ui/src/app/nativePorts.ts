// Finds the native side's operations: a set handed in by the host page (test
// builds only), else
// the shell's bridge module, else a set that refuses every file operation.
import type { Engine, ImportSettings } from "../engine/engine";
import { TEST_HOOKS } from "../testHooks";
import { fileNameOf, type AutosavePort, type NativePorts, type PickedFile, type WindowPort } from "./ports";

type BridgeModule = Partial<NativePorts> & { desktopWindow?: WindowPort } & Record<string, unknown>;

const bridgeModules = import.meta.glob<BridgeModule>("../native/*.ts", { eager: true });

function findBridge(): BridgeModule | null {
  for (const mod of Object.values(bridgeModules)) if (typeof mod.pickAndReadFile === "function") return mod;
  return null;
}

export function baseNameOf(name: string): string {
  const file = fileNameOf(name);
  const dot = file.lastIndexOf(".");
  return dot > 0 ? file.slice(0, dot) : file;
}

/** Scores other than LilyPond go straight to the engine's import. */
function importThroughEngine(engine: Engine, file: PickedFile, settings: ImportSettings) {
  return Promise.resolve(engine.importScore(file.name, file.bytes, settings));
}

const refused = () => Promise.reject(new Error("no native bridge"));

export function resolvePorts(): NativePorts {
  const handedIn = TEST_HOOKS ? (globalThis as { velmoraPorts?: NativePorts }).velmoraPorts : undefined;
  if (handedIn) return handedIn;
  const bridge = findBridge();
  // The window and the autosave exist only in the desktop program, whose page extension gives the page its bridge.
  const inShell = Boolean((globalThis as { velmoraBridge?: unknown }).velmoraBridge);
  return {
    pickAndReadFile: bridge?.pickAndReadFile ?? refused,
    saveBytes: bridge?.saveBytes ?? refused,
    baseName: bridge?.baseName ?? baseNameOf,
    recentAuthors: bridge?.recentAuthors ?? (() => []),
    rememberAuthor: bridge?.rememberAuthor ?? (() => {}),
    importFile: bridge?.importFile ?? importThroughEngine,
    startupFile: bridge?.startupFile ?? (() => null),
    readFile: bridge?.readFile ?? refused,
    autosave: inShell ? (bridge?.autosave as AutosavePort | undefined) : undefined,
    window: inShell ? bridge?.desktopWindow : undefined,
  };
}
