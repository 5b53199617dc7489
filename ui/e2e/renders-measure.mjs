// Measures how often each component of the window renders while the
// arrangement plays: a second of key presses at 60 a second (a key that is no
// shortcut, then arrow keys that move the selected note), with the position
// polled twelve times a second. React's commits are watched through the hook
// its developer tools use; build the bundle unminified first so components
// keep their names:  npx vite build --minify false && VELMORA_E2E_BUILT=1 node e2e/renders-measure.mjs
import { oneTrackMidi } from "./fixtures.mjs";
import { buildBundle, startSession } from "./harness.mjs";

/** Counts, per component name, the function components React rendered in each commit. */
function watchRenders() {
  const counts = new Map();
  const PERFORMED_WORK = 1;
  const visit = (fiber) => {
    const before = fiber.alternate;
    if (typeof fiber.type === "function" && (before === null || (fiber.flags & PERFORMED_WORK) !== 0)) {
      const name = fiber.type.displayName || fiber.type.name || "?";
      counts.set(name, (counts.get(name) ?? 0) + 1);
    }
    // A subtree React did not visit keeps its children.
    if (before !== null && fiber.child === before.child) return;
    for (let child = fiber.child; child; child = child.sibling) visit(child);
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => {},
    onScheduleFiberRoot: () => {},
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    onCommitFiberRoot: (_id, root) => visit(root.current),
  };
  window.measuredRenders = counts;
}

if (!buildBundle()) {
  console.log("the WebAssembly engine is not built");
  process.exit(1);
}
const { page, loadPage, pick, close } = await startSession({ initScripts: [watchRenders] });
try {
  await loadPage();
  await pick("/music/tune.mid", oneTrackMidi());
  await page.getByRole("button", { name: "Open/import", exact: true }).click();
  await page.locator(".summary").waitFor();
  // The first note selected by a click on it in the roll.
  const box = await page.evaluate(() => {
    const probe = document.querySelector(".roll-scroller").velmoraRoll;
    for (let id = 1; id < 100; id++) {
      const b = probe.noteBox(id);
      if (b) return b;
    }
    return null;
  });
  await page.mouse.click(box.x + box.w / 2, box.y + box.h / 2);
  await page.getByRole("button", { name: "Play", exact: true }).click();
  await page.getByRole("button", { name: "Pause", exact: true }).waitFor();

  for (const [label, keys] of [
    ["a key that is no shortcut (Shift)", ["Shift"]],
    ["arrow keys moving the selected note", ["ArrowUp", "ArrowDown"]],
  ]) {
    const counts = await page.evaluate(async (keys) => {
      window.measuredRenders.clear();
      let n = 0;
      await new Promise((done) => {
        const timer = setInterval(() => {
          const key = keys[n % keys.length];
          window.dispatchEvent(new KeyboardEvent("keydown", { key, code: key, bubbles: true }));
          if (++n === 60) {
            clearInterval(timer);
            done();
          }
        }, 1000 / 60);
      });
      return Object.fromEntries([...window.measuredRenders].sort((a, b) => b[1] - a[1]));
    }, keys);
    const total = Object.values(counts).reduce((a, b) => a + b, 0);
    console.log(`${label}: ${total} renders in a second`);
    for (const [name, count] of Object.entries(counts)) console.log(`  ${name.padEnd(24)} ${count}`);
  }
} finally {
  await close();
}
