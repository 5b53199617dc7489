// The interface the desktop program carries (ui/dist, packed into it) has
// none of the page globals through which the browser tests hand in stand-ins
// or read probes; the interface's test build (ui/dist-testing) has them all.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import assert from 'node:assert/strict';

const UI = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');
const HOOKS = ['velmoraPorts', 'velmoraTransport', 'velmoraAccountPorts', 'velmoraRoll', 'velmoraStaff'];

/** The hooks named in a build's scripts. */
function hooksIn(build) {
  const folder = join(UI, build, 'assets');
  const scripts = readdirSync(folder).filter((f) => f.endsWith('.js')).map((f) => readFileSync(join(folder, f), 'utf8'));
  return HOOKS.filter((hook) => scripts.some((text) => text.includes(hook)));
}

const built = ['dist', 'dist-testing'].every((build) => existsSync(join(UI, build, 'assets')));

test('only the test build of the interface takes stand-ins and offers probes as page globals', { skip: !built && 'the interface is not built' }, () => {
  assert.deepEqual(hooksIn('dist'), []);
  assert.deepEqual(hooksIn('dist-testing'), HOOKS);
});
