// The real app against a private Dovecot holding the mail screens' test mail: a display with a
// window manager, a profile in a recording fake desktop, the loopback image server, the servers'
// runner with gnome-keyring on its own session bus, and a settings file that makes the test build
// trust the test CA. Accounts are added over the bridge, as the set-up screen would.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { launchTestBuild, Profile } from './app.mjs';
import { startDisplay } from './display.mjs';
import { mailboxes, people } from './mail.mjs';
import { startProbeServer } from './probe_server.mjs';
import { waitFor } from './processes.mjs';
import { startServers } from './servers.mjs';
import { X11 } from './x11.mjs';

// `extraMail` adds folders of mail ({ user, folder, messages }) that one file's flows need.
export function useMailApp({ extraMail = [] } = {}) {
  const fixture = {};
  before(async () => {
    fixture.probe = await startProbeServer({ held: ['/late/'] });
    const setup = mailboxes(fixture.probe.origin);
    setup.mail.push(...extraMail);
    fixture.servers = await startServers(setup);
    fixture.display = await startDisplay({ windowManager: true });
    fixture.x = new X11(fixture.display);
    fixture.profile = await Profile.create('ombrelin-e2e-mail');
    fixture.settings = join(fixture.profile.home, 'settings.json');
    writeFileSync(fixture.settings, JSON.stringify({ ca_file: fixture.servers.ca_file }));
  });
  after(async () => {
    await fixture.app?.close();
    await fixture.display?.stop();
    await fixture.servers?.stop();
    await fixture.probe?.stop();
    fixture.profile?.remove();
  });

  // Launches the app (closing one still running) and waits until the page has mounted.
  fixture.launch = async (env = {}) => {
    await fixture.app?.close();
    fixture.app = undefined;
    const app = await launchTestBuild({
      profile: fixture.profile,
      display: fixture.display,
      settings: fixture.settings,
      dbusAddress: fixture.servers.dbus_address,
      env,
    });
    fixture.app = app;
    return app;
  };

  // Adds Anna's and Bert's accounts the way the set-up screen does, waits until their first sync
  // brought every seeded message, and starts the app again.
  fixture.addAccounts = async () => {
    const { session } = fixture.app;
    const ids = {};
    for (const [user, person] of [['anna', people.anna], ['bert', people.bert]]) {
      const server = { host: '127.0.0.1', port: fixture.servers.imap_tls_port, security: 'tls' };
      const answer = await session.call('add_account', {
        input: { name: person.name, email: person.email, username: user, password: `${user}-pw`, provider: 'custom', imap: server, smtp: server, color: null },
      });
      if (!('value' in answer)) throw new Error(`add_account ${user}: ${answer.rejected}`);
      ids[user] = answer.value;
    }
    fixture.accounts = ids;
    await fixture.synced();
    // The page opened its set-up dialog at start, when there was no account; a new start shows
    // the mail as a user who has set up both accounts sees it.
    await fixture.launch();
    return ids;
  };

  // Waits until the store holds every seeded message of both inboxes.
  fixture.synced = () =>
    waitFor(
      'the first sync of both accounts',
      async () => {
        const answer = await fixture.app.session.call('sidebar');
        const inboxes = answer.value?.accounts.map((entry) => entry.folders.find((folder) => folder.role === 'inbox')?.total);
        return inboxes?.length === 2 && inboxes[0] === 250 && inboxes[1] === 5;
      },
      { limit: 120000, interval: 250 },
    );

  return fixture;
}
