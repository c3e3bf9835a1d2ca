// The account set-up's state and steps, apart from its markup: which provider, which address,
// then browser sign-in (with a one-time registration of the program's OAuth client) or a
// password with server settings. All real work is the back end's; a failure is shown in the
// step's error line and every input stays.
import { api } from '../lib/api';
import { plausibleAddress } from '../lib/format';
import type { Texts } from '../lib/texts';
import type { NewAccount, OAuthStatus, Provider, ProviderPreset, Security, ServerConfig } from '../lib/types';
import { failureText, openUrl } from '../shell';
import type { MailStore } from '../stores/mail.svelte';

export type SetupStep = 'provider' | 'address' | 'details';
export type DetailsView = 'registration' | 'browser' | 'password';
export type LogoKind = 'g' | 'ms' | 'icloud' | 'gmx' | 'webde' | 'fastmail' | 'other';

type TextKey<T> = { [K in keyof Texts]: Texts[K] extends T ? K : never }[keyof Texts];

export interface ProviderChoice {
  id: Provider;
  logo: LogoKind;
  label: TextKey<string>;
  description: TextKey<string>;
}

export const providerChoices: readonly ProviderChoice[] = [
  { id: 'gmail', logo: 'g', label: 'pvGoogle', description: 'pvGoogleDesc' },
  { id: 'microsoft', logo: 'ms', label: 'pvMicrosoft', description: 'pvMicrosoftDesc' },
  { id: 'icloud', logo: 'icloud', label: 'pvIcloud', description: 'pvIcloudDesc' },
  { id: 'gmx', logo: 'gmx', label: 'pvGmx', description: 'pvPasswordDesc' },
  { id: 'web_de', logo: 'webde', label: 'pvWebde', description: 'pvPasswordDesc' },
  { id: 'fastmail', logo: 'fastmail', label: 'pvFastmail', description: 'pvPasswordDesc' },
  { id: 'custom', logo: 'other', label: 'pvOther', description: 'pvOtherDesc' },
];

// Where the one-time registration is done: the app registrations of the Microsoft Entra admin
// portal, the credentials page of the Google Cloud Console.
export const registrationPortals = {
  microsoft: 'https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps/ApplicationsListBlade',
  gmail: 'https://console.cloud.google.com/apis/credentials',
} as const;

// A server setting as the form holds it: the port field may be empty.
export interface ServerSettings {
  host: string;
  port: number | null;
  security: Security;
}

export type MailStoreView = Pick<MailStore, 'sidebar' | 'accountDialog' | 'refreshSidebar' | 'setScope'>;

export class AccountSetup {
  // The dialog was opened with no account at all; fixed for its life.
  readonly firstRun: boolean;

  step = $state<SetupStep>('provider');
  choice = $state<Provider>('custom');
  email = $state('');
  name = $state('');
  password = $state('');
  username = $state('');
  preset = $state.raw<ProviderPreset | null>(null);
  imap = $state<ServerSettings>({ host: '', port: 993, security: 'tls' });
  smtp = $state<ServerSettings>({ host: '', port: 587, security: 'start_tls' });
  serversOpen = $state(false);
  busy = $state(false);
  waiting = $state(false);
  editingClient = $state(false);
  appPassword = $state(false);
  error = $state<string | null>(null);
  status = $state.raw<OAuthStatus | null>(null);
  clientId = $state('');
  clientSecret = $state('');
  tenant = $state('');

  constructor(private readonly store: MailStoreView) {
    this.firstRun = (store.sidebar?.accounts.length ?? 0) === 0;
  }

  get addressValid(): boolean {
    return plausibleAddress.test(this.email.trim());
  }

  get google(): boolean {
    return this.preset?.provider === 'gmail';
  }

  get microsoft(): boolean {
    return this.preset?.provider === 'microsoft';
  }

  get registrationPresent(): boolean {
    if (this.microsoft) return this.status?.microsoft === true;
    if (this.google) return this.status?.google === true;
    return false;
  }

  get view(): DetailsView {
    const browser = (this.google || this.microsoft) && !this.appPassword;
    if (browser && (!this.registrationPresent || this.editingClient)) return 'registration';
    return browser ? 'browser' : 'password';
  }

  // "App-Passwort" for Google and wherever the provider's hint asks for one.
  get wantsAppPassword(): boolean {
    return this.google || (this.preset?.hint ?? null) !== null;
  }

  get canSaveClient(): boolean {
    return this.clientId.trim() !== '' && (!this.google || this.clientSecret.trim() !== '');
  }

  get canConnect(): boolean {
    return !this.busy && this.password !== '';
  }

  get closable(): boolean {
    return !this.busy && !this.waiting && (this.store.sidebar?.accounts.length ?? 0) > 0;
  }

  choose(provider: Provider): void {
    this.choice = provider;
    this.error = null;
    this.step = 'address';
  }

  // For "Anderer Anbieter" the back end first names the provider of the address's domain, so a
  // known provider's address leads to that provider's flow.
  async submitAddress(): Promise<void> {
    if (!this.addressValid) return;
    this.error = null;
    let provider = this.choice;
    if (provider === 'custom') {
      try {
        provider = (await api.preset(this.email.trim())).provider;
      } catch {
        return;
      }
    }
    await this.enterDetails(provider);
  }

  async enterDetails(provider: Provider): Promise<void> {
    this.error = null;
    const email = this.email.trim();
    let preset: ProviderPreset;
    try {
      preset = await api.preset(email, provider);
    } catch {
      return;
    }
    this.preset = preset;
    if (preset.imap && preset.smtp) {
      this.imap = { ...preset.imap };
      this.smtp = { ...preset.smtp };
      this.serversOpen = false;
    } else {
      const domain = email.slice(email.indexOf('@') + 1);
      this.imap = { host: `imap.${domain}`, port: 993, security: 'tls' };
      this.smtp = { host: `smtp.${domain}`, port: 587, security: 'start_tls' };
      this.serversOpen = true;
    }
    this.appPassword = false;
    this.editingClient = false;
    if (preset.provider === 'gmail' || preset.provider === 'microsoft') {
      try {
        this.status = await api.oauthStatus();
      } catch (failure) {
        this.status = null;
        this.error = failureText(failure);
      }
    }
    this.step = 'details';
  }

  openPortal(): void {
    const portal = this.google ? registrationPortals.gmail : registrationPortals.microsoft;
    openUrl(portal).catch((failure) => (this.error = failureText(failure)));
  }

  async saveClient(): Promise<void> {
    if (!this.preset || !this.canSaveClient) return;
    this.error = null;
    const google = this.google;
    try {
      await api.saveOAuthClient(this.preset.provider, this.clientId, google ? this.clientSecret : null, google ? null : this.tenant);
    } catch (failure) {
      this.error = failureText(failure);
      return;
    }
    try {
      this.status = await api.oauthStatus();
    } catch (failure) {
      this.error = failureText(failure);
    }
    this.editingClient = false;
  }

  changeClient(): void {
    this.editingClient = true;
  }

  useAppPassword(): void {
    this.appPassword = true;
  }

  async signIn(): Promise<void> {
    if (!this.preset || this.busy) return;
    this.busy = true;
    this.waiting = true;
    this.error = null;
    let signedIn = false;
    try {
      await api.oauthSignIn(this.preset.provider, this.email.trim(), this.name.trim() || null);
      signedIn = true;
    } catch (failure) {
      this.error = failureText(failure);
    }
    this.busy = false;
    this.waiting = false;
    if (signedIn) await this.#finish();
  }

  // Ends a pending sign-in; the sign-in itself then fails with the back end's cancel text.
  cancelSignIn(): void {
    api.oauthCancel().catch(() => {});
  }

  // The password goes nowhere but into this one call.
  async connect(): Promise<void> {
    if (!this.preset || !this.canConnect) return;
    this.busy = true;
    this.error = null;
    const input: NewAccount = {
      name: this.name.trim() || null,
      email: this.email.trim(),
      username: this.username.trim() || null,
      password: this.password,
      provider: this.preset.provider,
      imap: serverConfig(this.imap),
      smtp: serverConfig(this.smtp),
      color: null,
    };
    let added = false;
    try {
      await api.addAccount(input);
      added = true;
    } catch (failure) {
      this.error = failureText(failure);
    }
    this.busy = false;
    if (added) await this.#finish();
  }

  // "Zurück", and "Abbrechen" while waiting for the browser.
  back(): void {
    if (this.waiting) {
      this.cancelSignIn();
      return;
    }
    if (this.busy) return;
    if (this.step === 'details' && this.view === 'registration' && this.editingClient) {
      this.editingClient = false;
      return;
    }
    if (this.step === 'details' && this.view === 'password' && this.appPassword) {
      this.appPassword = false;
      return;
    }
    this.error = null;
    if (this.step === 'details') this.step = 'address';
    else if (this.step === 'address') this.step = 'provider';
  }

  // Escape, a press on the backdrop and the provider step's "Abbrechen". On a first start the
  // dialog is left only by adding an account.
  requestClose(): void {
    if (this.closable) this.store.accountDialog = false;
  }

  // After an account was added: the sidebar shows it, the dialog closes, all inboxes show.
  async #finish(): Promise<void> {
    await this.store.refreshSidebar();
    this.store.accountDialog = false;
    await this.store.setScope({ kind: 'unified' });
  }
}

// What the bridge reads: the port as entered, an empty field as null (which the bridge refuses
// with its argument error).
function serverConfig(settings: ServerSettings): ServerConfig {
  const port = typeof settings.port === 'number' && !Number.isNaN(settings.port) ? settings.port : null;
  return { host: settings.host, port: port as number, security: settings.security };
}
