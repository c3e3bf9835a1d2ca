// A private X display for one test file: Xvfb on a display number it picks itself, optionally
// with openbox as window manager.
import { once } from 'node:events';
import { Child, run, waitFor } from './processes.mjs';

export async function startDisplay({ width = 1920, height = 1080, windowManager = false } = {}) {
  const xvfb = new Child('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  let number = '';
  const reader = xvfb.process.stdio[3];
  while (!number.includes('\n')) {
    const [chunk] = await Promise.race([once(reader, 'data'), xvfb.exited.then(() => [null])]);
    if (chunk === null) throw new Error('Xvfb did not start');
    number += chunk.toString();
  }
  const name = `:${number.trim()}`;
  const env = { ...process.env, DISPLAY: name };
  let wm;
  if (windowManager) {
    wm = new Child('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
    // openbox announces itself on the root window once it manages windows.
    await waitFor('openbox', async () => (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env })).output.includes('window id'));
  }
  return {
    name,
    async stop() {
      await wm?.stop();
      await xvfb.stop();
    },
  };
}
