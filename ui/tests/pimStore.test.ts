// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { dateKey, parseDateOnly } from '../src/lib/dates';
import type { Calendar } from '../src/lib/types';
import { calendarRange, PimStore } from '../src/stores/pim.svelte';
import { accountId, timedEvent } from './support/records';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);

let shell: ShellStandIn;
let pim: PimStore;
const settle = () => vi.advanceTimersByTimeAsync(0);

const calendar = (id: number, fields: Partial<Calendar> = {}): Calendar => ({
  id,
  account_id: accountId(1),
  remote_id: `c${id}`,
  name: `Calendar ${id}`,
  color: null,
  can_edit: true,
  is_default: id === 1,
  hidden: false,
  ...fields,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2025-03-12T10:00')); // a Wednesday
  localStorage.clear();
  shell = freshShell();
  for (const command of ['pim_accounts', 'calendars', 'events', 'address_book']) shell.answer(command, []);
  shell.answer('set_calendar_hidden', null);
  pim = new PimStore();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the shown period', () => {
  test.each([
    ['day', '2025-03-12', '2025-03-12', '2025-03-13'],
    ['week', '2025-03-12', '2025-03-10', '2025-03-17'],
    ['week', '2025-03-16', '2025-03-10', '2025-03-17'],
    ['week', '2025-03-30', '2025-03-24', '2025-03-31'],
    ['month', '2025-03-31', '2025-02-24', '2025-04-07'],
    ['month', '2025-09-15', '2025-09-01', '2025-10-13'],
  ] as const)('%s mode around %s is [%s, %s)', (mode, cursor, start, end) => {
    const range = calendarRange(mode, parseDateOnly(cursor));
    expect([dateKey(range.start), dateKey(range.end)]).toEqual([start, end]);
    expect(range.end.getHours()).toBe(0);
  });

  test.each([
    ['month', '2025-01-31', 1, '2025-02-01'],
    ['month', '2025-01-31', -1, '2024-12-01'],
    ['week', '2025-03-26', 1, '2025-04-02'],
    ['day', '2025-03-29', 1, '2025-03-30'],
  ] as const)('go in %s mode from %s by %i lands on %s', async (mode, from, n, to) => {
    await pim.goTo(parseDateOnly(from), mode);
    await pim.go(n);
    expect(dateKey(pim.cursor)).toBe(to);
    expect(localStorage.getItem('calMode')).toBe(mode);
  });

  test('events are asked for as UTC instants with milliseconds', async () => {
    await pim.loadEvents();
    expect(shell.callsOf('events')[0].args).toEqual({
      start: '2025-03-09T23:00:00.000Z',
      end: '2025-03-16T23:00:00.000Z',
    });
  });
});

describe('loading', () => {
  test('nothing is loaded until the calendar or contacts view is first shown', async () => {
    await pim.onChanged();
    expect(shell.calls).toEqual([]);
    await pim.ensureLoaded();
    await pim.ensureLoaded();
    expect(shell.commands()).toEqual(['pim_accounts', 'calendars', 'events', 'address_book']);
    await pim.onChanged();
    expect(shell.calls).toHaveLength(8);
  });

  test('a failed account or calendar read is kept as the general error and the rest still loads', async () => {
    shell.fail('calendars', 'storage: no such table');
    await pim.ensureLoaded();
    expect(pim.errors).toEqual({ _: 'storage: no such table' });
    expect(shell.commands()).toContain('events');
  });

  test('only the latest events and contacts answers apply; loading ends with the latest', async () => {
    shell.hold('events').hold('address_book');
    void pim.go(1);
    void pim.go(1);
    void pim.searchContacts('an');
    void pim.searchContacts('anna');
    const [olderEvents, newerEvents] = shell.waiting('events');
    const [olderContacts, newerContacts] = shell.waiting('address_book');
    shell.release(newerEvents, [timedEvent(2, '2025-03-26T09:00', '2025-03-26T10:00')]);
    shell.release(newerContacts, [{ id: 2 }]);
    await settle();
    expect(pim.loading).toBe(false);
    shell.release(olderEvents, [timedEvent(1, '2025-03-19T09:00', '2025-03-19T10:00')]);
    shell.refuse(olderContacts, 'network: reset');
    await settle();
    expect([pim.events.map((event) => event.id), pim.contacts, pim.errors, pim.loading]).toEqual([[2], [{ id: 2 }], {}, false]);
  });

  test('retry clears the errors, refreshes at the providers and reloads', async () => {
    shell.answer('sync_pim', null);
    await pim.onFailed(accountId(1), 'authentication failed: x');
    await pim.retry();
    expect(pim.errors).toEqual({});
    expect(shell.commands()).toEqual(['pim_accounts', 'sync_pim', 'pim_accounts', 'calendars', 'events', 'address_book']);
  });
});

describe('calendars', () => {
  test('hiding is immediate and stays when the back end refuses it; hidden events are not visible', async () => {
    shell.answer('calendars', [calendar(1), calendar(2)]);
    shell.answer('events', [timedEvent(1, '2025-03-12T09:00', '2025-03-12T10:00', { calendar_id: 2 })]);
    await pim.ensureLoaded();
    shell.fail('set_calendar_hidden', 'not found: record');
    await pim.toggleCalendar(2);
    expect([pim.hidden, pim.visibleEvents]).toEqual([[2], []]);
    expect(shell.callsOf('set_calendar_hidden')[0].args).toEqual({ id: 2, hidden: true });
  });

  test('calendars an earlier version hid locally are hidden once through the back end', async () => {
    localStorage.setItem('hiddenCalendars', '[2, 3, 9]');
    shell.answer('calendars', [calendar(1), calendar(2), calendar(3, { hidden: true })]);
    await pim.ensureLoaded();
    expect(shell.callsOf('set_calendar_hidden').map((call) => call.args)).toEqual([{ id: 2, hidden: true }]);
    expect(pim.hidden).toEqual([2, 3]);
    expect(localStorage.getItem('hiddenCalendars')).toBeNull();
  });
});

describe('requests', () => {
  test.each([
    ['no account', [], null, undefined],
    ['the first account that is not blocked', [{ account: accountId(1), blocked: true }, { account: accountId(2), blocked: false }], null, accountId(2)],
    ['the first account when all are blocked', [{ account: accountId(1), blocked: true }, { account: accountId(2), blocked: true }], null, accountId(1)],
    ['the chosen account', [{ account: accountId(1), blocked: false }], accountId(3), accountId(3)],
  ])('newContact with %s', (_name, accounts, chosen, expected) => {
    pim.accounts = accounts;
    pim.contactAccount = chosen;
    pim.selectedContact = 5;
    pim.newContact();
    if (expected === undefined) {
      expect([pim.editingContact, pim.selectedContact]).toEqual([null, 5]);
      return;
    }
    expect(pim.selectedContact).toBeNull();
    expect(pim.editingContact).toEqual({
      id: 0,
      account_id: expected,
      remote_id: '',
      name: '',
      given_name: null,
      surname: null,
      display_name: null,
      emails: [{ address: '', name: null }],
      mobile_phone: null,
      business_phones: [],
      home_phones: [],
      company: null,
      job_title: null,
      birthday: null,
      notes: null,
    });
  });

  test('two editor requests in the same millisecond have different keys', () => {
    pim.newEvent();
    const first = pim.editor;
    pim.editEvent(timedEvent(1, '2025-03-12T09:00', '2025-03-12T10:00'));
    expect(first).toMatchObject({ allDay: false });
    expect(pim.editor?.key).not.toBe(first?.key);
  });
});
