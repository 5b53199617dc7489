// The piano roll, the expression lane and the side panels in Chromium on the
// real engine: pointer gestures where the roll says notes are, every edit
// read back from the saved project and undone, and the edge cases.
import { existsSync, readFileSync } from "node:fs";
import { unzipSync, zipSync } from "fflate";
import { largeMidi, notesMidi } from "./fixtures.mjs";
import { buildBundle, clickOpenLettingGo, startSession } from "./harness.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const { page, loadPage, pick, close } = await startSession();
await page.setViewportSize({ width: 1440, height: 1400 });
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));

// ---- material ---------------------------------------------------------------------

const Q = 480; // a quarter note in the files; 960 ticks in the project
/** Melody quarters over bass halves: two bars of 4/4 in a narrow range, both hands. */
function tune() {
  const melody = [72, 74, 76, 74, 72, 71, 72, 67].map((pitch, i) => ({ at: i * Q, off: (i + 1) * Q, pitch }));
  const bass = [48, 55, 48, 53].map((pitch, i) => ({ at: i * 2 * Q, off: (i + 1) * 2 * Q, pitch }));
  return notesMidi([...melody, ...bass]);
}

/** One bar of MusicXML: a grace note before a trilled half note, then a half note. */
const TRILL_XML = `<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0"><part-list><score-part id="P1"><part-name>Tune</part-name></score-part></part-list>
<part id="P1"><measure number="1"><attributes><divisions>2</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>
<note><grace/><pitch><step>D</step><octave>5</octave></pitch><type>eighth</type></note>
<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>half</type><notations><ornaments><trill-mark/></ornaments></notations></note>
<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><type>half</type></note>
</measure></part></score-partwise>`;

/** `count` quarter notes, a melody on C6 every beat over a bass line, with hands but no buttons. */
function manyNotes(count) {
  const notes = [];
  for (let i = 0; i < count; i++) {
    const melody = i % 2 === 0;
    const beat = Math.floor(i / 2);
    notes.push({ id: i + 1, tick: beat * 960, dur: 960, pitch: melody ? 72 : 48 + (beat % 7), source: {}, hand: melody ? "R" : "L", assignment: null });
  }
  return notes;
}

/** A saved project file with its notes replaced. */
function withNotes(bytes, notes) {
  const entries = unzipSync(Uint8Array.from(bytes));
  const doc = JSON.parse(new TextDecoder().decode(entries["project.json"]));
  Object.assign(doc, { notes, slurs: [], issues: [] });
  entries["project.json"] = new TextEncoder().encode(JSON.stringify(doc));
  return zipSync(entries);
}

// ---- helpers ----------------------------------------------------------------------

const button = (name) => page.getByRole("button", { name, exact: true });
const panel = page.locator(".selection-panel");
/** Asks the roll's probe (see PianoRoll.tsx). */
const roll = (method, ...args) => page.evaluate(([m, a]) => document.querySelector(".roll-scroller").velmoraRoll[m](...a), [method, args]);
const frame = () => roll("frame");
const noteBox = (id) => roll("noteBox", id);

const clickOpen = (options) => clickOpenLettingGo(page, options);

async function open(name, bytes) {
  const before = await page.evaluate(() => document.querySelector(".transport .summary")?.dataset.project ?? null);
  await pick(`/music/${name}`, bytes);
  await clickOpen({ timeout: 120000 });
  await page.waitForFunction((b) => {
    const s = document.querySelector(".transport .summary");
    return s && s.dataset.project !== b;
  }, before, { timeout: 120000 });
}

let saves = 0;
/** The present project as saved: project.json. */
async function project() {
  saves++;
  await button("Save as…").click();
  await page.waitForFunction((n) => window.standIn.saveDialogs.length >= n, saves);
  const path = await page.evaluate(() => window.standIn.writes.at(-1).path);
  const bytes = await page.evaluate((p) => window.standIn.get(p), path);
  return JSON.parse(new TextDecoder().decode(unzipSync(Uint8Array.from(bytes))["project.json"]));
}
const noteOf = (doc, id) => doc.notes.find((n) => n.id === id);
const byPitch = (doc, pitch) => doc.notes.filter((n) => n.pitch === pitch).sort((a, b) => a.tick - b.tick);

/** Runs an action and waits for the present project to change. */
async function edit(action) {
  const before = await page.evaluate(() => document.querySelector(".transport .summary").dataset.project);
  await action();
  await page.waitForFunction((b) => document.querySelector(".transport .summary").dataset.project !== b, before, { timeout: 5000 });
}
const undo = () => edit(() => page.keyboard.press("Control+z"));

async function centre(id) {
  const box = await noteBox(id);
  check(box, `note ${id} is in view`);
  return { x: box.x + box.w / 2, y: box.y + box.h / 2 };
}
async function clickNote(id, modifier) {
  const { x, y } = await centre(id);
  if (modifier) await page.keyboard.down(modifier);
  await page.mouse.click(x, y);
  if (modifier) await page.keyboard.up(modifier);
}
/** A drag with the mouse from one point to another in a few steps. */
async function drag(from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
}
async function selectedCount() {
  if ((await panel.count()) === 0) return 0;
  return Number((await panel.locator("h3").innerText()).match(/\d+/)[0]);
}
/** Client position of a tick on a canvas of the roll. */
const tickX = (f, canvas, tick) => f[canvas].left + f.gutter + tick * f.scale - f.scrollLeft;
/** Client y of the middle of a pitch's row on the grid. */
const rowMiddle = (f, pitch) => f.grid.top + 64 + (f.highestRow - pitch) * 12 + 6 - 64 - f.scrollTop;
const laneY = (f, value) => f.lane.top + 8 + (1 - value) * 76;
const gridPixels = () => page.evaluate(() => document.querySelector(".roll-grid").toDataURL());

// ---- the session ---------------------------------------------------------------------

const { test, finish } = createSuite();
await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
await open("tune.mid", tune());
const start = await project();
const firstSave = await page.evaluate(() => window.standIn.get(window.standIn.writes.at(-1).path));
const [c5, d5, e5] = [72, 74, 76].map((p) => byPitch(start, p)[0]);
const bassC = byPitch(start, 48)[0];

await test("the roll draws each note on its row and tick, in its hand's place", async () => {
  const f = await frame();
  check(f.lowestRow === 45 && f.highestRow === 79, `rows ${f.lowestRow}..${f.highestRow}`);
  check(f.scale === 48 / 960, `48 px a quarter at the start: ${f.scale}`);
  for (const n of [c5, e5, bassC]) {
    const box = await noteBox(n.id);
    const x = tickX(f, "grid", n.tick);
    check(Math.abs(box.x - x) < 0.01 && Math.abs(box.w - (n.dur * f.scale - 1)) < 0.01, `note ${n.pitch} x ${box.x} ≠ ${x}`);
    check(Math.abs(box.y + box.h / 2 - rowMiddle(f, n.pitch)) < 0.01, `note ${n.pitch} on its row`);
  }
});

await test("a click selects the note there; Shift adds and removes without dragging; empty grid clears", async () => {
  await clickNote(c5.id);
  check((await selectedCount()) === 1, "one selected");
  check((await panel.locator(".selection-names").innerText()).startsWith("C6 · Bar 1, beat 1"), "the panel names the note (middle C = C5)");
  await clickNote(e5.id, "Shift");
  check((await selectedCount()) === 2, "Shift adds");
  const before = await page.evaluate(() => document.querySelector(".transport .summary").dataset.project);
  const { x, y } = await centre(e5.id);
  await page.keyboard.down("Shift");
  await drag({ x, y }, { x: x + 100, y: y - 30 });
  await page.keyboard.up("Shift");
  check((await selectedCount()) === 1, "Shift on a selected note removes it");
  check((await page.evaluate(() => document.querySelector(".transport .summary").dataset.project)) === before, "and drags nothing");
  const f = await frame();
  await page.mouse.click(tickX(f, "grid", 7 * 960 + 480), rowMiddle(f, 60));
  check((await selectedCount()) === 0, "a click on empty grid clears the selection");
});

await test("dragging a note moves it by the grid-rounded ticks and whole rows; undo restores the view", async () => {
  await clickNote(d5.id);
  const picture = await gridPixels();
  const from = await centre(d5.id);
  // 100 px right is 2000 ticks, rounded to the sixteenth grid: 1920; 25 px up rounds to 2 rows.
  await edit(() => drag(from, { x: from.x + 100, y: from.y - 25 }));
  const moved = noteOf(await project(), d5.id);
  check(moved.tick === d5.tick + 1920 && moved.pitch === d5.pitch + 2, `moved to ${moved.tick}/${moved.pitch}`);
  await undo();
  const back = noteOf(await project(), d5.id);
  check(back.tick === d5.tick && back.pitch === d5.pitch, "undone");
  check((await gridPixels()) === picture, "the roll looks exactly as before");
});

await test("dragging a note's right edge changes its length", async () => {
  const box = await noteBox(c5.id);
  await edit(() => drag({ x: box.x + box.w - 2, y: box.y + box.h / 2 }, { x: box.x + box.w - 2 + 24, y: box.y + box.h / 2 }));
  check(noteOf(await project(), c5.id).dur === c5.dur + 480, "longer by an eighth");
  await undo();
});

await test("a box selects the notes it overlaps; Shift and a box toggles", async () => {
  const f = await frame();
  // The first two beats over every row: two melody notes and the first bass note.
  const from = { x: tickX(f, "grid", 10), y: rowMiddle(f, 78) };
  await drag(from, { x: tickX(f, "grid", 1900), y: rowMiddle(f, 46) });
  check((await selectedCount()) === 3, `box over two beats: ${await selectedCount()}`);
  await page.keyboard.down("Shift");
  await drag({ x: tickX(f, "grid", 10), y: rowMiddle(f, 73) }, { x: tickX(f, "grid", 900), y: rowMiddle(f, 71) });
  await page.keyboard.up("Shift");
  check((await selectedCount()) === 2, "Shift-box toggled the first melody note out");
});

await test("a double click on empty grid adds a quarter note there, selected alone", async () => {
  const f = await frame();
  await edit(() => page.mouse.dblclick(tickX(f, "grid", 4 * 960 + 250), rowMiddle(f, 62)));
  const doc = await project();
  const added = doc.notes.find((n) => n.pitch === 62);
  check(added && added.tick === 4 * 960 + 240 && added.dur === 960 && added.hand === "R", `added ${JSON.stringify(added)}`);
  check((await selectedCount()) === 1, "the new note is selected");
  await page.keyboard.press("Delete");
  await page.waitForFunction(() => !document.querySelector(".selection-panel"));
  check(!(await project()).notes.some((n) => n.pitch === 62), "Delete removed it");
  await undo();
  await undo();
  check((await project()).notes.length === start.notes.length, "two undos take both steps back");
});

await test("arrow keys move and lengthen the selection by the grid", async () => {
  await clickNote(c5.id);
  const cases = [
    ["ArrowUp", (n) => n.pitch === c5.pitch + 1],
    ["Shift+ArrowDown", (n) => n.pitch === c5.pitch - 11],
    ["ArrowRight", (n) => n.tick === c5.tick + 240],
    ["Alt+ArrowRight", (n) => n.dur === c5.dur + 240],
  ];
  for (const [keys, holds] of cases) {
    await edit(() => page.keyboard.press(keys));
    check(holds(noteOf(await project(), c5.id)), keys);
  }
  for (let i = 0; i < cases.length; i++) await undo();
  const back = noteOf(await project(), c5.id);
  check(back.tick === c5.tick && back.pitch === c5.pitch && back.dur === c5.dur, "all undone");
});

await test("the bar strip seeks and the mode strip switches one bar's left-hand mode", async () => {
  const f = await frame();
  await page.mouse.click(tickX(f, "header", 2 * 3840 + 100), f.header.top + 10);
  await page.locator(".bar-beat", { hasText: "Bar 3, beat 1" }).waitFor();
  await edit(() => page.mouse.click(tickX(f, "header", 3840 + 100), f.header.top + 27));
  check((await page.inputValue("select[name=leftSystem]")) === "manual", "the left hand is set by bar");
  const doc = await project();
  check(doc.leftMode.some((c) => c.tick === 3840) && doc.leftSystem === "manual", `bar 2 switched: ${JSON.stringify(doc.leftMode)}`);
  await undo();
  check((await project()).leftSystem !== "manual", "undone");
});

await test("a register strip opens the register panel, which sets and clears a change", async () => {
  const f = await frame();
  await page.mouse.click(tickX(f, "header", 3840 + 100), f.header.top + 42);
  const heading = page.locator(".register-edit h3");
  check((await heading.innerText()) === "Right-hand register from bar 2", await heading.innerText());
  const list = page.locator(".register-edit select");
  check((await list.inputValue()) === "", "no change at the bar yet");
  const options = await list.locator("option").allInnerTexts();
  check(/^No change \(.+\)$/.test(options[0]), options[0]);
  const second = await list.locator("option").nth(2).getAttribute("value");
  await edit(() => list.selectOption(second));
  check((await project()).registers.right.some((r) => r.tick === 3840 && r.register === second), "set at bar 2");
  // The same register from bar 3 repeats the change before it: nothing is added.
  await page.mouse.click(tickX(f, "header", 2 * 3840 + 100), f.header.top + 42);
  await heading.filter({ hasText: "bar 3" }).waitFor();
  await edit(() => list.selectOption(second));
  check(!(await project()).registers.right.some((r) => r.tick === 2 * 3840), "nothing added at bar 3");
  await page.mouse.click(tickX(f, "header", 3840 + 100), f.header.top + 42);
  await heading.filter({ hasText: "bar 2" }).waitFor();
  await edit(() => list.selectOption(""));
  check(!(await project()).registers.right.some((r) => r.tick === 3840), "No change removed it");
  await page.mouse.click(tickX(f, "header", 3840 + 100), f.header.top + 56);
  check((await heading.innerText()) === "Left-hand register from bar 2", "the left strip");
  await button("Close").click();
  check((await heading.count()) === 0, "Close forgets the bar");
});

await test("the lane adds, moves, switches and removes points; the first point stays at 0", async () => {
  const f = await frame();
  const at = (tick, value) => ({ x: tickX(f, "lane", tick), y: laneY(f, value) });
  const curve = async () => (await project()).expression;
  await edit(() => page.mouse.click(at(1920, 0.9).x, at(1920, 0.9).y));
  let points = await curve();
  check(points.length === 2 && points[1].tick === 1920 && points[1].shape === "linear" && Math.abs(points[1].value - 0.9) < 0.02, JSON.stringify(points));
  await edit(() => drag(at(1920, points[1].value), at(2900, 0.3)));
  points = await curve();
  check(points[1].tick === 2880 && Math.abs(points[1].value - 0.3) < 0.02, `moved: ${JSON.stringify(points[1])}`);
  await edit(() => drag(at(0, points[0].value), at(1500, 0.42)));
  points = await curve();
  check(points[0].tick === 0 && Math.abs(points[0].value - 0.42) < 0.02, `first point stays at 0: ${JSON.stringify(points[0])}`);
  await edit(() => drag(at(2880, points[1].value), at(0, 0.5)));
  points = await curve();
  check(points[1].tick === 240, `a point keeps one grid step after its predecessor: ${points[1].tick}`);
  await edit(() => page.mouse.dblclick(at(240, points[1].value).x, at(240, points[1].value).y));
  check((await curve())[1].shape === "step", "double click switches to a jump");
  await page.mouse.dblclick(at(0, points[0].value).x, at(0, points[0].value).y);
  await page.mouse.click(at(0, points[0].value).x, at(0, points[0].value).y, { button: "right" });
  check((await curve()).length === 2 && (await curve())[0].shape === "step", "the first point is neither switched nor removed");
  await page.keyboard.down("Alt");
  await edit(() => page.mouse.click(at(240, points[1].value).x, at(240, points[1].value).y));
  await page.keyboard.up("Alt");
  check((await curve()).length === 1, "Alt-click removed the point");
  for (let i = 0; i < 6; i++) await undo();
  check(JSON.stringify(await curve()) === JSON.stringify(start.expression), "six steps, six undos");
});

await test("each row of the selection panel changes the project and undoes", async () => {
  await clickNote(c5.id);
  await clickNote(d5.id, "Shift");
  const ids = [c5.id, d5.id];
  const sel = (doc) => ids.map((id) => noteOf(doc, id));
  const cases = [
    ["Left", (d) => sel(d).every((n) => n.hand === "L")],
    ["3", (d) => sel(d).every((n) => n.assignment.finger === 3 && n.assignment.locked)],
    ["Staccato", (d) => sel(d).every((n) => n.articulations?.includes("staccato"))],
    ["Accent", (d) => sel(d).every((n) => n.articulations?.includes("accent"))],
    ["Slur", (d) => d.slurs.some((s) => s.from === c5.id && s.to === d5.id)],
    ["Respell", (d) => sel(d).every((n) => n.alter !== undefined)],
    ["In brackets", (d) => sel(d).every((n) => n.ghost === true)],
    ["› push", (d) => d.bellows.some((b) => b.tick === c5.tick && b.dir === "push")],
    ["M", (d) => d.labels.some((l) => l.tick === c5.tick && l.hand === "R" && l.text === "M")],
    ["mf", (d) => d.dynamics.some((m) => m.tick === c5.tick && m.mark === "mf" && m.end === undefined)],
    ["<", (d) => d.dynamics.some((m) => m.tick === c5.tick && m.end === d5.tick + d5.dur && m.mark === "cresc")],
    ["Skip", (d) => sel(d).every((n) => n.skipped === true && n.hand === null)],
  ];
  for (const [name, holds] of cases) {
    const before = await project();
    await edit(() => panel.getByRole("button", { name, exact: true }).click());
    check(holds(await project()), name);
    await undo();
    check(JSON.stringify(await project()) === JSON.stringify(before), `${name} undone`);
  }
  // Rows that act on what an earlier edit made.
  await edit(() => panel.getByRole("button", { name: "3", exact: true }).click());
  check((await panel.locator(".label", { hasText: "Set by hand: 2" }).count()) === 1, "two set by hand");
  await edit(() => button("Release").click());
  check(sel(await project()).every((n) => !n.assignment?.locked), "released");
  await edit(() => panel.getByRole("button", { name: "p", exact: true }).click());
  await edit(() => panel.getByRole("button", { name: "Clear" }).nth(2).click());
  check(!(await project()).dynamics.some((m) => m.tick === c5.tick), "dynamics cleared");
  await edit(() => button("Skip").click());
  await edit(() => button("Bring back").click());
  check(sel(await project()).every((n) => !n.skipped), "brought back");
  const field = panel.locator("input[name=chordLabel]");
  await field.fill("Fm7");
  await edit(() => field.press("Enter"));
  check((await project()).labels.some((l) => l.tick === c5.tick && l.text === "Fm7"), "a label of its own");
  check((await panel.locator("input[name=chordLabel]").inputValue()) === "Fm7", "the field shows it");
  for (let i = 0; i < 7; i++) await undo();
  check(JSON.stringify(await project()) === JSON.stringify(start), "back to the start");
});

await test("both hands selected mark neither; a slur needs two notes; respell cycles E, D𝄪, F♭, E", async () => {
  await page.keyboard.press("Escape");
  await clickNote(c5.id);
  check(await panel.getByRole("button", { name: "Slur", exact: true }).isDisabled(), "Slur disabled with one note");
  check((await panel.getByRole("button", { name: "Right", exact: true }).getAttribute("class")).includes("on"), "one right-hand note: Right on");
  await clickNote(bassC.id, "Shift");
  for (const name of ["Right", "Left"])
    check(!(await panel.getByRole("button", { name, exact: true }).getAttribute("class")).includes("on"), `${name} not on`);
  await clickNote(e5.id);
  const alters = [];
  for (let i = 0; i < 3; i++) {
    await edit(() => panel.getByRole("button", { name: "Respell", exact: true }).click());
    alters.push(noteOf(await project(), e5.id).alter);
  }
  check(JSON.stringify(alters) === "[2,-1,0]", `alterations ${alters}`);
  for (let i = 0; i < 3; i++) await undo();
});

await test("the selection is one set: the issue list's choice shows in the roll, flagged, far outside the range", async () => {
  await open("far.mid", notesMidi([{ at: 0, off: Q, pitch: 72 }, { at: Q, off: 2 * Q, pitch: 2 }, { at: 2 * Q, off: 3 * Q, pitch: 127 }]));
  let f = await frame();
  check(f.lowestRow === -1, `rows reach the low note: ${f.lowestRow}`);
  // The high note is brought down by octaves; the low one plays a bass by its pitch class.
  const doc = await project();
  check(!doc.notes.some((n) => n.pitch === 127), "the high note moved by octaves");
  const low = doc.notes.find((n) => n.pitch === 2);
  await page.evaluate((y) => (document.querySelector(".roll-scroller").scrollTop = y), (f.highestRow - 2) * 12 - 200);
  await clickNote(low.id);
  // Given to the right hand, it lies more than three octaves below the keyboard.
  await edit(() => panel.getByRole("button", { name: "Right", exact: true }).click());
  await page.keyboard.press("Escape");
  await page.locator(".issues .issue.error", { hasText: "Note out of the hand's range" }).click();
  check((await selectedCount()) === 1, "the issue selected its note");
  f = await frame();
  const box = await noteBox(low.id);
  check(box, "the far note is drawn");
  const pixel = (x, y) =>
    page.evaluate(([x, y]) => {
      const canvas = document.querySelector(".roll-grid");
      const r = canvas.getBoundingClientRect();
      const k = canvas.width / r.width;
      return Array.from(canvas.getContext("2d").getImageData(Math.floor((x - r.left) * k), Math.floor((y - r.top) * k), 1, 1).data);
    }, [x, y]);
  const ring = await pixel(box.x - 1.5, box.y + box.h / 2);
  const rim = await pixel(box.x + box.w / 2, box.y + 1);
  check(ring[0] === 0xe5 && ring[1] === 0x48 && ring[2] === 0x4d, `error outline ${ring}`);
  check(rim.slice(0, 3).every((c) => c > 240), `selected: white rim ${rim}`);
});

await test("the ornament box selects, folds and unfolds the group and changes its variant", async () => {
  await open("trill.musicxml", new TextEncoder().encode(TRILL_XML));
  const doc = await project();
  const group = doc.notes.filter((n) => n.origin?.ornament?.kind === "trill");
  check(group.length > 4, `the trill is expanded: ${group.length} notes`);
  await clickNote(group[2].id);
  const box = page.locator(".ornament");
  check((await box.locator("p").innerText()) === `Grace notes + trill · ${group.length} notes`, await box.locator("p").innerText());
  const variant = await box.locator("select").inputValue();
  check(variant === "trill-upper", `the variant of the written trill: ${variant}`);
  await box.getByRole("button", { name: "Select ornament" }).click();
  check((await selectedCount()) === group.length, "the whole group selected");
  await edit(() => box.getByRole("button", { name: "Fold" }).click());
  check((await box.locator("p").innerText()).endsWith("· folded into one note"), "folded");
  check((await selectedCount()) === 1, "the group's one note selected");
  await edit(() => box.getByRole("button", { name: "Unfold" }).click());
  check((await selectedCount()) === group.length, "unfolded, the group selected again");
  await edit(() => box.locator("select").selectOption("mordent-upper"));
  const after = await project();
  const mordent = after.notes.filter((n) => n.origin?.ornament?.kind === "mordent");
  check(mordent.length > 0 && mordent.length < group.length, `a mordent of ${mordent.length} notes`);
  check((await selectedCount()) === mordent.length, "the new notes selected");
  for (let i = 0; i < 3; i++) await undo();
  check(JSON.stringify((await project()).notes) === JSON.stringify(doc.notes), "three steps undone");
});

const FUGUE = "/usr/share/mscore3-3.2/demos/Fugue_1.mscx";
await test("a real score: a box over its first two bars selects the notes sounding there", async () => {
  check(existsSync(FUGUE), `${FUGUE} (Debian's musescore3-common) is missing`);
  await pick("/music/Fugue_1.mscx", readFileSync(FUGUE));
  await clickOpen();
  const dialog = page.getByRole("dialog", { name: "Import: staves and hands" });
  await dialog.waitFor({ timeout: 60000 });
  await edit(() => dialog.getByRole("button", { name: "Import" }).click());
  const doc = await project();
  const f = await frame();
  check(f.lowestRow <= Math.min(...doc.notes.map((n) => n.pitch)) - 3, "every row");
  await page.evaluate(() => (document.querySelector(".roll-scroller").scrollTop = 0));
  const g = await frame();
  check(g.grid.height >= (g.highestRow - g.lowestRow + 1) * 12, "all rows in view");
  const [from, to] = [10, 2 * 3840 - 10];
  await drag({ x: tickX(g, "grid", from), y: g.grid.top + 2 }, { x: tickX(g, "grid", to), y: g.grid.bottom - 2 });
  const sounding = doc.notes.filter((n) => n.tick * g.scale <= to * g.scale && n.tick * g.scale + Math.max(3, n.dur * g.scale - 1) >= from * g.scale);
  check((await selectedCount()) === sounding.length, `${await selectedCount()} selected, ${sounding.length} sound in the first two bars`);
});

await test("an empty project shows rows 57 to 75, two 4/4 bars wide", async () => {
  await open("empty.accproj", withNotes(firstSave, []));
  const f = await frame();
  check(f.lowestRow === 57 && f.highestRow === 75, `rows ${f.lowestRow}..${f.highestRow}`);
  check(f.width === Math.ceil(8 * 960 * f.scale), `width ${f.width}`);
  await page.mouse.click(tickX(f, "grid", 500), rowMiddle(f, 66));
  await page.mouse.dblclick(tickX(f, "grid", 500), rowMiddle(f, 66));
  await page.locator(".transport .summary", { hasText: "Notes: 1 ·" }).waitFor();
});

await test("a 100,000-note project opens and a click selects the note under the pointer", async () => {
  await open("large.accproj", withNotes(firstSave, manyNotes(100000)));
  await page.locator(".transport .summary", { hasText: "Notes: 100000" }).waitFor({ timeout: 120000 });
  const f = await frame();
  // The note at bar 3, beat 2 on the melody's row.
  const tick = 2 * 3840 + 960;
  await page.mouse.click(tickX(f, "grid", tick + 100), rowMiddle(f, 72));
  check((await selectedCount()) === 1, "selected");
  check((await panel.locator(".selection-names").innerText()).endsWith("Bar 3, beat 2"), "the note under the pointer");
  const ms = await roll("redraw");
  check(ms < 200, `a redraw draws only what is in view (${ms.toFixed(1)} ms)`);
  // A playhead put within 40 px of the right edge brings the view along: it then lies 80 px from the left.
  await page.mouse.click(f.header.right - 20, f.header.top + 10);
  await page.waitForFunction(() => document.querySelector(".roll-scroller").scrollLeft > 0);
  const moved = await frame();
  const playheadTick = (f.scrollLeft + f.header.width - 20 - f.gutter) / f.scale;
  const x = tickX(moved, "header", playheadTick) - moved.header.left;
  check(Math.abs(x - 80) < 1, `the playhead lies ${x.toFixed(1)} px from the left edge`);
});

await test("zooming by 1.5 within 12 to 240 px a quarter keeps the middle of the view", async () => {
  // The roll's own "−" and "+" in the title bar (the keyboard view has a pair of its own).
  const button = (name) => page.locator(".title-bar").getByRole("button", { name, exact: true });
  const middleTick = (f) => (f.scrollLeft + f.grid.width / 2 - f.gutter) / f.scale;
  await page.evaluate(() => (document.querySelector(".roll-scroller").scrollLeft = 200));
  const before = await frame();
  await button("+").click();
  const after = await frame();
  check(after.scale === (48 * 1.5) / 960, `zoomed in: ${after.scale * 960} px a quarter`);
  check(Math.abs(middleTick(after) - middleTick(before)) < 1 / after.scale, `the middle stays: ${middleTick(before)} → ${middleTick(after)}`);
  for (let i = 0; i < 6; i++) await button("+").click();
  check((await frame()).scale === 240 / 960, "at most 240");
  for (let i = 0; i < 12; i++) await button("−").click();
  check((await frame()).scale === 12 / 960, "at least 12");
  for (let i = 0; i < 4; i++) await button("+").click();
  const back = await frame();
  check(Math.abs(back.scale * 960 - 60.75) < 1e-9, `12 × 1.5⁴ = 60.75: ${back.scale * 960}`);
  await page.evaluate(() => document.querySelector(".roll-scroller").scrollTo(0, 0));
});

await test("no script errors in the page", async () => {
  check(pageErrors.length === 0, pageErrors.join("; "));
});

await close();
finish();
