// What the page keeps between launches, and the language it is told.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { Profile, launchWithDriver } from './lib/app.mjs';
import { startDisplay } from './lib/display.mjs';

describe('storage and language', () => {
  let display, profile;

  before(async () => {
    display = await startDisplay();
    profile = await Profile.create();
  });

  after(async () => {
    await display?.stop();
    profile?.remove();
  });

  // One launch per locale; the first writes the theme, the second reads it back.
  test('a value written in one launch is read in the next; the language follows LANG', async () => {
    const launches = [
      { lang: 'de_DE.UTF-8', language: 'de-DE', before: null },
      { lang: 'en_GB.UTF-8', language: 'en-GB', before: 'dark' },
    ];
    for (const launch of launches) {
      const app = await launchWithDriver({ profile, display, env: { LANG: launch.lang } });
      try {
        await app.session.waitForCheckPage();
        assert.equal(await app.session.execute('return navigator.language'), launch.language);
        assert.equal(await app.session.execute("return localStorage.getItem('theme')"), launch.before);
        await app.session.execute("localStorage.setItem('theme', 'dark')");
        // The data folder holds the web storage too, and only its owner may enter it.
        assert.equal(statSync(profile.dataDir).mode & 0o777, 0o700);
      } finally {
        await app.close();
      }
    }
  });
});
