// The shipped program: its window and page, and how it ends when it cannot start.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Profile, binaries, launchDirect, launchWithDriver, waitForLog } from './lib/app.mjs';
import { useFixture } from './lib/fixture.mjs';
import { run } from './lib/processes.mjs';
import { describe, test } from './lib/steps.mjs';

describe('the real ombrelin', () => {
  const fixture = useFixture();

  test('shows its window with the page from the app scheme and knows no command Tags', async () => {
    const { profile, display, x } = fixture;
    const app = await launchWithDriver({ binary: binaries.app, profile, display });
    try {
      assert.match(await app.session.url(), /^app:\/\/main\/index\.html$/);
      assert.equal(await app.session.execute('return document.title'), 'Ombrelin');
      assert.deepEqual(await app.session.call('Tags'), { rejected: 'Command Tags not found' });
      assert.ok(await x.findWindow());
    } finally {
      await app.close();
    }
  });

  test('SIGTERM and SIGINT end it like closing the window, with status 0', async () => {
    const { profile, display } = fixture;
    for (const signal of ['SIGTERM', 'SIGINT']) {
      const app = launchDirect({ binary: binaries.app, profile, display });
      await waitForLog(app, 'set-up done');
      app.process.kill(signal);
      assert.equal(await app.exitedWithin(), 0, signal);
    }
  });

  test('an unopenable store ends start-up with the set-up failure and no window', async () => {
    const { display } = fixture;
    const broken = await Profile.create();
    try {
      // A folder where the database file belongs.
      mkdirSync(join(broken.dataDir, 'ombrelin.db'), { recursive: true });
      const app = launchDirect({ binary: binaries.app, profile: broken, display });
      const status = await app.exitedWithin();
      assert.notEqual(status, 0);
      assert.match(app.output, /^Failed to setup app: error encountered during setup hook: .+/m);
      const windows = await run('xdotool', ['search', '--class', 'app.ombrelin.desktop'], { env: { ...process.env, DISPLAY: display.name } });
      assert.equal(windows.output.trim(), '');
      assert.doesNotMatch(app.log(), /set-up done/);
    } finally {
      broken.remove();
    }
  });

  test('without a display it says so and ends', async () => {
    const { profile } = fixture;
    const app = launchDirect({ binary: binaries.app, profile, display: { name: '' }, env: { DISPLAY: undefined } });
    assert.notEqual(await app.exitedWithin(), 0);
    assert.match(app.output, /^error while running Ombrelin: .+/m);
  });
});
