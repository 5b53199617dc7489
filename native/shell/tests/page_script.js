// Run in the page by the window tests (VELMORA_TEST_SCRIPT). The startup file
// is a JSON settings file: {result, mode, big?, lilypondPath?}. The script
// answers through write_file into `result` and then closes the window.
(async () => {
  const started = performance.now();
  const startedAt = Date.now();
  const handler = window.webkit.messageHandlers.velmora;
  const bytesOf = (raw) => {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(raw.slice(1));
    const text = atob(raw.slice(1));
    const out = new Uint8Array(text.length);
    for (let i = 0; i < out.length; ++i) out[i] = text.charCodeAt(i);
    return out;
  };
  const decode = (raw) => (raw[0] === "b" ? { ok: true, value: Array.from(bytesOf(raw)) } : JSON.parse(raw));
  const send = async (message) => decode(await handler.postMessage(JSON.stringify(message)));
  const invoke = async (cmd, args = {}) => {
    const answer = await send({ op: "invoke", cmd, args });
    if (!answer.ok) throw answer.error;
    return answer.value;
  };
  const text = (bytes) => new TextDecoder().decode(Uint8Array.from(bytes));
  const json = (value) => Array.from(new TextEncoder().encode(JSON.stringify(value)));
  const failure = async (promise) => {
    try {
      await promise;
      return null;
    } catch (e) {
      return String(e);
    }
  };
  const settings = JSON.parse(text(await invoke("read_file", { path: window.velmoraStartupFile })));
  const out = { startupFile: window.velmoraStartupFile, firstScriptMs: started, firstScriptAt: startedAt };
  try {
    if (settings.mode === "bench") {
      const t0 = performance.now();
      const raw = await handler.postMessage(JSON.stringify({ op: "invoke", cmd: "read_file", args: { path: settings.big } }));
      const t1 = performance.now();
      const big = bytesOf(raw);
      const t2 = performance.now();
      out.readMs = performance.now() - t0;
      out.postMs = t1 - t0;
      out.parseMs = t2 - t1;
      out.readLength = big.length;
    } else {
      const path = settings.result + ".bytes";
      const bytes = [0, 1, 127, 128, 254, 255];
      out.written = await invoke("write_file", { path, bytes });
      out.readBack = await invoke("read_file", { path });
      out.unknown = await failure(invoke("no_such_command", {}));
      out.wrongType = await failure(invoke("write_file", { path, bytes: [1, 256] }));
      out.missingArg = await failure(invoke("read_file", {}));
      out.missingFile = await failure(invoke("read_file", { path: path + ".missing" }));
      out.account = await failure(invoke("access_state"));
      out.badUrl = await send({ op: "opener.openUrl", url: "file:///etc/passwd" });
      out.title = document.title;
      // Settings outlive a run: local storage is kept in the data folder.
      out.storedBefore = localStorage.getItem("velmora.test");
      localStorage.setItem("velmora.test", "kept");
      out.evalBlocked = await failure((async () => eval("1"))());
      // The smallest WebAssembly module: the policy must let it compile.
      out.wasm = await failure(WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])));
      if (settings.lilypondPath) {
        // LilyPond runs on a worker: the window answers meanwhile.
        const slow = failure(invoke("lilypond_events", { path: settings.lilypondPath }));
        const t0 = performance.now();
        await invoke("read_file", { path });
        out.answerDuringLilypondMs = performance.now() - t0;
        out.lilypond = await slow;
        out.lilypondWaitMs = performance.now() - t0;
      }
    }
  } catch (e) {
    out.error = String(e);
  }
  await invoke("write_file", { path: settings.result, bytes: json(out) });
  window.close();
})();
