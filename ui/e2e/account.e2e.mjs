// Browser tests of the account frame and the library dialog on the built
// interface in Chromium. The native account commands are a scripted
// stand-in (window.velmoraAccountPorts) that the test drives through
// window.accountStandIn; the real commands are tested natively and in the
// real window (native/account/tests).
import { twoTrackMidi } from "./fixtures.mjs";
import { buildBundle, startSession } from "./harness.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

// Runs in the page before the interface: each command answers from a queue
// the test fills ({value} or {fail}); an empty queue keeps the call waiting.
function installAccountStandIn() {
  const waiting = new Map();
  const standIn = {
    calls: [],
    opened: [],
    queues: {},
    answer(name, ...answers) {
      (standIn.queues[name] ??= []).push(...answers);
      const pending = waiting.get(name) ?? [];
      waiting.delete(name);
      for (const resolve of pending) resolve();
    },
  };
  const next = async (name) => {
    for (;;) {
      const queue = standIn.queues[name] ?? [];
      if (queue.length) return queue.length > 1 ? queue.shift() : queue[0];
      await new Promise((resolve) => waiting.set(name, [...(waiting.get(name) ?? []), resolve]));
    }
  };
  window.accountStandIn = standIn;
  window.velmoraAccountPorts = {
    async invoke(name, args = {}) {
      const data = args.data instanceof Uint8Array ? { dataLength: args.data.length } : {};
      standIn.calls.push({ ...args, ...data, data: undefined, command: name });
      const answer = await next(name);
      if ("fail" in answer) throw answer.fail;
      return answer.value;
    },
    async openUrl(url) {
      standIn.opened.push(url);
    },
    serviceBase: () => "https://library.example.org",
  };
}

const { page, loadPage, pick, close } = await startSession({ initScripts: [installAccountStandIn] });
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));

const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });
const answer = (name, ...answers) => page.evaluate(([n, a]) => window.accountStandIn.answer(n, ...a), [name, answers]);
const calls = (name) => page.evaluate((n) => window.accountStandIn.calls.filter((c) => c.command === n), name);
async function messageIs(expected) {
  await page.locator(".message").filter({ hasText: expected }).first().waitFor({ timeout: 5000 });
}

const OUT = { signedIn: false, email: null };
const IN = { signedIn: true, email: "ann@example.org" };
const RECORD = { deviceCode: "D", userCode: "WDJB-MJHT", verifyUrl: "https://library.example.org/device", expiresIn: 600, interval: 2 };

const { test, finish } = createSuite();

await loadPage();
await answer("access_state", { value: OUT });
await answer("access_refresh", { value: OUT });

await test("signed out, the toolbar offers to sign in and the export menu the library", async () => {
  await button("Sign in").waitFor();
  check((await calls("access_refresh"))[0]?.base === "https://library.example.org", "a refresh at start with the base");
  await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
  await pick("/music/two-tracks.mid", twoTrackMidi());
  await button("Open/import").click();
  await button("Import", page.getByRole("dialog")).click();
  await messageIs(/^Opened/);
  await button("Export for player ▾").click();
  check((await page.locator(".export-menu .menu-item").allInnerTexts()).join("|") === "Save as file|Upload to the library (for approval)", "two entries");
});

await test("the library entry asks for the score info, then for signing in", async () => {
  await button("Upload to the library (for approval)").click();
  const info = page.getByRole("dialog", { name: "Score info" });
  await info.locator("input[name=title]").fill("Little Tune");
  await info.locator("input[name=composer]").fill("Jane Doe");
  await button("Apply", info).click();
  const dialog = page.getByRole("dialog", { name: "Sign in to the library" });
  await dialog.waitFor();
  const width = await dialog.evaluate((el) => el.getBoundingClientRect().width);
  check(width === 480, `narrow dialog ${width}`);
});

await test("a start that fails says why on the problem line", async () => {
  const dialog = page.getByRole("dialog", { name: "Sign in to the library" });
  await answer("sign_in_start", { fail: "offline" });
  await button("Sign in with the browser", dialog).click();
  await dialog.locator(".problem", { hasText: "Signing in needs the internet." }).waitFor();
  await page.evaluate(() => (window.accountStandIn.queues.sign_in_start = []));
  await answer("sign_in_start", { fail: "failed: SSL certificate problem" });
  await button("Sign in with the browser", dialog).click();
  await dialog.locator(".problem", { hasText: "Could not start signing in. Try again." }).waitFor();
});

await test("a denied pairing ends with its text; a new one is approved and goes on to the library", async () => {
  await page.evaluate(() => (window.accountStandIn.queues.sign_in_start = []));
  await answer("sign_in_start", { value: RECORD });
  await answer("sign_in_poll", { value: { status: "denied", state: null } });
  await button("Sign in with the browser").click();
  const pairing = page.getByRole("dialog", { name: "Confirm the sign-in in the browser" });
  await pairing.locator(".user-code", { hasText: "WDJB-MJHT" }).waitFor();
  const style = await pairing.locator(".user-code").evaluate((el) => {
    const s = getComputedStyle(el);
    return `${s.fontSize} ${s.fontWeight} ${s.letterSpacing} ${s.textAlign}`;
  });
  check(style === "30px 600 3.6px center", `user code style ${style}`);
  check((await page.evaluate(() => window.accountStandIn.opened)).join() === RECORD.verifyUrl, "the page opened");
  await page.locator(".problem", { hasText: "The sign-in was cancelled on the site." }).waitFor({ timeout: 5000 });

  await page.evaluate(() => (window.accountStandIn.queues.sign_in_poll = []));
  await answer("sign_in_poll", { value: { status: "pending", state: null } }, { value: { status: "approved", state: IN } });
  await button("Sign in with the browser").click();
  await button("Open the page again").click();
  check((await page.evaluate(() => window.accountStandIn.opened.length)) === 3, "opened again");
  const library = page.getByRole("dialog", { name: "Send to the library" });
  await library.waitFor({ timeout: 8000 });
  await button("ann@example.org ▾").waitFor();
  const polls = await calls("sign_in_poll");
  check(polls.every((p) => p.deviceCode === "D" && p.base === "https://library.example.org"), "polls name the device code");
});

await test("the library dialog needs the right confirmed; a refusal keeps it open with its text", async () => {
  const library = page.getByRole("dialog", { name: "Send to the library" });
  const send = button("Send", library);
  check(await send.isDisabled(), "Send waits for the tick");
  const note = library.locator("textarea");
  check((await note.getAttribute("rows")) === "3" && (await note.getAttribute("maxlength")) === "500", "three rows, 500 characters");
  await library.locator("input[name=rights]").check();
  check(!(await send.isDisabled()), "ticked: Send enabled");
  await library.locator("input[name=rights]").uncheck();
  check(await send.isDisabled(), "unticked again: disabled");
  await library.locator("input[name=rights]").check();
  await note.fill("   ");
  await send.click();
  await button("Sending…", library).waitFor();
  check(await button("Cancel", library).isDisabled(), "Cancel disabled while sending");
  await answer("library_submit", { fail: "error_duplicate" });
  await messageIs("This project is already in the library or waiting for review.");
  check(await library.isVisible(), "the dialog stays open");
  const [call] = await calls("library_submit");
  check(call.note === "" && call.dataLength > 100, `a blank note goes as empty ${JSON.stringify(call)}`);
  check(call.base === "https://library.example.org" && call.name === "two-tracks.accproj", `base and name ${call.name}`);
});

await test("an accepted submission closes the dialog and says so", async () => {
  await page.evaluate(() => (window.accountStandIn.queues.library_submit = []));
  await answer("library_submit", { value: 12 });
  const library = page.getByRole("dialog", { name: "Send to the library" });
  await button("Send", library).click();
  await messageIs("Sent for approval");
  check(!(await library.isVisible()), "closed");
  const last = (await calls("library_submit")).at(-1);
  check(last.base === "https://library.example.org", "sent with the base");
});

await test("signing out from the account menu brings back the sign-in button", async () => {
  await answer("sign_out", { value: OUT });
  await button("ann@example.org ▾").click();
  const menu = page.locator(".dropdown-menu.account");
  const box = await menu.boundingBox();
  check(box.width === 240, `account menu 240 px wide: ${box.width}`);
  await button("Sign out").click();
  await button("Sign in").waitFor();
  check(pageErrors.length === 0, `page errors: ${pageErrors.join("; ")}`);
});

await close();
finish();
