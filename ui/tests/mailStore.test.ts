// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { texts } from '../src/lib/texts';
import type { MessageSummary, SyncEvent } from '../src/lib/types';
import { MailStore } from '../src/stores/mail.svelte';
import { PimStore } from '../src/stores/pim.svelte';
import { accountId, folder, message, messages, sidebar, tag } from './support/records';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);

let shell: ShellStandIn;
let pim: PimStore;
let store: MailStore;

// Lets every pending answer and its continuations run (timers are fake).
const settle = () => vi.advanceTimersByTimeAsync(0);
const ids = (list: MessageSummary[]) => list.map((msg) => msg.id);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  shell = freshShell();
  shell.answer('sidebar', sidebar([folder(1, 'INBOX', { role: 'inbox' }), folder(2, 'Archiv', { role: 'archive' })]));
  shell.answer('tags', [tag(1, 'Rot'), tag(2, 'Blau')]);
  shell.answer('messages', []);
  shell.answer('set_flag', null);
  pim = new PimStore();
  store = new MailStore(pim);
});

afterEach(() => {
  vi.useRealTimers();
});

async function withLoaded(list: MessageSummary[]): Promise<void> {
  shell.answer('messages', list);
  await store.loadMessages(true);
  shell.calls = [];
}

describe('start-up', () => {
  test('applies the theme, subscribes, loads sidebar, tags and the first page, and opens the account dialog without accounts', async () => {
    localStorage.setItem('theme', 'dark');
    store = new MailStore(pim);
    shell.answer('sidebar', { ...sidebar(), accounts: [] });
    await store.init();
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(shell.commands()).toEqual(['sidebar', 'tags', 'messages']);
    expect(shell.callsOf('messages')[0].args).toEqual({ scope: { kind: 'unified' }, filter: 'all', before: null });
    expect(store.accountDialog).toBe(true);
    expect(pim.loaded).toBe(false);
  });

  test('never stalls: a failed subscription and a failed sidebar show their text and the list still loads', async () => {
    shell.listenFails = 'event channel refused';
    shell.fail('sidebar', 'storage: disk I/O error');
    shell.answer('messages', messages(1, 3));
    await store.init();
    expect(ids(store.messages)).toEqual([1, 2, 3]);
    expect(store.toast).toMatchObject({ text: 'storage: disk I/O error', kind: 'error' });
    expect(store.accountDialog).toBe(true);
  });

  test('starting in the calendar view loads the calendar data', async () => {
    localStorage.setItem('view', 'calendar');
    store = new MailStore(pim);
    for (const command of ['pim_accounts', 'calendars', 'events', 'address_book']) shell.answer(command, []);
    await store.init();
    expect(shell.commands()).toEqual(['sidebar', 'tags', 'messages', 'pim_accounts', 'calendars', 'events', 'address_book']);
    expect(store.accountDialog).toBe(false);
  });

  test('corrupt local storage gives the defaults and the page starts', async () => {
    localStorage.setItem('theme', 'purple');
    localStorage.setItem('view', '{"mail":1}');
    localStorage.setItem('collapsed', '{not json');
    localStorage.setItem('calMode', 'fortnight');
    pim = new PimStore();
    store = new MailStore(pim);
    await store.init();
    expect([store.theme, store.view, store.collapsed, pim.mode]).toEqual(['light', 'mail', [], 'week']);
    expect(shell.commands()).toEqual(['sidebar', 'tags', 'messages']);
  });
});

describe('the "sync" events', () => {
  test('ten events within 100 ms give one sidebar load and one list reload, 250 ms after the first', async () => {
    await store.init();
    shell.calls = [];
    const account = accountId(1);
    const burst: SyncEvent[] = [
      { type: 'messages_changed', account, folder: 1 },
      { type: 'folders_changed', account },
      { type: 'accounts_changed' },
      { type: 'queue_changed' },
      { type: 'sync_finished', account },
    ];
    for (let i = 0; i < 10; i++) {
      shell.emit(burst[i % burst.length]);
      await vi.advanceTimersByTimeAsync(10);
    }
    await vi.advanceTimersByTimeAsync(149);
    expect(shell.commands()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.commands()).toEqual(['sidebar', 'tags', 'messages']);
    // An event after the refresh fired schedules a new one.
    shell.emit({ type: 'queue_changed' });
    await vi.advanceTimersByTimeAsync(250);
    expect(shell.commands()).toEqual(['sidebar', 'tags', 'messages', 'sidebar', 'tags', 'messages']);
  });

  test('sync status, errors and notices follow the events; failures and calendar events schedule no refresh', async () => {
    await store.init();
    shell.calls = [];
    const account = accountId(1);
    shell.emit({ type: 'sync_started', account });
    expect(store.sync[account]).toBe('syncing');
    shell.emit({ type: 'sync_failed', account, message: 'network: timed out', auth: false });
    expect([store.sync[account], store.syncErrors[account]]).toEqual(['error', 'network: timed out']);
    shell.emit({ type: 'pim_changed', account });
    await vi.advanceTimersByTimeAsync(1000);
    expect(shell.commands()).toEqual([]);
    shell.emit({ type: 'sync_finished', account });
    expect([store.sync[account], store.syncErrors[account], store.lastSync]).toEqual(['idle', undefined, expect.any(Date)]);
    shell.emit({ type: 'send_failed', account, message: 'x' });
    expect(store.toast).toMatchObject({ text: texts.sendFailed, kind: 'error' });
    shell.emit({ type: 'sent', account });
    expect(store.toast).toMatchObject({ text: texts.sentOk, kind: 'info' });
  });

  test('pim_failed records the message for the calendar and re-reads the account status', async () => {
    shell.answer('pim_accounts', [{ account: accountId(1), blocked: true }]);
    await store.init();
    shell.emit({ type: 'pim_failed', account: accountId(1), message: 'authentication failed: x' });
    await settle();
    expect(pim.errors).toEqual({ [accountId(1)]: 'authentication failed: x' });
    expect(pim.accounts).toEqual([{ account: accountId(1), blocked: true }]);
  });
});

describe('paging and search', () => {
  test('a page of exactly 100 leaves the end open; the next, empty, page closes it', async () => {
    await withLoaded(messages(1, 100));
    expect(store.endReached).toBe(false);
    shell.answer('messages', []);
    await store.loadMessages(false);
    expect(shell.calls).toEqual([
      { command: 'messages', args: { scope: { kind: 'unified' }, filter: 'all', before: store.messages[99].date } },
    ]);
    expect(store.endReached).toBe(true);
    await store.loadMessages(false);
    expect(shell.calls).toHaveLength(1);
  });

  test.each([
    ['an empty start filled by a reload pages on', [], [messages(1, 100)], false],
    ['a reload whose last page is short ends the list', messages(1, 150), [messages(1, 100), messages(101, 20)], true],
    ['a reload of a shrunk list ends it', messages(1, 100), [messages(1, 60)], true],
  ])('%s', async (_case, loaded, pages, ended) => {
    await withLoaded(loaded);
    const answers = [...pages];
    shell.answer('messages', () => answers.shift());
    await store.reloadVisible();
    expect(answers).toEqual([]);
    expect(store.endReached).toBe(ended);
  });

  test('a blank search clears the search and loads the scope; a search has no further pages', async () => {
    shell.answer('search', messages(1, 100));
    await store.runSearch('  Rechnung ');
    expect([store.query, store.endReached]).toEqual(['Rechnung', true]);
    expect(shell.callsOf('search')[0].args).toEqual({ query: 'Rechnung', account: null });
    await store.runSearch('   ');
    expect(store.query).toBeNull();
    expect(shell.commands()).toEqual(['search', 'messages']);
  });

  test('a failed page keeps the list and shows the text', async () => {
    await withLoaded(messages(1, 100));
    shell.fail('messages', 'network: connection reset');
    await store.loadMessages(false);
    expect(store.messages).toHaveLength(100);
    expect([store.toast?.text, store.listLoading]).toEqual(['network: connection reset', false]);
  });
});

describe('late answers never show another scope or a message twice', () => {
  test('a new scope loads even while a next page runs, and that page is dropped', async () => {
    await withLoaded(messages(1, 100));
    shell.hold('messages');
    void store.loadMessages(false);
    void store.setScope({ kind: 'folder', folder: 2 });
    const [nextPage, firstPage] = shell.waiting('messages');
    expect(firstPage.args).toEqual({ scope: { kind: 'folder', folder: 2 }, filter: 'all', before: null });
    shell.release(firstPage, messages(500, 100));
    await settle();
    shell.release(nextPage, messages(101, 100));
    await settle();
    expect(ids(store.messages)).toEqual(ids(messages(500, 100)));
    expect(store.listLoading).toBe(false);
    // The dropped page is asked for again by the next scroll, from the new list's end.
    void store.loadMessages(false);
    expect(shell.waiting('messages')[0].args).toMatchObject({ before: store.messages[99].date });
  });

  test('of two first pages only the later one applies, whatever the order of the answers', async () => {
    shell.hold('messages');
    void store.setScope({ kind: 'flagged' });
    void store.setFilter('unread');
    const [flagged, unread] = shell.waiting('messages');
    shell.release(unread, messages(10, 2));
    await settle();
    shell.release(flagged, messages(20, 2));
    await settle();
    expect(ids(store.messages)).toEqual([10, 11]);
    expect(store.listLoading).toBe(false);
  });

  test('a reload overtaken by a next page is dropped and runs again afterwards', async () => {
    await withLoaded(messages(1, 100));
    shell.hold('messages');
    void store.reloadVisible();
    void store.loadMessages(false);
    const [reload, nextPage] = shell.waiting('messages');
    shell.release(nextPage, messages(101, 50));
    await settle();
    expect(store.messages).toHaveLength(150);
    shell.release(reload, messages(1, 100));
    await settle();
    expect(store.messages).toHaveLength(150);
    // The reload again: now at least as many as the 150 loaded.
    const [again] = shell.waiting('messages');
    expect(again.args).toMatchObject({ before: null });
    shell.release(again, [message(0), ...messages(1, 99)]);
    await settle();
    const [second] = shell.waiting('messages');
    expect(second.args).toMatchObject({ before: message(99).date });
    shell.release(second, messages(100, 51));
    await settle();
    expect(ids(store.messages)).toEqual(ids(messages(0, 151)));
  });

  test('a reload asked for during a first page runs after it; one asked for before it is covered by it', async () => {
    shell.hold('messages');
    void store.setScope({ kind: 'flagged' });
    void store.reloadVisible();
    expect(shell.waiting('messages')).toHaveLength(1);
    shell.release(shell.waiting('messages')[0], messages(1, 2));
    await settle();
    const [reload] = shell.waiting('messages');
    expect(reload.args).toEqual({ scope: { kind: 'flagged' }, filter: 'all', before: null });
    void store.setScope({ kind: 'unified' });
    shell.release(reload, messages(1, 3));
    await settle();
    expect(shell.waiting('messages')).toHaveLength(1);
    shell.release(shell.waiting('messages')[0], messages(7, 1));
    await settle();
    expect([ids(store.messages), shell.waiting('messages')]).toEqual([[7], []]);
  });

  test('an older sidebar answer does not replace a newer one', async () => {
    shell.hold('sidebar');
    void store.refreshSidebar();
    void store.refreshSidebar();
    const [older, newer] = shell.waiting('sidebar');
    shell.release(newer, sidebar([folder(9, 'Neu')]));
    await settle();
    shell.release(older, sidebar([folder(8, 'Alt')]));
    await settle();
    expect(store.sidebar?.accounts[0].folders.map((f) => f.path)).toEqual(['Neu']);
  });
});

describe('selection', () => {
  const opened = { document: '<p>x</p>', blocked_remote: 0, remote_allowed: false, attachments: [] };

  beforeEach(async () => {
    shell.answer('open_message', opened);
    shell.answer('thread', []);
    await withLoaded([
      message(1, { thread_id: 7 }),
      message(2, { thread_id: 7 }),
      message(3),
      message(4, { flags: { seen: false, flagged: false, answered: false, draft: false, deleted: false } }),
      message(5),
    ]);
  });

  test('rows are one per thread at the place of its newest message', () => {
    expect(store.rows.map((row) => [row.msg.id, row.count])).toEqual([
      [1, 2],
      [3, 1],
      [4, 1],
      [5, 1],
    ]);
  });

  test('selecting opens the message with its thread and marks it read', async () => {
    shell.answer('thread', [message(2, { thread_id: 7 }), message(1, { thread_id: 7 })]);
    await store.select(4);
    expect(shell.commands()).toEqual(['open_message', 'set_flag']);
    expect(shell.calls[1].args).toEqual({ ids: [4], flag: 'seen', on: true });
    expect(store.selected?.flags.seen).toBe(true);
    shell.calls = [];
    await store.select(1);
    expect(shell.commands()).toEqual(['thread', 'open_message']);
    expect([store.opened?.id, ids(store.thread)]).toEqual([1, [2, 1]]);
  });

  test.each([
    ['Ctrl from a selection', [3], [{ id: 5, ctrlKey: true }], { selectedId: 3, picked: [3, 5] }],
    ['Ctrl-click on the selected row alone', [3], [{ id: 3, ctrlKey: true }], { selectedId: 3, picked: [] }],
    ['Ctrl back down to one pick selects it', [3], [{ id: 5, ctrlKey: true }, { id: 3, ctrlKey: true }], { selectedId: 5, picked: [] }],
    ['Command works like Ctrl', [1], [{ id: 4, metaKey: true }], { selectedId: 1, picked: [1, 4] }],
    ['Shift picks the rows between, both included', [5], [{ id: 1, shiftKey: true }], { selectedId: 5, picked: [1, 3, 4, 5] }],
    ['Shift to a thread member that is not a row is a plain click', [5], [{ id: 2, shiftKey: true }], { selectedId: 2, picked: [] }],
    ['Shift with nothing selected is a plain click', [], [{ id: 4, shiftKey: true }], { selectedId: 4, picked: [] }],
  ])('%s', async (_name, start, clicks, expected) => {
    if (start.length) await store.select(start[0]);
    for (const { id, ...modifiers } of clicks) store.clickRow(id, modifiers);
    await settle();
    expect({ selectedId: store.selectedId, picked: store.picked }).toEqual(expected);
  });

  test('targets: all picks for a picked row or none named, else that row alone', async () => {
    await store.select(3);
    expect([store.targets(), store.targets(5), store.isPicked(3), store.isPicked(5)]).toEqual([[3], [5], true, false]);
    store.clickRow(4, { ctrlKey: true });
    expect([store.targets(), store.targets(4), store.targets(5), store.isPicked(3), store.isPicked(5)]).toEqual([
      [3, 4],
      [3, 4],
      [5],
      true,
      false,
    ]);
    await store.select(null);
    expect(store.targets()).toEqual([]);
  });

  test('a thread answer that arrives after the selection moved on opens nothing', async () => {
    shell.hold('thread');
    void store.select(1);
    void store.select(3);
    await settle();
    shell.release(shell.waiting('thread')[0], [message(1, { thread_id: 7 })]);
    await settle();
    expect([store.selectedId, store.opened?.id, store.thread]).toEqual([3, 3, []]);
  });

  test('the message is read while its thread is, and shown with its thread', async () => {
    shell.hold('thread');
    void store.select(1);
    await settle();
    expect(shell.commands()).toEqual(['thread', 'open_message']);
    expect(store.opened).toBeNull();
    shell.release(shell.waiting('thread')[0], [message(2, { thread_id: 7 }), message(1, { thread_id: 7 })]);
    await settle();
    expect([store.opened?.id, ids(store.thread)]).toEqual([1, [2, 1]]);
  });

  test('an opened message whose selection moved on is dropped, also when it failed', async () => {
    shell.hold('open_message');
    void store.select(3);
    void store.select(5);
    const [first, second] = shell.waiting('open_message');
    shell.release(second, { ...opened, document: 'five' });
    await settle();
    shell.refuse(first, 'not found: message 3');
    await settle();
    expect([store.opened?.id, store.opened?.data.document, store.openError]).toEqual([5, 'five', null]);
  });

  test('a failed open shows its text in place of the message', async () => {
    shell.fail('open_message', 'authentication failed: login refused');
    await store.select(3);
    expect([store.opened, store.openError]).toEqual([null, 'authentication failed: login refused']);
  });

  test('keyboard navigation moves within the rows and asks for the next page near the end', async () => {
    store.move(1);
    await settle();
    expect(store.selectedId).toBe(1);
    store.move(-1);
    await settle();
    expect(store.selectedId).toBe(1);
    shell.calls = [];
    store.move(1);
    await settle();
    expect(store.selectedId).toBe(3);
    expect(shell.callsOf('messages')).toHaveLength(0); // the end was reached with the short page
  });
});

describe('removing rows', () => {
  beforeEach(async () => {
    shell.answer('open_message', { document: '', blocked_remote: 0, remote_allowed: false, attachments: [] });
    shell.answer('archive', null);
    shell.answer('trash', null);
    shell.answer('move_to_folder', null);
    await store.refreshSidebar();
    await withLoaded(messages(1, 4, { folder_id: 1 }));
  });

  test.each([
    ['the selected row opens the next one', 2, [2], 3],
    ['the last row selects the new last row', 4, [4], 3],
    ['a row before the selected one keeps the selection', 3, [1], 3],
    ['several rows go to the first row after them', 1, [1, 2], 3],
  ])('archiving %s', async (_name, selected, removed, expected) => {
    await store.select(selected);
    if (removed.length > 1) store.clickRow(removed[1], { ctrlKey: true });
    await store.archive(removed[0]);
    await settle();
    expect(shell.callsOf('archive')[0].args).toEqual({ ids: removed });
    expect(ids(store.messages)).toEqual([1, 2, 3, 4].filter((id) => !removed.includes(id)));
    expect(store.selectedId).toBe(expected);
  });

  test('archiving the only row leaves nothing selected and the reader empty', async () => {
    await withLoaded([message(9)]);
    await store.select(9);
    await store.archive();
    await settle();
    expect([store.messages, store.selectedId, store.opened]).toEqual([[], null, null]);
  });

  test('a drop moves the first dragged id, with the picks when it is one of them', async () => {
    await store.select(1);
    store.clickRow(3, { ctrlKey: true });
    await store.dropOn(2, '0,abc,3,4');
    expect(shell.callsOf('move_to_folder')[0].args).toEqual({ ids: [1, 3], folder: 2 });
    expect(store.toast?.text).toBe(texts.moved(texts.archive));
    await store.dropOn(2, '4');
    expect(shell.callsOf('move_to_folder')[1].args).toEqual({ ids: [4], folder: 2 });
    await store.dropOn(2, ',0,x');
    await store.dropOn(99, '2');
    expect(shell.callsOf('move_to_folder')).toHaveLength(2);
  });
});

describe('optimistic changes', () => {
  beforeEach(async () => {
    await withLoaded(messages(1, 3));
  });

  test('stay after a failure, which shows its text', async () => {
    shell.fail('set_flag', 'storage: database is locked');
    shell.fail('set_tag', 'storage: database is locked');
    await store.toggleFlag(2);
    await store.setTag(2, 1, true);
    expect(store.messages[1].flags.flagged).toBe(true);
    expect(store.messages[1].tags).toEqual([1]);
    expect(store.toast).toMatchObject({ text: 'storage: database is locked', kind: 'error' });
  });

  test('a toggle decides over all targets: unread only when all were read', async () => {
    await store.setRead([2], false);
    await store.select(1);
    store.clickRow(2, { ctrlKey: true });
    shell.calls = [];
    await store.toggleRead();
    expect(shell.calls[0].args).toEqual({ ids: [1, 2], flag: 'seen', on: true });
  });

  test('deleting the tag of the scope falls back to the unified list, even when the command failed', async () => {
    shell.answer('set_tag', null);
    await store.setTag(1, 2, true);
    await store.setScope({ kind: 'tag', tag: 2 });
    shell.fail('delete_tag', 'not found: tag 2');
    shell.answer('messages', messages(1, 3).map((msg) => ({ ...msg, tags: msg.id === 1 ? [2] : [] })));
    await store.deleteTag(2);
    expect(store.scope).toEqual({ kind: 'unified' });
    expect(store.toast?.text).toBe('not found: tag 2');
  });

  test('a change replaces only the changed records and appending keeps the earlier rows', async () => {
    const before = [...store.rows];
    await store.toggleFlag(2);
    expect(store.rows[0]).toBe(before[0]);
    expect(store.rows[1]).not.toBe(before[1]);
    expect(store.rows[2]).toBe(before[2]);
    await withLoaded(messages(1, 100));
    const rows = [...store.rows];
    shell.answer('messages', messages(101, 100));
    await store.loadMessages(false);
    expect(store.rows.slice(0, 100).every((row, i) => row === rows[i])).toBe(true);
    expect(store.rows).toHaveLength(200);
  });
});

describe('notices and requests', () => {
  test('a second notice in the same millisecond is not hidden by the first one’s timer', () => {
    store.notify('Gespeichert');
    store.notify('network: refused', 'error');
    vi.advanceTimersByTime(3500);
    expect(store.toast?.text).toBe('network: refused');
    vi.advanceTimersByTime(3500);
    expect(store.toast).toBeNull();
  });

  test('two compose requests in the same millisecond have different keys', () => {
    store.startCompose('new');
    const first = store.compose?.key;
    store.composeTo([{ name: null, email: 'a@x.de' }]);
    expect(store.compose?.key).not.toBe(first);
    expect(store.compose).toMatchObject({ mode: 'new', to: [{ name: null, email: 'a@x.de' }] });
  });

  test('theme, view and collapsed groups are stored', () => {
    store.toggleTheme();
    store.setView('contacts');
    store.toggleAccount('tags');
    store.toggleAccount('f2');
    store.toggleAccount('tags');
    expect(localStorage.getItem('theme')).toBe(store.theme);
    expect(document.documentElement.dataset.theme).toBe(store.theme);
    expect([localStorage.getItem('view'), localStorage.getItem('collapsed')]).toEqual(['contacts', '["f2"]']);
  });
});
