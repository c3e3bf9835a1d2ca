// The front end in the real app: the page from the app scheme on a store of ten accounts whose
// servers are closed loopback ports, its theme across restarts, its columns, its fonts, the
// notices in the system's language and the one coalesced refresh after a burst of changes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Profile, binaries, launchWithDriver } from './lib/app.mjs';
import { startDisplay } from './lib/display.mjs';
import { freePort, run, sleep, waitFor } from './lib/processes.mjs';

// The store: ten accounts of three folders each, 30 messages in every inbox.
async function seededProfile() {
  const profile = await Profile.create('ombrelin-ui');
  const closedPort = await freePort();
  const seeded = await run(binaries.tool, ['seed-store', join(profile.dataDir, 'ombrelin.db'), '10', '3', '30', String(closedPort)]);
  assert.equal(seeded.code, 0, seeded.output);
  profile.accounts = seeded.output.trim().split('\n');
  return profile;
}

// Launches the app with the command log on and waits until the page has mounted.
async function launch(profile, display, env = {}) {
  const app = await launchWithDriver({
    binary: binaries.app,
    profile,
    display,
    env: { SPDLOG_LEVEL: 'info,app::command=debug', ...env },
  });
  await waitFor('the page to mount', () => app.session.execute('return document.querySelector("#app > .app") !== null'));
  return app;
}

// The commands the dispatcher answered so far, by name, from its per-command log lines.
function answered(app) {
  return [...app.log().matchAll(/command answered.*?command[=:"\s]+"?([a-z_]+)/g)].map((match) => match[1]);
}
const count = (names, name) => names.filter((entry) => entry === name).length;

// Calls a command over the bridge; a test whose command has no handler yet is skipped, naming it.
async function callOrSkip(t, app, command, args) {
  const answer = await app.session.call(command, args);
  if (answer.rejected === `Command ${command} has no handler`) {
    t.skip(`pending: the ${command} command's handler is not built yet`);
    return null;
  }
  return answer;
}

const theme = (app) => app.session.execute('return document.documentElement.dataset.theme');
const storeTheme = (app, value) => app.session.execute('localStorage.setItem("theme", arguments[0])', value);

describe('the front end in the real app', () => {
  let display, profile;

  before(async () => {
    display = await startDisplay();
    profile = await seededProfile();
  });

  after(async () => {
    await display?.stop();
    profile?.remove();
  });

  test('comes from the app scheme, mounts, and loads sidebar, tags and the first page once each', async () => {
    const app = await launch(profile, display);
    try {
      assert.match(await app.session.url(), /^app:\/\/main\/index\.html$/);
      const scripts = await app.session.execute(
        'return [...document.scripts].map((s) => s.src).concat([...document.styleSheets].map((s) => s.href))',
      );
      assert.ok(scripts.every((source) => /^app:\/\/main\/assets\/index-[\w-]{8}\.(js|css)$/.test(source)), scripts);
      await waitFor('the start-up commands', () => ['sidebar', 'tags', 'messages'].every((name) => answered(app).includes(name)));
      const names = answered(app);
      assert.deepEqual(['sidebar', 'tags', 'messages'].map((name) => count(names, name)), [1, 1, 1]);
    } finally {
      await app.close();
    }
  });

  test('the theme follows the stored choice across restarts and the system preference otherwise', async () => {
    const dark = { GTK_THEME: 'Adwaita:dark' };
    let app = await launch(profile, display, dark);
    try {
      const systemDark = await app.session.execute('return matchMedia("(prefers-color-scheme: dark)").matches');
      assert.equal(await theme(app), systemDark ? 'dark' : 'light');
      await storeTheme(app, 'light');
    } finally {
      await app.close();
    }
    app = await launch(profile, display, dark);
    try {
      assert.equal(await theme(app), 'light');
      await storeTheme(app, 'dark');
    } finally {
      await app.close();
    }
    app = await launch(profile, display);
    try {
      assert.equal(await theme(app), 'dark');
      await storeTheme(app, 'purple');
    } finally {
      await app.close();
    }
    for (const [env, expected] of [
      [dark, 'dark'],
      [{}, 'light'],
    ]) {
      app = await launch(profile, display, env);
      try {
        const systemDark = await app.session.execute('return matchMedia("(prefers-color-scheme: dark)").matches');
        assert.equal(systemDark, expected === 'dark', 'the desktop theme sets the system preference');
        assert.equal(await theme(app), expected);
      } finally {
        await app.close();
      }
    }
  });

  test('the columns narrow at 1180 px and widen at 1181 px; only Latin and the Greek font load as needed', async () => {
    const app = await launch(profile, display);
    try {
      const columns = async (width) => {
        await app.session.setWindowRect({ width, height: 800 });
        await waitFor(`a viewport ${width} px wide`, () => app.session.execute('return innerWidth === arguments[0]', width));
        return app.session.execute('return getComputedStyle(document.querySelector(".main")).gridTemplateColumns');
      };
      assert.match(await columns(1180), /^210px 340px \d+(\.\d+)?px$/);
      assert.match(await columns(1181), /^240px 420px \d+(\.\d+)?px$/);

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
    } finally {
      await app.close();
    }
  });

  test('ten set_flag calls in a burst bring one sidebar, one tags and one messages call', async (t) => {
    const app = await launch(profile, display);
    try {
      await waitFor('the start-up commands', () => answered(app).includes('messages'));
      const before = answered(app);
      const first = await callOrSkip(t, app, 'set_flag', { ids: [1], flag: 'seen', on: true });
      if (!first) return;
      for (let i = 2; i <= 10; i++) await app.session.call('set_flag', { ids: [i], flag: 'seen', on: i % 2 === 0 });
      await waitFor('the refresh', () => count(answered(app), 'messages') > count(before, 'messages'));
      await sleep(1000);
      const after = answered(app);
      assert.deepEqual(
        ['sidebar', 'tags', 'messages'].map((name) => count(after, name) - count(before, name)),
        [1, 1, 1],
      );
    } finally {
      await app.close();
    }
  });

  for (const [language, env, text] of [
    ['German', { LANG: 'de_DE.UTF-8', LANGUAGE: 'de_DE' }, 'Senden fehlgeschlagen – die Nachricht bleibt im Postausgang.'],
    ['English', { LANG: 'en_GB.UTF-8', LANGUAGE: 'en_GB' }, 'Sending failed – the message stays in the outbox.'],
  ]) {
    test(`a send that cannot be delivered ends in the error notice in ${language}`, async (t) => {
      const app = await launch(profile, display, env);
      try {
        const draft = {
          account: profile.accounts[0],
          to: [{ name: null, email: 'someone@example.org' }],
          cc: [],
          bcc: [],
          subject: 'Hallo',
          text: 'Hallo',
          html: null,
          in_reply_to: null,
          references: [],
          attachments: [],
        };
        const sent = await callOrSkip(t, app, 'send', { draft });
        if (!sent) return;
        assert.deepEqual(sent, { value: null });
        await waitFor('the error notice', () => app.session.execute('return document.querySelector(".toast.error") !== null'), {
          limit: 60000,
        });
        assert.deepEqual(
          await app.session.execute('const t = document.querySelector(".toast"); return [t.getAttribute("role"), t.className.split(" ").filter((c) => !c.startsWith("svelte-")), t.textContent]'),
          ['status', ['toast', 'error'], text],
        );
      } finally {
        await app.close();
      }
    });
  }
});
