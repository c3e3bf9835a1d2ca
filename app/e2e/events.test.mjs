// Events from the back end to the page: the engine's broadcast, the forwarder and the shell's
// dispatch of "ombrelin:sync" on the page's window.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { binaries, launchWithDriver, waitForLog } from './lib/app.mjs';
import { useFixture } from './lib/fixture.mjs';
import { freePort, run, waitFor } from './lib/processes.mjs';
import { describe, test } from './lib/steps.mjs';

const account = '0f8fad5b-d9cb-469f-a165-70867728950e';

describe('events', () => {
  const fixture = useFixture();

  test('a burst of 50 arrives in order with exact payloads', async () => {
    const { profile, display } = fixture;
    const app = await launchWithDriver({ profile, display });
    try {
      await app.session.waitForCheckPage();
      assert.deepEqual(await app.session.call('sync_pim', { account }), { value: null });
      const events = await waitFor('50 events', () =>
        app.session.execute('return window.check.events.length >= 50 && window.check.events'));
      assert.deepEqual(events, Array.from({ length: 50 }, (_, i) => ({ type: 'messages_changed', account, folder: i + 1 })));
    } finally {
      await app.close();
    }
  });

  test('sync_now makes the real engine report a pass that starts and fails on a closed port', async () => {
    const { profile, display } = fixture;
    const port = await freePort();
    const seeded = await run(binaries.tool, ['seed-account', join(profile.dataDir, 'ombrelin.db'), 'anna@example.test', String(port)]);
    assert.equal(seeded.code, 0, seeded.output);
    const id = seeded.output.trim();
    const app = await launchWithDriver({ profile, display });
    try {
      await app.session.waitForCheckPage();
      await waitForLog(app, 'page loaded');
      await app.session.execute('window.check.events.length = 0');
      assert.deepEqual(await app.session.call('sync_now', {}), { value: null });
      const events = await waitFor('sync_failed', () =>
        app.session.execute(`return window.check.events.some((e) => e.type === 'sync_failed') && window.check.events`));
      const ofAccount = events.filter((e) => e.account === id).map((e) => e.type);
      assert.equal(ofAccount[0], 'sync_started');
      assert.equal(ofAccount.at(-1), 'sync_failed');
    } finally {
      await app.close();
    }
  });
});
