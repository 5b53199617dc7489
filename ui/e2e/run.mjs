// Browser tests of the built interface on the WebAssembly engine: builds
// ui/dist-testing (with the engine from ui/public/engine/), serves it on 127.0.0.1,
// drives Chromium through one editing session and prints "N passed, N failed".
// Only the native side (files and dialogs) is a stand-in.
import { unzipSync, zipSync } from "fflate";
import { twoTrackMidi } from "./fixtures.mjs";
import { buildBundle, startSession } from "./harness.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const { page, context, loadPage, pick, close } = await startSession();
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));

// ---- helpers -------------------------------------------------------------------

const text = (selector) => page.locator(selector).first().innerText();
const standIn = (fn, arg) => page.evaluate(fn, arg);
const button = (name) => page.getByRole("button", { name, exact: true });
async function messageIs(expected) {
  await page.locator(".message").filter({ hasText: expected }).first().waitFor({ timeout: 5000 });
}
async function exportFile() {
  await button("Export for player ▾").click();
  await button("Save as file").click();
}

// ---- the session -----------------------------------------------------------------

const { test, finish } = createSuite();

await loadPage();

await test("the empty page shows how to start and the credits with their licences", async () => {
  check((await text(".empty")) === "Import a MIDI file or open an .accproj project to start.", "empty text");
  const links = page.locator(".credits a", { hasText: "Licence" });
  check((await links.count()) === 2, "two licence links");
  const [popup] = await Promise.all([context.waitForEvent("page"), links.nth(0).click()]);
  await popup.waitForLoadState();
  check((await popup.content()).includes("MIT"), "the sound licence opens in a new window");
  await popup.close();
  const fontLicence = await page.evaluate(async (href) => (await fetch(href)).text(), await links.nth(1).getAttribute("href"));
  check(fontLicence.includes("SIL OPEN FONT LICENSE"), "the font licence asset is served");
  check(await button("Save").isDisabled(), "Save is disabled without a project");
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check(background === "rgb(18, 17, 16)", `dark window background ${background}`);
});

await test("a two-track MIDI file imports through the staves-and-hands dialog", async () => {
  await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
  await pick("/music/two-tracks.mid", twoTrackMidi());
  await button("Open/import").click();
  const dialog = page.getByRole("dialog", { name: "Import: staves and hands" });
  await dialog.waitFor();
  const rows = dialog.locator("tbody tr");
  check((await rows.count()) === 2, "two sources listed");
  const second = rows.nth(1);
  await second.getByRole("button", { name: "Skip" }).click();
  await second.locator(".result", { hasText: "skipped" }).waitFor();
  await second.getByRole("button", { name: "Left" }).click();
  await second.locator(".result", { hasText: "left" }).waitFor();
  check(/^After arranging: \d+ errors, \d+ warnings$/.test(await dialog.locator(".preview-summary").innerText()), "preview summary");
  await dialog.getByRole("button", { name: "Import" }).click();
  await messageIs(/^Opened: 16 notes$/);
  check(/^Notes: 16 · errors: \d+$/.test(await text(".transport .summary")), "status line summary");
  check((await text(".project-name")) === "two-tracks", "project name");
});

await test("undo and redo step through an instrument change", async () => {
  check(await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).isDisabled(), "nothing to undo after opening");
  await page.selectOption("select[name=instrument]", "piano-accordion");
  await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).click();
  check((await page.inputValue("select[name=instrument]")) === "button-accordion-b", "undone");
  await page.getByRole("button", { name: "Redo (Ctrl+Shift+Z)" }).click();
  check((await page.inputValue("select[name=instrument]")) === "piano-accordion", "redone");
  await page.keyboard.press("Control+z");
  check((await page.inputValue("select[name=instrument]")) === "button-accordion-b", "undone by the shortcut");
});

await test("Save asks for a path once, then writes there without a dialog", async () => {
  await button("Save").click();
  await messageIs("Project saved");
  await button("Save").click();
  await page.waitForFunction(() => window.standIn.writes.length === 2);
  const { dialogs, writes } = await standIn(() => ({ dialogs: window.standIn.saveDialogs, writes: window.standIn.writes }));
  check(dialogs.length === 1 && dialogs[0] === "two-tracks.accproj", `save dialogs ${JSON.stringify(dialogs)}`);
  check(writes.every((w) => w.path === "/saved/two-tracks.accproj"), "both writes to the chosen path");
});

await test("the export asks for the score info, then writes the player file", async () => {
  await exportFile();
  const dialog = page.getByRole("dialog", { name: "Score info" });
  await dialog.waitFor();
  check((await dialog.locator("input[name=title]").inputValue()) === "two-tracks", "the title keeps the piece's own title");
  check(await dialog.getByRole("button", { name: "Apply" }).isDisabled(), "composer required");
  check((await dialog.locator("p.muted").innerText()) === "A title and an author are needed to export.", "required hint");
  await dialog.locator("input[name=title]").fill("Little Tune");
  await dialog.locator("input[name=composer]").fill("Jane Doe");
  await dialog.getByRole("button", { name: "Apply" }).click();
  await messageIs("Player file saved");
  const writes = await standIn(() => window.standIn.writes.map((w) => w.path));
  check(writes.at(-1) === "/saved/two-tracks.accplay", `player file written: ${writes.at(-1)}`);
  const player = unzipSync(Uint8Array.from(await standIn(() => window.standIn.get("/saved/two-tracks.accplay"))));
  const manifest = JSON.parse(new TextDecoder().decode(player["manifest.json"]));
  check(manifest.meta?.composer === "Jane Doe", `the entered composer is in the player file: ${JSON.stringify(manifest.meta)}`);
  const score = JSON.parse(new TextDecoder().decode(player["score.json"]));
  check(score.events.length > 0 && score.events.every((e) => e.finger >= 1 && e.finger <= 5), "every press has a finger");
});

await test("a project with a checker error is refused with the error count", async () => {
  await button("Save").click();
  await page.waitForFunction(() => window.standIn.writes.length === 4);
  const saved = await standIn(() => window.standIn.get("/saved/two-tracks.accproj"));
  const entries = unzipSync(Uint8Array.from(saved));
  const project = JSON.parse(new TextDecoder().decode(entries["project.json"]));
  const note = project.notes.find((n) => n.assignment);
  note.assignment = { ...note.assignment, finger: 9, locked: true };
  entries["project.json"] = new TextEncoder().encode(JSON.stringify(project));
  await pick("/music/broken.accproj", zipSync(entries));
  await button("Open/import").click();
  await messageIs(/^Opened: \d+ notes$/);
  const writesBefore = await standIn(() => window.standIn.writes.length);
  await exportFile();
  await messageIs("Cannot export: 1 errors. Fix them in the issue list.");
  check((await standIn(() => window.standIn.writes.length)) === writesBefore, "nothing written");
  const issue = page.locator(".issues .issue.error", { hasText: "Invalid finger" });
  check((await issue.evaluate((el) => getComputedStyle(el).color)) === "rgb(255, 140, 117)", "error colour");
  await issue.click();
  await page.locator(".selection-panel h3", { hasText: "Selected notes: 1" }).waitFor();
});

await test("a finger key mends the selected note; undo brings the error back", async () => {
  await page.keyboard.press("3");
  await page.locator(".transport .summary", { hasText: "errors: 0" }).waitFor();
  check((await page.locator(".issues .issue.error").count()) === 0, "no error left in the issue list");
  await page.keyboard.press("Control+z");
  await page.locator(".transport .summary", { hasText: "errors: 1" }).waitFor();
  await page.keyboard.press("Control+Shift+z");
  await page.locator(".transport .summary", { hasText: "errors: 0" }).waitFor();
});

await test("the staves dialog and the chord notes list each commit one step", async () => {
  await button("Staves…").click();
  const dialog = page.getByRole("dialog", { name: "Staves and hands" });
  await dialog.waitFor();
  const box = dialog.locator("input[name=singleNoteChords]");
  const was = await box.isChecked();
  await box.click();
  await dialog.locator(".preview-summary").waitFor();
  check((await box.isChecked()) === !was, "the preview follows the tick box");
  await dialog.getByRole("button", { name: "Apply" }).click();
  await button("Staves…").click();
  check((await dialog.locator("input[name=singleNoteChords]").isChecked()) === !was, "the choice was stored");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await page.selectOption("select[name=chordNotes]", "single");
  check((await page.inputValue("select[name=chordNotes]")) === "single", "chord notes set");
  await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).click();
  check((await page.inputValue("select[name=chordNotes]")) === "", "chord notes back to as written");
  await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).click();
  await button("Staves…").click();
  check((await dialog.locator("input[name=singleNoteChords]").isChecked()) === was, "the tick box undone");
  await dialog.getByRole("button", { name: "Cancel" }).click();
});

await test("Space in a text field types a blank", async () => {
  await button("Score info").click();
  const field = page.getByRole("dialog", { name: "Score info" }).locator("input[name=subtitle]");
  await field.fill("");
  await field.focus();
  await page.keyboard.type("a b");
  check((await field.inputValue()) === "a b", "the blank was typed");
  await button("Cancel").click();
  check((await text(".transport .btn.primary")) === "Play", "playback did not start");
});

await test("Polski switches every text at once and is still chosen after a reload", async () => {
  await page.selectOption("select[name=language]", "pl");
  await button("Otwórz/importuj").waitFor();
  check((await page.getAttribute("html", "lang")) === "pl", "document language");
  check(/^Nuty: \d+ · błędy: \d+$/.test(await text(".transport .summary")), "status line in Polish");
  await loadPage();
  await button("Otwórz/importuj").waitFor();
  check((await text(".empty")) === "Zaimportuj plik MIDI lub otwórz projekt .accproj, aby zacząć.", "empty page in Polish");
});

await test("the WebAssembly engine served the session", async () => {
  const loaded = await page.evaluate(() => performance.getEntriesByType("resource").map((r) => new URL(r.name).pathname));
  check(loaded.includes("/engine/velmora-core.wasm"), `engine files loaded: ${loaded.filter((p) => p.startsWith("/engine/")).join(", ")}`);
});

await test("no script errors in the page", async () => {
  check(pageErrors.length === 0, pageErrors.join("; "));
});

await close();
finish();
