// Small record builders for the tests: only what a case sets differs from a plain default.
import type { Account, CalendarEvent, Folder, MessageSummary, SidebarData, Tag } from '../../src/lib/types';

export const accountId = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

export function message(id: number, fields: Partial<MessageSummary> = {}): MessageSummary {
  return {
    id,
    account_id: accountId(1),
    folder_id: 1,
    thread_id: null,
    uid: id,
    message_id: null,
    subject: `Subject ${id}`,
    from: { name: null, email: `sender${id}@example.org` },
    to: [],
    cc: [],
    date: new Date(Date.UTC(2025, 2, 1) - id * 60_000).toISOString(),
    snippet: '',
    flags: { seen: true, flagged: false, answered: false, draft: false, deleted: false },
    has_attachments: false,
    size: 1000,
    tags: [],
    ...fields,
  };
}

// `count` messages with ids from `first` on, each one minute older than the one before.
export function messages(first: number, count: number, fields: Partial<MessageSummary> = {}): MessageSummary[] {
  return Array.from({ length: count }, (_, i) => message(first + i, fields));
}

export function folder(id: number, path: string, fields: Partial<Folder> = {}): Folder {
  return {
    id,
    account_id: accountId(1),
    path,
    name: path.split(/[/.]/).at(-1) ?? path,
    role: 'other',
    uidvalidity: 1,
    uidnext: 1,
    highest_modseq: null,
    unread: 0,
    total: 0,
    ...fields,
  };
}

export function account(n: number, fields: Partial<Account> = {}): Account {
  return {
    id: accountId(n),
    provider: 'custom',
    address: { name: `Account ${n}`, email: `user${n}@example.org` },
    username: `user${n}@example.org`,
    auth: 'password',
    imap: { host: '127.0.0.1', port: 1, security: 'tls' },
    smtp: { host: '127.0.0.1', port: 1, security: 'tls' },
    color: null,
    signature: null,
    sort_order: n,
    ...fields,
  };
}

export function sidebar(folders: Folder[] = [folder(1, 'INBOX', { role: 'inbox' })], accounts = 1): SidebarData {
  return {
    accounts: Array.from({ length: accounts }, (_, i) => ({
      account: account(i + 1),
      folders: i === 0 ? folders : [],
      inbox_unread: 0,
    })),
    unified_unread: 0,
    flagged: 0,
    pending: 0,
  };
}

export function tag(id: number, name: string, color = '#d9622b'): Tag {
  return { id, name, color, keyword: `$label${id}`, total: 0, unread: 0 };
}

export function timedEvent(id: number, start: string, end: string, fields: Partial<CalendarEvent> = {}): CalendarEvent {
  return baseEvent(id, { type: 'timed', start: new Date(start).toISOString(), end: new Date(end).toISOString() }, fields);
}

export function allDayEvent(id: number, start: string, end: string, fields: Partial<CalendarEvent> = {}): CalendarEvent {
  return baseEvent(id, { type: 'all_day', start, end }, fields);
}

function baseEvent(id: number, time: CalendarEvent['time'], fields: Partial<CalendarEvent>): CalendarEvent {
  return {
    id,
    calendar_id: 1,
    account_id: accountId(1),
    remote_id: `r${id}`,
    series_id: null,
    kind: 'single',
    subject: `Event ${id}`,
    time,
    location: null,
    body: null,
    organizer: null,
    is_organizer: true,
    attendees: [],
    my_response: 'organizer',
    cancelled: false,
    online_url: null,
    reminder_minutes: null,
    show_as: 'busy',
    ...fields,
  };
}
