// Playback in Chromium: the real voices rendered offline (envelope, loop,
// release, the synthesised voice), and the editor playing a score through
// the real transport: Play/Pause, the position, To start, edits while
// playing, the end of the piece and the silent fallback when a recording
// cannot be loaded. Prints "N passed, N failed".
import { buildBundle, clickOpenLettingGo, startSession } from "./harness.mjs";
import { countAudioSources, PLAYBACK_MODULE, routePlaybackModule } from "./playbackBundle.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const { test, finish } = createSuite();
const AUTOPLAY = ["--autoplay-policy=no-user-gesture-required"];

// ---- test material -------------------------------------------------------------

/** One track at 480 ticks a quarter and 120 bpm: quarter notes of the given pitches. */
function melodyMidi(pitches, quarters = 1) {
  const vlq = (n) => {
    const out = [n & 0x7f];
    while ((n >>= 7)) out.unshift((n & 0x7f) | 0x80);
    return out;
  };
  const body = [0, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20];
  for (const p of pitches) body.push(0, 0x90, p, 80, ...vlq(480 * quarters), 0x80, p, 0);
  body.push(0, 0xff, 0x2f, 0);
  const n = body.length;
  return new Uint8Array([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xe0, 0x4d, 0x54, 0x72, 0x6b, (n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255, ...body]);
}

// ---- the voices, rendered offline ---------------------------------------------------

// One browser for every test: each part loads the page afresh.
const session = await startSession({ args: AUTOPLAY, initScripts: [countAudioSources] });
await routePlaybackModule(session.context);
const pageErrors = [];
session.page.on("pageerror", (e) => pageErrors.push(String(e)));

{
  await session.loadPage();
  const { page } = session;

  /**
   * Renders one voice offline at 48 kHz and measures it in the page:
   * `render` = {kind: "sample" | "synth", note, start, end, stop?, seconds, detune?}.
   */
  const measure = (render) =>
    page.evaluate(
      async ([url, render]) => {
        const m = await import(url);
        const rate = 48000;
        const ctx = new OfflineAudioContext(1, Math.ceil(render.seconds * rate), rate);
        let sampler = null;
        if (render.kind === "sample") sampler = await m.Sampler.load(ctx);
        const start = render.kind === "sample" ? sampler.start : m.startSynthVoice;
        const voice = start(ctx, ctx.destination, "R", render.note, render.start, render.end, () => {}, { detune: render.detune ?? 0 });
        if (render.stop !== undefined) voice.stop(render.stop);
        const y = (await ctx.startRendering()).getChannelData(0);
        const frame = (t) => Math.round(t * rate);
        const peakIn = (a, b) => {
          let p = 0;
          for (let i = Math.max(0, frame(a)); i < Math.min(y.length, frame(b)); i++) p = Math.max(p, Math.abs(y[i]));
          return p;
        };
        const jumpIn = (data, a, b) => {
          let j = 0;
          for (let i = Math.max(1, a); i < Math.min(data.length, b); i++) j = Math.max(j, Math.abs(data[i] - data[i - 1]));
          return j;
        };
        const out = { peakIn: {}, length: y.length };
        for (const [name, a, b] of render.windows ?? []) out.peakIn[name] = peakIn(a, b);
        if (sampler) {
          const zone = sampler.zoneFor(render.note);
          const b = zone.buffer.getChannelData(0);
          const rateOf = m.playbackRate(zone, render.note, render.detune ?? 0);
          // The envelope: the rendered signal over the recording, sample by
          // sample where the recording is loud enough, against the expected gain.
          const expectedGain = (t) => {
            const h = Math.max(render.start + 0.01, render.end);
            if (t <= render.start) return 0;
            if (t < render.start + 0.01) return (0.6 * (t - render.start)) / 0.01;
            if (t <= h) return 0.6;
            return Math.max(0, 0.6 * (1 - (t - h) / 0.12));
          };
          // The recording at a fractional frame, read between samples as the player does.
          const at = (x) => {
            const k = Math.floor(x);
            const f = x - k;
            return k + 1 < b.length ? b[k] * (1 - f) + b[k + 1] * f : 0;
          };
          let envelopeError = 0;
          let envelopeSamples = 0;
          for (let i = frame(render.start); i < Math.min(y.length, frame(render.end + 0.12)); i++) {
            const reference = at(((i - frame(render.start)) * rateOf * zone.buffer.sampleRate) / rate);
            if (Math.abs(reference) < 0.05) continue;
            envelopeSamples++;
            envelopeError = Math.max(envelopeError, Math.abs(y[i] / reference - expectedGain(i / rate)));
          }
          out.envelopeError = envelopeError;
          out.envelopeSamples = envelopeSamples;
          const gainAt = (t) => {
            const values = [];
            for (let i = frame(t - 0.0005); i < frame(t + 0.0005); i++) {
              const reference = at(((i - frame(render.start)) * rateOf * zone.buffer.sampleRate) / rate);
              if (Math.abs(reference) > 0.05) values.push(y[i] / reference);
            }
            values.sort((p, q) => p - q);
            return values.length ? values[values.length >> 1] : null;
          };
          out.gainAt = Object.fromEntries((render.gains ?? []).map((t) => [t, gainAt(t)]));
          // Sample-to-sample jumps at every pass over the loop's end, against the
          // largest jump of the sustained sound elsewhere (the recording's own).
          const loopLength = zone.loopEnd - zone.loopStart;
          const wraps = [];
          for (let t = render.start + zone.loopEnd / rateOf; t < Math.min(render.end, render.seconds) - 0.01; t += loopLength / rateOf) wraps.push(t);
          out.wraps = wraps.length;
          out.wrapJump = Math.max(0, ...wraps.map((t) => jumpIn(y, frame(t - 0.003), frame(t + 0.003))));
          let own = 0;
          const sustainFrom = render.start + zone.loopStart / rateOf + 0.01;
          for (let from = frame(sustainFrom); from < frame(Math.min(render.end, render.seconds) - 0.01); from += frame(0.005)) {
            const t = from / rate;
            if (wraps.some((w) => Math.abs(w - t) < 0.01)) continue;
            own = Math.max(own, jumpIn(y, from, from + frame(0.005)));
          }
          out.ownJump = own;
          out.peak = 0.6;
        } else {
          // The frequency by autocorrelation over a steady fifth of a second.
          const a = frame(render.start + 0.2);
          const n = frame(0.2);
          const corr = (lag) => {
            let sum = 0;
            for (let i = a; i < a + n; i++) sum += y[i] * y[i + lag];
            return sum;
          };
          const lags = [];
          for (let lag = Math.floor(rate / 2000); lag <= Math.ceil(rate / 50); lag++) lags.push([lag, corr(lag)]);
          const top = Math.max(...lags.map(([, c]) => c));
          // The first peak near the top is one period (later ones are multiples).
          const [lag, c0] = lags.find(([, c], i) => c >= 0.9 * top && i > 0 && c >= lags[i - 1][1] && c >= (lags[i + 1]?.[1] ?? -Infinity));
          const [l, r] = [corr(lag - 1), corr(lag + 1)];
          out.frequency = rate / (lag + (l - r) / (2 * (l - 2 * c0 + r)));
        }
        return out;
      },
      [PLAYBACK_MODULE, render],
    );

  await test("a sampled note rises in 10 ms, holds the peak and releases in 120 ms", async () => {
    const r = await measure({
      kind: "sample",
      note: 60,
      start: 0.1,
      end: 1.0,
      seconds: 1.4,
      windows: [["before", 0, 0.0995], ["after", 1.125, 1.4]],
    });
    check(r.peakIn.before === 0, `sound before the start: ${r.peakIn.before}`);
    check(r.peakIn.after === 0, `sound after the release: ${r.peakIn.after}`);
    check(r.envelopeSamples > 10000, `samples compared: ${r.envelopeSamples}`);
    check(r.envelopeError < 0.03, `the gain strays from the envelope by ${r.envelopeError}`);
  });

  await test("the loop has no click: no jump at the loop point above what the recording itself has", async () => {
    for (const note of [60, 64, 90, 105]) {
      const r = await measure({ kind: "sample", note, start: 0.05, end: 18, seconds: 18 });
      check(r.wraps >= 2, `note ${note}: the loop was passed ${r.wraps} times`);
      check(r.wrapJump <= r.ownJump * 1.1, `note ${note}: jump ${r.wrapJump.toFixed(4)} at the loop point, the recording's own largest ${r.ownJump.toFixed(4)}`);
    }
  });

  await test("a voice stopped early fades within 20 ms and is silent after 30 ms", async () => {
    const r = await measure({ kind: "sample", note: 67, start: 0.1, end: 3, stop: 1, seconds: 1.5, windows: [["held", 0.9, 1.0], ["fading", 1.0, 1.02], ["after", 1.021, 1.5]], gains: [1.01] });
    check(r.peakIn.held > 0.1, `sounding before the stop: ${r.peakIn.held}`);
    check(r.peakIn.after < 1e-3, `silent after the fade: ${r.peakIn.after}`);
    check(Math.abs(r.gainAt[1.01] - 0.3) < 0.03, `half way through the fade: ${r.gainAt[1.01]}`);
  });

  await test("the synthesised voice sounds the note's frequency at about 0.09", async () => {
    const r = await measure({ kind: "synth", note: 69, start: 0.05, end: 1.5, seconds: 1.8, windows: [["held", 0.5, 1.4], ["after", 1.58, 1.8]] });
    check(Math.abs(1200 * Math.log2(r.frequency / 440)) < 5, `${r.frequency} Hz`);
    check(r.peakIn.held > 0.05 && r.peakIn.held < 0.2, `peak ${r.peakIn.held}`);
    check(r.peakIn.after === 0, `silent after the release: ${r.peakIn.after}`);
  });

}

// ---- the editor plays ---------------------------------------------------------------

/** The editor loaded afresh; `broken` recordings answer 404 or bytes that are not FLAC. */
async function freshEditor(broken = {}) {
  await session.context.unrouteAll({ behavior: "ignoreErrors" });
  await routePlaybackModule(session.context);
  for (const [name, how] of Object.entries(broken)) {
    await session.context.route(`**/sounds/${name}.flac`, (route) =>
      how === 404 ? route.fulfill({ status: 404, body: "" }) : route.fulfill({ status: 200, contentType: "audio/flac", body: Buffer.from("fLaC not really a FLAC file") }),
    );
  }
  pageErrors.length = 0;
  await session.loadPage();
  await session.page.waitForSelector(".toolbar .btn.primary:not([disabled])");
  return { ...session, errors: pageErrors };
}

async function open(session, name, bytes) {
  await session.pick(`/music/${name}`, bytes);
  await clickOpenLettingGo(session.page);
  await session.page.locator(".message", { hasText: "Opened" }).waitFor();
}

const playButton = (page) => page.locator(".transport .btn.primary");
const place = (page) => page.locator(".transport .bar-beat").innerText();
const counts = (page) => page.evaluate(() => ({ ...window.velmoraAudioCounts }));
const waitFor = async (what, condition, ms = 5000) => {
  const until = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
};

{
  const s = await freshEditor();
  const { page } = s;
  // Sixteen quarter notes at 120 bpm: eight seconds, four bars.
  await open(s, "scale.mid", melodyMidi([60, 62, 64, 65, 67, 69, 71, 72, 72, 71, 69, 67, 65, 64, 62, 60]));

  await test("Play starts the accordion sound and the position follows", async () => {
    check((await place(page)) === "Bar 1, beat 1", "starts at the beginning");
    await playButton(page).click();
    await waitFor("Pause", async () => (await playButton(page).innerText()) === "Pause");
    await waitFor("the recordings to sound", async () => (await counts(page)).buffers > 0, 8000);
    await waitFor("the position to move", async () => (await place(page)) !== "Bar 1, beat 1" && (await place(page)) !== "Bar 1, beat 2");
  });

  await test("an edit while playing keeps playing from where it was", async () => {
    const before = await page.locator(".transport .bar-beat").innerText();
    await page.getByRole("button", { name: "Re-arrange", exact: true }).click();
    check((await playButton(page).innerText()) === "Pause", "still playing after the edit");
    await new Promise((r) => setTimeout(r, 700));
    const after = await place(page);
    const beats = (text) => {
      const [, bar, beat] = /Bar (\d+), beat (\d+)/.exec(text);
      return (Number(bar) - 1) * 4 + Number(beat);
    };
    check(beats(after) >= beats(before), `the position went on: ${before} then ${after}`);
    check((await page.locator(".message.error").count()) === 0, "no error");
  });

  await test("Space pauses, To start goes back to the first beat", async () => {
    await page.keyboard.press("Space");
    await waitFor("Play", async () => (await playButton(page).innerText()) === "Play");
    const paused = await place(page);
    await new Promise((r) => setTimeout(r, 300));
    check((await place(page)) === paused, "the position stays while paused");
    await page.getByRole("button", { name: "To start", exact: true }).click();
    check((await place(page)) === "Bar 1, beat 1", `back at the start: ${await place(page)}`);
  });

  await test("playback stops by itself at the end of the piece", async () => {
    await open(s, "short.mid", melodyMidi([67, 72], 1));
    await playButton(page).click();
    await waitFor("Pause", async () => (await playButton(page).innerText()) === "Pause");
    await waitFor("the end", async () => (await playButton(page).innerText()) === "Play", 4000);
    check(s.errors.length === 0, s.errors.join("; "));
  });
}

for (const [what, broken] of [
  ["missing", { "accordion-72": 404 }],
  ["corrupt", { "accordion-60": "garbage" }],
]) {
  await test(`a ${what} recording: the synthesised voice plays and nothing is reported`, async () => {
    const s = await freshEditor(broken);
    {
      await open(s, "tune.mid", melodyMidi([60, 64, 67, 72]));
      await s.page.waitForTimeout(300);
      await playButton(s.page).click();
      await waitFor("Pause", async () => (await playButton(s.page).innerText()) === "Pause");
      await waitFor("the synthesised voice", async () => (await counts(s.page)).oscillators > 0);
      await s.page.waitForTimeout(800);
      check((await counts(s.page)).buffers === 0, "no recording was played");
      check((await s.page.locator(".message.error").count()) === 0, "no error on the message line");
      check(s.errors.length === 0, s.errors.join("; "));
    }
  });
}

await test("an arrangement without notes plays nothing, shows no error and ends", async () => {
  const s = await freshEditor();
  {
    const { page } = s;
    const { twoTrackMidi } = await import("./fixtures.mjs");
    await s.pick("/music/two.mid", twoTrackMidi());
    await page.getByRole("button", { name: "Open/import", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Import: staves and hands" });
    const rows = dialog.locator("tbody tr");
    for (const i of [0, 1]) {
      await rows.nth(i).getByRole("button", { name: "Skip" }).click();
      await rows.nth(i).locator(".result", { hasText: "skipped" }).waitFor();
    }
    await dialog.getByRole("button", { name: "Import" }).click();
    await page.locator(".message", { hasText: "Opened" }).waitFor();
    await playButton(page).click();
    await waitFor("the end", async () => (await playButton(page).innerText()) === "Play", 3000);
    const c = await counts(page);
    check(c.buffers + c.oscillators === 0, `sounds started: ${JSON.stringify(c)}`);
    check((await page.locator(".message.error").count()) === 0, "no error");
  }
});

await session.close();
finish();
