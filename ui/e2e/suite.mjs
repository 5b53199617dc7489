// A small runner shared by the browser suites: each suite is a script that
// runs its tests in order and ends with the line "N passed, N failed".

export function check(condition, what) {
  if (!condition) throw new Error(what);
}

export function createSuite() {
  const results = [];
  async function test(name, body) {
    try {
      await body();
      results.push({ name, ok: true });
      console.log(`ok   ${name}`);
    } catch (e) {
      results.push({ name, ok: false });
      console.log(`FAIL ${name}\n     ${String(e.message ?? e).split("\n")[0]}`);
    }
  }
  /** Prints the totals and ends the process with the suite's outcome. */
  function finish() {
    const passed = results.filter((r) => r.ok).length;
    console.log(`${passed} passed, ${results.length - passed} failed`);
    process.exit(passed === results.length ? 0 : 1);
  }
  return { test, finish };
}
