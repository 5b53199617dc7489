// Measurement of the editor's PDF export in Chromium on the real page (a
// figure to report, not a test): "Export score" → "PDF" of a score, from the
// click to the confirmation, several times; prints the median and the pages.
//   node e2e/pdf-measure.mjs SCORE [RUNS]
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { buildBundle, median, startSession } from "./harness.mjs";

const [file, runsText = "5"] = process.argv.slice(2);
if (!file) {
  console.log("usage: node e2e/pdf-measure.mjs SCORE [RUNS]");
  process.exit(2);
}
if (!buildBundle()) {
  console.log("the WebAssembly engine is not built");
  process.exit(1);
}
const session = await startSession();
const { page, loadPage, pick } = session;
await loadPage();
await page.waitForSelector(".toolbar .btn.primary:not([disabled])");
await pick(`/music/${basename(file)}`, readFileSync(file));
await page.getByRole("button", { name: "Open/import", exact: true }).click();
const dialog = page.getByRole("dialog");
if (await dialog.isVisible().catch(() => false)) await dialog.getByRole("button", { name: "Import" }).click();
await page.locator(".message", { hasText: /^Opened: \d+ notes$/ }).waitFor({ timeout: 60000 });

const times = [];
let pages = 0;
for (let run = 0; run < Number(runsText); run++) {
  await page.evaluate(() => window.standIn.writes.splice(0));
  await page.getByRole("button", { name: "Export score ▾" }).click();
  const started = Date.now();
  await page.getByRole("button", { name: "PDF", exact: true }).click();
  await page.waitForFunction(() => window.standIn.writes.length > 0, null, { timeout: 120000 });
  times.push(Date.now() - started);
  const text = Buffer.from(await page.evaluate((p) => window.standIn.get(p), await page.evaluate(() => window.standIn.writes[0].path))).toString("latin1");
  pages = Number(/\/Count (\d+)/.exec(text)?.[1] ?? 0);
  await page.locator(".message", { hasText: "Score exported" }).waitFor();
}
console.log(`editor PDF export of ${basename(file)} (${pages} pages): median ${median(times)} ms over ${times.length} runs (${times.join(", ")})`);
await session.close();
