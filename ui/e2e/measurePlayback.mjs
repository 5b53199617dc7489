// Playback figures in Chromium (to report, not tests):
//   node e2e/measurePlayback.mjs [notes]
// - one scheduler step over a 10,000-press timeline (the look-ahead walk, the
//   voices it starts and the volume curve), median and worst;
// - from Play to the first scheduled sound, on the audio clock (the start
//   delay is 0.05 s);
// - fetching and decoding the six recordings;
// - an edit while a 10,000-note arrangement plays: how long the page is busy
//   (the scheduler's look-ahead is 150 ms) and how many sounds it restarts.
import { largeMidi } from "./fixtures.mjs";
import { buildBundle, median, startSession } from "./harness.mjs";
import { PLAYBACK_MODULE, routePlaybackModule } from "./playbackBundle.mjs";

const NOTES = Number(process.argv[2] ?? 10000);

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  process.exit(1);
}

// Counts, in the page's audio contexts, the recordings started on time and those started late (at once).
function countLateStarts() {
  const counts = { onTime: 0, late: 0 };
  window.velmoraStarts = counts;
  const proto = BaseAudioContext.prototype;
  const create = proto.createBufferSource;
  proto.createBufferSource = function () {
    const node = create.call(this);
    const ctx = this;
    const start = node.start;
    node.start = function (when = 0, ...rest) {
      if (when <= ctx.currentTime) counts.late++;
      else counts.onTime++;
      return start.call(this, when, ...rest);
    };
    return node;
  };
}

const session = await startSession({ args: ["--autoplay-policy=no-user-gesture-required"], initScripts: [countLateStarts] });
await routePlaybackModule(session.context);
await session.loadPage();
const { page } = session;
const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
const stats = (list) => `median ${median(list).toFixed(3)} ms (mean ${mean(list).toFixed(3)}), worst ${Math.max(...list).toFixed(3)} ms over ${list.length}`;

// ---- the transport alone --------------------------------------------------------------
const transportFigures = await page.evaluate(
  async ([url, count]) => {
    const m = await import(url);
    const transport = new m.Transport();
    await transport.samplerReady;
    // A piece of `count` presses, a fifth of a second apart, some chords, every reed of a three-reed register.
    const reeds = [{ offset: -12 }, { offset: 0 }, { offset: 12 }];
    const presses = [];
    for (let i = 0; i < count; i++) {
      const start = i * 0.2;
      const pitches = i % 4 === 0 ? [48, 52, 55] : [60 + (i % 12)];
      presses.push({ id: i + 1, hand: i % 4 === 0 ? "L" : "R", button: `b${i % 40}`, finger: 1, fingerHidden: false, pitches, reeds, start, end: start + 0.35 });
    }
    const curve = [{ time: 0, value: 0.5, shape: "step" }, { time: count * 0.2, value: 0.9, shape: "linear" }];
    transport.load(presses, curve, count * 0.2 + 0.5);

    // Every step timed while it plays, in the middle of the piece.
    const steps = [];
    const step = transport.step.bind(transport);
    transport.step = () => {
      const t0 = performance.now();
      step();
      steps.push(performance.now() - t0);
    };
    transport.seek(count * 0.1);
    await transport.play();
    await new Promise((r) => setTimeout(r, 6000));
    transport.pause();

    // Play to the first sound scheduled, with the device awake.
    const ctx = transport.ctx;
    const firstSounds = [];
    const playCalls = [];
    const create = ctx.createBufferSource.bind(ctx);
    let first = null;
    ctx.createBufferSource = () => {
      const node = create();
      const start = node.start.bind(node);
      node.start = (when, ...rest) => {
        if (first === null) first = when;
        return start(when, ...rest);
      };
      return node;
    };
    // Presses apart from each other, so that the first sound is the press at the position.
    const apart = presses.slice(0, 40).map((p, i) => ({ ...p, start: i * 0.5, end: i * 0.5 + 0.3 }));
    transport.load(apart, [], 20.5);
    for (let i = 0; i < 21; i++) {
      transport.seek(apart[i].start);
      first = null;
      const atCall = ctx.currentTime;
      const t0 = performance.now();
      await transport.play();
      playCalls.push(performance.now() - t0);
      firstSounds.push((first - atCall) * 1000);
      transport.pause();
      await new Promise((r) => setTimeout(r, 50));
    }
    ctx.createBufferSource = create;

    // Loading the six recordings, each time into a new audio context.
    const loads = [];
    for (let i = 0; i < 9; i++) {
      const c = new AudioContext();
      const t0 = performance.now();
      await m.Sampler.load(c);
      loads.push(performance.now() - t0);
      await c.close();
    }
    return { steps, firstSounds, playCalls, loads, rate: ctx.sampleRate };
  },
  [PLAYBACK_MODULE, 10000],
);
console.log(`scheduler step over a 10,000-press timeline (3 reeds, chords): ${stats(transportFigures.steps)} (budget 0.5 ms)`);
console.log(`Play to the first scheduled sound on the audio clock: ${stats(transportFigures.firstSounds)} (budget 50 + 30 ms); the call itself ${stats(transportFigures.playCalls)}`);
console.log(`fetching and decoding the six recordings: ${stats(transportFigures.loads)} (budget 300 ms)`);

// ---- an edit while a large arrangement plays --------------------------------------------
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
await session.pick("/music/large.mid", largeMidi(NOTES));
await page.getByRole("button", { name: "Open/import", exact: true }).click();
await page.locator(".message", { hasText: `Opened: ${NOTES} notes` }).waitFor({ timeout: 180000 });
await page.waitForTimeout(1500); // the recordings load
await page.locator(".transport .btn.primary").click();
await page.locator(".transport .btn.primary", { hasText: "Pause" }).waitFor();
await page.waitForTimeout(1000);
const startsBefore = await page.evaluate(() => ({ ...window.velmoraStarts }));
const edits = [];
for (let i = 0; i < 11; i++) {
  await page.waitForTimeout(400);
  edits.push(
    await page.evaluate(() => {
      const button = [...document.querySelectorAll(".toolbar button")].find((b) => b.textContent === "Re-arrange");
      const t0 = performance.now();
      button.click();
      return performance.now() - t0;
    }),
  );
}
const stillPlaying = (await page.locator(".transport .btn.primary").innerText()) === "Pause";
const startsAfter = await page.evaluate(() => ({ ...window.velmoraStarts }));
console.log(`Re-arrange of ${NOTES} notes while playing, the page busy for: ${stats(edits)} (look-ahead 150 ms); still playing: ${stillPlaying}`);
console.log(
  `  recordings started meanwhile: ${startsAfter.onTime - startsBefore.onTime} on time, ${startsAfter.late - startsBefore.late} late (a late one is a gap in the music)`,
);

await session.close();
