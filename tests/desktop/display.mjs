// An X display of a test's own (Xvfb), big enough for the window. A test that
// clicks with xdotool needs one: the desktop tests run at the same time, and
// on a shared display another test's window may lie over the place clicked.
import { spawn } from 'node:child_process';

export async function startDisplay() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1440x900x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    x.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    x.on('exit', () => reject(new Error('Xvfb ended')));
    setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
  });
  const exited = new Promise((resolve) => x.on('exit', resolve));
  return {
    display,
    async stop() {
      x.kill('SIGTERM');
      await exited;
    },
  };
}
