// Browser tests of what the page does when things go wrong around it, on the
// real WebAssembly engine in Chromium: the engine's module stops, a LilyPond
// import runs long and is cancelled, a file is dropped on the window (the
// shell hands the page its path).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { largeMidi } from "./fixtures.mjs";
import { buildBundle, startSession } from "./harness.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const dist = join(fileURLToPath(new URL(".", import.meta.url)), "..", "dist-testing");

// The engine as the page loads it, wrapped: once the test names an operation
// in `window.stopEngineOn`, that call throws as an aborted module does, and
// every later call of that module throws too. Each module made is counted.
const WRAPPED_ENGINE = `
import factory from "./velmora-core.original.mjs";
export default async function wrapped(options) {
  const module = await factory(options);
  const call = module.Engine.prototype.call;
  let stopped = false;
  module.Engine.prototype.call = function (op, args, bytes) {
    if (!stopped && globalThis.stopEngineOn === op) {
      stopped = true;
      globalThis.stopEngineOn = null;
      globalThis.stoppedModules = (globalThis.stoppedModules ?? 0) + 1;
    }
    if (stopped) throw new WebAssembly.RuntimeError("Aborted(OOM)");
    return call.call(this, op, args, bytes);
  };
  globalThis.engineModules = (globalThis.engineModules ?? 0) + 1;
  return module;
}`;

// LilyPond as the shell runs it, never ending until it is cancelled.
function endlessLilyPond() {
  const ports = window.velmoraPorts;
  const importScore = ports.importFile;
  window.lilyPondRuns = [];
  ports.readFile = async (path) => {
    const bytes = window.standIn.get(path);
    if (!bytes) throw "No such file or directory";
    return Uint8Array.from(bytes);
  };
  ports.importFile = (engine, file, settings, options = {}) => {
    if (!file.name.endsWith(".ly")) return importScore(engine, file, settings);
    const run = { path: file.path, cancelled: false };
    window.lilyPondRuns.push(run);
    return new Promise((_resolve, reject) => {
      options.signal?.addEventListener("abort", () => {
        run.cancelled = true;
        reject(Object.assign(new Error("cancelled"), { code: "cancelled" }));
      });
    });
  };
}

const { page, loadPage, pick, close } = await startSession({ initScripts: [endlessLilyPond] });
await page.route("**/engine/velmora-core.mjs", (route) =>
  route.fulfill({ contentType: "text/javascript", body: WRAPPED_ENGINE }),
);
await page.route("**/engine/velmora-core.original.mjs", (route) =>
  route.fulfill({ contentType: "text/javascript", body: readFileSync(join(dist, "engine", "velmora-core.mjs")) }),
);
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));

const text = (selector) => page.locator(selector).first().innerText();
const button = (name) => page.getByRole("button", { name, exact: true });
async function messageIs(expected, timeout = 10000) {
  await page.locator(".message").filter({ hasText: expected }).first().waitFor({ timeout });
}
const noteCount = async () => Number((await text(".transport .summary")).match(/\d+/)[0]);

const { test, finish } = createSuite();
await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");

await test("a stopped engine is replaced and the project comes back as it was shown", async () => {
  await pick("/music/tune.mid", largeMidi(300));
  await button("Open/import").click();
  await messageIs(/^Opened: 300 notes$/);
  const before = await page.evaluate(() => document.querySelector(".transport .summary").textContent);
  await button("Re-arrange").click();
  check(await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).isEnabled(), "an edit to undo");

  await page.evaluate(() => (window.stopEngineOn = "arrangeProject"));
  await button("Re-arrange").click();
  await messageIs("The engine stopped and was restarted. Your project is back as it was shown; the undo history starts anew.");
  check((await page.evaluate(() => [window.stoppedModules, window.engineModules])).join() === "1,2", "a second module");
  check((await page.evaluate(() => document.querySelector(".transport .summary").textContent)) === before, "the same notes and errors");
  check((await text(".project-name")) === "tune", "the project's name");
  check(await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).isDisabled(), "the history starts anew");

  // The new engine works: an edit, and the save the user came for.
  await button("Re-arrange").click();
  check(await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).isEnabled(), "an edit on the new engine");
  await button("Save").click();
  await messageIs("Project saved");
  const saved = await page.evaluate(() => window.standIn.writes.at(-1));
  check(saved.path === "/saved/tune.accproj" && saved.size > 1000, `saved ${JSON.stringify(saved)}`);
  check((await noteCount()) === 300, "all notes");
});

await test("a LilyPond import shows that it runs, and Cancel stops it", async () => {
  await pick("/music/endless.ly", new TextEncoder().encode("#(let loop () (loop))"));
  await button("Open/import").click();
  const busy = page.locator(".message.busy");
  await busy.waitFor();
  check(/^LilyPond is reading endless\.ly… \d+ s/.test(await busy.innerText()), await busy.innerText());
  await page.waitForTimeout(1200);
  check(/… [1-9]\d* s/.test(await busy.innerText()), `the seconds go on: ${await busy.innerText()}`);
  await busy.getByRole("button", { name: "Cancel" }).click();
  await messageIs("Import cancelled: LilyPond was stopped.");
  check((await busy.count()) === 0, "no longer busy");
  check((await page.evaluate(() => window.lilyPondRuns.map((r) => r.cancelled))).join() === "true", "the run was stopped");
  check((await text(".project-name")) === "tune", "the open project stays");
});

await test("a file dropped on the window opens as if it had been picked", async () => {
  await page.evaluate(
    ([path, bytes]) => {
      window.standIn.put(path, bytes);
      window.dispatchEvent(new CustomEvent("velmora-open", { detail: path }));
    },
    ["/home/u/Dropped Song.mid", Array.from(largeMidi(40))],
  );
  await messageIs(/^Opened: 40 notes$/);
  check((await text(".project-name")) === "Dropped Song", "named after the dropped file");
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velmora-open", { detail: "/home/u/gone.mid" })));
  await messageIs(/^Could not open the file\./);
  check((await text(".project-name")) === "Dropped Song", "a file that cannot be read changes nothing");
});

await test("no script errors in the page", async () => {
  check(pageErrors.length === 0, pageErrors.join("; "));
});

await close();
finish();
