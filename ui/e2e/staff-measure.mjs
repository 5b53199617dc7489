// Measurements of the staff strip in Chromium on the real page (figures to
// report, not tests):
//  - one 512 px tile: the engine's command list built and replayed on the
//    tile's canvas, for pieces of 2,000 and 10,000 notes;
//  - following playback at 60 frames a second for 20 s of a 2,000-note piece:
//    the strip's work in each frame (tiles whose playhead changed, tiles that
//    scrolling into view needs, and tiles out of view that the strip draws in
//    its own frame callbacks), with the scroll following the playhead the way
//    the piano roll does. The machine is shared: besides wall time, the page
//    thread's CPU time in each frame's callbacks (from a trace of the run),
//    which time taken by other processes does not inflate.
//   node e2e/staff-measure.mjs
import { largeMidi } from "./fixtures.mjs";
import { buildBundle, median, startSession } from "./harness.mjs";

const BUDGET = { tileMs: 3, frameMs: 8 };
if (!buildBundle()) {
  console.log("the WebAssembly engine is not built");
  process.exit(1);
}
const session = await startSession();
const { page, loadPage, pick } = session;
await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");

async function open(notes) {
  await pick(`/music/piece-${notes}.mid`, largeMidi(notes));
  // A large piece keeps the page busy for a while: the click waits as long as the import may.
  await page.getByRole("button", { name: "Open/import", exact: true }).click({ timeout: 240000 });
  await page.locator(".message", { hasText: /^Opened: \d+ notes$/ }).waitFor({ timeout: 240000 });
  await page.waitForFunction(() => document.fonts.check("20px Leland"));
  await page.waitForFunction(() => document.querySelector(".staff-strip")?.velmoraStaff?.hitList().length > 0);
}

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

for (const notes of [2000, 10000, 100000]) {
  await open(notes);
  const tiles = await page.evaluate(() => {
    const view = document.querySelector(".staff-strip").velmoraStaff;
    const scroller = document.querySelector(".staff-strip").closest(".roll-scroller");
    scroller.scrollLeft = scroller.scrollWidth / 2;
    view.redraw();
    view.stats.tiles.length = 0;
    for (let i = 0; i < 40; i++) view.redraw();
    return view.stats.tiles.slice();
  });
  console.log(`tile, ${notes} notes: median ${median(tiles).toFixed(2)} ms, p90 ${percentile(tiles, 0.9).toFixed(2)} ms over ${tiles.length} tiles (budget ${BUDGET.tileMs} ms)`);
}

await open(2000);
// The page thread's own time in each animation frame callback, traced.
const cdp = await page.context().newCDPSession(page);
const traced = [];
cdp.on("Tracing.dataCollected", (e) => traced.push(...e.value.filter((x) => x.name === "FireAnimationFrame" && x.ph === "X")));
const traceDone = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
await cdp.send("Tracing.start", { traceConfig: { includedCategories: ["devtools.timeline"], enableSampling: false }, transferMode: "ReportEvents" });
const frames = await page.evaluate(
  () =>
    new Promise((resolve) => {
      const strip = document.querySelector(".staff-strip");
      const view = strip.velmoraStaff;
      const scroller = strip.closest(".roll-scroller");
      scroller.scrollLeft = 0;
      const { gutter } = view.state.layout;
      const scale = view.state.scale;
      const ticksPerSecond = 2 * 960; // 120 beats a minute
      const times = [];
      let frame = 0;
      let busy = view.stats.busy;
      const step = () => {
        // What the strip drew on its own since the last frame's step (scrolling, tiles out of view).
        const own = view.stats.busy - busy;
        const tick = (frame / 60) * ticksPerSecond;
        const t0 = performance.now();
        const x = gutter + tick * scale;
        const left = scroller.scrollLeft;
        if (x < left || x > left + scroller.clientWidth - 40) scroller.scrollLeft = Math.max(0, x - 80);
        view.showPlayhead(tick);
        times.push(performance.now() - t0 + own);
        busy = view.stats.busy;
        if (++frame < 20 * 60) requestAnimationFrame(step);
        else resolve(times);
      };
      requestAnimationFrame(step);
    }),
);
await cdp.send("Tracing.end");
await traceDone;
const over = frames.filter((t) => t > BUDGET.frameMs).length;
console.log(
  `following, 2,000 notes, 20 s at 60 fps: median ${median(frames).toFixed(2)} ms, p99 ${percentile(frames, 0.99).toFixed(2)} ms, max ${Math.max(...frames).toFixed(2)} ms per frame; ${over} of ${frames.length} frames over ${BUDGET.frameMs} ms`,
);
// Each frame's callbacks together (the measurement's step and the strip's own), in thread time; the last one hands the results over.
// Callbacks of one frame run back to back: a gap of more than 2 ms starts the next frame.
const cpu = [];
let end = -Infinity;
for (const e of traced.sort((a, b) => a.ts - b.ts).slice(0, -1)) {
  if (e.ts > end + 2000) cpu.push(0);
  cpu[cpu.length - 1] += (e.tdur ?? e.dur) / 1000;
  end = e.ts + e.dur;
}
console.log(
  `  page thread CPU time in each frame's callbacks: median ${median(cpu).toFixed(2)} ms, max ${Math.max(...cpu).toFixed(2)} ms; ${cpu.filter((t) => t > BUDGET.frameMs).length} of ${cpu.length} frames over ${BUDGET.frameMs} ms`,
);
await session.close();
