// Measurements of the keyboard view in Chromium on the real page and engine
// (figures to report, not tests):
// - one frame of marks over the cached still picture (selection, and while playing);
// - rebuilding the still picture after a change of view, naming or size;
// - a click on a button to the re-arranged project drawn in every view.
//   node e2e/keyboard.measure.mjs [notes]
import { readFileSync } from "node:fs";
import { buildBundle, median, startSession } from "./harness.mjs";
import { piece } from "./keyboardFixtures.mjs";
import { standInClock } from "./standInClock.mjs";

const NOTES = Number(process.argv[2] ?? 5000);
const RUNS = 21;
const BUDGET = { frameMs: 2, stillMs: 30, clickMs: 50 };

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  process.exit(1);
}

const session = await startSession({ initScripts: [standInClock] });
const { page, loadPage, pick } = session;
const stats = (values) => `median ${median(values).toFixed(2)} ms, best ${Math.min(...values).toFixed(2)} ms, worst ${Math.max(...values).toFixed(2)} ms over ${values.length}`;

// Collects the view's own measures ("velmora-keyboard-frame", "velmora-keyboard-still").
async function watchMeasures() {
  await page.evaluate(() => {
    window.keyboardMeasures = { frame: [], still: [] };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (e.name === "velmora-keyboard-frame") window.keyboardMeasures.frame.push(e.duration);
        if (e.name === "velmora-keyboard-still") window.keyboardMeasures.still.push(e.duration);
      }
    }).observe({ type: "measure" });
  });
}
const takeMeasures = () =>
  page.evaluate(() => {
    const m = window.keyboardMeasures;
    window.keyboardMeasures = { frame: [], still: [] };
    return m;
  });
const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
const { count, bytes } = piece(NOTES);
await pick("/music/piece.mid", bytes);
await page.getByRole("button", { name: "Open/import", exact: true }).click({ timeout: 600000 });
await page.locator(".message", { hasText: `Opened: ${count} notes` }).waitFor({ timeout: 1200000 });
await page.waitForFunction(() => document.querySelector("canvas.instrument")?.dataset.content);
await watchMeasures();

// CPU time of Chromium (every process this script started), in milliseconds:
// on a busy machine it says what the work costs where wall time cannot.
function descendants(pid) {
  const out = [];
  for (const child of readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean)) {
    out.push(Number(child), ...descendants(Number(child)));
  }
  return out;
}
function cpuMs() {
  let ticks = 0;
  for (const pid of descendants(process.pid)) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      ticks += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      // a process that has just ended
    }
  }
  return ticks * 10; // 100 ticks a second
}

/**
 * Runs `count` changes in the page, each followed by a painted frame, and
 * answers the view's own measures of them with the CPU time per change.
 */
async function inPage(count, change) {
  await takeMeasures();
  const cpu = cpuMs();
  await page.evaluate(
    async ([count, change]) => {
      const act = new Function("i", change);
      for (let i = 0; i < count; i++) {
        act(i);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        await new Promise((r) => setTimeout(r, 0));
      }
    },
    [count, change],
  );
  const cpuPer = (cpuMs() - cpu) / count;
  return { ...(await takeMeasures()), cpuPer };
}

// ---- still picture: a change of view, naming or size --------------------------------------
// Three states in turn, so that the two kept pictures never hold the next one.
const select = (name, values) => `{
  const el = document.querySelector("select[name=${name}]");
  el.value = ${JSON.stringify(values)}[i % ${values.length}];
  el.dispatchEvent(new Event("change", { bubbles: true }));
}`;
const resize = `
  const c = document.querySelector(".instrument-wrap");
  c.style.height = ["", "92%", "84%"][i % 3];`;
const idle = `document.querySelector("select[name=names]").dispatchEvent(new Event("change", { bubbles: true }));`;
const base = await inPage(RUNS, idle);
for (const [what, change] of [
  ["view (front, player and a naming in turn)", select("view", ["player", "front", "front"]) + select("names", ["letters", "letters", "german"])],
  ["note naming", select("names", ["german", "solfege", "letters"])],
  ["size", resize],
]) {
  const m = await inPage(RUNS, change);
  console.log(
    `still picture rebuilt after a change of ${what}: ${stats(m.still)} (budget ${BUDGET.stillMs} ms); ` +
      `Chromium CPU per change ${m.cpuPer.toFixed(1)} ms (${(m.cpuPer - base.cpuPer).toFixed(1)} ms above an idle round of ${base.cpuPer.toFixed(1)} ms)`,
  );
}
await page.evaluate(() => {
  document.querySelector(".instrument-wrap").style.height = "";
  for (const [name, value] of [["view", "front"], ["names", "letters"]]) {
    const el = document.querySelector(`select[name=${name}]`);
    el.value = value;
    el.dispatchEvent(new Event("change", { bubbles: true }));
  }
});
await settle();

// ---- one frame: marks over the cached picture ------------------------------------------------
await page.locator(".issues .issue", { hasText: "Note left out" }).last().click();
await settle();
await takeMeasures();
const hover = `
  const c = document.querySelector("canvas.instrument");
  const b = c.parentElement.getBoundingClientRect();
  c.dispatchEvent(new PointerEvent("pointermove", { clientX: b.left + 40 + ((i * 37) % (b.width - 80)), clientY: b.top + 40 + ((i * 53) % (b.height - 80)), bubbles: true }));`;
const frames = await inPage(3 * RUNS, hover);
console.log(`frame with the selection lit, redrawn for the pointer, ${count} notes: ${stats(frames.frame)} (budget ${BUDGET.frameMs} ms); Chromium CPU per pointer move ${frames.cpuPer.toFixed(1)} ms`);

// ---- one frame while playing: the presses at the position, over the cached picture ------------
// The stand-in transport's clock moves a twelfth of a second at each of the window's position polls.
if (await page.getByRole("button", { name: "Play", exact: true }).count()) {
  await page.keyboard.press("Escape");
  await page.evaluate(() => (window.standInClock.now = 0));
  await page.getByRole("button", { name: "Play", exact: true }).click();
  await page.getByRole("button", { name: "Pause", exact: true }).waitFor();
  await takeMeasures();
  const cpu = cpuMs();
  const polls = 3 * RUNS;
  await page.evaluate(async (polls) => {
    for (let i = 0; i < polls; i++) {
      window.standInClock.now += 1 / 12;
      await new Promise((r) => setTimeout(r, 1000 / 12));
    }
  }, polls);
  const cpuPer = (cpuMs() - cpu) / polls;
  const playing = await takeMeasures();
  await page.getByRole("button", { name: "Pause", exact: true }).click();
  await page.evaluate(() => (window.standInClock.now = null));
  await page.locator(".issues .issue", { hasText: "Note left out" }).last().click();
  console.log(`frame while playing (presses at the position and within a second), ${count} notes: ${stats(playing.frame)} (budget ${BUDGET.frameMs} ms); Chromium CPU per poll ${cpuPer.toFixed(1)} ms`);
}

// ---- click on a button to the re-arranged project drawn in every view ------------------------
const clicks = [];
// A large project takes seconds a click: fewer of them.
const CLICKS = NOTES > 20000 ? 5 : RUNS;
// The view changes size when the message line comes and goes: each click asks
// the layout anew (from a second engine in the page) where its button is now.
await page.evaluate(async () => {
  const url = (file) => new URL("engine/" + file, document.baseURI).href;
  const mod = await import(url("velmora-core.mjs"));
  const module = await mod.default({ locateFile: url });
  window.layoutEngine = new module.Engine();
});
const clickCpu = cpuMs();
for (let i = 0; i < CLICKS; i++) {
  clicks.push(
    await page.evaluate(
      (i) =>
        new Promise((resolve, reject) => {
          const c = document.querySelector("canvas.instrument");
          const summary = document.querySelector(".transport .summary");
          const before = summary.dataset.project;
          const [x, y, width, height] = c.dataset.content.split(" ").map(Number);
          const args = JSON.stringify({ instrument: "button-accordion-b", width, height });
          const layout = JSON.parse(window.layoutEngine.call("instrumentLayout", args, new Uint8Array(0)).json);
          const targets = layout.hands.R.buttons.filter((b) => b.label === "D6");
          const target = targets[i % targets.length];
          const box = c.getBoundingClientRect();
          const start = performance.now();
          c.dispatchEvent(new MouseEvent("click", { clientX: box.left + x + target.x, clientY: box.top + y + target.y, bubbles: true }));
          const wait = () => {
            const now = summary.dataset.project;
            if (now !== before && c.dataset.project === now) {
              // Drawn: the frame with the new project has been painted.
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
              return;
            }
            if (performance.now() - start > 120000) reject(new Error(`the click on ${target.id} changed nothing: ${document.querySelector(".message")?.textContent}`));
            else requestAnimationFrame(wait);
          };
          wait();
        }),
      i,
    ),
  );
}
const clickCpuPer = (cpuMs() - clickCpu) / CLICKS;
console.log(
  `click on a button to the re-arranged ${count}-note project drawn: ${stats(clicks)} (budget ${BUDGET.clickMs} ms); ` +
    `Chromium CPU per click ${clickCpuPer.toFixed(1)} ms (the layout asked anew for each included)`,
);

await session.close();
