// Browser tests of the keyboard view on the real engine: every button lies
// where the layout puts it (found by the view's own hit test and seen in its
// pixels), a click assigns the button to the selected note or is refused,
// finger keys, zoom and following, the still pictures redrawn only when they
// must be, the buttons lit at a known time of playback (on a stand-in
// transport with a clock the test sets), and instruments the catalogue does not have.
import { existsSync, readFileSync } from "node:fs";
import { unzipSync, zipSync } from "fflate";
import { buildBundle, startSession } from "./harness.mjs";
import { tune } from "./keyboardFixtures.mjs";
import { standInClock } from "./standInClock.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

// ---- the session -----------------------------------------------------------------------

const { page, loadPage, pick, close } = await startSession({ initScripts: [standInClock] });
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));
const { test, finish } = createSuite();
const button = (name) => page.getByRole("button", { name, exact: true });
const canvas = page.locator("canvas.instrument");
async function messageIs(expected) {
  await page.locator(".message").filter({ hasText: expected }).first().waitFor({ timeout: 5000 });
}

/** The page's content rectangle of the view: x, y, width, height in CSS pixels of the canvas. */
const contentRect = () => canvas.evaluate((c) => c.dataset.content?.split(" ").map(Number) ?? null);

/**
 * The layout the engine gives for the view's present content rectangle (from
 * a second engine in the page, on the same WebAssembly build).
 */
function layoutNow(args) {
  return page.evaluate(async (args) => {
    if (!window.layoutEngine) {
      const url = (file) => new URL("engine/" + file, document.baseURI).href;
      const mod = await import(url("velmora-core.mjs"));
      const module = await mod.default({ locateFile: url });
      window.layoutEngine = new module.Engine();
    }
    const c = document.querySelector("canvas.instrument");
    const [, , width, height] = c.dataset.content.split(" ").map(Number);
    const reply = window.layoutEngine.call("instrumentLayout", JSON.stringify({ width, height, ...args }), new Uint8Array(0));
    if (!reply.ok) throw new Error(reply.json);
    return JSON.parse(reply.json);
  }, args);
}

/** The saved project's project.json (Save writes it to the stand-in file system). */
async function savedProject() {
  const writes = await page.evaluate(() => window.standIn.writes.length);
  await button("Save").click();
  await page.waitForFunction((n) => window.standIn.writes.length > n, writes);
  const path = await page.evaluate(() => window.standIn.writes.at(-1).path);
  const bytes = await page.evaluate((p) => window.standIn.get(p), path);
  return JSON.parse(new TextDecoder().decode(unzipSync(Uint8Array.from(bytes))["project.json"]));
}

/** Pixels of the canvas at points of the content (CSS pixels), as [r, g, b, a]. */
function pixels(points) {
  return canvas.evaluate((c, points) => {
    const [x, y] = c.dataset.content.split(" ").map(Number);
    const ctx = c.getContext("2d");
    const dpr = devicePixelRatio;
    return points.map(([px, py]) => Array.from(ctx.getImageData(Math.floor((x + px) * dpr), Math.floor((y + py) * dpr), 1, 1).data));
  }, points);
}

const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

const B_FRONT = { instrument: "button-accordion-b", view: "front" };

/**
 * Where the view shows a button now, on the screen, with the button as the
 * layout gives it (asked anew each time: the view changes size when the
 * message line comes and goes).
 */
async function screenPoint(hand, id, args = B_FRONT) {
  const layout = await layoutNow(args);
  const button = layout.hands[hand].buttons.find((b) => b.id === id);
  const box = await canvas.boundingBox();
  const [x, y] = await contentRect();
  return { x: box.x + x + button.x, y: box.y + y + button.y, button, unit: layout.hands[hand].unit };
}

async function clickButton(hand, id, args = B_FRONT) {
  const at = await screenPoint(hand, id, args);
  await page.mouse.click(at.x, at.y);
}

await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
await pick("/music/tune.mid", tune());
await button("Open/import").click();
await messageIs("Opened: 30 notes");

await test("every button of each instrument, in both views, lies where the layout puts it", async () => {
  try {
    await everyButtonWhereTheLayoutPutsIt();
  } finally {
    await page.selectOption("select[name=view]", "front");
    await page.selectOption("select[name=instrument]", "button-accordion-b");
  }
});

async function everyButtonWhereTheLayoutPutsIt() {
  for (const instrument of ["button-accordion-b", "button-accordion-c", "piano-accordion"]) {
    await page.selectOption("select[name=instrument]", instrument);
    for (const view of ["front", "player"]) {
      await page.selectOption("select[name=view]", view);
      await page.waitForFunction((view) => document.querySelector("canvas.instrument")?.dataset.content, view);
      const layout = await layoutNow({ instrument, view });
      const buttons = [];
      for (const hand of ["R", "L"]) for (const b of layout.hands[hand].buttons) buttons.push({ hand, ...b, unit: layout.hands[hand].unit });
      // The view's hit test answers each button at the centre the layout gives it.
      const wrong = await canvas.evaluate((c, buttons) => {
        const [x, y] = c.dataset.content.split(" ").map(Number);
        const box = c.getBoundingClientRect();
        const out = [];
        for (const b of buttons) {
          c.dispatchEvent(new PointerEvent("pointermove", { clientX: box.left + x + b.x, clientY: box.top + y + b.y, bubbles: true }));
          if (c.dataset.hover !== `${b.hand} ${b.id}`) out.push(`${b.id} -> ${c.dataset.hover}`);
        }
        c.dispatchEvent(new PointerEvent("pointermove", { clientX: box.left + 1, clientY: box.top + 1, bubbles: true }));
        return out;
      }, buttons);
      check(wrong.length === 0, `${instrument} ${view}: ${wrong.length} buttons missed, e.g. ${wrong.slice(0, 3).join(", ")}`);
      check((await canvas.evaluate((c) => c.dataset.hover)) === undefined, "no hover away from the buttons");
      // The picture has each button there: light buttons and keys bright, dark ones dark,
      // sampled below the label (round buttons) or in the key's middle.
      const sounding = buttons.filter((b) => b.sounding);
      const frontLeft = layout.hands.R.mirrorX;
      const points = sounding.map((b) => {
        if (!b.key) return [b.x, b.y + 0.34 * b.unit]; // below the label and outside a marker ring
        const [x, y, w, h] = b.key;
        // A white key in its middle; a black key near its back end and lower edge, clear of label and highlight.
        return b.shape === "black" ? [x + (frontLeft ? 0.85 : 0.15) * w, y + 0.8 * h] : [x + w / 2, y + h / 2];
      });
      const seen = await pixels(points);
      const off = sounding.filter((b, i) => (b.dark ? luminance(seen[i]) > 60 : luminance(seen[i]) < 110));
      check(off.length === 0, `${instrument} ${view}: ${off.length} buttons not drawn where expected, e.g. ${off.slice(0, 3).map((b) => b.id).join(", ")}`);
    }
  }
}

await test("a click on a button with nothing selected asks for a selection and changes nothing", async () => {
  const before = await page.locator(".transport .summary").getAttribute("data-project");
  await clickButton("R", "R-r2-c10");
  await messageIs("Select the notes to assign the button to first.");
  check((await page.locator(".transport .summary").getAttribute("data-project")) === before, "the project is the same");
});

let target = null; // the D5 left without a button, and the button the view shows for D5
await test("clicking the button the view names for the note's pitch assigns it; undo restores the old assignment", async () => {
  const before = (await savedProject()).notes.find((n) => n.pitch === 74 && n.tick === 8 * 960);
  check(before && !before.assignment, `the D5 of the big chord has no button: ${JSON.stringify(before?.assignment)}`);
  await page.locator(".issues .issue", { hasText: "Note left out" }).first().click();
  const layout = await layoutNow({ instrument: "button-accordion-b", view: "front" });
  // D5 is "D6" in the default octave numbering (middle C = C5).
  const d5 = layout.hands.R.buttons.filter((b) => b.label === "D6");
  check(d5.length >= 2, `D5 is on a main row and an auxiliary row: ${d5.map((b) => b.id).join(", ")}`);
  target = { note: before.id, button: d5.at(-1) };
  await clickButton("R", target.button.id);
  await page.waitForFunction(() => !document.querySelector(".message"));
  const after = (await savedProject()).notes.find((n) => n.id === target.note);
  check(after.assignment?.button === target.button.id && after.assignment.locked === true, `assigned and locked: ${JSON.stringify(after.assignment)}`);
  check(after.hand === "R", "right hand");
  await page.keyboard.press("Control+z");
  const undone = (await savedProject()).notes.find((n) => n.id === target.note);
  check(!undone.assignment, `undo restores no assignment: ${JSON.stringify(undone.assignment)}`);
  await page.keyboard.press("Control+Shift+z");
  const redone = (await savedProject()).notes.find((n) => n.id === target.note);
  check(redone.assignment?.button === target.button.id, "redo assigns again");
});

await test("a button that cannot sound the selected note is refused with the message and nothing changes", async () => {
  const before = await page.locator(".transport .summary").getAttribute("data-project");
  const layout = await layoutNow(B_FRONT);
  const c6 = layout.hands.R.buttons.find((b) => b.label === "C6");
  // Hovering shows the refusal before the click.
  const at = await screenPoint("R", c6.id);
  await page.mouse.move(at.x, at.y);
  check((await canvas.evaluate((c) => c.dataset.hover)) === `R ${c6.id}`, "hovering C6");
  check((await canvas.evaluate((c) => c.style.cursor)) === "not-allowed", "the pointer says no");
  await clickButton("R", c6.id);
  await messageIs("This button does not sound the selected notes in the current mode.");
  check((await page.locator(".transport .summary").getAttribute("data-project")) === before, "the project is the same");
  // A Stradella bass plays by pitch class: bass D takes the D5.
  const bassD = layout.hands.L.buttons.find((b) => b.label === "D" && b.id.startsWith("L-r2-"));
  await page.mouse.move(1, 1);
  const on = await screenPoint("L", bassD.id);
  await page.mouse.move(on.x, on.y);
  check((await canvas.evaluate((c) => c.dataset.hover)) === `L ${bassD.id}`, "hovering bass D");
  check((await canvas.evaluate((c) => c.style.cursor)) === "", "the bass may take it");
  await page.mouse.move(1, 1);
  await page.keyboard.press("Escape");
});

await test("the selected note's button is lit in its finger's colour; key 3 sets the finger", async () => {
  // Once the note has a button its issue is gone: select it while undone, then redo.
  await page.keyboard.press("Control+z");
  await page.locator(".issues .issue", { hasText: "Note left out" }).first().click();
  await page.keyboard.press("Control+Shift+z");
  await page.locator(".selection-panel").waitFor();
  await page.keyboard.press("3");
  await page.waitForFunction(() => !document.querySelector(".message"));
  const fingered = (await savedProject()).notes.find((n) => n.id === target.note);
  check(fingered.assignment?.finger === 3 && fingered.assignment.locked, `finger 3: ${JSON.stringify(fingered.assignment)}`);
  // Finger 3 is green (#24b07a): the lit button's rim is green.
  const { button: b, unit } = await screenPoint("R", target.button.id);
  const [rim] = await pixels([[b.x, b.y + 0.7 * 0.42 * unit]]);
  check(rim[1] > rim[0] + 30 && rim[1] > rim[2], `green rim ${rim}`);
});

await test("zoom steps 1 to 3 and follows the lit button without leaving a gap", async () => {
  const zoom = page.locator(".instrument-wrap .zoom");
  check((await zoom.locator(".zoom-factor").innerText()) === "×1", "starts at 1");
  check(await zoom.getByRole("button", { name: "−" }).isDisabled(), "cannot zoom out at 1");
  const plus = zoom.getByRole("button", { name: "+" });
  for (const factor of ["×1.5", "×2", "×3"]) {
    await plus.click();
    check((await zoom.locator(".zoom-factor").innerText()) === factor, factor);
  }
  check(await plus.isDisabled(), "cannot zoom in at 3");
  const [x, y, w, h] = await contentRect();
  const { width: cw, height: ch } = await canvas.evaluate((c) => ({ width: c.parentElement.clientWidth, height: c.parentElement.clientHeight }));
  const layout = await layoutNow(B_FRONT);
  const lit = layout.hands.R.buttons.find((b) => b.id === target.button.id);
  const inner = { x: 10, y: 10, w: cw - 20, h: ch - 20 };
  const want = (centre, size, area, at) => Math.min(at, Math.max(at - (size - area), at + area / 2 - centre));
  check(Math.abs(x - want(lit.x, w, inner.w, inner.x)) <= 1 && Math.abs(y - want(lit.y, h, inner.h, inner.y)) <= 1, `followed: content at ${x}, ${y}`);
  check(x <= 10 && x + w >= cw - 10 && y <= 10 && y + h >= ch - 10, "no gap inside the area");
  // The hit test follows the zoomed picture.
  const at = await screenPoint("R", lit.id);
  await page.mouse.move(at.x, at.y);
  check((await canvas.evaluate((c) => c.dataset.hover)) === `R ${lit.id}`, "hover finds the lit button at zoom 3");
  await page.mouse.move(1, 1);
  for (let i = 0; i < 3; i++) await zoom.getByRole("button", { name: "−" }).click();
});

await test("the still pictures are redrawn only for a change of naming, view or size", async () => {
  const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100)))));
  const counted = async (action) => {
    await settle(); // what an earlier change started is drawn before counting
    await page.evaluate(() => {
      window.keyboardDraws = { still: 0, frame: 0 };
      window.keyboardObserver?.disconnect();
      window.keyboardObserver = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          if (e.name === "velmora-keyboard-still") window.keyboardDraws.still++;
          if (e.name === "velmora-keyboard-frame") window.keyboardDraws.frame++;
        }
      });
      window.keyboardObserver.observe({ type: "measure" });
    });
    await action();
    await settle();
    return page.evaluate(() => window.keyboardDraws);
  };
  const selectionOnly = await counted(() => page.keyboard.press("Escape"));
  check(selectionOnly.still === 0 && selectionOnly.frame >= 1, `a selection change draws marks only: ${JSON.stringify(selectionOnly)}`);
  for (const [name, value, back] of [
    ["names", "german", "letters"],
    ["octaves", "scientific", "ordinal"],
    ["chords", "words", "standard"],
    ["view", "player", "front"],
  ]) {
    const changed = await counted(() => page.selectOption(`select[name=${name}]`, value));
    check(changed.still >= 1, `${name} redraws the still picture: ${JSON.stringify(changed)}`);
    await page.selectOption(`select[name=${name}]`, back);
  }
  const resized = await counted(() => page.setViewportSize({ width: 1300, height: 860 }));
  check(resized.still >= 1, `a new size redraws the still picture: ${JSON.stringify(resized)}`);
  await page.setViewportSize({ width: 1440, height: 900 });
  // Back to a size and options drawn before: the kept pictures serve.
  const again = await counted(() => page.selectOption("select[name=view]", "player"));
  const back = await counted(() => page.selectOption("select[name=view]", "front"));
  check(again.still >= 1 && back.still === 0, `the two latest pictures are kept: ${JSON.stringify({ again, back })}`);
});

await test("a window too low for the instrument leaves the view blank", async () => {
  await page.setViewportSize({ width: 1100, height: 150 });
  await page.waitForFunction(() => !document.querySelector("canvas.instrument")?.dataset.content);
  const blank = await canvas.evaluate((c) => {
    if (c.width === 0 || c.height === 0) return true;
    const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    return data.every((v) => v === 0);
  });
  check(blank, "nothing drawn");
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.waitForFunction(() => document.querySelector("canvas.instrument")?.dataset.content);
});

/** The colour's share of each channel, for comparing hues whatever the brightness. */
const chroma = ([r, g, b]) => [r, g, b].map((v) => v / Math.max(1, r + g + b));
const FINGER_COLOURS = { 1: [0xa3, 0x74, 0xe0], 2: [0x3d, 0x8f, 0xe0], 3: [0x24, 0xb0, 0x7a], 4: [0xf0, 0xa0, 0x20], 5: [0xe5, 0x48, 0x4d] };
const saturated = ([r, g, b]) => Math.max(r, g, b) - Math.min(r, g, b) > 70;

/** Seconds of a tick by the project's tempo list (960 ticks a quarter; 120 beats a minute without one). */
function secondsOf(project, tick) {
  const tempo = project.tempo?.length ? [...project.tempo].sort((a, b) => a.tick - b.tick) : [{ tick: 0, bpm: 120 }];
  let seconds = 0;
  for (let k = 0; k < tempo.length; k++) {
    const end = k + 1 < tempo.length ? Math.min(tick, tempo[k + 1].tick) : tick;
    if (end <= tempo[k].tick && k > 0) break;
    seconds += ((end - tempo[k].tick) / project.ppq) * (60 / tempo[k].bpm);
  }
  return seconds;
}

/**
 * Plays the present project on the stand-in clock, stops the clock at the
 * time of `tick`, and compares the lit buttons with the notes of the
 * arrangement that sound then: each in its finger's colour, and every button
 * away from them at rest.
 */
async function checkPlayingAt(tick) {
  await page.keyboard.press("Escape");
  const project = await savedProject();
  const t = secondsOf(project, tick);
  const sounding = project.notes.filter((n) => n.assignment && !n.skipped && n.tick <= tick && tick < n.tick + n.dur);
  check(sounding.length >= 2, `notes sounding at ${t} s: ${sounding.length}`);
  await button("To start").click();
  await page.evaluate(() => (window.standInClock.now = 0));
  await button("Play").click();
  await button("Pause").waitFor();
  await page.evaluate((t) => (window.standInClock.now = t), t);
  await page.waitForTimeout(300);
  const layout = await layoutNow(B_FRONT);
  const lit = new Map(sounding.map((n) => [`${n.hand} ${n.assignment.button}`, n.assignment.finger]));
  const all = [];
  for (const hand of ["R", "L"]) for (const b of layout.hands[hand].buttons) all.push({ hand, key: `${hand} ${b.id}`, ...b, unit: layout.hands[hand].unit });
  const seen = await pixels(all.map((b) => [b.x, b.y + 0.3 * b.unit]));
  await button("Pause").click();
  await page.evaluate(() => (window.standInClock.now = null));
  const wrong = [];
  all.forEach((b, i) => {
    const finger = lit.get(b.key);
    if (finger !== undefined) {
      const want = chroma(FINGER_COLOURS[finger ?? 5]); // a press without a finger takes the red of the fifth
      const got = chroma(seen[i]);
      if (!saturated(seen[i]) || want.some((v, k) => Math.abs(v - got[k]) > 0.1)) wrong.push(`${b.key} not lit in finger ${finger}: ${seen[i]}`);
      return;
    }
    // Far from every lit button (whose glow may tint its neighbours), a button is at rest.
    const near = all.some((o) => lit.has(o.key) && o.hand === b.hand && Math.hypot(o.x - b.x, o.y - b.y) < 1.6 * b.unit);
    if (!near && saturated(seen[i])) wrong.push(`${b.key} lit: ${seen[i]}`);
  });
  check(wrong.length === 0, `at ${t.toFixed(2)} s: ${wrong.slice(0, 4).join("; ")}`);
  return lit.size;
}

await test("while the arrangement plays, the buttons sounding at a known time are lit in their fingers' colours", async () => {
  // Half-way through the fifth quarter note: 2.25 s at 120 beats a minute.
  await checkPlayingAt(4.5 * 960);
});

/** Reopens the saved project with its instrument changed by `edit` (no longer a catalogue instrument). */
async function reopenWithInstrument(name, edit) {
  const writes = await page.evaluate(() => window.standIn.writes.length);
  await button("Save").click();
  await page.waitForFunction((n) => window.standIn.writes.length > n, writes);
  const path = await page.evaluate(() => window.standIn.writes.at(-1).path);
  const entries = unzipSync(Uint8Array.from(await page.evaluate((p) => window.standIn.get(p), path)));
  const instrument = JSON.parse(new TextDecoder().decode(entries["instrument.json"]));
  const project = JSON.parse(new TextDecoder().decode(entries["project.json"]));
  instrument.id = name;
  edit(instrument);
  for (const n of project.notes) if (n.hand === "L") n.assignment = null;
  entries["instrument.json"] = new TextEncoder().encode(JSON.stringify(instrument));
  entries["project.json"] = new TextEncoder().encode(JSON.stringify(project));
  await pick(`/music/${name}.accproj`, zipSync(entries));
  await button("Open/import").click();
  await messageIs(/^Opened: \d+ notes$/);
  await page.waitForFunction(() => document.querySelector("canvas.instrument")?.dataset.content);
}

/** The button under each point of a grid over the canvas, as "hand id" (or undefined). */
function hoverGrid(step) {
  return canvas.evaluate((c, step) => {
    const b = c.getBoundingClientRect();
    const seen = [];
    for (let py = 0; py < c.parentElement.clientHeight; py += step)
      for (let px = 0; px < c.parentElement.clientWidth; px += step) {
        c.dispatchEvent(new PointerEvent("pointermove", { clientX: b.left + px, clientY: b.top + py, bubbles: true }));
        seen.push(c.dataset.hover);
      }
    c.dispatchEvent(new PointerEvent("pointermove", { clientX: b.left + 1, clientY: b.top + 1, bubbles: true }));
    return seen;
  }, step);
}

await test("a left-hand mode without sounds shows its buttons faint and unlabelled, and refuses clicks", async () => {
  const layout = await layoutNow(B_FRONT);
  const light = layout.hands.L.buttons.filter((b) => !b.dark).slice(0, 12);
  const before = await pixels(light.map((b) => [b.x, b.y + 0.3 * layout.hands.L.unit]));
  await reopenWithInstrument("silent-bass", (instrument) => {
    for (const mode of instrument.leftHand.modes) mode.map = {};
  });
  const after = await pixels(light.map((b) => [b.x, b.y + 0.3 * layout.hands.L.unit]));
  const fainter = after.every((px, i) => luminance(px) < 0.6 * luminance(before[i]));
  check(fainter, `faint: ${after.slice(0, 3).map(luminance)} against ${before.slice(0, 3).map(luminance)}`);
  const seen = new Set(await hoverGrid(9));
  check([...seen].some((h) => h?.startsWith("L ")), "the silent buttons are still found under the pointer");
  await page.locator(".issues .issue").first().click();
  await clickButton("L", light[0].id);
  await messageIs("This button does not sound the selected notes in the current mode.");
  await page.keyboard.press("Escape");
});

await test("an instrument without a left hand is drawn with its right hand only", async () => {
  await reopenWithInstrument("one-handed", (instrument) => {
    instrument.leftHand.buttons = [];
    for (const mode of instrument.leftHand.modes) mode.map = {};
  });
  const seen = new Set(await hoverGrid(6));
  check(![...seen].some((h) => h?.startsWith("L ")), "no left-hand button anywhere");
  check([...seen].filter((h) => h?.startsWith("R ")).length > 90, `right-hand buttons found: ${[...seen].length}`);
});

await test("after a project with an instrument of its own, a real score (a MuseScore demo fugue) imports and lights what it plays", async () => {
  const path = "/usr/share/mscore3-3.2/demos/Fugue_1.mscx";
  check(existsSync(path), `${path} is installed with musescore3-common`);
  await pick("/music/Fugue_1.mscx", readFileSync(path));
  await button("Open/import").click();
  const dialog = page.getByRole("dialog", { name: "Import: staves and hands" });
  await dialog.waitFor();
  await dialog.getByRole("button", { name: "Import" }).click();
  await messageIs(/^Opened: \d+ notes$/);
  await page.waitForFunction(() => document.querySelector("canvas.instrument")?.dataset.content);
  // Bar 10, beat 2 and an eighth, and bar 21, beat 3.
  const lit = (await checkPlayingAt(9 * 3840 + 960 + 480)) + (await checkPlayingAt(20 * 3840 + 1920));
  check(lit >= 4, `buttons lit at the two times: ${lit}`);
});

await test("no script errors in the page", async () => {
  check(pageErrors.length === 0, pageErrors.join("; "));
});

await close();
finish();
