// Run in the page by the window tests (VELMORA_TEST_SCRIPT). The startup file
// is a JSON settings file: {result, mode, big?, lilypondPath?}. The script
// answers through write_file into `result` and then closes the window.
// It speaks the bridge's wire form directly (see ui/src/native/README.md).
(async () => {
  const started = performance.now();
  const startedAt = Date.now();
  const post = async (message) => JSON.parse(await window.velmoraBridge.post(JSON.stringify(message)));
  // Blobs move through the page extension where it is loaded, else through
  // their URLs; the test runs both.
  const blobs = window.velmoraBlobs;
  const fetchBlob = async (token) => {
    const response = await fetch("/blob/" + token, { cache: "no-store" });
    if (!response.ok) throw `blob ${response.status}: ${await response.text()}`;
    return new Uint8Array(await response.arrayBuffer());
  };
  const upload = async (bytes) => {
    const response = await fetch("/blob", { method: "POST", body: bytes, cache: "no-store" });
    if (!response.ok) throw `upload ${response.status}: ${await response.text()}`;
    return response.text();
  };
  const takeBlob = blobs ? async (token) => new Uint8Array(await blobs.take(token)) : fetchBlob;
  const sendBlob = blobs ? (bytes) => blobs.send(bytes) : upload;
  // The answer's value; a blob answer is fetched at once.
  const send = async (message) => {
    const answer = await post(message);
    if (!answer.ok) throw answer.error;
    return answer.blob !== undefined ? takeBlob(answer.blob) : answer.value;
  };
  // Byte arguments in a Uint8Array travel as a request body, under a token.
  const invoke = async (cmd, args = {}) => {
    const wire = {};
    for (const [key, value] of Object.entries(args))
      wire[key] = value instanceof Uint8Array ? { blob: await sendBlob(value) } : value;
    return send({ op: "invoke", cmd, args: wire });
  };
  const text = (bytes) => new TextDecoder().decode(bytes);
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
    if (settings.mode === "closeWhileRunning") {
      // LilyPond is still running when the window closes.
      failure(invoke("lilypond_events", { path: settings.lilypondPath }));
      await new Promise((r) => setTimeout(r, 1000));
      window.close();
      return;
    }
    if (settings.mode === "bench") {
      const t0 = performance.now();
      const big = await invoke("read_file", { path: settings.big });
      out.readMs = performance.now() - t0;
      out.readLength = big.length;
      const t1 = performance.now();
      await invoke("write_file", { path: settings.big + ".copy", bytes: big });
      out.writeMs = performance.now() - t1;
    } else {
      const path = settings.result + ".bytes";
      const all = Uint8Array.from({ length: 256 }, (_, i) => 255 - i);
      out.written = await invoke("write_file", { path, bytes: all });
      out.readBack = Array.from(await invoke("read_file", { path }));
      // Zero bytes truncate; an empty file reads as no bytes.
      await invoke("write_file", { path: path + ".empty", bytes: new Uint8Array(0) });
      const empty = await invoke("read_file", { path: path + ".empty" });
      out.emptyRead = empty instanceof Uint8Array ? empty.length : "not bytes";
      // Bytes as a JSON array of integers still work.
      await invoke("write_file", { path: path + ".array", bytes: [0, 1, 127, 128, 254, 255] });
      out.arrayReadBack = Array.from(await invoke("read_file", { path: path + ".array" }));

      out.extensionLoaded = Boolean(blobs);
      // A token is good once, and only the one given: through either way.
      const ways = { extension: { take: takeBlob, send: sendBlob }, url: { take: fetchBlob, send: upload } };
      for (const [way, { take, send: sendBytes }] of Object.entries(ways)) {
        const answer = await post({ op: "invoke", cmd: "read_file", args: { path } });
        const sent = await sendBytes(new Uint8Array([1, 2, 3]));
        const result = await post({ op: "invoke", cmd: "read_file", args: { path } });
        out[way] = {
          first: Array.from(await take(answer.blob)),
          again: await failure(take(answer.blob)),
          other: await failure(take("0123456789abcdef0123456789abcdef")),
          malformed: await failure(take("zz")),
          upload: await invoke("write_file", { path: `${path}.${way}`, bytes: { blob: sent } }),
          uploadAgain: await failure(invoke("write_file", { path: path + ".again", bytes: { blob: sent } })),
          uploadOther: await failure(invoke("write_file", { path: path + ".other", bytes: { blob: "f".repeat(32) } })),
          // The token of a result is not one of bytes sent.
          uploadOfResult: await failure(invoke("write_file", { path: path + ".other", bytes: { blob: result.blob } })),
          uploaded: Array.from(await invoke("read_file", { path: `${path}.${way}` })),
        };
      }
      const unused = await post({ op: "invoke", cmd: "read_file", args: { path } });
      out.urlWrongMethod = (await fetch("/blob/" + unused.blob, { method: "PUT", body: "x" })).status;

      out.unknown = await failure(invoke("no_such_command", {}));
      out.wrongType = await failure(invoke("write_file", { path, bytes: [1, 256] }));
      out.missingArg = await failure(invoke("read_file", {}));
      out.missingFile = await failure(invoke("read_file", { path: path + ".missing" }));
      out.account = await failure(invoke("access_state"));
      out.badUrl = await post({ op: "opener.openUrl", url: "file:///etc/passwd" });
      out.title = document.title;
      // Settings outlive a run: local storage is kept in the data folder.
      out.storedBefore = localStorage.getItem("velmora.test");
      localStorage.setItem("velmora.test", "kept");
      // The policy: no eval, no base address of another place, no form submissions.
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
      out.evalBlocked = await failure((async () => eval("1"))());
      const base = document.createElement("base");
      base.href = "https://example.invalid/";
      document.head.append(base);
      const form = document.createElement("form");
      form.action = "/nowhere";
      form.method = "post";
      document.body.append(form);
      form.requestSubmit();
      await new Promise((r) => setTimeout(r, 300));
      out.violations = [...new Set(violations)].sort();
      out.baseIgnored = document.baseURI.startsWith("velmora://app/");
      out.stillHome = location.href;
      base.remove();
      form.remove();
      out.oldHandler = Boolean(window.webkit?.messageHandlers?.velmora);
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
        // A task the page named can be cancelled.
        const t1 = performance.now();
        const named = failure(send({ op: "invoke", cmd: "lilypond_events", args: { path: settings.lilypondPath }, task: "t1" }));
        await new Promise((r) => setTimeout(r, 300));
        out.cancelAnswer = await post({ op: "cancel", task: "t1" });
        out.unknownCancel = await post({ op: "cancel", task: "no-such-task" });
        out.cancelledLilypond = await named;
        out.cancelMs = performance.now() - t1;
      }
    }
  } catch (e) {
    out.error = String(e);
  }
  await invoke("write_file", { path: settings.result, bytes: new TextEncoder().encode(JSON.stringify(out)) });
  window.close();
})();
