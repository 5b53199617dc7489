import { afterEach, describe, expect, it, vi } from "vitest";
import { Engine, loadEngine } from "./engine";
import { compileWasm, type EngineFiles, type LoaderOptions } from "./files";

// The smallest WebAssembly module: one exported function answering 7.
const WASM = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f, 0x03, 0x02, 0x01, 0x00, 0x07,
  0x07, 0x01, 0x03, 0x73, 0x65, 0x76, 0x00, 0x00, 0x0a, 0x06, 0x01, 0x04, 0x00, 0x41, 0x07, 0x0b,
]);
const NOT_WASM = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x09, 0x09]);

const served = (bytes: Uint8Array<ArrayBuffer>, type: string, status = 200) =>
  new Response(status === 200 ? bytes : null, { status, headers: { "content-type": type } });

describe("compiling the engine's WebAssembly", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["as it streams in", "application/wasm", 1],
    ["whole, fetched again, when the server names another type", "application/octet-stream", 2],
  ])("compiles %s", async (_how, type, fetches) => {
    const fetch = vi.fn(async () => served(WASM, type));
    vi.stubGlobal("fetch", fetch);
    const module = await compileWasm("http://app/engine/core.wasm");
    const instance = await WebAssembly.instantiate(module);
    expect((instance.exports.sev as () => number)()).toBe(7);
    expect(fetch).toHaveBeenCalledTimes(fetches);
  });

  it("fails with the server's status when the file is missing", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => served(WASM, "text/plain", 404)));
    await expect(compileWasm("http://app/engine/core.wasm")).rejects.toThrow(/core\.wasm: 404/);
  });

  it("fails at once on bytes that do not compile, without fetching again", async () => {
    const fetch = vi.fn(async () => served(NOT_WASM, "application/wasm"));
    vi.stubGlobal("fetch", fetch);
    await expect(compileWasm("http://app/engine/core.wasm")).rejects.toBeInstanceOf(WebAssembly.CompileError);
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe("making the engine from its files", () => {
  /** Files whose loader instantiates the WebAssembly it is handed, as the engine's loader does. */
  function files(compiled: Promise<WebAssembly.Module>): { files: EngineFiles; made: LoaderOptions[] } {
    const made: LoaderOptions[] = [];
    const factory = (options: LoaderOptions) =>
      new Promise((resolve) => {
        made.push(options);
        options.instantiateWasm!({}, (instance) => {
          const answer = (instance.exports.sev as () => number)();
          resolve({ Engine: class { call = () => ({ ok: true, json: String(answer) }); } });
        });
      });
    return { files: { url: (f) => f, loader: Promise.resolve({ default: factory }), compiled, zip: import("fflate") }, made };
  }

  it("instantiates the compiled module, again for a restart, and hands the loader the zip codec", async () => {
    const given = files(WebAssembly.compile(WASM));
    const first = await loadEngine(given.files);
    const second = await loadEngine(given.files);
    expect(first).toBeInstanceOf(Engine);
    expect(second).not.toBe(first);
    expect(first.run<number>("any").json).toBe(7);
    expect(given.made).toHaveLength(2);
    expect(given.made[0].fflate).toBeDefined();
  });

  it("fails, instead of waiting for ever, when the WebAssembly did not compile", async () => {
    const failed = Promise.reject(new WebAssembly.CompileError("bad bytes"));
    await expect(loadEngine(files(failed).files)).rejects.toThrow("bad bytes");
  });
});
