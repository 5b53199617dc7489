// Practice playback in Chromium through the real transport: the tempo
// controls and keys, a loop set on the roll's bar numbers that keeps the
// playhead within its bars, the count-in and metronome clicks, and a hand
// left out of the sound, all changed while playing. Prints "N passed, N failed".
import { buildBundle, clickOpenLettingGo, startSession } from "./harness.mjs";
import { countAudioSources } from "./playbackBundle.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const { test, finish } = createSuite();

/** One track at 480 ticks a quarter and 120 bpm: quarter notes of the given pitches. */
function melodyMidi(pitches) {
  const body = [0, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20];
  for (const p of pitches) body.push(0, 0x90, p, 80, 0x83, 0x60, 0x80, p, 0);
  body.push(0, 0xff, 0x2f, 0);
  const n = body.length;
  return new Uint8Array([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xe0, 0x4d, 0x54, 0x72, 0x6b, (n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255, ...body]);
}

const session = await startSession({ args: ["--autoplay-policy=no-user-gesture-required"], initScripts: [countAudioSources] });
const { page } = session;
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));
await session.loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
// Eight bars of quarter notes at 120 bpm: two seconds a bar.
const scale = [60, 62, 64, 65, 67, 69, 71, 72];
await session.pick("/music/scale.mid", melodyMidi([...scale, ...scale.reverse(), ...scale, ...scale.reverse()]));
await clickOpenLettingGo(page);
await page.locator(".message", { hasText: "Opened" }).waitFor();

const practice = page.locator(".transport .practice");
const playButton = page.locator(".transport .btn.primary");
const place = async () => {
  const [, bar, beat] = /Bar (\d+), beat (\d+)/.exec(await page.locator(".transport .bar-beat").innerText());
  return { bar: Number(bar), beat: Number(beat) };
};
const beats = (p) => (p.bar - 1) * 4 + p.beat - 1;
const counts = () => page.evaluate(() => ({ ...window.velmoraAudioCounts }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const waitFor = async (what, condition, ms = 5000) => {
  const until = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(40);
  }
};
const tempo = () => practice.locator("select[name=tempo]").inputValue();
const pressed = (name) => practice.locator(`button[name=${name}]`).getAttribute("aria-pressed");
/** Beats the playhead moves in `ms` of playing. */
async function beatsIn(ms) {
  const from = beats(await place());
  await sleep(ms);
  return beats(await place()) - from;
}

await test("the tempo goes down and up in steps by its buttons and keys, and by its list", async () => {
  check((await tempo()) === "100", `starts at 100 %: ${await tempo()}`);
  await practice.getByRole("button", { name: "Slower", exact: true }).click();
  await practice.getByRole("button", { name: "Slower", exact: true }).click();
  check((await tempo()) === "80", `two steps down: ${await tempo()}`);
  await page.locator(".roll-grid").click({ position: { x: 5, y: 5 } }).catch(() => undefined);
  await page.keyboard.press("]");
  check((await tempo()) === "90", `] goes up: ${await tempo()}`);
  await practice.locator("select[name=tempo]").selectOption("25");
  await page.keyboard.press("[");
  check((await tempo()) === "25", "no lower than 25 %");
  check(await practice.getByRole("button", { name: "Slower", exact: true }).isDisabled(), "Slower is off at 25 %");
});

await test("at 50 % the position moves at half the speed of 100 %, changed while playing", async () => {
  await practice.locator("select[name=tempo]").selectOption("100");
  await playButton.click();
  await waitFor("Pause", async () => (await playButton.innerText()) === "Pause");
  await sleep(300);
  const full = await beatsIn(2000); // two beats a second
  await practice.locator("select[name=tempo]").selectOption("50");
  await sleep(200);
  const half = await beatsIn(2000);
  check(full >= 3 && full <= 5, `about four beats in two seconds at 100 %: ${full}`);
  check(half >= 1 && half <= 3, `about two beats in two seconds at 50 %: ${half}`);
  check((await playButton.innerText()) === "Pause", "still playing");
  await page.keyboard.press("Space");
  await waitFor("Play", async () => (await playButton.innerText()) === "Play");
  await practice.locator("select[name=tempo]").selectOption("150");
});

await test("Shift and a click on the roll's bar numbers set the loop, and playback stays in its bars", async () => {
  const f = await page.evaluate(() => document.querySelector(".roll-scroller").velmoraRoll.frame());
  const x = (tick) => f.header.left + f.gutter + tick * f.scale - f.scrollLeft;
  await page.keyboard.down("Shift");
  // the project counts 960 ticks a quarter: 3840 a bar
  await page.mouse.click(x(3840 + 400), f.header.top + 8);
  await page.mouse.click(x(2 * 3840 + 400), f.header.top + 8);
  await page.keyboard.up("Shift");
  const loop = practice.locator("button[name=loop]");
  check((await loop.innerText()) === "Loop: bars 2–3", `the loop's label: ${await loop.innerText()}`);
  check((await pressed("loop")) === "true", "the loop button is on");
  check((await place()).bar === 2, `the playhead goes to the loop's start: ${JSON.stringify(await place())}`);
  await playButton.click();
  // at 150 % the two bars take 2.7 s: over four seconds the playhead wraps at least once
  const seen = [];
  const until = Date.now() + 4000;
  while (Date.now() < until) {
    seen.push((await place()).bar);
    await sleep(60);
  }
  check(seen.every((b) => b === 2 || b === 3), `only bars 2 and 3: ${[...new Set(seen)]}`);
  const wrapped = seen.some((b, i) => i > 0 && b === 2 && seen[i - 1] === 3);
  check(wrapped, "from bar 3 back to bar 2");
  await page.keyboard.press("l");
  check((await loop.innerText()) === "Loop", "L ends the loop");
  await page.keyboard.press("Space");
  await waitFor("Play", async () => (await playButton.innerText()) === "Play");
});

await test("count-in and metronome click (oscillators), the count-in holds the playhead for a bar", async () => {
  await page.keyboard.press("Home");
  await page.keyboard.press("k");
  await practice.getByRole("button", { name: "Metronome", exact: true }).click();
  check((await pressed("countIn")) === "true" && (await pressed("metronome")) === "true", "both on");
  await practice.locator("select[name=tempo]").selectOption("100");
  const before = (await counts()).oscillators;
  await playButton.click();
  await waitFor("Pause", async () => (await playButton.innerText()) === "Pause");
  await sleep(1000);
  check(beats(await place()) === 0, `still at the start during the count-in: ${JSON.stringify(await place())}`);
  check((await counts()).oscillators - before >= 2, "the count-in clicks");
  await sleep(2000);
  check(beats(await place()) >= 1, "the music began after the bar");
  const clicks = (await counts()).oscillators;
  await sleep(1200);
  check((await counts()).oscillators - clicks >= 2, "the metronome clicks every beat");
  await page.keyboard.press("m");
  await page.keyboard.press("k");
  check((await pressed("metronome")) === "false", "M turns the metronome off");
});

await test("a hand left out (muted, or 'I play it') sounds no more while playing; the choice shows", async () => {
  await waitFor("the recordings", async () => (await counts()).buffers > 0, 8000);
  const right = practice.locator("select[name=hand-R]");
  await right.selectOption("self");
  check((await right.inputValue()) === "self", "I play it");
  check((await right.locator("option:checked").innerText()) === "Right hand: I play it", "its label");
  await sleep(300);
  const quiet = (await counts()).buffers;
  await sleep(1500);
  check((await counts()).buffers === quiet, "no new right-hand voice");
  await page.keyboard.press("Shift+R");
  check((await right.inputValue()) === "play", "Shift+R goes round to play");
  await sleep(1500);
  check((await counts()).buffers > quiet, "the right hand sounds again");
  await page.keyboard.press("Shift+L");
  check((await practice.locator("select[name=hand-L]").inputValue()) === "mute", "Shift+L mutes the left hand");
  check((await playButton.innerText()) === "Pause", "played throughout");
  check(pageErrors.length === 0, pageErrors.join("; "));
});

await test("MIDI from the instrument lights its buttons, those the piece uses and the others; follow mode counts the run and names the worst bars", async () => {
  await page.keyboard.press("Space");
  await waitFor("Play", async () => (await playButton.innerText()) === "Play");
  await page.keyboard.press("Home");
  await practice.locator("select[name=hand-R]").selectOption("self");
  await page.keyboard.press("f");
  check((await pressed("followMode")) === "true", "follow mode on");
  const midi = (bytes) => page.evaluate((b) => window.dispatchEvent(new CustomEvent("velmora-midi", { detail: [{ bytes: b, at: 0 }] })), bytes);
  const played = () => page.locator("canvas.instrument").getAttribute("data-played");
  await midi([0x90, 62, 90]);
  check(/^R:\S+$/.test((await played()) ?? ""), `the D is lit: ${await played()}`);
  await midi([0x80, 62, 0]);
  check((await played()) === null, "and goes out");
  // Buttons the piece never uses are known as well: a C♯, and an F♯ bass (its root in two octaves on the bass channel).
  await midi([0x90, 61, 90]);
  await midi([0x91, 42, 90]);
  await midi([0x91, 54, 90]);
  check(/^R:\S+ L:\S+$/.test((await played()) ?? ""), `the C♯ and the F♯ bass are lit: ${await played()}`);
  for (const [status, note] of [[0x80, 61], [0x81, 42], [0x81, 54]]) await midi([status, note, 0]);
  check((await played()) === null, "and go out");
  await playButton.click();
  await waitFor("Pause", async () => (await playButton.innerText()) === "Pause");
  await sleep(250);
  await midi([0x90, 60, 90]); // the first note, a little late
  await midi([0x80, 60, 0]);
  await midi([0x90, 64, 90]); // the E, far too soon: wrong
  await midi([0x80, 64, 0]);
  await sleep(2500);
  const summary = await practice.locator(".follow-summary").innerText();
  const m = /On time (\d+) · early (\d+) · late (\d+) · wrong (\d+) · missed (\d+) · Worst bars: ([\d, ]+)/.exec(summary);
  check(m, `the summary: ${summary}`);
  check(Number(m[1]) + Number(m[3]) === 1, `the first note counted on time or late: ${summary}`);
  check(Number(m[5]) >= 3, `the notes not played are missed: ${summary}`);
  check(m[6].startsWith("1"), `bar 1 is the worst: ${summary}`);
  // The marks on the notes and at the wrong press, in the roll and on the staff (their colours' pixels).
  const drawn = await markPixels();
  check(drawn.roll.timely > 0 && drawn.staff.timely > 0, `the first note's mark is drawn: ${JSON.stringify(drawn)}`);
  check(drawn.roll.red > 0 && drawn.staff.red > 0, `the missed notes and the wrong press are marked in red: ${JSON.stringify(drawn)}`);
  await practice.getByRole("button", { name: "Loop the worst", exact: true }).click();
  check(/^Loop: bars 1–[12]$/.test(await practice.locator("button[name=loop]").innerText()), "the loop is set on the worst bars");
  await page.keyboard.press("Space");
  await page.keyboard.press("f");
  await sleep(200);
  const cleared = await markPixels();
  check(cleared.roll.timely + cleared.roll.red + cleared.staff.timely + cleared.staff.red === 0, `follow mode off clears the marks: ${JSON.stringify(cleared)}`);
  check(pageErrors.length === 0, pageErrors.join("; "));
});

/** Pixels of follow mode's mark colours (green or amber, and red) on the roll's canvases and the staff strip's tiles. */
function markPixels() {
  return page.evaluate(() => {
    const timely = ["3fb950", "e3a008"];
    const red = ["f85149"];
    const count = (selector) => {
      const found = { timely: 0, red: 0 };
      for (const canvas of document.querySelectorAll(selector)) {
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 0; i < data.length; i += 4) {
          const hex = ((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]).toString(16).padStart(6, "0");
          if (data[i + 3] !== 255) continue;
          if (timely.includes(hex)) found.timely++;
          else if (red.includes(hex)) found.red++;
        }
      }
      return found;
    };
    return { roll: count(".roll-grid, .roll-header"), staff: count(".staff-tiles canvas") };
  });
}

await session.close();
finish();
