// Run in the real window by the account window tests, after a line that sets
// SETTINGS = {result, base, bigBytes}. It drives the editor as a user would
// (sign in through the pairing dialog, send the open project to the library,
// sign out), then calls each account command straight over the bridge while
// the slow fake service waits, noting when each ran. It writes what it saw to
// SETTINGS.result and closes the window.
(async () => {
  const out = { steps: [], windows: [] };
  const post = async (message) => JSON.parse(await window.velmoraBridge.post(JSON.stringify(message)));
  const send = async (message) => {
    const answer = await post(message);
    if (!answer.ok) throw answer.error;
    return answer.value;
  };
  const invoke = (cmd, args = {}) => send({ op: "invoke", cmd, args });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, test, ms = 20000) => {
    const end = Date.now() + ms;
    for (;;) {
      const found = test();
      if (found) return found;
      if (Date.now() > end) throw `timed out waiting for ${what}`;
      await sleep(20);
    }
  };
  const $ = (selector) => document.querySelector(selector);
  const buttonWithText = (text, scope = document) =>
    [...scope.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const click = async (what, find) => (await until(what, find)).click();
  const setValue = (element, value) => {
    const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(element, value);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const step = (name) => out.steps.push(name);
  // Runs a command's round trip and notes when it ran (epoch ms).
  const timed = async (name, run) => {
    const start = Date.now();
    let result;
    try {
      result = { value: await run() };
    } catch (e) {
      result = { failure: String(e) };
    }
    out.windows.push({ name, start, end: Date.now() });
    return result;
  };

  try {
    localStorage.setItem("velmora.service", SETTINGS.base);
    localStorage.setItem("velmora.lang", "en");
    await until("the editor", () => document.documentElement.dataset.ready && $(".workspace, .empty-page"));
    // English whatever the environment says: the language list.
    const language = $('select[name="language"]');
    if (language.value !== "en") {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(language, "en");
      language.dispatchEvent(new Event("change", { bubbles: true }));
    }
    await until("the imported project", () => $(".workspace"));
    step("opened");

    // ---- signing in through the pairing dialog
    await click("the toolbar's sign-in", () => buttonWithText("Sign in"));
    const dialog = await until("the pairing dialog", () => $(".dialog.narrow"));
    out.signInHeading = dialog.querySelector("h2").textContent;
    const pairingStarted = Date.now();
    await click("sign in with the browser", () => buttonWithText("Sign in with the browser"));
    const code = await until("the user code", () => $(".user-code"));
    const style = getComputedStyle(code);
    out.userCode = code.textContent;
    out.userCodeStyle = { fontSize: style.fontSize, fontWeight: style.fontWeight, letterSpacing: style.letterSpacing, textAlign: style.textAlign };
    out.pairingTitle = $(".dialog h2").textContent;
    out.dialogWidth = $(".dialog").getBoundingClientRect().width;
    await until("the account menu", () => $(".account-entry button"), 30000);
    out.windows.push({ name: "pairing in the editor", start: pairingStarted, end: Date.now() });
    out.accountLabel = $(".account-entry button").textContent;
    out.pairingDialogClosed = !$(".dialog");
    step("signed in");

    // ---- the library: score info first, then the library dialog
    await click("the export menu", () => buttonWithText("Export for player ▾"));
    out.exportEntries = [...document.querySelectorAll(".export-menu .menu-item")].map((b) => b.textContent);
    await click("upload to the library", () => buttonWithText("Upload to the library (for approval)"));
    const info = await until("the score info dialog", () => $(".info-form"));
    setValue(info.querySelector('input[name="title"]'), "Polka from the tests");
    setValue(info.querySelector('input[name="composer"]'), "Folk");
    await sleep(50);
    await click("apply", () => buttonWithText("Apply", info));
    const form = await until("the library dialog", () => $(".library-form"));
    const sendButton = () => [...form.querySelectorAll("button[type=submit]")][0];
    out.sendDisabledUnticked = sendButton().disabled;
    const rights = form.querySelector('input[name="rights"]');
    rights.click();
    await sleep(50);
    out.sendEnabledTicked = !sendButton().disabled;
    setValue(form.querySelector("textarea"), "   from the window test  ");
    await sleep(50);
    const sendStarted = Date.now();
    sendButton().click();
    await until("sending", () => sendButton()?.textContent === "Sending…" || !$(".library-form"));
    out.sawSending = true;
    await until("the sent message", () => $(".message.info")?.textContent === "Sent for approval", 30000);
    out.windows.push({ name: "library in the editor", start: sendStarted, end: Date.now() });
    out.libraryClosed = !$(".library-form");
    step("sent");

    // A refusal: the dialog stays open and says why.
    await click("the export menu", () => buttonWithText("Export for player ▾"));
    await click("upload to the library", () => buttonWithText("Upload to the library (for approval)"));
    const again = await until("the library dialog", () => $(".library-form"));
    again.querySelector('input[name="rights"]').click();
    await sleep(50);
    again.querySelector("button[type=submit]").click();
    await until("the refusal", () => $(".message.error"), 30000);
    out.refusal = $(".message.error").textContent;
    out.refusalKeepsDialog = Boolean($(".library-form"));
    await click("cancel", () => buttonWithText("Cancel", $(".library-form")));
    step("refused");

    // ---- sign out from the account menu
    await click("the account menu", () => $(".account-entry button"));
    await click("sign out", () => buttonWithText("Sign out"));
    await until("signed out", () => buttonWithText("Sign in"));
    step("signed out");

    // ---- every command straight over the bridge, while the service is slow
    const base = SETTINGS.base;
    out.bridge = {};
    out.bridge.state = await timed("access_state", () => invoke("access_state"));
    out.bridge.refreshSignedOut = await timed("access_refresh", () => invoke("access_refresh", { base }));
    const start = await timed("sign_in_start", () => invoke("sign_in_start", { base }));
    out.bridge.start = start;
    out.bridge.poll = await timed("sign_in_poll", () => invoke("sign_in_poll", { base, deviceCode: start.value?.deviceCode ?? "" }));
    out.bridge.refresh = await timed("access_refresh", () => invoke("access_refresh", { base }));
    out.bridge.badUrl = await timed("access_refresh", () => invoke("access_refresh", { base: "ftp://nowhere" }));
    out.bridge.submitText = await timed("library_submit", () =>
      invoke("library_submit", { base, name: "text.accproj", data: "UEsDBA==", note: "as text" }),
    );
    // A 20 MB project: its Base64 goes ahead as bytes.
    const project = new Uint8Array(SETTINGS.bigBytes);
    for (let i = 0; i < project.length; i += 65536) crypto.getRandomValues(project.subarray(i, Math.min(project.length, i + 65536)));
    let binary = "";
    for (let i = 0; i < project.length; i += 32768) binary += String.fromCharCode.apply(null, project.subarray(i, i + 32768));
    const text = btoa(binary);
    binary = "";
    const data = new TextEncoder().encode(text);
    out.bigBase64Length = data.length;
    out.bridge.submitBig = await timed("library_submit 20 MB", async () => {
      const token = await window.velmoraBlobs.send(data);
      return invoke("library_submit", { base, name: "big.accproj", data: { blob: token }, note: "" });
    });
    out.bridge.signOut = await timed("sign_out", () => invoke("sign_out", { base }));
  } catch (e) {
    out.error = String(e);
  }
  await send({ op: "invoke", cmd: "write_file", args: { path: SETTINGS.result, bytes: Array.from(new TextEncoder().encode(JSON.stringify(out))) } });
  window.close();
})();
