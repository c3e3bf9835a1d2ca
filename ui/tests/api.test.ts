import { beforeEach, describe, expect, test, vi } from 'vitest';
import { api } from '../src/lib/api';
import type { ContactFields, DraftDto, EventInput, NewAccount } from '../src/lib/types';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);

const account = '00000000-0000-4000-8000-000000000001';
const input = { name: null, email: 'a@x.de' } as unknown as NewAccount;
const draft = { account, subject: 'Hallo' } as unknown as DraftDto;
const event = { calendar_id: 3, subject: 'Planung' } as unknown as EventInput;
const fields: ContactFields = { given_name: 'Anna' };
const scope = { kind: 'folder', folder: 7 } as const;

let shell: ShellStandIn;
beforeEach(() => {
  shell = freshShell();
});

describe('api', () => {
  // Each operation: what the caller passes, the command it sends and its exact arguments
  // (the listed defaults go as null or false).
  const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['preset', () => api.preset('a@x.de'), 'provider_preset', { email: 'a@x.de', provider: null }],
    ['preset with a provider', () => api.preset('a@x.de', 'gmx'), 'provider_preset', { email: 'a@x.de', provider: 'gmx' }],
    ['oauthStatus', () => api.oauthStatus(), 'oauth_status', {}],
    [
      'saveOAuthClient',
      () => api.saveOAuthClient('microsoft', 'id', null, 'common'),
      'save_oauth_client',
      { provider: 'microsoft', clientId: 'id', clientSecret: null, tenant: 'common' },
    ],
    ['oauthSignIn', () => api.oauthSignIn('gmail', 'a@x.de', null), 'oauth_sign_in', { provider: 'gmail', email: 'a@x.de', name: null }],
    ['oauthCancel', () => api.oauthCancel(), 'oauth_cancel', {}],
    ['addAccount', () => api.addAccount(input), 'add_account', { input }],
    ['removeAccount', () => api.removeAccount(account), 'remove_account', { account }],
    ['sidebar', () => api.sidebar(), 'sidebar', {}],
    ['messages', () => api.messages(scope, 'unread'), 'messages', { scope, filter: 'unread', before: null }],
    ['messages with a cursor', () => api.messages(scope, 'all', 'X'), 'messages', { scope, filter: 'all', before: 'X' }],
    ['thread', () => api.thread(5), 'thread', { thread: 5 }],
    ['search', () => api.search('Rechnung'), 'search', { query: 'Rechnung', account: null }],
    ['search one account', () => api.search('x', account), 'search', { query: 'x', account }],
    ['open', () => api.open(9), 'open_message', { id: 9, allowRemoteOnce: false }],
    ['open with remote content', () => api.open(9, true), 'open_message', { id: 9, allowRemoteOnce: true }],
    ['allowRemote', () => api.allowRemote('sender', 'a@x.de'), 'allow_remote', { scope: 'sender', value: 'a@x.de' }],
    ['saveAttachment', () => api.saveAttachment(9, 1, 'a.pdf'), 'save_attachment', { id: 9, index: 1, filename: 'a.pdf' }],
    ['setFlag', () => api.setFlag([1, 2], 'seen', true), 'set_flag', { ids: [1, 2], flag: 'seen', on: true }],
    ['archive', () => api.archive([1]), 'archive', { ids: [1] }],
    ['trash', () => api.trash([1]), 'trash', { ids: [1] }],
    ['moveToFolder', () => api.moveToFolder([1], 4), 'move_to_folder', { ids: [1], folder: 4 }],
    ['tags', () => api.tags(), 'tags', {}],
    ['createTag', () => api.createTag('Rot'), 'create_tag', { name: 'Rot', color: null }],
    ['updateTag', () => api.updateTag(2, 'Rot', '#ff0000'), 'update_tag', { id: 2, name: 'Rot', color: '#ff0000' }],
    ['deleteTag', () => api.deleteTag(2), 'delete_tag', { id: 2 }],
    ['setTag', () => api.setTag([1], 2, false), 'set_tag', { ids: [1], tag: 2, on: false }],
    ['syncNow', () => api.syncNow(), 'sync_now', { account: null }],
    ['syncNow one account', () => api.syncNow(account), 'sync_now', { account }],
    ['markAllRead', () => api.markAllRead(account), 'mark_all_read', { account }],
    ['setCalendarHidden', () => api.setCalendarHidden(3, true), 'set_calendar_hidden', { id: 3, hidden: true }],
    ['send', () => api.send(draft), 'send', { draft }],
    ['contacts', () => api.contacts('an'), 'contacts', { prefix: 'an' }],
    ['replyContext', () => api.replyContext(9), 'reply_context', { id: 9 }],
    ['pimAccounts', () => api.pimAccounts(), 'pim_accounts', {}],
    ['syncPim', () => api.syncPim(), 'sync_pim', { account: null }],
    ['calendars', () => api.calendars(), 'calendars', {}],
    ['events', () => api.events('A', 'B'), 'events', { start: 'A', end: 'B' }],
    ['createEvent', () => api.createEvent(event), 'create_event', { input: event }],
    ['updateEvent', () => api.updateEvent(4, event, 'series'), 'update_event', { id: 4, input: event, scope: 'series' }],
    ['deleteEvent', () => api.deleteEvent(4, 'this'), 'delete_event', { id: 4, scope: 'this' }],
    [
      'respondEvent',
      () => api.respondEvent(4, 'accepted', null, 'this'),
      'respond_event',
      { id: 4, response: 'accepted', comment: null, scope: 'this' },
    ],
    ['addressBook', () => api.addressBook(null, 'an'), 'address_book', { account: null, query: 'an' }],
    ['createContact', () => api.createContact(account, fields), 'create_contact', { account, fields }],
    ['updateContact', () => api.updateContact(6, fields), 'update_contact', { id: 6, fields }],
    ['deleteContact', () => api.deleteContact(6), 'delete_contact', { id: 6 }],
  ];

  test.each(table)('%s', async (_name, call, command, args) => {
    shell.answer(command, null);
    await call();
    expect(shell.calls).toEqual([{ command, args }]);
  });

  test('covers all 41 commands', () => {
    expect(new Set(table.map(([, , command]) => command)).size).toBe(41);
    expect(Object.keys(api)).toHaveLength(41);
  });

  test('hands back the answer and a failure as its unchanged text', async () => {
    shell.answer('tags', [{ id: 1 }]);
    await expect(api.tags()).resolves.toEqual([{ id: 1 }]);
    shell.fail('sidebar', 'storage: database is locked');
    await expect(api.sidebar()).rejects.toBe('storage: database is locked');
  });
});
