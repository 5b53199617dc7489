// What the browser tests and the measurements share: build ui/dist-testing
// (the interface's test build, with the page globals they use) with the
// WebAssembly engine, serve it on 127.0.0.1 under the program's content
// security policy, and drive one Chromium page whose native side is the
// in-memory stand-in of standInPorts.js.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { installStandInPorts } from "./standInPorts.js";

const here = fileURLToPath(new URL(".", import.meta.url));
const uiRoot = resolve(here, "..");
const dist = join(uiRoot, "dist-testing");

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".wasm": "application/wasm", ".txt": "text/plain", ".md": "text/plain; charset=utf-8", ".json": "application/json", ".otf": "font/otf", ".flac": "audio/flac" };
const CSP = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; media-src 'self' blob:; script-src 'self' 'wasm-unsafe-eval'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

/**
 * Builds the bundle (skipped when VELMORA_E2E_BUILT is set: the test script
 * has just built it); false when the engine was not built into ui/public/engine/.
 */
export function buildBundle() {
  if (!process.env.VELMORA_E2E_BUILT)
    execFileSync(process.execPath, [join(uiRoot, "node_modules/vite/bin/vite.js"), "build", "--mode", "testing", "--logLevel", "error"], { cwd: uiRoot, stdio: "inherit" });
  return ["velmora-core.mjs", "velmora-core.wasm"].every((f) => existsSync(join(dist, "engine", f)));
}

/** Serves ui/dist-testing and opens Chromium; `initScripts` run in the page before the interface. */
export async function startSession({ initScripts = [], args = [] } = {}) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = normalize(join(dist, path === "/" ? "index.html" : path.slice(1)));
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "content-security-policy": CSP });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const origin = `http://127.0.0.1:${server.address().port}`;

  const profile = mkdtempSync(join(tmpdir(), "velmora-e2e-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    locale: "en-US",
    viewport: { width: 1440, height: 900 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", ...args],
  });
  await context.addInitScript(installStandInPorts);
  for (const script of initScripts) await context.addInitScript(script);
  const page = context.pages()[0] ?? (await context.newPage());

  /** Loads the page and answers the time from navigation start to the empty page being ready. */
  async function loadPage() {
    await page.goto(origin + "/");
    await page.waitForSelector("html[data-ready]");
    return page.evaluate(() => performance.getEntriesByName("velmora-ready")[0]?.startTime ?? Infinity);
  }

  /** Puts a file into the stand-in file system and makes it the open dialog's next answer. */
  async function pick(path, bytes) {
    await page.evaluate(([p, b]) => {
      window.standIn.put(p, b);
      window.standIn.picks.push(p);
    }, [path, Array.from(bytes)]);
  }

  async function close() {
    await context.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }

  return { page, context, origin, loadPage, pick, close };
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Clicks "Open/import"; work that earlier steps left unsaved is let go when the editor asks. */
export async function clickOpenLettingGo(page, options) {
  const unsaved = (await page.title()).startsWith("*");
  await page.getByRole("button", { name: "Open/import", exact: true }).click(options);
  if (unsaved) await page.getByRole("dialog", { name: "Save the changes?" }).getByRole("button", { name: "Don't save" }).click(options);
}
