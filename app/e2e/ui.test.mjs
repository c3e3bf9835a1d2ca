// The front end in the real app: the page from the app scheme on a store of ten accounts whose
// servers are closed loopback ports, its theme across restarts, its columns, its fonts, the
// notices in the system's language and the one coalesced refresh after a burst of changes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { binaries, launchWithDriver } from './lib/app.mjs';
import { useFixture } from './lib/fixture.mjs';
import { freePort, run, sleep, waitFor } from './lib/processes.mjs';
import { before, describe, test } from './lib/steps.mjs';

// The store: ten accounts of three folders each, 30 messages in every inbox; gives the account ids.
async function seed(profile) {
  const closedPort = await freePort();
  const seeded = await run(binaries.tool, ['seed-store', join(profile.dataDir, 'ombrelin.db'), '10', '3', '30', String(closedPort)]);
  assert.equal(seeded.code, 0, seeded.output);
  return seeded.output.trim().split('\n');
}

// Launches the app with the command log on and waits until the page has mounted.
async function launch(profile, display, env = {}) {
  const app = await launchWithDriver({
    binary: binaries.app,
    profile,
    display,
    env: { SPDLOG_LEVEL: 'info,app::command=debug', ...env },
  });
  await waitFor('the page to mount', () => app.session.execute('return document.querySelector("#app:not([hidden]) > .app") !== null'));
  return app;
}

// The commands the dispatcher answered so far, by name, from its per-command log lines.
function answered(app) {
  return [...app.log().matchAll(/command answered.*?command[=:"\s]+"?([a-z_]+)/g)].map((match) => match[1]);
}
const count = (names, name) => names.filter((entry) => entry === name).length;

const draftFrom = (account) => ({
  account,
  to: [{ name: null, email: 'someone@example.org' }],
  cc: [],
  bcc: [],
  subject: 'Hallo',
  text: 'Hallo',
  html: null,
  in_reply_to: null,
  references: [],
  attachments: [],
});

const theme = (app) => app.session.execute('return document.documentElement.dataset.theme');
const storeTheme = (app, value) => app.session.execute('localStorage.setItem("theme", arguments[0])', value);

describe('the front end in the real app', () => {
  const fixture = useFixture();
  let display, profile, accounts;

  before(async () => {
    ({ display, profile } = fixture);
    accounts = await seed(profile);
  });

  test('comes from the app scheme and mounts; start-up, columns, fonts and one refresh per burst', async (t) => {
    const app = await launch(profile, display);
    try {
      assert.match(await app.session.url(), /^app:\/\/main\/index\.html$/);
      const sources = await app.session.execute(
        'return [...document.scripts].map((s) => s.src).concat([...document.styleSheets].map((s) => s.href))',
      );
      assert.ok(sources.every((source) => /^app:\/\/main\/assets\/index-[\w-]{8}\.(js|css)$/.test(source)), sources);

      await t.test('loads sidebar, tags and the first page once each', async () => {
        await waitFor('the start-up commands', () => ['sidebar', 'tags', 'messages'].every((name) => answered(app).includes(name)));
        const names = answered(app);
        assert.deepEqual(['sidebar', 'tags', 'messages'].map((name) => count(names, name)), [1, 1, 1]);
      });

      await t.test('narrows the columns at 1180 px and widens them at 1181 px', async () => {
        const columns = async (width) => {
          await app.session.setWindowRect({ width, height: 800 });
          await waitFor(`a viewport ${width} px wide`, () => app.session.execute('return innerWidth === arguments[0]', width));
          return app.session.execute('return getComputedStyle(document.querySelector(".main")).gridTemplateColumns');
        };
        assert.match(await columns(1180), /^210px 340px \d+(\.\d+)?px$/);
        assert.match(await columns(1181), /^240px 420px \d+(\.\d+)?px$/);
      });

      await t.test('fetches no font but Latin at start, and the Greek one for Greek text', async () => {
        // The web view keeps app:// fetches out of resource timing; a font face is "loaded" only
        // once its file was fetched, so the faces' states tell which files were.
        const fonts = () =>
          app.session.execute(`
            const subsets = { 'U+0-ff': 'latin', 'U+100-2ba': 'latin-ext', 'U+301': 'cyrillic', 'U+460-52f': 'cyrillic-ext',
                              'U+370-377': 'greek', 'U+1f00-1fff': 'greek-ext', 'U+102-103': 'vietnamese' };
            return [...document.fonts].filter((face) => face.status !== 'unloaded')
              .map((face) => subsets[face.unicodeRange.split(',')[0].trim().toLowerCase().replace('u+', 'U+')]).sort();`);
        await sleep(300);
        assert.deepEqual((await fonts()).filter((subset) => subset !== 'latin'), [], 'nothing but Latin at start');
        await app.session.execute(`
          const probe = document.createElement('p');
          probe.textContent = 'Ombrelin · Καλημέρα';
          document.querySelector('.reader').append(probe);`);
        await waitFor('the Greek font', async () => (await fonts()).includes('greek'));
        assert.deepEqual(await fonts(), ['greek', 'latin']);
      });

      await t.test('brings one sidebar, one tags and one messages call after ten set_flag calls', async () => {
        const before = answered(app);
        for (let i = 1; i <= 10; i++) await app.session.call('set_flag', { ids: [i], flag: 'seen', on: i % 2 === 0 });
        await waitFor('the refresh', () => count(answered(app), 'messages') > count(before, 'messages'));
        await sleep(1000);
        const after = answered(app);
        assert.deepEqual(
          ['sidebar', 'tags', 'messages'].map((name) => count(after, name) - count(before, name)),
          [1, 1, 1],
        );
      });
    } finally {
      await app.close();
    }
  });

  test('the theme follows the stored choice across restarts and the system preference otherwise', async () => {
    const dark = { GTK_THEME: 'Adwaita:dark' };
    const steps = [
      // [desktop, stored before the launch (set by the previous one), expected theme]
      [dark, null, 'dark'],
      [dark, 'light', 'light'],
      [{}, 'dark', 'dark'],
      [dark, 'purple', 'dark'],
      [{}, 'purple', 'light'],
    ];
    for (let i = 0; i < steps.length; i++) {
      const [env, , expected] = steps[i];
      const app = await launch(profile, display, env);
      try {
        assert.equal(await theme(app), expected, `launch ${i + 1}`);
        const next = steps[i + 1]?.[1];
        if (next) await storeTheme(app, next);
      } finally {
        await app.close();
      }
    }
  });

  for (const [language, env, text] of [
    ['German', { LANGUAGE: 'de_DE' }, 'Senden fehlgeschlagen – die Nachricht bleibt im Postausgang.'],
    ['English', { LANGUAGE: 'en_GB' }, 'Sending failed – the message stays in the outbox.'],
  ]) {
    test(`a send that cannot be delivered ends in the error notice in ${language}`, async () => {
      const app = await launch(profile, display, env);
      try {
        assert.deepEqual(await app.session.call('send', { draft: draftFrom(accounts[0]) }), { value: null });
        await waitFor('the error notice', () => app.session.execute('return document.querySelector(".toast.error") !== null'), {
          limit: 60000,
        });
        assert.deepEqual(
          await app.session.execute(
            'const t = document.querySelector(".toast"); return [t.getAttribute("role"), [...t.classList].filter((c) => !c.startsWith("s-")), t.textContent]',
          ),
          ['status', ['toast', 'error'], text],
        );
      } finally {
        await app.close();
      }
    });
  }
});
