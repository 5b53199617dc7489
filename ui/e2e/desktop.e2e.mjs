// The editor as a desktop program, in Chromium on the WebAssembly engine:
// the loading state, the window title's unsaved mark, asking before another
// file replaces unsaved work, every dialog closing on Escape and the
// backdrop and confirming on Enter, the fingering dialog, the busy state of
// a slow import, the display choices kept between runs, and a toolbar of at
// most two rows in every language. Only the native side is a stand-in.
import { unzipSync } from "fflate";
import { twoTrackMidi } from "./fixtures.mjs";
import { buildBundle, startSession } from "./harness.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built: copy velmora-core.mjs and velmora-core.wasm to ui/public/engine/");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

/** An account that is signed out, so that the toolbar shows its "Sign in" as in the desktop program. */
function installSignedOutAccount() {
  window.velmoraAccountPorts = {
    async invoke(name) {
      if (name === "access_state" || name === "access_refresh") return { signedIn: false, email: null };
      throw "offline";
    },
    async openUrl() {},
    serviceBase: () => "https://library.example.org",
  };
}

const { page, context, loadPage, pick, close } = await startSession({ initScripts: [installSignedOutAccount] });
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));

const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });
const dialog = (name) => page.getByRole("dialog", { name });
const standIn = (fn, arg) => page.evaluate(fn, arg);
async function messageIs(expected) {
  await page.locator(".message").filter({ hasText: expected }).first().waitFor({ timeout: 5000 });
}
async function titleIs(expected) {
  await page.waitForFunction((t) => document.title === t, expected, { timeout: 5000 });
}
/** Imports the two-track file through the staves-and-hands dialog. */
async function importTwoTracks(path = "/music/two-tracks.mid") {
  await pick(path, twoTrackMidi());
  await button("Open/import").click();
  await button("Import", dialog("Import: staves and hands")).click();
  await messageIs(/^Opened: 16 notes$/);
}
/** The fingers of the saved project's notes, in order. */
async function savedFingers(path) {
  const bytes = await standIn((p) => window.standIn.get(p), path);
  const project = JSON.parse(new TextDecoder().decode(unzipSync(Uint8Array.from(bytes))["project.json"]));
  return project.notes.map((n) => n.assignment?.finger ?? null);
}

const suite = createSuite();
const { finish } = suite;
/** A failure says where in this file it stopped and which dialogs were open then. */
const test = (name, body) =>
  suite.test(name, async () => {
    try {
      await body();
    } catch (e) {
      const where = String(e.stack ?? "").split("\n").find((line) => line.includes("desktop.e2e.mjs"))?.trim() ?? "";
      const open = await page.locator("[role=dialog]").evaluateAll((ds) => ds.map((d) => d.getAttribute("aria-label"))).catch(() => []);
      throw new Error(`${String(e.message ?? e).split("\n")[0]} (${where}; open dialogs: ${open.join(", ") || "none"})`);
    }
  });

await test("while the engine starts, the page says it is loading instead of showing instrument ids", async () => {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await context.route("**/velmora-core.wasm", async (route) => {
    await held;
    await route.continue();
  });
  await loadPage(); // the page is drawn before the engine is there
  await page.locator(".empty-page .loading", { hasText: "Loading…" }).waitFor();
  const instrument = page.locator("select[name=instrument]");
  check(await instrument.isDisabled(), "the instrument list waits");
  check((await instrument.locator("option").allInnerTexts()).join() === "Loading…", "no raw instrument ids");
  check(await button("Open/import").isDisabled(), "Open waits for the engine");
  release();
  await page.locator(".empty", { hasText: "Import a MIDI file" }).waitFor();
  await context.unroute("**/velmora-core.wasm");
  check(!(await button("Open/import").isDisabled()), "Open is enabled once the engine runs");
  check((await instrument.locator("option").first().innerText()) === "Button accordion, B-griff", "instrument names");
  check((await page.title()) === "Velmora", "the title without a project");
});

await test("tooltips name the keys of Linux", async () => {
  check((await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).count()) === 1, "undo names Ctrl");
  check((await page.getByRole("button", { name: "Redo (Ctrl+Shift+Z)" }).count()) === 1, "redo names Ctrl and Shift");
});

await test("the title names the project and marks unsaved changes until they are saved", async () => {
  await importTwoTracks();
  await titleIs("two-tracks — Velmora");
  await page.selectOption("select[name=instrument]", "piano-accordion");
  await titleIs("*two-tracks — Velmora");
  await button("Undo (Ctrl+Z)").click();
  await titleIs("two-tracks — Velmora");
  await button("Redo (Ctrl+Shift+Z)").click();
  await titleIs("*two-tracks — Velmora");
  await button("Save").click();
  await messageIs("Project saved");
  await titleIs("two-tracks — Velmora");
});

await test("opening another file over unsaved changes asks first: Cancel keeps them, Don't save opens the file", async () => {
  await page.selectOption("select[name=instrument]", "button-accordion-c");
  await pick("/music/other.mid", twoTrackMidi());
  await button("Open/import").click();
  const question = dialog("Save the changes?");
  await question.waitFor();
  check(
    (await question.locator("p").innerText()) === "“two-tracks” has changes that are not saved. Save them before opening another file?",
    "the question names the project",
  );
  await button("Cancel", question).click();
  await question.waitFor({ state: "detached" });
  check((await page.inputValue("select[name=instrument]")) === "button-accordion-c", "the edit is still there");
  await titleIs("*two-tracks — Velmora");
  await pick("/music/other.mid", twoTrackMidi());
  await button("Open/import").click();
  await button("Don't save", question).click();
  await button("Import", dialog("Import: staves and hands")).click();
  await messageIs(/^Opened: 16 notes$/);
  await titleIs("other — Velmora");
});

await test("Escape and the backdrop cancel every dialog; Enter confirms", async () => {
  const cases = [
    { open: () => button("Score info").click(), name: "Score info" },
    { open: () => button("Staves…").click(), name: "Staves and hands" },
    { open: () => button("Fingering…").click(), name: "Fingering preferences" },
  ];
  for (const { open, name } of cases) {
    await open();
    await dialog(name).waitFor();
    await page.keyboard.press("Escape");
    await dialog(name).waitFor({ state: "detached", timeout: 2000 });
    await open();
    await dialog(name).waitFor();
    await page.mouse.click(5, 890); // the backdrop, outside the box
    await dialog(name).waitFor({ state: "detached", timeout: 2000 });
  }
  // A click that starts in a field and ends on the backdrop (a text selection) does not cancel.
  await button("Score info").click();
  const info = dialog("Score info");
  const field = info.locator("input[name=subtitle]");
  const box = await field.boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(5, 890);
  await page.mouse.up();
  check(await info.isVisible(), "the dialog stays");
  // Enter in a field applies the score info.
  await field.fill("Second verse");
  await field.press("Enter");
  await info.waitFor({ state: "detached", timeout: 2000 });
  await button("Score info").click();
  check((await info.locator("input[name=subtitle]").inputValue()) === "Second verse", "Enter applied the subtitle");
  await page.keyboard.press("Escape");
  await info.waitFor({ state: "detached", timeout: 2000 });
  // Enter confirms a dialog without fields with its primary button.
  await button("Staves…").click();
  await dialog("Staves and hands").locator("input[name=singleNoteChords]").click();
  const before = await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).isDisabled();
  await page.locator(".dialog h2").click();
  await page.keyboard.press("Enter");
  await dialog("Staves and hands").waitFor({ state: "detached", timeout: 2000 });
  check(before || !(await page.getByRole("button", { name: "Undo (Ctrl+Z)" }).isDisabled()), "Apply was committed");
  // Escape answers the unsaved-changes question with Cancel.
  await pick("/music/third.mid", twoTrackMidi());
  await button("Open/import").click();
  await dialog("Save the changes?").waitFor();
  await page.keyboard.press("Escape");
  await dialog("Save the changes?").waitFor({ state: "detached", timeout: 2000 });
  await titleIs("*other — Velmora");
});

await test("the fingering dialog offers the options of the instrument and changes the fingering", async () => {
  await button("Save").click();
  await messageIs("Project saved");
  const before = await savedFingers("/saved/other.accproj");
  await button("Fingering…").click();
  const fingering = dialog("Fingering preferences");
  await fingering.waitFor();
  const rows = async () => fingering.locator(".option .label").allInnerTexts();
  const buttonRows = await rows();
  check(
    buttonRows.length === 8 && buttonRows[0] === "Rows' own fingers (4-3-2)" && buttonRows.includes("Counterbass row") && buttonRows.includes("Largest left-hand jump"),
    `button accordion options: ${buttonRows}`,
  );
  check((await fingering.locator("[data-option=rowFingers] .btn.on").innerText()) === "Strict", "the default is marked");
  await button("Off", fingering.locator("[data-option=rowFingers]")).click();
  await button("Defaults", fingering).click();
  check((await fingering.locator("[data-option=rowFingers] .btn.on").innerText()) === "Strict", "Defaults puts every option back");
  await button("Off", fingering.locator("[data-option=rowFingers]")).click();
  await button("Apply", fingering).click();
  await fingering.waitFor({ state: "detached" });
  await titleIs("*other — Velmora");
  await button("Save").click();
  await page.waitForFunction(() => document.title === "other — Velmora");
  const after = await savedFingers("/saved/other.accproj");
  const changed = after.filter((f, i) => f !== before[i]).length;
  check(changed > 0, "some fingers changed");
  await button("Fingering…").click();
  check((await fingering.locator("[data-option=rowFingers] .btn.on").innerText()) === "Off", "the choice is kept in the project");
  await page.keyboard.press("Escape");
  // A piano keyboard has no rows: fewer options.
  await page.selectOption("select[name=instrument]", "piano-accordion");
  await button("Fingering…").click();
  const pianoRows = await rows();
  check(pianoRows.length === 5 && !pianoRows.includes("Thumb (right hand)"), `piano accordion options: ${pianoRows}`);
  await page.keyboard.press("Escape");
  await button("Undo (Ctrl+Z)").click();
});

await test("a slow import clears the old message and shows that it is busy", async () => {
  await button("Save").click();
  await messageIs("Project saved");
  await standIn(() => (window.standIn.importDelayMs = 1500));
  await pick("/music/slow.mid", twoTrackMidi());
  await button("Open/import").click();
  const busy = page.locator(".message.busy", { hasText: "Importing…" });
  await busy.waitFor();
  check((await page.locator(".message", { hasText: "Project saved" }).count()) === 0, "the stale message went at once");
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".message.busy")).opacity === "1", null, { timeout: 1400 });
  await dialog("Import: staves and hands").waitFor();
  check((await busy.count()) === 0, "the busy state ends with the import");
  await standIn(() => (window.standIn.importDelayMs = 0));
  await button("Cancel", dialog("Import: staves and hands")).click();
});

await test("note names, octaves, view and chord labels are kept between runs", async () => {
  const choices = { names: "german", octaves: "scientific", view: "player", chords: "uk-words" };
  for (const [name, value] of Object.entries(choices)) await page.selectOption(`select[name=${name}]`, value);
  await loadPage();
  for (const [name, value] of Object.entries(choices)) check((await page.inputValue(`select[name=${name}]`)) === value, `${name} kept`);
});

await test("the toolbar takes at most two rows at the default window size in every language", async () => {
  await importTwoTracks("/music/fit.mid");
  check((await button("Sign in").count()) === 1, "the account's button is part of the toolbar");
  const languages = await page.locator("select[name=language] option").evaluateAll((options) => options.map((o) => o.value));
  const tooWide = [];
  for (const code of languages) {
    await page.selectOption("select[name=language]", code);
    const rows = await page.evaluate(() => {
      const tops = new Set();
      for (const el of document.querySelectorAll(".toolbar .btn, .toolbar .select")) tops.add(Math.round(el.getBoundingClientRect().top));
      return tops.size;
    });
    if (rows > 2) tooWide.push(`${code}: ${rows} rows`);
  }
  await page.selectOption("select[name=language]", "en");
  check(tooWide.length === 0, tooWide.join(", "));
});

await test("the desktop's shortcuts: Ctrl+Z also in a toolbar list, Ctrl+A, Home; the corrupt file says what is wrong", async () => {
  await importTwoTracks("/music/keys.mid");
  const undo = button("Undo (Ctrl+Z)");
  await button("Re-arrange").click();
  check(await undo.isEnabled(), "the edit can be undone");
  const view = await page.inputValue("select[name=view]");
  await page.locator("select[name=view]").focus();
  await page.keyboard.press("Control+z");
  await page.waitForFunction(() => document.querySelector("button[aria-label='Undo (Ctrl+Z)']")?.disabled === true);
  check((await page.inputValue("select[name=view]")) === view, "the list kept its choice");
  await page.locator(".summary").click();
  await page.keyboard.press("Control+a");
  await page.locator(".selection-panel h3").filter({ hasText: "Selected notes: 16" }).waitFor();
  await page.keyboard.press("End");
  await page.locator(".bar-beat").filter({ hasNotText: /^Bar 1, beat 1$/ }).waitFor();
  await page.keyboard.press("Home");
  await page.locator(".bar-beat").filter({ hasText: /^Bar 1, beat 1$/ }).waitFor();
  await pick("/music/broken.mid", new TextEncoder().encode("not a score"));
  await page.keyboard.press("Control+o");
  await page.locator(".message.error").filter({ hasText: "(not-midi: " }).waitFor();
});

await test("the borders between the panes can be dragged, and the panes keep a least size", async () => {
  const side = page.locator(".side-column");
  const keyboard = page.locator("[data-region=keyboard]");
  const drag = async (selector, dx, dy) => {
    const box = await page.locator(selector).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx, box.y + box.height / 2 + dy, { steps: 4 });
    await page.mouse.up();
  };
  const width = (await side.boundingBox()).width;
  await drag(".splitter.across", -120, 0);
  check(Math.abs((await side.boundingBox()).width - (width + 120)) <= 2, "the side column is 120 px wider");
  await drag(".splitter.across", 5000, 0);
  check(Math.abs((await side.boundingBox()).width - 300) <= 2, "and at least 300 px wide");
  const height = (await keyboard.boundingBox()).height;
  await drag(".splitter.down", 0, -80);
  check(Math.abs((await keyboard.boundingBox()).height - (height - 80)) <= 2, "the keyboard view is 80 px lower");
});

await test("the staff strip's height changes in steps", async () => {
  const staff = page.locator(".roll-staff");
  const before = (await staff.boundingBox()).height;
  await button("Staff height +").click();
  const taller = (await staff.boundingBox()).height;
  await button("Staff height −").click();
  await button("Staff height −").click();
  const lower = (await staff.boundingBox()).height;
  check(taller > before && lower < before, `${before} px, then ${taller} px, then ${lower} px`);
});

await test("no script errors in the page", async () => {
  check(pageErrors.length === 0, pageErrors.join("; "));
});

await close();
finish();
