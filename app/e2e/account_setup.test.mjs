// The account set-up in the real app: the first start, a password account against Dovecot and
// aiosmtpd, and the browser sign-in with its one-time registration, the fake desktop playing the
// browser and a stand-in token endpoint answering the code exchange.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Profile } from './lib/app.mjs';
import { useFixture } from './lib/fixture.mjs';
import { launchMailApp, writeSettings } from './lib/mail_session.mjs';
import { screenshot } from './lib/mail_page.mjs';
import { mailSetup, mailUser, seededInbox } from './lib/sent_mail.mjs';
import { run, sleep, waitFor } from './lib/processes.mjs';
import { startServers } from './lib/servers.mjs';
import { after, before, describe, test } from './lib/steps.mjs';
import { Key } from './lib/webdriver.mjs';

const passwordAddress = 'anna@beispiel-hoster.test';
const signedInAddress = 'bea@gmail.com';
// What the stand-in token endpoint hands out, and the registration typed in: none of it may
// ever reach a log.
const secrets = {
  clientSecret: 'GOCSPX-e2e-8d1e55c0',
  accessToken: 'ya29.e2e-access-7f3c91',
  refreshToken: '1//e2e-refresh-9b2d47',
  code: '4/e2e-code-51aa06',
};
const clientId = '123456-e2e.apps.googleusercontent.com';

// An unsigned ID token naming the signed-in address, as the provider's answer carries it.
function idToken(email) {
  const part = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  return `${part({ alg: 'none' })}.${part({ email, email_verified: true, name: 'Bea Gmail' })}.`;
}

const tokenAnswer = (email) => ({
  access_token: secrets.accessToken,
  refresh_token: secrets.refreshToken,
  id_token: idToken(email),
  expires_in: 3599,
  token_type: 'Bearer',
  scope: 'https://mail.google.com/ openid email',
});

describe('account set-up', () => {
  const fixture = useFixture({ windowManager: true });
  let servers, settings;

  before(async () => {
    servers = await startServers(
      mailSetup(passwordAddress, {
        users: [{ name: signedInAddress, password: 'not-used-here-4c1f', oauth_token: secrets.accessToken }],
        token_endpoint: true,
      }),
    );
    settings = writeSettings(fixture.profile, servers);
  });
  after(async () => {
    await servers?.stop();
  });

  test('first start in English: the welcome block in English', async () => {
    const profile = await Profile.create();
    const app = await launchMailApp({ profile, display: fixture.display, servers, settings, language: 'en_GB' });
    try {
      const { page } = app;
      await page.waitFor('.card');
      assert.equal(await page.text('.welcome h2'), 'Welcome to Ombrelin');
      assert.equal(await page.text('.welcome p'), 'Add your first email account. Passwords are kept only in the system’s keyring.');
    } finally {
      await app.close();
      profile.remove();
    }
  });

  test('first start, a password account, then browser sign-in; no secret in any log', async (t) => {
    const { profile, display, x } = fixture;
    const app = await launchMailApp({ profile, display, servers, settings });
    const { page, session } = app;
    try {
      await t.test('the dialog opens by itself and can be left only by adding an account', async () => {
        await page.waitFor('.card');
        assert.equal(await page.text('.card h2'), 'Willkommen bei Ombrelin');
        assert.equal(
          await page.text('.welcome p'),
          'Füge dein erstes E-Mail-Konto hinzu. Passwörter landen ausschließlich im Schlüsselbund des Systems.',
        );
        assert.ok(await page.present('.welcome svg.brand-mark'));
        assert.deepEqual(await page.texts('.host .text b'), [
          'Google', 'Microsoft', 'iCloud', 'GMX', 'WEB.DE', 'Fastmail', 'Anderer Anbieter',
        ]);
        assert.equal((await page.texts('.card button')).some((text) => text.includes('Abbrechen')), false);
        await screenshots(app, 'account-welcome');
        await session.press([Key.Escape]);
        await clickBeside(x);
        await sleep(300);
        assert.ok(await page.present('.card'));
      });

      await t.test('a password account: guessed servers, a refused login keeps every input, then the inbox', async () => {
        await page.clickText('.host', 'Anderer Anbieter');
        await page.waitFor('input[type=email]');
        await page.type('input[type=email]', passwordAddress);
        await page.type('input[autocomplete=name]', 'Anna Beispiel');
        await screenshots(app, 'account-address');
        await page.click('button[type=submit]');
        await page.waitFor('#acc-pw');
        assert.equal(await page.text('.field:has(#acc-pw) span'), 'Passwort');
        const servers0 = await session.execute(
          'return [...document.querySelectorAll(".server")].map((row) => [...row.querySelectorAll("input, select")].map((e) => e.value))',
        );
        assert.deepEqual(servers0, [
          ['imap.beispiel-hoster.test', '993', 'tls'],
          ['smtp.beispiel-hoster.test', '587', 'start_tls'],
        ]);
        await screenshots(app, 'account-password');
        await fillServers(app, servers);
        await page.type('#acc-pw', 'falsch-1234');
        await page.click('button[type=submit]');
        await page.waitForText('.error', 'Anmeldung abgelehnt', 60000);
        assert.equal(await page.value('#acc-pw'), 'falsch-1234');
        assert.equal(await page.value('.adv input[autocomplete=username]'), mailUser.name);
        await screenshots(app, 'account-refused');
        await page.retype('#acc-pw', mailUser.password);
        await page.click('button[type=submit]');
        await page.gone('.card');
        const subject = seededInbox(passwordAddress)[0].subject;
        await waitFor('the seeded mail in the list', async () => (await page.texts('.list .row .subject')).includes(subject), {
          limit: 60000,
        });
      });

      await t.test('the password is in the keyring and nowhere in the data folder', async () => {
        const found = await run('secret-tool', ['search', '--all', 'xdg:schema', 'org.ombrelin.Credential'], {
          env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: servers.dbus_address },
        });
        assert.match(found.output, new RegExp(`secret = .*${mailUser.password}`));
        for (const file of filesBelow(profile.dataDir)) {
          assert.equal(readFileSync(file).includes(`"${mailUser.password}"`), false, file);
        }
      });

      await t.test('Google: the registration, its file, the portal, waiting, cancel and refusal', async () => {
        await foldersShown(app, passwordAddress);
        await page.clickText('.side button', 'Konto hinzufügen');
        await page.waitFor('.card');
        assert.ok((await page.texts('.card button')).some((text) => text.includes('Abbrechen')));
        await page.clickText('.host', 'Google');
        await page.type('input[type=email]', passwordAddress);
        await page.click('button[type=submit]');
        await page.waitFor('#acc-client');
        assert.equal(await page.text('.setup h3'), 'Einmalig: Ombrelin bei Google registrieren');
        await screenshots(app, 'account-registration');
        const opened = (await profile.opened()).length;
        await page.clickText('.card button', 'Portal öffnen');
        await waitFor('the portal in the browser', async () => (await profile.opened()).length > opened);
        assert.equal((await profile.opened()).at(-1).url, 'https://console.cloud.google.com/apis/credentials');

        await page.type('#acc-client', clientId);
        assert.equal(await session.execute('return document.querySelector(".setup button[type=submit]").disabled'), true);
        await page.type('.setup input.mono:not(#acc-client)', secrets.clientSecret);
        await page.click('.setup button[type=submit]');
        await page.waitFor('.oauth');
        const file = join(profile.desktop.XDG_CONFIG_HOME, 'app.ombrelin.desktop', 'oauth-clients.toml');
        assert.equal(statSync(file).mode & 0o777, 0o600);
        assert.match(readFileSync(file, 'utf8'), new RegExp(clientId.replace(/\./g, '\\.')));
        await screenshots(app, 'account-sign-in');

        // Sign in, and cancel while waiting.
        const before = (await profile.opened()).length;
        await page.click('.oauth');
        await page.waitFor('.waiting');
        await screenshots(app, 'account-waiting');
        const url = new URL(await waitFor('the authorization URL', async () => (await profile.opened())[before]?.url));
        const query = url.searchParams;
        assert.equal(query.get('client_id'), clientId);
        assert.match(query.get('redirect_uri'), /^http:\/\/(127\.0\.0\.1|localhost|\[::1\]):\d+\/?$/);
        assert.equal(query.get('code_challenge_method'), 'S256');
        assert.match(query.get('code_challenge'), /^[\w-]{43}$/);
        assert.equal(query.get('login_hint'), passwordAddress);
        await page.clickText('.card .actions button', 'Abbrechen');
        await page.waitForText('.error', 'Anmeldung abgebrochen.');
        assert.ok(await page.present('.oauth'));

        // The browser refuses: the back end counts that as the user's cancel.
        await signInAndAnswer(app, profile, (redirect, state) => `${redirect}?error=access_denied&state=${state}`);
        await page.waitForText('.error', 'Anmeldung abgebrochen.');
        assert.ok(await page.present('.oauth'));

        // The password account's address, completed in the browser.
        await servers.setTokenAnswer('200 OK', tokenAnswer(passwordAddress));
        await signInAndAnswer(app, profile, (redirect, state) => `${redirect}?code=${encodeURIComponent(secrets.code)}&state=${state}`);
        await page.waitForText('.error', 'Dieses Konto ist bereits mit Passwort eingerichtet. Bitte zuerst entfernen.', 60000);
      });

      await t.test('Google: a second address signs in, lands in the keyring and logs in by XOAUTH2', async () => {
        await page.clickText('.card .actions button', 'Zurück');
        await page.retype('input[type=email]', signedInAddress);
        await page.click('button[type=submit]');
        await page.waitFor('.oauth');
        await servers.setTokenAnswer('200 OK', tokenAnswer(signedInAddress));
        const requestsBefore = (await servers.tokenRequests()).length;
        const authorization = await signInAndAnswer(app, profile, (redirect, state) =>
          `${redirect}?code=${encodeURIComponent(secrets.code)}&state=${state}`,
        );
        await page.gone('.card');
        await waitFor('the new account in the sidebar', async () => (await page.text('.side'))?.includes(signedInAddress));

        const exchange = (await servers.tokenRequests()).slice(requestsBefore).find((request) => request.body.includes('grant_type=authorization_code'));
        assert.ok(exchange, 'the code exchange');
        const form = new URLSearchParams(exchange.body);
        assert.equal(form.get('code'), secrets.code);
        const challenge = authorization.searchParams.get('code_challenge');
        const verifier = form.get('code_verifier');
        const { createHash } = await import('node:crypto');
        assert.equal(createHash('sha256').update(verifier).digest('base64url'), challenge);

        const found = await run('secret-tool', ['search', '--all', 'xdg:schema', 'org.ombrelin.Credential'], {
          env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: servers.dbus_address },
        });
        assert.ok(found.output.includes(secrets.refreshToken));
        const log = readFileSync(join(dirname(servers.dovecot_config), 'dovecot.log'), 'utf8');
        assert.ok(log.includes(`Login: user=<${signedInAddress}>, method=XOAUTH2`), log);
      });

      await t.test('Microsoft: the registration saves with an empty tenant', async () => {
        await foldersShown(app, signedInAddress);
        await page.clickText('.side button', 'Konto hinzufügen');
        await page.waitFor('.host');
        await page.clickText('.host', 'Microsoft');
        await page.type('input[type=email]', 'carl@firma.test');
        await page.click('button[type=submit]');
        await page.waitFor('#acc-client');
        assert.equal(await page.text('.setup h3'), 'Einmalig: Ombrelin bei Microsoft registrieren');
        await page.type('#acc-client', '00000000-1111-2222-3333-444444444444');
        await page.click('.setup button[type=submit]');
        await page.waitFor('.oauth');
        assert.match(await page.text('.oauth'), /Mit Microsoft anmelden/);
        await session.press([Key.Escape]);
        await page.gone('.card');
      });

      await t.test('the composer offers both accounts as senders', async () => {
        await session.execute('document.activeElement?.blur()');
        await session.press(['c']);
        await page.waitFor('.sheet');
        assert.deepEqual(await page.texts('.row.from option'), [`Anna Beispiel <${passwordAddress}>`, `Bea Gmail <${signedInAddress}>`]);
        await session.press([Key.Escape]);
        await page.gone('.sheet');
      });
    } finally {
      await app.close();
    }

    await t.test('no password, client secret, code or token in the app\'s log or the driver\'s output', () => {
      const written = app.log() + app.driver.child.output;
      assert.ok(written.length > 0);
      for (const [name, value] of Object.entries(secrets)) assert.equal(written.includes(value), false, name);
      assert.doesNotMatch(written, new RegExp(`\\b${mailUser.password}\\b`));
      assert.equal(written.includes('falsch-1234'), false);
    });
  });

  // Presses the sign-in button, then plays the browser: reads the authorization URL the desktop
  // was handed and calls the loopback redirect with what `answer` makes of it. Gives the URL.
  async function signInAndAnswer(app, profile, answer) {
    const before = (await profile.opened()).length;
    await app.page.click('.oauth');
    const url = new URL(await waitFor('the authorization URL', async () => (await profile.opened())[before]?.url));
    // Waiting shows no earlier error.
    assert.ok(await app.page.present('.waiting'));
    assert.equal(await app.page.present('.card .error'), false);
    const redirect = url.searchParams.get('redirect_uri');
    const state = encodeURIComponent(url.searchParams.get('state'));
    await fetch(answer(redirect, state)).then((response) => response.text()).catch(() => {});
    return url;
  }

  // "Konto hinzufügen" sits below the accounts' folder trees. A new account shows up first without
  // its folders; its tree is drawn by the refresh after its first pass has listed them, which moves
  // the button down by the tree's height. A click aimed at the button just before that lands on
  // the folder row that took its place. Waits until the account shows what a user sees before
  // reaching for the button: its inbox and the test server's six special-use folders.
  function foldersShown(app, address) {
    return waitFor(`the folders of ${address} in the sidebar`, () =>
      app.session.execute(
        `const account = [...document.querySelectorAll('.side .acct')].find((a) => a.querySelector('.email')?.textContent === arguments[0]);
         return account?.querySelectorAll('.tree .nav').length === 7;`,
        address,
      ), { limit: 60000 });
  }

  // IMAP on Dovecot's implicit-TLS port, SMTP on aiosmtpd (STARTTLS), the fixture's user name.
  async function fillServers(app, servers) {
    const { session, page } = app;
    const [imapHost, smtpHost] = await session.findAll('.server input:not([type])');
    const [imapPort, smtpPort] = await session.findAll('.server input[type=number]');
    for (const [element, text] of [
      [imapHost, 'localhost'],
      [imapPort, String(servers.imap_tls_port)],
      [smtpHost, 'localhost'],
      [smtpPort, String(servers.smtp_port)],
    ]) {
      await session.clear(element);
      await session.sendKeys(element, text);
    }
    await page.type('.adv input[autocomplete=username]', mailUser.name);
  }

  // The window in both themes, once the entrance effects (0.2 s) are over.
  async function screenshots(app, name) {
    for (const theme of ['dark', 'light']) {
      await app.page.setTheme(theme);
      await sleep(300);
      await screenshot(fixture.x, `${name}-${theme}`);
    }
  }
});

// A click of the real pointer near the window's left edge, beside any dialog's card.
async function clickBeside(x) {
  const window = await x.geometry(await x.findWindow());
  await x.xdotool('mousemove', window.x + 20, window.y + Math.round(window.height / 2), 'click', 1);
}

function filesBelow(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    return entry.isDirectory() ? filesBelow(path) : entry.isFile() ? [path] : [];
  });
}
