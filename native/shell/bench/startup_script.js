// Run in the page by the start-up benchmark (VELMORA_TEST_SCRIPT). The
// benchmark puts a first line before it: `const velmoraBenchResult = PATH;`.
// Waits until the editor is usable ("Open/import" enabled and the page drawn
// after that), then writes where the time went and closes the window. Times
// are milliseconds since the page's navigation began, except `timeOrigin`,
// `usableAt` and `loadAskedAt` (when the program asked for the page, set by
// the test build): milliseconds since the epoch, to meet the process's start.
(async () => {
  const open = () => document.querySelector(".toolbar .btn.primary");
  const usable = () => open() !== null && !open().disabled;
  if (!usable())
    await new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        if (!usable()) return;
        watch.disconnect();
        resolve();
      });
      watch.observe(document, { subtree: true, childList: true, attributes: true });
    });
  // Two frames: the one that draws the enabled button has been painted.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const usableMs = performance.now();
  const nav = performance.getEntriesByType("navigation")[0];
  const out = {
    timeOrigin: performance.timeOrigin,
    loadAskedAt: window.velmoraLoadAskedAt,
    usableAt: performance.timeOrigin + usableMs,
    usableMs,
    page: nav
      ? { responseEnd: nav.responseEnd, domInteractive: nav.domInteractive, domContentLoaded: nav.domContentLoadedEventEnd }
      : null,
    resources: Object.fromEntries(
      performance
        .getEntriesByType("resource")
        .map((r) => [r.name.replace(/^.*\//, "").replace(/-[\w-]{8}\./, "."), { start: r.startTime, end: r.responseEnd }]),
    ),
    marks: Object.fromEntries(performance.getEntriesByType("mark").map((m) => [m.name, m.startTime])),
    paints: Object.fromEntries(performance.getEntriesByType("paint").map((p) => [p.name, p.startTime])),
  };
  const bytes = Array.from(new TextEncoder().encode(JSON.stringify(out)));
  await window.velmoraBridge.post(JSON.stringify({ op: "invoke", cmd: "write_file", args: { path: velmoraBenchResult, bytes } }));
  window.close();
})();
