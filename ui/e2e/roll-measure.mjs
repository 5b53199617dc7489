// Measurements of the piano roll in Chromium on the real page and engine
// (figures to report, not tests):
// - a full redraw of the visible part of a 5,000-note project;
// - scrolling at 60 frames a second: the drawing of each frame and the gaps between frames;
// - a drag of a note: from the pointer's release to the re-arranged project drawn;
// - box-selecting 1,000 notes until the selection panel shows them;
// - the same redraw and the pointer's hit test on a 100,000-note project.
//   node e2e/roll-measure.mjs [notes]
import { readdirSync, readFileSync } from "node:fs";
import { unzipSync, zipSync } from "fflate";
import { largeMidi } from "./fixtures.mjs";
import { buildBundle, median, startSession } from "./harness.mjs";
import { installPageTiming } from "./pageTiming.js";

const NOTES = Number(process.argv[2] ?? 5000);
const RUNS = 31;

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  process.exit(1);
}

const session = await startSession({ initScripts: [installPageTiming] });
const { page, loadPage, pick } = session;
const button = (name) => page.getByRole("button", { name, exact: true });
const stats = (values) => `median ${median(values).toFixed(2)} ms, best ${Math.min(...values).toFixed(2)}, worst ${Math.max(...values).toFixed(2)} over ${values.length}`;

// The machine is shared: besides wall time, the CPU time of Chromium's page
// processes (descendants of this process started with --type=renderer) over a
// series, per run. /proc counts in hundredths of a second.
function rendererCpuMs() {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), { ppid: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // the process has ended
    }
  }
  let total = 0;
  const queue = [process.pid];
  while (queue.length) {
    const pid = queue.pop();
    for (const [child, info] of parents) {
      if (info.ppid !== pid) continue;
      queue.push(child);
      try {
        if (readFileSync(`/proc/${child}/cmdline`, "utf8").includes("--type=renderer")) total += info.cpu * 10;
      } catch {
        // the process has ended
      }
    }
  }
  return total;
}

/** Runs a series and answers its wall times with the page's CPU time per run. */
async function series(runs, once) {
  const times = [];
  const cpu0 = rendererCpuMs();
  for (let i = 0; i < runs; i++) times.push(await once(i));
  return { times, cpu: (rendererCpuMs() - cpu0) / runs };
}
const report = (what, { times, cpu }, budget) => console.log(`${what}: ${stats(times)}; page CPU ${cpu.toFixed(1)} ms a run${budget ? ` (budget ${budget} ms)` : ""}`);

async function open(name, bytes) {
  await pick(`/music/${name}`, bytes);
  await button("Open/import").click({ timeout: 300000 });
  await page.locator(".message", { hasText: "Opened:" }).waitFor({ timeout: 300000 });
}

/** Dense chords of sixteenths, eight notes each, for the box selection. */
function chords(bytes, count) {
  const entries = unzipSync(Uint8Array.from(bytes));
  const doc = JSON.parse(new TextDecoder().decode(entries["project.json"]));
  doc.notes = Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    tick: Math.floor(i / 8) * 240,
    dur: 240,
    pitch: 64 + (i % 8),
    source: {},
    hand: "R",
    assignment: null,
  }));
  Object.assign(doc, { slurs: [], issues: [] });
  entries["project.json"] = new TextEncoder().encode(JSON.stringify(doc));
  return zipSync(entries);
}

await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");

// ---- redraw and scrolling -----------------------------------------------------------------
await open("large.mid", largeMidi(NOTES));
const redraw = () => page.evaluate(() => document.querySelector(".roll-scroller").velmoraRoll.redraw());
report(`full redraw of the visible part, ${NOTES} notes`, await series(RUNS, redraw), 6);
// The same on a quiet page, 200 draws in one go, for the CPU time of a draw alone.
const cpuDraws = await series(1, () => page.evaluate(() => {
  const roll = document.querySelector(".roll-scroller").velmoraRoll;
  let total = 0;
  for (let i = 0; i < 200; i++) total += roll.redraw();
  return total / 200;
}));
console.log(`  200 redraws in a row: ${cpuDraws.times[0].toFixed(2)} ms each (wall), page CPU ${(cpuDraws.cpu / 200).toFixed(2)} ms each`);

// Scrolls 8 px a frame for 240 frames (and up and down a little); each scroll event draws the roll.
const cpuBeforeScroll = rendererCpuMs();
const gaps = await page.evaluate(
  () =>
    new Promise((resolve) => {
      const scroller = document.querySelector(".roll-scroller");
      const gaps = [];
      let last = performance.now();
      let frames = 0;
      const step = (now) => {
        gaps.push(now - last);
        last = now;
        scroller.scrollLeft += 8;
        scroller.scrollTop = 60 + 40 * Math.sin(frames / 20);
        if (++frames < 240) requestAnimationFrame(step);
        else resolve(gaps.slice(1));
      };
      requestAnimationFrame(step);
    }),
);
const scrollCpu = (rendererCpuMs() - cpuBeforeScroll) / (gaps.length + 1);
// The drawing at each of those scroll positions, timed alone.
const draws = await page.evaluate(() => {
  const scroller = document.querySelector(".roll-scroller");
  const times = [];
  scroller.scrollLeft = 0;
  for (let frame = 0; frame < 240; frame++) {
    scroller.scrollLeft = frame * 8;
    scroller.scrollTop = 60 + 40 * Math.sin(frame / 20);
    times.push(scroller.velmoraRoll.redraw());
  }
  return times;
});
const longFrames = gaps.filter((g) => g > 16.7 * 1.5).length;
console.log(
  `scrolling: drawing a frame ${stats(draws)}; frame gaps median ${median(gaps).toFixed(1)} ms, worst ${Math.max(...gaps).toFixed(1)} ms, ` +
    `${longFrames} of ${gaps.length} frames late; page CPU ${scrollCpu.toFixed(1)} ms a frame (budget: no frame over 16 ms)`,
);

// ---- a drag ---------------------------------------------------------------------------------
// Pointer down on a note, moved a quarter to the right, released: time from the release
// until the re-arranged project is on screen (status line, panel and roll drawn in the same commit).
async function dragOnce(dx) {
  return page.evaluate(
    (dx) =>
      new Promise((resolve, reject) => {
        const scroller = document.querySelector(".roll-scroller");
        const roll = scroller.velmoraRoll;
        const grid = document.querySelector(".roll-grid");
        let box = null;
        for (let id = 1; id < 400 && !box; id++) {
          const b = roll.noteBox(id);
          if (b && b.w > 20 && b.x > grid.getBoundingClientRect().left + 100 && b.x < grid.getBoundingClientRect().right - 200) box = b;
        }
        if (!box) return reject(new Error("no note in view"));
        const at = (x) => ({ clientX: x, clientY: box.y + box.h / 2, bubbles: true, button: 0, pointerId: 1, isPrimary: true });
        const x0 = box.x + 4;
        grid.dispatchEvent(new PointerEvent("pointerdown", at(x0)));
        grid.dispatchEvent(new PointerEvent("pointermove", at(x0 + dx)));
        resolve(window.velmoraTiming.untilNewProject(() => grid.dispatchEvent(new PointerEvent("pointerup", at(x0 + dx)))));
      }),
    dx,
  );
}
report(`drag of a note to the re-arranged project drawn, ${NOTES} notes`, await series(RUNS, (i) => dragOnce(i % 2 ? -48 : 48)), 50);
// For comparison in the same run: the toolbar's Re-arrange (the arranger alone, and the views).
const rearrange = () =>
  page.evaluate(() =>
    window.velmoraTiming.untilNewProject(() => [...document.querySelectorAll(".toolbar button")].find((b) => b.textContent === "Re-arrange").click()),
  );
report(`  Re-arrange of the same project, click to the views drawn`, await series(RUNS, rearrange));

// ---- box selection ------------------------------------------------------------------------------
const saved = await (async () => {
  await button("Save as…").click();
  await page.waitForFunction(() => window.standIn.writes.length > 0);
  return page.evaluate(() => window.standIn.get(window.standIn.writes.at(-1).path));
})();
await open("chords.accproj", chords(saved, NOTES));
for (let i = 0; i < 3; i++) await page.locator(".title-bar").getByRole("button", { name: "−", exact: true }).click(); // 48 → 14.2 px a quarter
async function boxOnce() {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const scroller = document.querySelector(".roll-scroller");
        const f = scroller.velmoraRoll.frame();
        const grid = document.querySelector(".roll-grid");
        // 125 chords of eight: from just before the first to the middle of the 125th.
        const x = (tick) => f.grid.left + f.gutter + tick * f.scale - f.scrollLeft;
        const y = (pitch) => f.grid.top + (f.highestRow - pitch) * 12 + 6 - f.scrollTop;
        const at = (cx, cy, shift) => ({ clientX: cx, clientY: cy, bubbles: true, button: 0, pointerId: 1, isPrimary: true, shiftKey: shift });
        grid.dispatchEvent(new PointerEvent("pointerdown", at(x(0) - 2, y(73), false)));
        grid.dispatchEvent(new PointerEvent("pointermove", at(x(124 * 240 + 120), y(62), false)));
        const start = performance.now();
        const done = () => {
          const h = document.querySelector(".selection-panel h3");
          if (!h || !h.textContent.includes("1000")) return false;
          observer.disconnect();
          resolve(performance.now() - start);
          return true;
        };
        const observer = new MutationObserver(done);
        observer.observe(document.querySelector(".panel"), { childList: true, subtree: true, characterData: true });
        grid.dispatchEvent(new PointerEvent("pointerup", at(x(124 * 240 + 120), y(62), false)));
        done();
      }),
  );
}
report(
  "box selection of 1,000 notes until the panel shows them",
  await series(RUNS, async () => {
    await page.keyboard.press("Escape");
    return boxOnce();
  }),
  50,
);

// ---- 100,000 notes ----------------------------------------------------------------------------------
await open("huge.accproj", chords(saved, 100000));
report("full redraw of the visible part, 100,000 notes", await series(RUNS, redraw));
const hits = await page.evaluate(() => {
  // The pointer moving over the grid: each move hit-tests the notes under it.
  const grid = document.querySelector(".roll-grid");
  const r = grid.getBoundingClientRect();
  const times = [];
  for (let i = 0; i < 31; i++) {
    const event = new PointerEvent("pointermove", { clientX: r.left + 20 + i * 17, clientY: r.top + 30 + (i % 7) * 12, bubbles: true, pointerId: 1 });
    const t = performance.now();
    grid.dispatchEvent(event);
    times.push(performance.now() - t);
  }
  return times;
});
console.log(`hit test of the pointer over the grid, 100,000 notes: ${stats(hits)}`);

await session.close();
