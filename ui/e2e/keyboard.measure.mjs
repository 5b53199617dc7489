// Measurements of the keyboard view in Chromium on the real page and engine
// (figures to report, not tests):
// - one frame of marks over the cached still picture (selection, and while playing);
// - rebuilding the still picture after a change of view, naming or size;
// - a click on a button to the re-arranged project drawn in every view.
//   node e2e/keyboard.measure.mjs [notes]
import { buildBundle, median, startSession } from "./harness.mjs";

const NOTES = Number(process.argv[2] ?? 5000);
const RUNS = 21;
const BUDGET = { frameMs: 2, stillMs: 30, clickMs: 50 };

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  process.exit(1);
}

const vlq = (n) => {
  const out = [n & 0x7f];
  while ((n >>= 7)) out.unshift((n & 0x7f) | 0x80);
  return out;
};

/**
 * `count` notes at 480 ticks a quarter: an eighth-note melody over basses and
 * chords, ending with a six-note chord whose D5 the arranger leaves out (an
 * issue whose click selects it).
 */
function piece(count) {
  const q = 480;
  const scale = [0, 2, 4, 5, 7, 9, 11];
  const notes = [];
  let beat = 0;
  while (notes.length < count - 6) {
    for (let half = 0; half < 2; half++) {
      const step = (beat * 2 + half) % 14;
      notes.push({ at: beat * q + (half * q) / 2, len: q / 2, pitch: 67 + scale[step < 7 ? step : 13 - step], channel: 0 });
    }
    const root = [36, 41, 43, 36][Math.floor(beat / 4) % 4];
    for (const pitch of beat % 2 === 0 ? [root] : [root + 12, root + 16, root + 19]) notes.push({ at: beat * q, len: q, pitch, channel: 1 });
    beat++;
  }
  for (const pitch of [72, 74, 76, 77, 79, 81]) notes.push({ at: beat * q, len: q, pitch, channel: 0 });
  const messages = [];
  for (const n of notes) {
    messages.push({ tick: n.at, order: 1, bytes: [0x90 | n.channel, n.pitch, 80] });
    messages.push({ tick: n.at + n.len, order: 0, bytes: [0x80 | n.channel, n.pitch, 0] });
  }
  messages.sort((a, b) => a.tick - b.tick || a.order - b.order);
  const body = [];
  let last = 0;
  for (const m of messages) {
    body.push(...vlq(m.tick - last), ...m.bytes);
    last = m.tick;
  }
  body.push(0, 0xff, 0x2f, 0);
  const n = body.length;
  return { count: notes.length, bytes: new Uint8Array([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 1, 224, 0x4d, 0x54, 0x72, 0x6b, (n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255, ...body]) };
}

const session = await startSession();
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
await page.getByRole("button", { name: "Open/import", exact: true }).click();
await page.locator(".message", { hasText: `Opened: ${count} notes` }).waitFor({ timeout: 180000 });
await page.waitForFunction(() => document.querySelector("canvas.instrument")?.dataset.content);
await watchMeasures();

// ---- still picture: a change of view, naming or size --------------------------------------
// Three states in turn, so that the two kept pictures never hold the next one.
const stills = { view: [], names: [], size: [] };
const views = [
  ["view", "player"],
  ["names", "german"],
  ["view", "front"],
  ["names", "letters"],
];
for (let i = 0; i < RUNS; i++) {
  const [name, value] = views[i % views.length];
  await page.selectOption(`select[name=${name}]`, value);
  await settle();
  stills[name].push(...(await takeMeasures()).still);
}
const sizes = [
  [1440, 900],
  [1360, 860],
  [1280, 820],
];
for (let i = 0; i < RUNS; i++) {
  const [width, height] = sizes[i % sizes.length];
  await page.setViewportSize({ width, height });
  await settle();
  await settle();
  stills.size.push(...(await takeMeasures()).still);
}
await page.setViewportSize({ width: 1440, height: 900 });
await settle();
for (const [what, values] of Object.entries(stills))
  if (values.length) console.log(`still picture rebuilt after a change of ${what}: ${stats(values)} (budget ${BUDGET.stillMs} ms)`);

// ---- one frame: marks over the cached picture ------------------------------------------------
await page.locator(".issues .issue", { hasText: "Note left out" }).first().click();
await settle();
await takeMeasures();
const frames = [];
for (let i = 0; i < RUNS; i++) {
  await page.evaluate(() => {
    const c = document.querySelector("canvas.instrument");
    const b = c.getBoundingClientRect();
    c.dispatchEvent(new PointerEvent("pointermove", { clientX: b.left + 40 + (Math.random() * (b.width - 80)), clientY: b.top + 40 + Math.random() * (b.height - 80), bubbles: true }));
  });
  frames.push(...(await takeMeasures()).frame);
}
console.log(`frame with the selection lit (hover moves), ${count} notes: ${stats(frames)} (budget ${BUDGET.frameMs} ms)`);

// ---- click on a button to the re-arranged project drawn in every view ------------------------
const clicks = [];
const targets = await page.evaluate(async () => {
  const url = (file) => new URL("engine/" + file, document.baseURI).href;
  const mod = await import(url("velmora-core.mjs"));
  const module = await mod.default({ locateFile: url });
  const engine = new module.Engine();
  const c = document.querySelector("canvas.instrument");
  const [, , width, height] = c.dataset.content.split(" ").map(Number);
  const layout = JSON.parse(engine.call("instrumentLayout", JSON.stringify({ instrument: "button-accordion-b", width, height }), new Uint8Array(0)).json);
  return layout.hands.R.buttons.filter((b) => b.label === "D6").map((b) => [b.x, b.y]);
});
for (let i = 0; i < RUNS; i++) {
  const [bx, by] = targets[i % targets.length];
  clicks.push(
    await page.evaluate(
      ([bx, by]) =>
        new Promise((resolve, reject) => {
          const c = document.querySelector("canvas.instrument");
          const summary = document.querySelector(".transport .summary");
          const before = summary.dataset.project;
          const [x, y] = c.dataset.content.split(" ").map(Number);
          const box = c.getBoundingClientRect();
          const start = performance.now();
          c.dispatchEvent(new MouseEvent("click", { clientX: box.left + x + bx, clientY: box.top + y + by, bubbles: true }));
          const wait = () => {
            const now = summary.dataset.project;
            if (now !== before && c.dataset.project === now) {
              // Drawn: the frame with the new project has been painted.
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
              return;
            }
            if (performance.now() - start > 5000) reject(new Error("the click changed nothing"));
            else requestAnimationFrame(wait);
          };
          wait();
        }),
      [bx, by],
    ),
  );
}
console.log(`click on a button to the re-arranged ${count}-note project drawn: ${stats(clicks)} (budget ${BUDGET.clickMs} ms)`);

await session.close();
