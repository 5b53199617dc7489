// Measurements of the built interface on the WebAssembly engine in Chromium
// (figures to report, not tests): page load to the empty page being ready,
// one Re-arrange of a 5,000-note project from the click to the status line
// drawn from the new project, and the page's memory after 200 of them are
// kept in the edit history.
//   node e2e/measure.mjs [notes] [edits]
import { largeMidi } from "./fixtures.mjs";
import { buildBundle, median, startSession } from "./harness.mjs";
import { installPageTiming } from "./pageTiming.js";

const NOTES = Number(process.argv[2] ?? 5000);
const EDITS = Number(process.argv[3] ?? 200);
const TIMED_EDITS = 21;
const BUDGET = { readyMs: 400, editMs: 80, memoryMB: 100 };

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  process.exit(1);
}

// Keeps the engine's linear memory where the page can read its size.
function watchWasmMemory() {
  const keep = (result) => {
    const instance = result.instance ?? result;
    for (const value of Object.values(instance.exports ?? {})) if (value instanceof WebAssembly.Memory) window.velmoraWasmMemory = value;
    return result;
  };
  for (const name of ["instantiate", "instantiateStreaming"]) {
    const original = WebAssembly[name];
    WebAssembly[name] = (...args) => original.apply(WebAssembly, args).then(keep);
  }
}

const session = await startSession({ initScripts: [watchWasmMemory, installPageTiming] });
const { page, loadPage, pick } = session;
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");

const MB = 1024 * 1024;
async function memory() {
  await cdp.send("HeapProfiler.collectGarbage");
  const { metrics } = await cdp.send("Performance.getMetrics");
  const js = metrics.find((m) => m.name === "JSHeapUsedSize").value;
  const wasm = await page.evaluate(() => window.velmoraWasmMemory?.buffer.byteLength ?? 0);
  return { js, wasm, total: js + wasm };
}

// One action in the page; answers the milliseconds until the status line shows the new project.
function timed(action, instrument) {
  return page.evaluate(
    ([action, instrument]) =>
      window.velmoraTiming.untilNewProject(() => {
        if (action === "rearrange") {
          [...document.querySelectorAll(".toolbar button")].find((b) => b.textContent === "Re-arrange").click();
        } else {
          const select = document.querySelector("select[name=instrument]");
          select.value = instrument;
          select.dispatchEvent(new Event("change", { bubbles: true }));
        }
      }),
    [action, instrument],
  );
}
const rearrangeOnce = () => timed("rearrange");

// ---- page load ---------------------------------------------------------------------
await loadPage();
const loads = [];
for (let i = 0; i < 9; i++) loads.push(await loadPage());
console.log(`page load to empty page ready: median ${median(loads).toFixed(0)} ms, best ${Math.min(...loads).toFixed(0)} ms (budget ${BUDGET.readyMs} ms)`);

// ---- one arranging edit ---------------------------------------------------------------
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
const importStart = Date.now();
await pick("/music/large.mid", largeMidi(NOTES));
await page.getByRole("button", { name: "Open/import", exact: true }).click();
await page.locator(".message", { hasText: `Opened: ${NOTES} notes` }).waitFor({ timeout: 120000 });
console.log(`import and arrange of ${NOTES} notes: ${Date.now() - importStart} ms (${await page.locator(".transport .summary").innerText()})`);

const before = await memory();
const times = [];
for (let i = 0; i < TIMED_EDITS; i++) times.push(await rearrangeOnce());
console.log(
  `Re-arrange of ${NOTES} notes, click to status line: median ${median(times).toFixed(1)} ms, best ${Math.min(...times).toFixed(1)} ms, worst ${Math.max(...times).toFixed(1)} ms over ${TIMED_EDITS} (budget ${BUDGET.editMs} ms)`,
);

// ---- memory with the history full ------------------------------------------------------
for (let i = TIMED_EDITS; i < EDITS; i++) await rearrangeOnce();
const after = await memory();
const undoable = await page.evaluate(() => !document.querySelector('button[aria-label="Undo (Ctrl+Z)"]')?.hasAttribute("disabled"));
console.log(
  `memory after ${EDITS} edits kept in the history: +${((after.total - before.total) / MB).toFixed(1)} MB ` +
    `(JS heap ${(before.js / MB).toFixed(1)} → ${(after.js / MB).toFixed(1)} MB, engine memory ${(before.wasm / MB).toFixed(1)} → ${(after.wasm / MB).toFixed(1)} MB; undo ${undoable ? "possible" : "impossible"}) (budget ${BUDGET.memoryMB} MB)`,
);

// ---- an arranging edit that changes many notes --------------------------------------------
// The instrument changes back and forth: the arranger gives the notes the other system's buttons.
const changes = [];
for (let i = 0; i < 10; i++) changes.push(await timed("instrument", i % 2 ? "button-accordion-b" : "button-accordion-c"));
console.log(
  `instrument change of ${NOTES} notes (many notes get new buttons), click to status line: median ${median(changes).toFixed(1)} ms, best ${Math.min(...changes).toFixed(1)} ms over ${changes.length}`,
);
const afterChanges = await memory();
console.log(`memory after ${changes.length} more instrument changes: +${((afterChanges.total - after.total) / MB).toFixed(1)} MB (engine memory ${(afterChanges.wasm / MB).toFixed(1)} MB)`);

await session.close();
