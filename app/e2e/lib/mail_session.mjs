// The real app (the test build of `ombrelin`) against a test file's servers: its settings file
// points it at them, its Secret Service is the runner's keyring, and its language is chosen.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binaries, launchWithDriver } from './app.mjs';
import { waitFor } from './processes.mjs';

// Writes the settings file of a launch: the test CA for IMAP, SMTP and the token endpoint, the
// token endpoint for both providers, no built-in OAuth registrations, and the test's Dovecot and
// aiosmtpd as the servers of a signed-in new account.
export function writeSettings(profile, servers) {
  const file = join(profile.home, 'settings.json');
  const noDefaults = join(profile.home, 'no-oauth-defaults.toml');
  writeFileSync(noDefaults, '');
  const settings = { ca_file: servers.ca_file, oauth_defaults: noDefaults };
  if (servers.token_url) {
    settings.token_hosts = {
      google_accounts: servers.token_url,
      google_token: servers.token_url,
      microsoft_login: servers.token_url,
    };
  }
  if (servers.smtp_port) {
    settings.sign_in_servers = {
      imap: { host: 'localhost', port: servers.imap_tls_port, security: 'tls' },
      smtp: { host: 'localhost', port: servers.smtp_port, security: 'start_tls' },
    };
  }
  writeFileSync(file, JSON.stringify(settings));
  return file;
}

// Launches the app and waits until the page has mounted; `page` helpers drive it by CSS.
export async function launchMailApp({ profile, display, servers, settings, language = 'de_DE', env = {} }) {
  const app = await launchWithDriver({
    binary: binaries.appTest,
    profile,
    display,
    env: { LANGUAGE: language, ...(servers.dbus_address ? { DBUS_SESSION_BUS_ADDRESS: servers.dbus_address } : {}), ...env },
    args: [`--settings=${settings}`],
  });
  const { session } = app;
  await waitFor('the page to mount', () => session.execute('return document.querySelector("#app:not([hidden]) > .app") !== null'));
  const page = {
    present: (css) => session.execute('return document.querySelector(arguments[0]) !== null', css),
    text: (css) => session.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', css),
    texts: (css) => session.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', css),
    value: (css) => session.execute('return document.querySelector(arguments[0]).value', css),
    waitFor: (css, limit = 20000) => waitFor(css, () => page.present(css), { limit }),
    waitForText: (css, text, limit = 20000) =>
      waitFor(`"${text}" in ${css}`, async () => (await page.text(css))?.includes(text), { limit }),
    gone: (css) => waitFor(`${css} to go`, async () => !(await page.present(css))),
    click: async (css) => session.click(await session.find(css)),
    // The button (or other element) of `css` whose text contains `text`.
    clickText: async (css, text) => {
      const found = await session.execute(
        'return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])) ?? null',
        css,
        text,
      );
      if (!found) throw new Error(`no ${css} with "${text}"`);
      return session.click(Object.values(found)[0]);
    },
    type: async (css, text) => session.sendKeys(await session.find(css), text),
    retype: async (css, text) => {
      const element = await session.find(css);
      await session.clear(element);
      if (text !== '') await session.sendKeys(element, text);
    },
    focused: () => session.execute('const e = document.activeElement; return e ? (e.id || e.className || e.tagName) : null'),
    setTheme: (theme) =>
      session.execute('localStorage.setItem("theme", arguments[0]); document.documentElement.dataset.theme = arguments[0]', theme),
  };
  return { ...app, page };
}
