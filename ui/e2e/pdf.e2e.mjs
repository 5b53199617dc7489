// The score exported as PDF in Chromium on the real engine: "Export score" →
// "PDF" engraves the pages one by one with progress painted, saves the file
// through the save dialog and confirms; poppler opens the file, and the
// command line's `velmora convert` gives a PDF of the same page count for the
// same score.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { twoTrackMidi } from "./fixtures.mjs";
import { buildBundle, startSession } from "./harness.mjs";
import { check, createSuite } from "./suite.mjs";

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const root = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");
const cli = join(root, "build/native/cli/velmora");
const demo = "/usr/share/mscore3-3.2/demos/Fugue_1.mscx";
const score = existsSync(demo) ? { name: "Fugue_1.mscx", bytes: readFileSync(demo) } : { name: "two-tracks.mid", bytes: twoTrackMidi() };
const dir = mkdtempSync(join(tmpdir(), "velmora-pdf-e2e-"));
const hasPoppler = (() => {
  try {
    execFileSync("pdfinfo", ["-v"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();
const pagesOf = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }))?.[1] ?? -1);

const { page, pick, loadPage, close } = await startSession();
const pageErrors = [];
page.on("pageerror", (e) => pageErrors.push(String(e)));
const { test, finish } = createSuite();

await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");

await test(`a real score (${score.name}) opens`, async () => {
  await pick(`/music/${score.name}`, score.bytes);
  await page.getByRole("button", { name: "Open/import", exact: true }).click();
  const dialog = page.getByRole("dialog");
  if (await dialog.isVisible().catch(() => false)) await dialog.getByRole("button", { name: "Import" }).click();
  await page.locator(".message", { hasText: /^Opened: \d+ notes$/ }).waitFor({ timeout: 20000 });
});

let editorPdf = null;
await test("Export score › PDF engraves page by page, saves and confirms", async () => {
  await page.getByRole("button", { name: "Export score ▾" }).click();
  // Every frame the page paints records the message line: the vector pages
  // engrave in milliseconds, faster than a poll from outside would see.
  await page.evaluate(() => {
    window.paintedMessages = [];
    const frame = () => {
      window.paintedMessages.push(document.querySelector(".message")?.textContent ?? "");
      if (!window.paintedMessages.at(-1).startsWith("Score exported")) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const started = Date.now();
  await page.getByRole("button", { name: "PDF", exact: true }).click();
  await page.locator(".message", { hasText: "Score exported" }).waitFor({ timeout: 60000 });
  // The progress stays on the message line while the pages engrave, and the page paints meanwhile.
  const painted = await page.evaluate(() => window.paintedMessages);
  console.log(`     painted: ${[...new Set(painted)].join(" | ")}`);
  check(painted.some((m) => /^Engraving the score: page \d+ of \d+/.test(m)), `frames painted the progress: ${[...new Set(painted)].join(" | ")}`);
  console.log(`     engraved and saved in ${Date.now() - started} ms`);
  const written = await page.evaluate(() => window.standIn.writes.at(-1).path);
  check(/^\/saved\/.+\.pdf$/.test(written), `written to ${written}`);
  const defaultName = await page.evaluate(() => window.standIn.saveDialogs.at(-1));
  check(defaultName === score.name.replace(/\.[^.]+$/, ".pdf"), `the save dialog offered ${defaultName}`);
  editorPdf = Buffer.from(await page.evaluate((p) => window.standIn.get(p), written));
  check(editorPdf.subarray(0, 9).toString("latin1") === "%PDF-1.4\n", "a PDF 1.4 file");
  check(editorPdf.subarray(-6).toString("latin1") === "%%EOF\n", "ends with %%EOF");
  // The dropdown is usable again.
  check(await page.getByRole("button", { name: "Export score ▾" }).isEnabled(), "Export score enabled again");
});

await test("poppler opens the editor's PDF and renders its first page at A4", async () => {
  check(editorPdf, "no PDF from the editor");
  if (!hasPoppler) return;
  const file = join(dir, "editor.pdf");
  writeFileSync(file, editorPdf);
  const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  check(/Page size:\s+595\.28 x 841\.89 pts \(A4\)/.test(info), info);
  execFileSync("pdftoppm", ["-r", "20", "-f", "1", "-l", "1", "-gray", file, join(dir, "page")]);
  check(readdirSync(dir).some((f) => f.endsWith(".pgm")), "page 1 rendered");
});

await test("the command line gives a PDF of the same page count for the same score", async () => {
  check(editorPdf, "no PDF from the editor");
  if (!hasPoppler || !existsSync(cli)) throw new Error("needs poppler-utils and the built command line");
  const input = join(dir, score.name);
  writeFileSync(input, score.bytes);
  const out = join(dir, "cli.pdf");
  execFileSync(cli, ["convert", input, "-o", out], { stdio: "ignore" });
  writeFileSync(join(dir, "editor.pdf"), editorPdf);
  const [fromEditor, fromCli] = [pagesOf(join(dir, "editor.pdf")), pagesOf(out)];
  check(fromEditor >= 1 && fromEditor === fromCli, `editor ${fromEditor} pages, command line ${fromCli}`);
});

await test("no errors in the page", async () => {
  check(pageErrors.length === 0, pageErrors.join("; "));
});

await close();
rmSync(dir, { recursive: true, force: true });
finish();
