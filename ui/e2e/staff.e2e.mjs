// The staff strip in Chromium on the real engine: a real score (a MuseScore
// demo exported to MusicXML at test time, else a made-up MIDI file) shows
// its noteheads where the hit rectangles say, in the Leland font; a click
// selects a note, a click in the music moves the playhead, a drag moves a
// note by steps, a double click adds one, and the score exports as MusicXML.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { twoTrackMidi } from "./fixtures.mjs";
import { buildBundle, startSession } from "./harness.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

/** A real score as MusicXML, exported by MuseScore 3 from its demos; null without MuseScore. */
function realScore() {
  const demo = "/usr/share/mscore3-3.2/demos/Unclaimed_Gift.mscx";
  if (!existsSync(demo)) return null;
  const dir = mkdtempSync(join(tmpdir(), "velmora-staff-"));
  try {
    const out = join(dir, "Unclaimed_Gift.musicxml");
    execFileSync("mscore3", [demo, "-o", out], { env: { ...process.env, QT_QPA_PLATFORM: "offscreen" }, stdio: "ignore", timeout: 120000 });
    return { name: "Unclaimed_Gift.musicxml", bytes: readFileSync(out) };
  } catch {
    return null;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const score = realScore() ?? { name: "two-tracks.mid", bytes: twoTrackMidi() };
const { page, loadPage, pick, close } = await startSession();
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));
const { test, finish } = createSuite();

const strip = () => page.locator(".staff-strip").first();
/**
 * The noteheads the strip has drawn, in page coordinates, with what the canvas
 * shows across each one's middle (`pixels`, colours apart from their opacity)
 * and the brightest of those (`pixel`).
 */
function heads() {
  return page.evaluate(() => {
    const el = document.querySelector(".staff-strip");
    const view = el.velmoraStaff;
    const box = el.getBoundingClientRect();
    const head = el.querySelector(".staff-head").getBoundingClientRect();
    const scroller = el.closest(".roll-scroller") ?? el.parentElement;
    const seen = scroller.getBoundingClientRect();
    const canvases = [...el.querySelectorAll(".staff-tiles canvas")];
    return view.hitList().map((h) => {
      const x = box.left + h.x + h.w / 2;
      const y = box.top + h.y + h.h / 2;
      // The brightest pixel across the head's middle (half and whole noteheads are open in the middle).
      let pixel = null;
      const pixels = [];
      for (const c of canvases) {
        const r = c.getBoundingClientRect();
        if (x < r.left || x >= r.right) continue;
        const dpr = c.width / r.width;
        const row = c.getContext("2d").getImageData(Math.floor((box.left + h.x - r.left) * dpr), Math.floor((y - r.top) * dpr), Math.max(1, Math.floor(h.w * dpr)), 1).data;
        for (let i = 0; i < row.length; i += 4) {
          pixels.push(Array.from(row.slice(i, i + 4)));
          if (!pixel || row[i] + row[i + 1] + row[i + 2] > pixel[0] + pixel[1] + pixel[2]) pixel = pixels.at(-1);
        }
        break;
      }
      const visible = x > head.right + 4 && x < seen.right - 4 && y > seen.top && y < seen.bottom;
      return { id: h.id, x, y, w: h.w, h: h.h, pixel, pixels, visible };
    });
  });
}
const summary = () => page.locator(".transport .summary").innerText();
const notesIn = (text) => Number(/Notes: (\d+)/.exec(text)?.[1] ?? -1);

await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");

await test(`a real score (${score.name}) opens with its staff strip`, async () => {
  await pick(`/music/${score.name}`, score.bytes);
  await page.getByRole("button", { name: "Open/import", exact: true }).click();
  const dialog = page.getByRole("dialog");
  if (await dialog.isVisible().catch(() => false)) await dialog.getByRole("button", { name: "Import" }).click();
  await page.locator(".message", { hasText: /^Opened: \d+ notes$/ }).waitFor({ timeout: 20000 });
  await strip().waitFor();
  await page.waitForFunction(() => document.fonts.check("20px Leland"), null, { timeout: 10000 });
  // The face of the accordion's signs (bellows, registers) is loaded with it.
  const accordion = await page.evaluate(() => [...document.fonts].some((f) => f.family.replace(/"/g, "") === "Bravura" && f.status === "loaded"));
  check(accordion, "the accordion's signs have their face");
  const height = await strip().evaluate((el) => el.getBoundingClientRect().height);
  check(Math.round(height) === 180, `strip height ${height}`);
});

await test("noteheads are drawn where the hit rectangles say", async () => {
  await page.waitForFunction(() => document.querySelector(".staff-strip").velmoraStaff.hitList().length > 5);
  const all = await heads();
  const shown = all.filter((h) => h.visible && h.pixel);
  check(shown.length >= 5, `${shown.length} noteheads in view`);
  // Ink (light, opaque) at the middle of each head; the empty strip beside them is dark.
  const inked = shown.filter((h) => h.pixel[3] > 150 && h.pixel[0] + h.pixel[1] + h.pixel[2] > 300);
  check(inked.length >= shown.length * 0.9, `${inked.length} of ${shown.length} noteheads inked at their middle`);
});

await test("a click on a notehead selects the note, a click in the music moves the playhead", async () => {
  const target = (await heads()).find((h) => h.visible);
  await page.mouse.click(target.x, target.y);
  await page.locator(".panel", { hasText: "Selected" }).first().waitFor({ timeout: 5000 });
  await page.waitForFunction(
    ([x, y]) => {
      const el = document.querySelector(".staff-strip");
      for (const c of el.querySelectorAll(".staff-tiles canvas")) {
        const r = c.getBoundingClientRect();
        if (x < r.left || x >= r.right) continue;
        const dpr = c.width / r.width;
        const [red, green, blue] = c.getContext("2d").getImageData(Math.floor((x - r.left) * dpr), Math.floor((y - r.top) * dpr), 1, 1).data;
        return blue > 200 && green > 150 && red < 150; // the selection colour #4cc2ff
      }
      return false;
    },
    [target.x, target.y],
    { timeout: 5000 },
  );
  // The empty music area, right of the gutter: the selection clears and the playhead moves there.
  const box = await strip().boundingBox();
  const before = await page.locator(".bar-beat").innerText();
  await page.mouse.click(box.x + 600, box.y + 6);
  await page.waitForFunction((b) => document.querySelector(".bar-beat").innerText !== b, before, { timeout: 5000 });
  check(!(await page.locator(".panel", { hasText: "Selected" }).count()), "selection cleared");
  // The header seeks nothing.
  const after = await page.locator(".bar-beat").innerText();
  await page.mouse.click(box.x + 10, box.y + 90);
  await page.waitForTimeout(200);
  check((await page.locator(".bar-beat").innerText()) === after, "a click on the header does not seek");
});

await test("a drag moves a note up by steps of the key", async () => {
  // Where a head lies, in staff spaces above the treble staff's bottom line (the layout may change with the edit).
  const staffPlace = () =>
    strip().evaluate((el) => {
      const { staffSpace, staves } = el.velmoraStaff.state.layout;
      return { space: staffSpace, bottom: el.getBoundingClientRect().top + staves.yR, top: el.getBoundingClientRect().top + staves.y0 };
    });
  const before = await staffPlace();
  // A note in the treble staff, so that the move keeps it in the right hand.
  const target = (await heads()).find((h) => h.visible && h.y >= before.top && h.y <= before.bottom);
  await page.mouse.move(target.x, target.y);
  await page.mouse.down();
  await page.mouse.move(target.x, target.y - before.space, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => !document.querySelector('[aria-label="Undo (Ctrl+Z)"]').disabled, null, { timeout: 5000 });
  const after = await staffPlace();
  const moved = (await heads()).find((h) => h.id === target.id);
  const spaces = (place, y) => (place.bottom - y) / place.space;
  check(moved && Math.abs(spaces(after, moved.y) - spaces(before, target.y) - 1) < 0.05, `the head moved up one staff space (${spaces(before, target.y)} -> ${spaces(after, moved?.y)})`);
});

await test("a double click in the music adds a note, on a notehead nothing", async () => {
  const before = notesIn(await summary());
  const box = await strip().boundingBox();
  await page.mouse.dblclick(box.x + 700, box.y + 40);
  await page.waitForFunction((n) => /Notes: (\d+)/.exec(document.querySelector(".transport .summary").innerText)?.[1] == n + 1, before, { timeout: 5000 });
  const target = (await heads()).find((h) => h.visible);
  await page.mouse.dblclick(target.x, target.y);
  await page.waitForTimeout(300);
  check(notesIn(await summary()) === before + 1, "no note added on a notehead");
});

// ---- selection shared with the piano roll, drags that leave, the playhead ---------------

/** The piano roll's box of a note, in page coordinates, or null when the roll does not show it. */
const rollBox = (id) => page.evaluate((n) => document.querySelector(".roll-scroller").velmoraRoll.noteBox(n), id);
const projectVersion = () => page.evaluate(() => document.querySelector(".transport .summary").dataset.project);
async function selectedCount() {
  const panel = page.locator(".selection-panel");
  if ((await panel.count()) === 0) return 0;
  return Number((await panel.locator("h3").innerText()).match(/\d+/)[0]);
}
/**
 * The selection colour #4cc2ff, also faded, somewhere across a head. Fading over the strip's dark ground
 * keeps a colour's proportions, and those tell it from the blue of finger 2 (#3d8fe0), which a sounding
 * note takes: green is 0.76 of blue in the selection's colour, 0.64 in the finger's.
 */
const selectedColour = (pixels) => pixels.some((p) => p[3] > 60 && p[2] > 150 && p[2] - p[0] > 80 && p[1] - p[0] > 40 && p[1] / p[2] > 0.7);
/** A colour somewhere across a head, not the grey of the ink and the lines: a finger's or the hand's. */
const coloured = (pixels) => pixels.some((p) => p[3] > 60 && Math.max(p[0], p[1], p[2]) - Math.min(p[0], p[1], p[2]) > 60);
/** The most opaque pixel across a head: ink is drawn at 92 %, a faded note at 45 % of that, over the strip's 30 % black. */
const opacity = (pixels) => Math.max(0, ...pixels.map((p) => p[3]));
/** Waits until the staff shows a note's head in colours that pass `test`. */
async function headShown(id, test, what) {
  for (let i = 0; i < 50; i++) {
    const h = (await heads()).find((x) => x.id === id && x.visible);
    if (h && test(h.pixels)) return h;
    await page.waitForTimeout(100);
  }
  const h = (await heads()).find((x) => x.id === id);
  check(false, `note ${id} ${what}: its head shows ${JSON.stringify(h?.pixels)}`);
}

await test("a note selected in the piano roll is selected on the staff; Shift adds one from the staff", async () => {
  // A staff note that the roll shows too.
  let chosen = null;
  for (const h of (await heads()).filter((x) => x.visible)) {
    const box = await rollBox(h.id);
    if (box && box.w >= 6) {
      chosen = { head: h, box };
      break;
    }
  }
  check(chosen, "a note in view on both the staff and the roll");
  await page.mouse.click(chosen.box.x + Math.min(4, chosen.box.w / 2), chosen.box.y + chosen.box.h / 2);
  await headShown(chosen.head.id, selectedColour, "selected in the roll is blue on the staff");
  check((await selectedCount()) === 1, "one note selected");

  const other = (await heads()).find((h) => h.visible && h.id !== chosen.head.id && Math.abs(h.x - chosen.head.x) > 20);
  await page.keyboard.down("Shift");
  await page.mouse.click(other.x, other.y);
  await page.keyboard.up("Shift");
  await headShown(other.id, selectedColour, "added with Shift");
  check((await selectedCount()) === 2, `two notes selected, ${await selectedCount()} seen`);
  // Shift on a selected note takes it out again.
  await page.keyboard.down("Shift");
  await page.mouse.click(other.x, other.y);
  await page.keyboard.up("Shift");
  await headShown(other.id, (p) => !selectedColour(p), "taken out with Shift");
  check((await selectedCount()) === 1, "one note selected again");
});

await test("a drag that leaves the strip moves nothing", async () => {
  const before = await projectVersion();
  const target = (await heads()).find((h) => h.visible);
  const box = await strip().boundingBox();
  await page.mouse.move(target.x, target.y);
  await page.mouse.down();
  await page.mouse.move(target.x + 40, target.y - 20, { steps: 4 });
  await page.mouse.move(target.x + 40, box.y + box.height + 120, { steps: 4 });
  await page.mouse.up();
  await page.waitForTimeout(300);
  check((await projectVersion()) === before, "the project is unchanged");
});

await test("at the playhead a sounding note takes its finger's colour, played notes fade, passed tiles stay", async () => {
  const box = await strip().boundingBox();
  // A note long enough on screen to put the playhead just right of its head, inside its time.
  let chosen = null;
  for (const h of (await heads()).filter((x) => x.visible && x.x > box.x + 300)) {
    const roll = await rollBox(h.id);
    if (roll && roll.w >= h.w / 2 + 14 && Math.abs(roll.x - h.x) < 3) {
      chosen = { head: h, roll };
      break;
    }
  }
  check(chosen, "a long note in view");
  const playX = chosen.head.x + chosen.head.w / 2 + 5;
  const tilesBefore = await page.evaluate(() => document.querySelector(".staff-strip").velmoraStaff.stats.tiles.length);
  await page.mouse.click(playX, box.y + 4);
  const sounding = await headShown(chosen.head.id, (p) => coloured(p) && !selectedColour(p), "sounds in a finger's colour");
  check(sounding, "coloured");

  // Notes that ended well before the playhead are drawn faded; those well after it in full ink.
  const all = (await heads()).filter((h) => h.visible && h.pixel);
  const played = [];
  for (const h of all.filter((x) => x.x < playX - 60)) {
    const roll = await rollBox(h.id);
    if (roll && roll.x + roll.w < playX - 40) played.push(h);
  }
  const ahead = all.filter((h) => h.x > playX + 60);
  if (played.length) check(played.filter((h) => opacity(h.pixels) < 190).length >= played.length * 0.8, `${played.length} played notes faded: ${played.map((h) => opacity(h.pixels)).join(" ")}`);
  check(ahead.length > 0 && ahead.filter((h) => opacity(h.pixels) > 220).length >= ahead.length * 0.9, `${ahead.length} notes ahead in full ink: ${ahead.map((h) => opacity(h.pixels)).join(" ")}`);

  // Moving the playhead a little draws only the tiles it touches again.
  const tiles = await page.evaluate(() => document.querySelectorAll(".staff-strip .staff-tiles canvas").length);
  const headers = await page.evaluate(() => document.querySelector(".staff-strip").velmoraStaff.stats.headers.length);
  const drawn = await page.evaluate(() => document.querySelector(".staff-strip").velmoraStaff.stats.tiles.length);
  check(drawn > tilesBefore, "the seek drew tiles again");
  await page.mouse.click(playX + 3, box.y + 4);
  await page.waitForTimeout(200);
  const redrawn = (await page.evaluate(() => document.querySelector(".staff-strip").velmoraStaff.stats.tiles.length)) - drawn;
  check(redrawn >= 1 && redrawn <= 2 && redrawn < tiles, `${redrawn} of ${tiles} tiles drawn again`);
  check((await page.evaluate(() => document.querySelector(".staff-strip").velmoraStaff.stats.headers.length)) === headers, "the header stays");
});

await test("only the tiles near the view exist, 512 px apart from the header on", async () => {
  const info = await page.evaluate(() => {
    const el = document.querySelector(".staff-strip");
    const s = el.closest(".roll-scroller");
    const lefts = [...el.querySelectorAll(".staff-tiles canvas")].map((c) => parseFloat(c.style.left)).sort((a, b) => a - b);
    return { lefts, header: el.velmoraStaff.state.layout.headerWidth, view: s.clientWidth, content: el.clientWidth };
  });
  const inView = Math.ceil(info.view / 512) + 1;
  check(info.lefts.length >= 1 && info.lefts.length <= inView + 4, `${info.lefts.length} tiles for a view of ${info.view} px`);
  // Within a hundredth of a pixel: the page keeps a canvas's left to six digits.
  const offGrid = (l) => Math.abs(l - info.header - 512 * Math.round((l - info.header) / 512));
  check(info.lefts.every((l) => offGrid(l) < 0.01), `tiles at ${info.lefts.join(", ")} (header ${info.header})`);
  check(info.lefts.length < Math.ceil((info.content - info.header) / 512), "fewer tiles than the whole strip");
});

await test("the header stays at the left edge while the strip scrolls", async () => {
  const left = () => page.evaluate(() => document.querySelector(".staff-head").getBoundingClientRect().left);
  const at = await left();
  await page.evaluate(() => {
    const s = document.querySelector(".staff-strip").closest(".roll-scroller");
    s.scrollLeft = 1500;
  });
  await page.waitForTimeout(100);
  check(Math.abs((await left()) - at) < 1, "header held");
  check((await heads()).some((h) => h.visible), "noteheads drawn further on");
});

await test("a box selection that scrolls shows on every tile, the ones out of view included; clearing it out of view too", async () => {
  const scroller = () => page.evaluate(() => document.querySelector(".roll-scroller").velmoraRoll.frame());
  await page.evaluate(() => (document.querySelector(".roll-scroller").scrollLeft = 0));
  await page.waitForTimeout(100);
  // The selection and the playhead's x as the strip has them.
  const mismatches = () =>
    page.evaluate(() => {
      const el = document.querySelector(".staff-strip");
      const { selection, playhead, layout, scale } = el.velmoraStaff.state;
      const playX = playhead == null ? null : el.getBoundingClientRect().left + layout.gutter + playhead * scale;
      return { selected: selection.size, playX, ids: [...selection] };
    });
  // The notes sounding at the playhead (it stays put here), told while the roll shows them: a
  // score with a left hand sounds chords there, whose heads are out of the roll's view further on.
  const sounding = new Set();
  const { playX: at0 } = await mismatches();
  for (const h of await heads()) {
    const box = at0 == null ? null : await rollBox(h.id);
    if (box && box.x <= at0 && at0 < box.x + box.w) sounding.add(h.id);
  }
  const f = await scroller();
  const down = { x: f.grid.left + f.gutter - 2, y: f.grid.top + 2 };
  const up = { x: f.grid.right - 40, y: Math.min(f.grid.bottom, 880) - 4 };
  const at = (p) => ({ clientX: p.x, clientY: p.y, bubbles: true, button: 0, pointerId: 1, isPrimary: true });
  // Press at the start, scroll the roll on by most of a view, release at the right: the box spans both.
  await page.evaluate(([d, a]) => document.querySelector(".roll-grid").dispatchEvent(new PointerEvent("pointerdown", { clientX: d.x, clientY: d.y, ...a })), [down, { bubbles: true, button: 0, pointerId: 1, isPrimary: true }]);
  await page.evaluate((w) => (document.querySelector(".roll-scroller").scrollLeft = w), Math.round(f.grid.width * 0.85));
  await page.waitForTimeout(50);
  for (const type of ["pointermove", "pointerup"]) await page.evaluate(([t, u]) => document.querySelector(".roll-grid").dispatchEvent(new PointerEvent(t, u)), [type, at(up)]);
  await page.locator(".selection-panel").waitFor({ timeout: 5000 });
  const chosen = await mismatches();
  check(chosen.selected > 5, `${chosen.selected} notes selected`);

  /** Heads, in view or not, whose colour does not say what the selection says. */
  async function wrong() {
    await page.waitForTimeout(300); // tiles out of view are drawn in the frames that follow
    const { ids } = await mismatches();
    const selected = new Set(ids);
    const out = [];
    for (const h of await heads()) {
      if (!h.pixels.length) continue;
      const shown = selectedColour(h.pixels);
      if (shown === selected.has(h.id)) continue;
      // A note sounding at the playhead takes a finger's colour, which may be blue.
      if (shown && sounding.has(h.id)) continue;
      out.push({ id: h.id, selected: selected.has(h.id), visible: h.visible });
    }
    return out;
  }
  let bad = await wrong();
  const outOfView = (await heads()).filter((h) => !h.visible && chosen.ids.includes(h.id)).length;
  check(outOfView > 0, "selected heads drawn on tiles left out of view behind the scroll");
  check(bad.length === 0, `heads with the wrong colour after the selection: ${JSON.stringify(bad.slice(0, 8))}`);
  // Back to the start: the tiles that were out of view show the selection.
  await page.evaluate(() => (document.querySelector(".roll-scroller").scrollLeft = 0));
  bad = await wrong();
  check(bad.length === 0, `after scrolling back: ${JSON.stringify(bad.slice(0, 8))}`);
  check((await heads()).some((h) => h.visible && chosen.ids.includes(h.id) && selectedColour(h.pixels)), "selected heads in view in the selection colour");
  // Cleared while scrolled away: nothing stays blue, in view or not, and after scrolling back.
  await page.evaluate((w) => (document.querySelector(".roll-scroller").scrollLeft = w), Math.round(f.grid.width * 0.85));
  await page.waitForTimeout(100);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelector(".staff-strip").velmoraStaff.state.selection.size === 0);
  bad = await wrong();
  check(bad.length === 0, `after clearing out of view: ${JSON.stringify(bad.slice(0, 8))}`);
  await page.evaluate(() => (document.querySelector(".roll-scroller").scrollLeft = 0));
  bad = await wrong();
  check(bad.length === 0, `cleared, scrolled back: ${JSON.stringify(bad.slice(0, 8))}`);
});

await test("Export score › MusicXML saves the score", async () => {
  await page.getByRole("button", { name: "Export score ▾" }).click();
  await page.getByRole("button", { name: "MusicXML", exact: true }).click();
  await page.locator(".message", { hasText: "Score exported" }).waitFor({ timeout: 5000 });
  const written = await page.evaluate(() => window.standIn.writes.at(-1).path);
  check(/\/saved\/.+\.musicxml$/.test(written), `written to ${written}`);
  const text = Buffer.from(await page.evaluate((p) => window.standIn.get(p), written)).toString("utf8");
  check(text.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE score-partwise'), "a MusicXML document");
  check(text.includes("<part-name>Accordion</part-name>"), "one part, Accordion");
});

/** A MIDI file of one note: `wait` ticks of silence, then `hold` ticks of the note (one tick a quarter). */
function oneNoteMidi(wait, hold) {
  const vlq = (n) => {
    const out = [n & 0x7f];
    for (n = Math.floor(n / 128); n > 0; n = Math.floor(n / 128)) out.unshift((n & 0x7f) | 0x80);
    return out;
  };
  const track = [...vlq(wait), 0x90, 60, 100, ...vlq(hold), 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00];
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 1];
  const size = [(track.length >>> 24) & 255, (track.length >>> 16) & 255, (track.length >>> 8) & 255, track.length & 255];
  return Buffer.from([...header, 0x4d, 0x54, 0x72, 0x6b, ...size, ...track]);
}

async function openMidi(name, bytes, message) {
  await pick(`/music/${name}`, bytes);
  await page.getByRole("button", { name: "Open/import", exact: true }).click();
  // The edits of the tests before are not saved: the editor asks first.
  const unsaved = page.getByRole("dialog").getByRole("button", { name: "Don't save" });
  if (await unsaved.waitFor({ timeout: 5000 }).then(() => true, () => false)) await unsaved.click();
  await page.locator(".message", { hasText: message }).waitFor({ timeout: 30000 });
}

await test("a note far out in time opens with its staff; one held for 131,072 bars says on the message line that the staff cannot be drawn", async () => {
  await openMidi("far.mid", oneNoteMidi(0x0fffffff, 1), /^Opened: 1 note/);
  await strip().waitFor();
  await openMidi("held.mid", oneNoteMidi(0, 0x80000), "The staff cannot be drawn");
  check((await page.locator(".staff-strip").count()) === 0, "no strip is shown");
});

await test("no errors in the page", async () => {
  check(pageErrors.length === 0, pageErrors.join("; "));
});

await close();
finish();
