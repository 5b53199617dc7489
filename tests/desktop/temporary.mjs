// A test's temporary folder, removed when the test is done. WebKit's own
// processes (the web and network processes) may go on writing the window's
// data for a moment after the window has ended, longer on a busy machine, so
// the removal is tried again for a while; a folder that still cannot be
// removed is left to the system's temporary-file clean-up with a note, since
// the test's checks are already made.
import { rmSync } from 'node:fs';

const TRIES = 100;
const PAUSE_MS = 150;

export async function removeTemporary(dir) {
  for (let attempt = 1; ; attempt++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch (error) {
      if (attempt >= TRIES) {
        console.log(`# left ${dir} behind: ${error.message}`);
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
    }
  }
}
