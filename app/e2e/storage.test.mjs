// What the page keeps between launches, and the language and colour scheme it is told.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { launchWithDriver } from './lib/app.mjs';
import { useFixture } from './lib/fixture.mjs';
import { describe, test } from './lib/steps.mjs';

describe('storage and language', () => {
  const fixture = useFixture();

  // One launch per locale and GTK theme; the first writes the theme, the second reads it back.
  test('a value written in one launch is read in the next; language and dark preference follow the desktop', async () => {
    const launches = [
      { env: { LANG: 'de_DE.UTF-8', GTK_THEME: 'Adwaita:dark' }, language: 'de-DE', dark: true, before: null },
      { env: { LANG: 'en_GB.UTF-8' }, language: 'en-GB', dark: false, before: 'dark' },
    ];
    const { profile, display } = fixture;
    for (const launch of launches) {
      const app = await launchWithDriver({ profile, display, env: launch.env });
      try {
        await app.session.waitForCheckPage();
        assert.equal(await app.session.execute('return navigator.language'), launch.language);
        assert.equal(await app.session.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), launch.dark);
        assert.equal(await app.session.execute("return localStorage.getItem('theme')"), launch.before);
        await app.session.execute("localStorage.setItem('theme', 'dark')");
        // The data folder holds the web storage too, and only its owner may enter it; the web
        // cache and the log file (which carries addresses and subjects) are the owner's alone too.
        assert.equal(statSync(profile.dataDir).mode & 0o777, 0o700);
        assert.equal(statSync(join(profile.home, '.cache', 'app.ombrelin.desktop')).mode & 0o777, 0o700);
        assert.equal(statSync(app.logFile).mode & 0o777, 0o600);
      } finally {
        await app.close();
      }
    }
  });
});
