// The real app against the calendar and contacts fakes: the servers' runner with a private Dovecot
// (XOAUTH2 users for the two OAuth accounts), aiosmtpd, gnome-keyring on its own session bus, the
// stand-in token endpoint and the Google and Graph fakes serving the screens' test data; a
// display with a window manager; a profile whose store holds one gmail and one microsoft account
// with their refresh tokens in the keyring; a settings file pointing the test build at all of it.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { binaries, launchTestBuild, Profile } from './app.mjs';
import { startDisplay } from './display.mjs';
import { message, people } from './mail.mjs';
import { owners, pimData } from './pim.mjs';
import { run, waitFor } from './processes.mjs';
import { startServers } from './servers.mjs';
import { X11 } from './x11.mjs';

const accessToken = 'e2e-access-token';

async function seedAccount(fixture, provider, email, user) {
  const { servers, profile } = fixture;
  const seeded = await run(
    binaries.tool,
    ['seed-oauth', join(profile.dataDir, 'ombrelin.db'), provider, email, user, String(servers.imap_tls_port), String(servers.smtp_port), `refresh-${user}`],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: servers.dbus_address } },
  );
  if (seeded.code !== 0) throw new Error(`seed-oauth ${provider}: ${seeded.output}`);
  return seeded.output.trim();
}

// The fixture of a node:test file: started before its tests, stopped after them.
export function usePimApp() {
  const fixture = {};
  before(() => startPimApp(fixture));
  after(() => fixture.stop());
  return fixture;
}

// Starts the servers, display and seeded profile into `fixture` and gives it its helpers; the
// fakes serve `pim` (the screens' test data unless given). `fixture.stop()` ends it all.
export async function startPimApp(fixture = {}, { pim = pimData() } = {}) {
  // Set first: a start that fails half-way still ends what it started.
  fixture.stop = async () => {
    await fixture.app?.close();
    await fixture.display?.stop();
    await fixture.servers?.stop();
    fixture.profile?.remove();
  };
  fixture.servers = await startServers({
    users: [
      { name: 'gina', password: 'gina-pw', oauth_token: accessToken },
      { name: 'max', password: 'max-pw', oauth_token: accessToken },
    ],
    // One message from Anna, so that the address book suggests her.
    mail: [
      { user: 'gina', folder: 'INBOX', messages: [{ text: message({ id: 'hallo@example.org', from: people.anna, to: [{ name: null, email: owners.google }], subject: 'Hallo', date: new Date(), text: 'Hallo Gina' }) }] },
      { user: 'max', folder: 'INBOX' },
    ],
    keyring: true,
    smtp: 'start_tls',
    token_endpoint: true,
    pim,
  });
  await fixture.servers.setTokenAnswer('200 OK', { access_token: accessToken, token_type: 'Bearer', expires_in: 3600 });
  fixture.display = await startDisplay({ windowManager: true });
  fixture.x = new X11(fixture.display);
  fixture.profile = await Profile.create('ombrelin-e2e-pim');
  const { home } = fixture.profile;
  const { servers } = fixture;
  writeFileSync(join(home, 'oauth-clients.defaults.toml'), '[google]\nclient_id = "e2e-google"\nclient_secret = "e2e-secret"\n\n[microsoft]\nclient_id = "e2e-microsoft"\ntenant = "common"\n');
  fixture.settings = join(home, 'settings.json');
  writeFileSync(
    fixture.settings,
    JSON.stringify({
      ca_file: servers.ca_file,
      token_hosts: { google_token: servers.token_url, microsoft_login: servers.token_url },
      oauth_defaults: join(home, 'oauth-clients.defaults.toml'),
      pim_bases: {
        calendar: `${servers.google_origin}/calendar/v3`,
        people: `${servers.google_origin}/v1`,
        graph: `${servers.graph_origin}/v1.0`,
      },
    }),
  );
  fixture.accounts = {
    google: await seedAccount(fixture, 'gmail', owners.google, 'gina'),
    graph: await seedAccount(fixture, 'microsoft', owners.graph, 'max'),
  };

  // Launches the app (closing one still running), refreshes both accounts' calendars and contacts
  // through the bridge and opens `view`.
  fixture.launch = async ({ view = 'calendar', env = {} } = {}) => {
    await fixture.app?.close();
    fixture.app = undefined;
    fixture.app = await launchTestBuild({
      profile: fixture.profile,
      display: fixture.display,
      settings: fixture.settings,
      dbusAddress: fixture.servers.dbus_address,
      env: { TZ: 'Europe/Berlin', ...env },
    });
    await fixture.app.session.setWindowRect({ width: 1440, height: 900 });
    return fixture.app;
  };

  fixture.syncPim = async () => {
    const answer = await fixture.app.session.call('sync_pim', {});
    if (!('value' in answer)) throw new Error(`sync_pim: ${answer.rejected}`);
  };

  // What a fake holds now, and the requests it saw.
  fixture.served = async (provider) => (await fixture.servers.command({ pim_served: provider })).served;
  fixture.requests = async (provider) => (await fixture.servers.command({ pim_requests: provider })).requests;
  fixture.refuse = (provider, status, message, method) =>
    fixture.servers.command({ pim_refuse: { provider, status, message, ...(method ? { method } : {}) } });
  fixture.accept = (provider) => fixture.servers.command({ pim_accept: provider });

  // Runs a script in the page until it returns something truthy.
  // A generous limit: the app shares the machine with other tests.
  fixture.until = (what, script, ...args) => waitFor(what, () => fixture.app.session.execute(script, ...args), { limit: 60000 });

  return fixture;
}
