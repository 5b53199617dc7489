// Screenshots of the window as a new user sees it, at the sizes of common
// screens and in English and German: the empty page, then a real score (a
// MuseScore demo when installed, else the small test tune) opened.
//   node e2e/screenshots.mjs [folder]   (builds ui/dist-testing unless VELMORA_E2E_BUILT is set)
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { oneTrackMidi } from "./fixtures.mjs";
import { buildBundle, startSession } from "./harness.mjs";

const out = process.argv[2] ?? "/tmp/velmora-screens";
mkdirSync(out, { recursive: true });
const SIZES = [
  [1024, 700],
  [1440, 900],
  [1920, 1080],
];
const DEMO = ["/usr/share/mscore3-3.2/demos/Reunion.mscz", "/usr/share/mscore3-3.2/demos/Promenade_Example.mscz"].find((p) => existsSync(p));

if (!buildBundle()) process.exit(1);
const { page, loadPage, pick, close } = await startSession();
try {
  for (const language of ["en", "de"]) {
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await loadPage();
      await page.locator("select[name=language]").selectOption(language);
      await page.screenshot({ path: join(out, `empty-${language}-${width}x${height}.png`) });
      const file = DEMO ?? "/music/tune.mid";
      await pick(file, DEMO ? readFileSync(DEMO) : oneTrackMidi());
      await page.locator(".toolbar .btn.primary").click();
      // A score of several staves asks for their hands first.
      await page.locator(".summary, .dialog").first().waitFor({ timeout: 60_000 });
      if (await page.locator(".dialog").count()) {
        await page.screenshot({ path: join(out, `sources-${language}-${width}x${height}.png`) });
        await page.locator(".dialog .btn.primary").click();
      }
      await page.locator(".summary").waitFor({ timeout: 60_000 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(out, `score-${language}-${width}x${height}.png`) });
      const more = page.locator(".more-menu > .btn");
      if (await more.count()) {
        await more.click();
        await page.screenshot({ path: join(out, `more-${language}-${width}x${height}.png`) });
        await page.keyboard.press("Escape");
      }
      const toolbar = await page.locator(".toolbar").evaluate((e) => e.offsetHeight);
      const cut = await page.evaluate(() =>
        [...document.querySelectorAll(".toolbar select, .toolbar .btn")].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.getAttribute("name") ?? e.textContent),
      );
      console.log(`${language} ${width}×${height}: toolbar ${toolbar} px high, cut off: ${cut.length ? cut.join(", ") : "none"}`);
    }
  }
} finally {
  await close();
}
