// The back end's 41 commands, one operation each: the command's name and its named arguments go
// over the shell's bridge unchanged; the answer or the failure's text comes back unchanged.
import { invoke } from '../shell';
import type {
  AccountId,
  Calendar,
  CalendarEvent,
  Contact,
  ContactFields,
  DraftDto,
  EditScope,
  EventInput,
  FlagKind,
  MessageFilter,
  MessageSummary,
  NewAccount,
  OAuthStatus,
  OpenedMessage,
  Address,
  PimAccountStatus,
  Provider,
  ProviderPreset,
  ReplyContext,
  ResponseStatus,
  Scope,
  SidebarData,
  Tag,
} from './types';

export const api = {
  preset: (email: string, provider: Provider | null = null) =>
    invoke<ProviderPreset>('provider_preset', { email, provider }),
  oauthStatus: () => invoke<OAuthStatus>('oauth_status'),
  saveOAuthClient: (provider: Provider, clientId: string, clientSecret: string | null, tenant: string | null) =>
    invoke<null>('save_oauth_client', { provider, clientId, clientSecret, tenant }),
  oauthSignIn: (provider: Provider, email: string, name: string | null) =>
    invoke<AccountId>('oauth_sign_in', { provider, email, name }),
  oauthCancel: () => invoke<null>('oauth_cancel'),
  addAccount: (input: NewAccount) => invoke<AccountId>('add_account', { input }),
  removeAccount: (account: AccountId) => invoke<null>('remove_account', { account }),
  sidebar: () => invoke<SidebarData>('sidebar'),
  messages: (scope: Scope, filter: MessageFilter, before: string | null = null) =>
    invoke<MessageSummary[]>('messages', { scope, filter, before }),
  thread: (thread: number) => invoke<MessageSummary[]>('thread', { thread }),
  search: (query: string, account: AccountId | null = null) =>
    invoke<MessageSummary[]>('search', { query, account }),
  open: (id: number, allowRemoteOnce = false) => invoke<OpenedMessage>('open_message', { id, allowRemoteOnce }),
  allowRemote: (scope: string, value: string) => invoke<null>('allow_remote', { scope, value }),
  saveAttachment: (id: number, index: number, filename: string) =>
    invoke<string>('save_attachment', { id, index, filename }),
  setFlag: (ids: number[], flag: FlagKind, on: boolean) => invoke<null>('set_flag', { ids, flag, on }),
  archive: (ids: number[]) => invoke<null>('archive', { ids }),
  trash: (ids: number[]) => invoke<null>('trash', { ids }),
  moveToFolder: (ids: number[], folder: number) => invoke<null>('move_to_folder', { ids, folder }),
  tags: () => invoke<Tag[]>('tags'),
  createTag: (name: string, color: string | null = null) => invoke<Tag>('create_tag', { name, color }),
  updateTag: (id: number, name: string, color: string) => invoke<Tag>('update_tag', { id, name, color }),
  deleteTag: (id: number) => invoke<null>('delete_tag', { id }),
  setTag: (ids: number[], tag: number, on: boolean) => invoke<null>('set_tag', { ids, tag, on }),
  syncNow: (account: AccountId | null = null) => invoke<null>('sync_now', { account }),
  markAllRead: (account: AccountId) => invoke<null>('mark_all_read', { account }),
  setCalendarHidden: (id: number, hidden: boolean) => invoke<null>('set_calendar_hidden', { id, hidden }),
  send: (draft: DraftDto) => invoke<null>('send', { draft }),
  contacts: (prefix: string) => invoke<Address[]>('contacts', { prefix }),
  replyContext: (id: number) => invoke<ReplyContext>('reply_context', { id }),
  pimAccounts: () => invoke<PimAccountStatus[]>('pim_accounts'),
  syncPim: (account: AccountId | null = null) => invoke<null>('sync_pim', { account }),
  calendars: () => invoke<Calendar[]>('calendars'),
  events: (start: string, end: string) => invoke<CalendarEvent[]>('events', { start, end }),
  createEvent: (input: EventInput) => invoke<CalendarEvent>('create_event', { input }),
  updateEvent: (id: number, input: EventInput, scope: EditScope) =>
    invoke<null>('update_event', { id, input, scope }),
  deleteEvent: (id: number, scope: EditScope) => invoke<null>('delete_event', { id, scope }),
  respondEvent: (id: number, response: ResponseStatus, comment: string | null, scope: EditScope) =>
    invoke<null>('respond_event', { id, response, comment, scope }),
  addressBook: (account: AccountId | null, query: string) => invoke<Contact[]>('address_book', { account, query }),
  createContact: (account: AccountId, fields: ContactFields) => invoke<Contact>('create_contact', { account, fields }),
  updateContact: (id: number, fields: ContactFields) => invoke<Contact>('update_contact', { id, fields }),
  deleteContact: (id: number) => invoke<null>('delete_contact', { id }),
};

export type Api = typeof api;
