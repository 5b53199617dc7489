// The engine's files, asked for from the page's first moment: its loader
// script is fetched and its WebAssembly compiled (off the main thread) while
// the interface's script is still being read and its first page drawn. The
// zip codec the engine reads and writes archives with comes with them: its
// tables are built while the page still waits for the interface's script.

/** The options the engine's loader takes, of those the page uses. */
export interface LoaderOptions {
  fflate: unknown;
  locateFile: (file: string) => string;
  instantiateWasm?: (
    imports: WebAssembly.Imports,
    receive: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void,
  ) => object;
}

export type ModuleFactory<M> = (options: LoaderOptions) => Promise<M>;

/** The zip codec (fflate) the engine is handed. */
export type ZipCodec = typeof import("fflate");

export interface EngineFiles {
  /** Where the files are, for anything else the loader asks for. */
  url: (file: string) => string;
  /** The loader script's module. */
  loader: Promise<{ default: ModuleFactory<unknown> }>;
  /** The compiled WebAssembly, kept for a restart of the engine. */
  compiled: Promise<WebAssembly.Module>;
  /** The zip codec. */
  zip: Promise<ZipCodec>;
}

export const LOADER_FILE = "velmora-core.mjs";
export const WASM_FILE = "velmora-core.wasm";

/**
 * The WebAssembly compiled as it arrives; fetched again and compiled whole
 * where streaming is refused (a server that names another content type).
 */
export async function compileWasm(url: string): Promise<WebAssembly.Module> {
  if (typeof WebAssembly.compileStreaming === "function") {
    try {
      return await WebAssembly.compileStreaming(fetch(url));
    } catch (error) {
      if (error instanceof WebAssembly.CompileError) throw error;
    }
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

/** Starts fetching and compiling the engine under `base` (relative to the page). */
export function startEngineFiles(base = "engine/"): EngineFiles {
  const url = (file: string) => new URL(base + file, document.baseURI).href;
  performance.mark("velmora-engine-start");
  const loader = import(/* @vite-ignore */ url(LOADER_FILE)) as Promise<{ default: ModuleFactory<unknown> }>;
  const compiled = compileWasm(url(WASM_FILE));
  const zip = import("fflate");
  void loader.then(() => performance.mark("velmora-engine-module"), () => undefined);
  void compiled.then(() => performance.mark("velmora-engine-compiled"), () => undefined);
  return { url, loader, compiled, zip };
}

/**
 * The loader's options that instantiate the compiled WebAssembly, and a
 * promise that fails when that does (the loader itself would wait forever).
 */
export function instantiateFrom(compiled: Promise<WebAssembly.Module>): {
  instantiateWasm: NonNullable<LoaderOptions["instantiateWasm"]>;
  failed: Promise<never>;
} {
  let fail: (error: unknown) => void = () => undefined;
  const failed = new Promise<never>((_, reject) => {
    fail = reject;
  });
  return {
    failed,
    instantiateWasm: (imports, receive) => {
      compiled
        .then(async (module) => receive(await WebAssembly.instantiate(module, imports), module))
        .catch(fail);
      return {};
    },
  };
}
