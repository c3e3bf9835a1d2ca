// @vitest-environment happy-dom
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { AccountSetup, providerChoices, registrationPortals } from '../src/accounts/setup.svelte';
import type { Provider, ProviderPreset } from '../src/lib/types';
import { MailStore } from '../src/stores/mail.svelte';
import { PimStore } from '../src/stores/pim.svelte';
import { sidebar } from './support/records';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);

let shell: ShellStandIn;
let store: MailStore;

const labels: Record<Provider, string> = {
  gmail: 'Gmail',
  microsoft: 'Outlook / Microsoft 365',
  icloud: 'iCloud',
  fastmail: 'Fastmail',
  gmx: 'GMX',
  web_de: 'WEB.DE',
  custom: 'Other (IMAP/SMTP)',
};
const hints: Partial<Record<Provider, string>> = {
  icloud: 'iCloud requires an app-specific password.',
  fastmail: 'Fastmail requires an app password (Settings > Privacy & Security).',
  gmx: 'Enable IMAP/POP3 access in the web mailer settings first.',
  web_de: 'Enable IMAP/POP3 access in the web mailer settings first.',
};

// What provider_preset answers, as the back end builds it.
function preset(provider: Provider): ProviderPreset {
  const tls465 = provider === 'gmail' || provider === 'fastmail';
  return {
    provider,
    label: labels[provider],
    auth: provider === 'gmail' || provider === 'microsoft' ? 'o_auth2' : 'password',
    imap: provider === 'custom' ? null : { host: `imap.${provider}.test`, port: 993, security: 'tls' },
    smtp: provider === 'custom' ? null : { host: `smtp.${provider}.test`, port: tls465 ? 465 : 587, security: tls465 ? 'tls' : 'start_tls' },
    hint: hints[provider] ?? null,
  };
}

// The back end detects gmail and microsoft from their domains, everything else is custom.
function answerPresets(): void {
  shell.answer('provider_preset', ({ email, provider }: Record<string, unknown>) => {
    const domain = String(email).split('@')[1];
    const detected: Provider = domain === 'gmail.com' ? 'gmail' : domain === 'outlook.com' ? 'microsoft' : 'custom';
    return preset((provider as Provider | null) ?? detected);
  });
}

beforeEach(async () => {
  vi.useFakeTimers();
  shell = freshShell();
  answerPresets();
  shell.answer('oauth_status', { path: '/home/u/.config/app.ombrelin.desktop/oauth-clients.toml', google: true, microsoft: false });
  shell.answer('sidebar', sidebar());
  shell.answer('tags', []);
  shell.answer('messages', []);
  store = new MailStore(new PimStore());
  store.sidebar = sidebar();
  store.accountDialog = true;
});

async function atDetails(provider: Provider, email: string, setup = new AccountSetup(store)): Promise<AccountSetup> {
  setup.choose(provider);
  setup.email = email;
  await setup.submitAddress();
  return setup;
}

describe('the provider choices', () => {
  test('seven entries in order with their logos and texts', () => {
    expect(providerChoices.map((choice) => [choice.id, choice.logo, choice.label, choice.description])).toEqual([
      ['gmail', 'g', 'pvGoogle', 'pvGoogleDesc'],
      ['microsoft', 'ms', 'pvMicrosoft', 'pvMicrosoftDesc'],
      ['icloud', 'icloud', 'pvIcloud', 'pvIcloudDesc'],
      ['gmx', 'gmx', 'pvGmx', 'pvPasswordDesc'],
      ['web_de', 'webde', 'pvWebde', 'pvPasswordDesc'],
      ['fastmail', 'fastmail', 'pvFastmail', 'pvPasswordDesc'],
      ['custom', 'other', 'pvOther', 'pvOtherDesc'],
    ]);
  });
});

describe('what each provider shows', () => {
  test.each([
    // chosen, address, registrations (google, microsoft), view, provider, app password label, servers open, IMAP host
    ['gmail', 'anna@gmail.com', [true, false], 'browser', 'gmail', true, false, 'imap.gmail.test'],
    ['gmail', 'anna@firma.de', [false, false], 'registration', 'gmail', true, false, 'imap.gmail.test'],
    ['microsoft', 'anna@outlook.com', [false, true], 'browser', 'microsoft', false, false, 'imap.microsoft.test'],
    ['microsoft', 'anna@firma.de', [true, false], 'registration', 'microsoft', false, false, 'imap.microsoft.test'],
    ['icloud', 'anna@icloud.com', [true, true], 'password', 'icloud', true, false, 'imap.icloud.test'],
    ['gmx', 'anna@gmx.de', [true, true], 'password', 'gmx', true, false, 'imap.gmx.test'],
    ['web_de', 'anna@web.de', [true, true], 'password', 'web_de', true, false, 'imap.web_de.test'],
    ['fastmail', 'anna@fastmail.com', [true, true], 'password', 'fastmail', true, false, 'imap.fastmail.test'],
    ['custom', 'anna@gmail.com', [true, false], 'browser', 'gmail', true, false, 'imap.gmail.test'],
    ['custom', 'anna@outlook.com', [true, false], 'registration', 'microsoft', false, false, 'imap.microsoft.test'],
    ['custom', ' anna@beispiel-hoster.de ', [true, true], 'password', 'custom', false, true, 'imap.beispiel-hoster.de'],
  ] as const)('%s with %j: %s', async (chosen, email, [google, microsoft], view, provider, appPassword, open, imapHost) => {
    shell.answer('oauth_status', { path: '/p', google, microsoft });
    const setup = await atDetails(chosen, email);
    expect([setup.step, setup.view, setup.preset?.provider]).toEqual(['details', view, provider]);
    expect([setup.wantsAppPassword, setup.serversOpen, setup.imap.host]).toEqual([appPassword, open, imapHost]);
    const asked = shell.callsOf('provider_preset').map((call) => call.args);
    const trimmed = email.trim();
    expect(asked.at(-1)).toEqual({ email: trimmed, provider });
    if (chosen === 'custom') expect(asked[0]).toEqual({ email: trimmed, provider: null });
    expect(shell.callsOf('oauth_status')).toHaveLength(provider === 'gmail' || provider === 'microsoft' ? 1 : 0);
  });

  test('an unknown domain gets the guessed servers, 993 "tls" and 587 "start_tls", with the settings open', async () => {
    const setup = await atDetails('custom', 'anna@beispiel-hoster.de');
    expect([setup.imap, setup.smtp]).toEqual([
      { host: 'imap.beispiel-hoster.de', port: 993, security: 'tls' },
      { host: 'smtp.beispiel-hoster.de', port: 587, security: 'start_tls' },
    ]);
  });

  test('Google: "App-Registrierung ändern" shows the form, "Zurück" returns without saving; the app password uses the preset', async () => {
    const setup = await atDetails('gmail', 'anna@gmail.com');
    setup.changeClient();
    expect(setup.view).toBe('registration');
    setup.back();
    expect([setup.step, setup.view]).toEqual(['details', 'browser']);
    setup.useAppPassword();
    expect([setup.view, setup.wantsAppPassword, setup.smtp]).toEqual(['password', true, { host: 'smtp.gmail.test', port: 465, security: 'tls' }]);
    setup.back();
    expect(setup.view).toBe('browser');
    setup.back();
    expect(setup.step).toBe('address');
    expect(shell.callsOf('save_oauth_client')).toEqual([]);
  });

  test('a failing preset leaves the step as it is and shows nothing', async () => {
    shell.fail('provider_preset', 'network: down');
    const setup = await atDetails('custom', 'anna@beispiel.de');
    expect([setup.step, setup.error]).toEqual(['address', null]);
    const chosen = await atDetails('gmx', 'anna@gmx.de');
    expect([chosen.step, chosen.error]).toEqual(['address', null]);
  });

  test('a failing status query shows its text and counts as no registration', async () => {
    shell.fail('oauth_status', 'storage: oauth-clients.toml: line 2: expected a string');
    const setup = await atDetails('gmail', 'anna@gmail.com');
    expect([setup.step, setup.view, setup.error]).toEqual(['details', 'registration', 'storage: oauth-clients.toml: line 2: expected a string']);
  });
});

describe('the address step', () => {
  test.each([
    ['anna@example.org', true],
    ['  anna@example.org  ', true],
    ['anna@example', false],
    ['anna@.org', false],
    ['a@b.c', true],
    ['anna.example@org', false],
    ['anna @example.org', false],
    ['@example.org', false],
    ['', false],
  ])('%j is valid: %s', async (email, valid) => {
    const setup = new AccountSetup(store);
    setup.choose('gmx');
    setup.email = email;
    expect(setup.addressValid).toBe(valid);
    await setup.submitAddress();
    expect(setup.step).toBe(valid ? 'details' : 'address');
  });

  test('choosing clears the error; back steps from details to address to provider, clearing the error', async () => {
    const setup = await atDetails('gmx', 'anna@gmx.de');
    setup.error = 'alt';
    setup.back();
    expect([setup.step, setup.error]).toEqual(['address', null]);
    setup.back();
    expect(setup.step).toBe('provider');
    setup.error = 'alt';
    setup.choose('icloud');
    expect([setup.step, setup.choice, setup.error]).toEqual(['address', 'icloud', null]);
  });
});

describe('the registration', () => {
  test.each([
    ['gmail', '', 'geheim', '', false],
    ['gmail', ' id ', '', '', false],
    ['gmail', ' id ', ' geheim ', '', true],
    ['microsoft', 'id', '', '', true],
    ['microsoft', '   ', '', 'contoso', false],
  ] as const)('%s with id %j, secret %j, tenant %j can be saved: %s', async (provider, clientId, clientSecret, tenant, can) => {
    shell.answer('oauth_status', { path: '/p', google: false, microsoft: false });
    const setup = await atDetails(provider, `anna@${provider === 'gmail' ? 'gmail.com' : 'outlook.com'}`);
    Object.assign(setup, { clientId, clientSecret, tenant });
    expect(setup.canSaveClient).toBe(can);
    await setup.saveClient();
    expect(shell.callsOf('save_oauth_client')).toHaveLength(can ? 1 : 0);
  });

  test('saving sends the values as typed (secret for Google, tenant for Microsoft), asks the status again and signs in next', async () => {
    shell.answer('oauth_status', { path: '/p', google: false, microsoft: false });
    shell.answer('save_oauth_client', null);
    const google = await atDetails('gmail', 'anna@gmail.com');
    Object.assign(google, { clientId: ' id.apps ', clientSecret: ' s3cret ', tenant: 'ignored' });
    shell.answer('oauth_status', { path: '/p', google: true, microsoft: false });
    await google.saveClient();
    const microsoft = await atDetails('microsoft', 'anna@outlook.com');
    Object.assign(microsoft, { clientId: 'mid', clientSecret: 'ignored', tenant: '' });
    await microsoft.saveClient();
    expect(shell.callsOf('save_oauth_client').map((call) => call.args)).toEqual([
      { provider: 'gmail', clientId: ' id.apps ', clientSecret: ' s3cret ', tenant: null },
      { provider: 'microsoft', clientId: 'mid', clientSecret: null, tenant: '' },
    ]);
    expect([google.view, google.editingClient, microsoft.view]).toEqual(['browser', false, 'registration']);
  });

  test('a refused save shows its text and stays on the form with the input', async () => {
    shell.answer('oauth_status', { path: '/p', google: false, microsoft: false });
    shell.fail('save_oauth_client', 'Bitte eine Client-ID eintragen.');
    const setup = await atDetails('microsoft', 'anna@outlook.com');
    setup.clientId = 'x';
    await setup.saveClient();
    expect([setup.view, setup.error, setup.clientId]).toEqual(['registration', 'Bitte eine Client-ID eintragen.', 'x']);
    expect(shell.callsOf('oauth_status')).toHaveLength(1);
  });

  test('"Portal öffnen" hands the provider\'s portal to the opener', async () => {
    shell.answer('oauth_status', { path: '/p', google: false, microsoft: false });
    shell.answer('shell:opener.open_url', null);
    (await atDetails('gmail', 'anna@gmail.com')).openPortal();
    (await atDetails('microsoft', 'anna@outlook.com')).openPortal();
    expect(shell.callsOf('shell:opener.open_url').map((call) => call.args.url)).toEqual([
      registrationPortals.gmail,
      registrationPortals.microsoft,
    ]);
  });
});

describe('browser sign-in', () => {
  test('waiting, then "Abbrechen" calls only oauth_cancel; the cancel text ends the waiting', async () => {
    shell.hold('oauth_sign_in');
    shell.answer('oauth_cancel', null);
    const setup = await atDetails('gmail', ' anna@gmail.com ');
    setup.name = '  ';
    const signing = setup.signIn();
    expect([setup.busy, setup.waiting]).toEqual([true, true]);
    await setup.signIn();
    shell.calls = [];
    setup.back();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.commands()).toEqual(['oauth_cancel']);
    expect(setup.step).toBe('details');
    const [pending, ...others] = shell.waiting('oauth_sign_in');
    expect(others).toEqual([]);
    expect(pending.args).toEqual({ provider: 'gmail', email: 'anna@gmail.com', name: null });
    shell.refuse(pending, 'Anmeldung abgebrochen.');
    await signing;
    expect([setup.busy, setup.waiting, setup.error, setup.view]).toEqual([false, false, 'Anmeldung abgebrochen.', 'browser']);
  });

  test('a success reloads the sidebar, closes the dialog and shows all inboxes', async () => {
    shell.answer('oauth_sign_in', '00000000-0000-4000-8000-000000000009');
    store.scope = { kind: 'flagged' };
    const setup = await atDetails('gmail', 'anna@gmail.com');
    setup.name = ' Anna ';
    shell.calls = [];
    await setup.signIn();
    expect(shell.callsOf('oauth_sign_in')[0].args).toEqual({ provider: 'gmail', email: 'anna@gmail.com', name: 'Anna' });
    expect(shell.commands()).toEqual(['oauth_sign_in', 'sidebar', 'tags', 'messages']);
    expect([store.accountDialog, store.scope]).toEqual([false, { kind: 'unified' }]);
  });
});

describe('password accounts', () => {
  test('the account sent: trimmed, user name null when blank, colour null, the port as entered', async () => {
    shell.answer('add_account', '00000000-0000-4000-8000-000000000009');
    const setup = await atDetails('custom', ' anna@beispiel.de ');
    Object.assign(setup, { name: '  ', username: '   ', password: ' geheim ' });
    setup.imap.host = 'localhost';
    setup.imap.port = 31993;
    setup.smtp.port = null;
    await setup.connect();
    expect(shell.callsOf('add_account')[0].args.input).toEqual({
      name: null,
      email: 'anna@beispiel.de',
      username: null,
      password: ' geheim ',
      provider: 'custom',
      imap: { host: 'localhost', port: 31993, security: 'tls' },
      smtp: { host: 'smtp.beispiel.de', port: null, security: 'start_tls' },
      color: null,
    });
    expect(Object.keys(shell.callsOf('add_account')[0].args.input as object)).toEqual([
      'name', 'email', 'username', 'password', 'provider', 'imap', 'smtp', 'color',
    ]);
    expect(store.accountDialog).toBe(false);
  });

  test('a refused login keeps the dialog and every input, with the back end\'s text', async () => {
    const refused = 'authentication failed: Anmeldung abgelehnt. Bitte Benutzername und Passwort (bzw. App-Passwort) prüfen.';
    shell.hold('add_account');
    const setup = await atDetails('gmx', 'anna@gmx.de');
    setup.password = 'falsch';
    expect(setup.canConnect).toBe(true);
    const connecting = setup.connect();
    expect([setup.busy, setup.canConnect]).toEqual([true, false]);
    setup.back();
    expect(setup.step).toBe('details');
    shell.refuse(shell.waiting('add_account')[0], refused);
    await connecting;
    expect([setup.busy, setup.error, setup.password, setup.step, store.accountDialog]).toEqual([false, refused, 'falsch', 'details', true]);
  });

  test('no password, no connect', async () => {
    const setup = await atDetails('gmx', 'anna@gmx.de');
    expect(setup.canConnect).toBe(false);
    await setup.connect();
    expect(shell.callsOf('add_account')).toEqual([]);
  });
});

describe('closing', () => {
  test.each([
    ['with an account, idle', 1, 'idle', false],
    ['on a first run', 0, 'idle', true],
    ['while busy', 1, 'busy', true],
    ['while waiting', 1, 'waiting', true],
  ] as const)('%s: ignored %s', async (_name, accounts, state, ignored) => {
    store.sidebar = accounts === 0 ? { ...sidebar(), accounts: [] } : sidebar();
    const setup = new AccountSetup(store);
    expect(setup.firstRun).toBe(accounts === 0);
    if (state === 'busy') setup.busy = true;
    if (state === 'waiting') Object.assign(setup, { busy: true, waiting: true });
    setup.requestClose();
    expect(store.accountDialog).toBe(ignored);
  });

  test('first run stays fixed when an account appears meanwhile, and the dialog may then close', () => {
    store.sidebar = { ...sidebar(), accounts: [] };
    const setup = new AccountSetup(store);
    store.sidebar = sidebar();
    setup.requestClose();
    expect([setup.firstRun, store.accountDialog]).toEqual([true, false]);
  });
});

describe('the dialog', () => {
  // The dialog reads the page's one mail store.
  async function render(accounts: number) {
    const { mount, unmount, flushSync } = await import('svelte');
    const { default: AccountDialog } = await import('../src/accounts/AccountDialog.svelte');
    const { mailStore } = await import('../src/stores/mail.svelte');
    const { texts } = await import('../src/lib/texts');
    mailStore.sidebar = accounts === 0 ? { ...sidebar(), accounts: [] } : sidebar();
    mailStore.accountDialog = true;
    const target = document.createElement('div');
    document.body.append(target);
    const component = mount(AccountDialog, { target });
    flushSync();
    return {
      texts,
      mailStore,
      flushSync,
      find: <T extends Element = HTMLElement>(css: string) => target.querySelector<T>(css),
      all: (css: string) => [...target.querySelectorAll(css)],
      done: () => {
        unmount(component);
        target.remove();
      },
    };
  }

  test('first run: the welcome block, no "Abbrechen", Escape and the backdrop do nothing, no key reaches the window', async () => {
    const dialog = await render(0);
    const reached: string[] = [];
    const listener = (event: KeyboardEvent) => reached.push(event.key);
    window.addEventListener('keydown', listener);
    try {
      expect(dialog.find('.welcome h2')?.textContent).toBe(dialog.texts.welcomeTitle);
      expect(dialog.find('.welcome p')?.textContent).toBe(dialog.texts.welcomeText);
      expect(dialog.all('.host')).toHaveLength(7);
      expect(dialog.all('button').some((button) => button.textContent === dialog.texts.cancel)).toBe(false);
      for (const key of ['Escape', 'c', 'k']) {
        dialog.find('.card')!.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: key === 'k', bubbles: true }));
      }
      dialog.find('.backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      expect([dialog.mailStore.accountDialog, reached]).toEqual([true, []]);
    } finally {
      window.removeEventListener('keydown', listener);
      dialog.done();
    }
  });

  test('with accounts: the plain heading and "Abbrechen"; Enter in the address submits only a valid address', async () => {
    const dialog = await render(1);
    try {
      expect(dialog.find('h2')?.textContent).toBe(dialog.texts.addAccount);
      (dialog.all('.host')[4] as HTMLButtonElement).click();
      await vi.advanceTimersByTimeAsync(0);
      dialog.flushSync();
      const email = dialog.find<HTMLInputElement>('input[type=email]')!;
      expect(document.activeElement).toBe(email);
      expect(dialog.find('.provider b')?.textContent).toBe(dialog.texts.pvWebde);
      const next = dialog.find<HTMLButtonElement>('button[type=submit]')!;
      email.value = 'anna@web';
      email.dispatchEvent(new Event('input', { bubbles: true }));
      dialog.flushSync();
      expect(next.disabled).toBe(true);
      email.value = 'anna@web.de';
      email.dispatchEvent(new Event('input', { bubbles: true }));
      dialog.flushSync();
      expect(next.disabled).toBe(false);
      dialog.find('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
      await vi.advanceTimersByTimeAsync(0);
      dialog.flushSync();
      expect(dialog.find('label[for], .field span')?.textContent).toBe(dialog.texts.appPassword);
      expect(document.activeElement).toBe(dialog.find('#acc-pw'));
      expect(dialog.find('.hint')?.textContent).toBe(hints.web_de);
      expect(dialog.find('.adv')).toBeNull();
      dialog.find<HTMLButtonElement>('.adv-toggle')!.click();
      dialog.flushSync();
      expect(dialog.all('.server')).toHaveLength(2);
      dialog.find('.card')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      expect(dialog.mailStore.accountDialog).toBe(false);
    } finally {
      dialog.done();
    }
  });
});
