// Run in the page by the drop test (VELMORA_TEST_SCRIPT). The startup file is
// a JSON settings file {ready, finish, result}. The script lays a link over
// the top of the page for the test to click, tells the test it is ready by
// writing `ready`, notes every open request the shell hands the page and
// every attempt of its own to leave, and once `finish` exists writes what it
// saw to `result` and closes the window. Last it tries to leave on its own.
(async () => {
  // (An older shell offered the bridge as a script message handler.)
  const bridge = window.velmoraBridge ?? { post: (m) => window.webkit.messageHandlers.velmora.postMessage(m) };
  const post = async (message) => JSON.parse(await bridge.post(JSON.stringify(message)));
  const take = async (token) =>
    window.velmoraBlobs ? window.velmoraBlobs.take(token) : (await fetch("/blob/" + token)).arrayBuffer();
  const invoke = async (cmd, args) => {
    const answer = await post({ op: "invoke", cmd, args });
    if (!answer.ok) throw answer.error;
    return answer.blob !== undefined ? new Uint8Array(await take(answer.blob)) : answer.value;
  };
  const write = (path, value) =>
    invoke("write_file", { path, bytes: Array.from(new TextEncoder().encode(JSON.stringify(value))) });
  const settings = JSON.parse(new TextDecoder().decode(await invoke("read_file", { path: window.velmoraStartupFile })));

  const seen = { opened: [] };
  window.addEventListener("velmora-open", (e) => seen.opened.push(e.detail));
  // Nothing dragged in from outside reaches the page itself.
  seen.dragEvents = 0;
  for (const type of ["dragenter", "dragover", "drop"]) window.addEventListener(type, () => seen.dragEvents++);

  // A help link the user clicks: it belongs in the browser, not in the window.
  const link = document.createElement("a");
  link.href = "https://example.invalid/help";
  link.textContent = "help";
  link.style.cssText = "position:fixed;left:0;top:0;width:600px;height:120px;z-index:99999;background:#fff;display:block";
  document.body.append(link);

  await write(settings.ready, true);
  for (;;) {
    try {
      await invoke("read_file", { path: settings.finish });
      break;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  seen.location = location.href;
  // The page cannot send itself away, or open windows, on its own.
  window.open("https://example.invalid/popup");
  location.href = "https://example.invalid/script";
  await new Promise((r) => setTimeout(r, 500));
  seen.afterScript = location.href;
  seen.title = document.title;
  await write(settings.result, seen);
  window.close();
})();
