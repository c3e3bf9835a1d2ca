// A private X display for one test file: Xvfb on a display number it picks itself, optionally
// with openbox as window manager.
import { once } from 'node:events';
import { Child, run, waitFor } from './processes.mjs';

async function displayNumber(xvfb) {
  let number = '';
  const reader = xvfb.process.stdio[3];
  while (!number.includes('\n')) {
    const [chunk] = await Promise.race([once(reader, 'data'), xvfb.exited.then(() => [null])]);
    if (chunk === null) throw new Error(`Xvfb did not start: ${xvfb.output}`);
    number += chunk.toString();
  }
  return `:${number.trim()}`;
}

// openbox announces itself on the root window once it manages windows.
async function startWindowManager(env) {
  const wm = new Child('openbox', ['--sm-disable'], { env });
  try {
    await waitFor('openbox', async () => {
      if (!wm.running) throw new Error(`openbox ended: ${wm.output}`);
      return (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env })).output.includes('window id');
    }, { limit: 60000 });
    return wm;
  } catch (error) {
    await wm.stop();
    throw error;
  }
}

export async function startDisplay({ width = 1920, height = 1080, windowManager = false } = {}) {
  const xvfb = new Child('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  let wm;
  try {
    const name = await displayNumber(xvfb);
    if (windowManager) wm = await startWindowManager({ ...process.env, DISPLAY: name });
    return {
      name,
      async stop() {
        await wm?.stop();
        await xvfb.stop();
      },
    };
  } catch (error) {
    await xvfb.stop();
    throw error;
  }
}
