import { describe, expect, test } from 'vitest';
import { folderRows } from '../src/lib/folderRows';
import { decideLink, hostOf, resolveHref } from '../src/lib/links';
import { entriesBetween, headingHeight, ListLayouter, nearEnd, rowHeight, scrollToShow, type ListEntry } from '../src/lib/listLayout';
import {
  attachmentExtension,
  folderLabel,
  listTitle,
  recipientsText,
  senderText,
  subLine,
  type ListContext,
} from '../src/lib/mailText';
import { moveCandidates } from '../src/lib/moveCandidates';
import { paletteItems, type PaletteState } from '../src/lib/palette';
import { placeMenu, placeUnder, stepIndex } from '../src/lib/placement';
import { commonTags, tagEntries } from '../src/lib/tagEntries';
import { textsDe, textsEn } from '../src/lib/texts';
import type { Folder, SidebarData } from '../src/lib/types';
import { account, folder, message, tag } from './support/records';

describe('a click on a link in a message', () => {
  test.each([
    // [case, visible text, address, expected]
    ['a sentence as text', 'Hier klicken', 'https://evil.example/x', 'open'],
    ['the same host as text', 'example.org', 'https://example.org/path', 'open'],
    ['the text with scheme and path', 'https://Example.org/a', 'http://example.org/b', 'open'],
    ['"www." on either side', 'www.example.org', 'https://example.org', 'open'],
    ['"www." on the address only', 'example.org', 'https://www.example.org/', 'open'],
    ['a subdomain of the text host', 'example.org', 'https://login.example.org/', 'open'],
    ['a host text leading elsewhere', 'bank.example', 'https://evil.example/bank', 'ask bank.example evil.example'],
    ['a look-alike suffix', 'example.org', 'https://badexample.org/', 'ask example.org badexample.org'],
    ['a parent of the text host', 'login.example.org', 'https://example.org/', 'ask login.example.org example.org'],
    ['mailto with its address as text', 'anna@example.org', 'mailto:anna@example.org', 'open'],
    ['mailto to another domain than the text', 'example.org', 'mailto:anna@evil.example', 'ask example.org evil.example'],
    ['tel has no host', 'example.org', 'tel:+49301234567', 'open'],
    ['javascript:', 'example.org', 'javascript:alert(1)', 'none'],
    ['JavaScript: in capitals', 'Hier', 'JAVASCRIPT:alert(1)', 'none'],
    ['data:', 'Bild', 'data:text/html,<p>x</p>', 'none'],
    ['file:', 'Datei', 'file:///etc/passwd', 'none'],
    ['the page scheme of a relative link', 'Weiter', 'app://main/weiter', 'none'],
    ['an address in capitals', 'example.org', 'HTTPS://EXAMPLE.ORG/', 'open'],
    ['a text with blanks around the host', '  example.org  ', 'https://evil.example', 'ask example.org evil.example'],
    ['a host-like start of a sentence', 'e.g. this one', 'https://evil.example', 'open'],
  ])('%s', (_case, text, url, expected) => {
    const decision = decideLink(text, url);
    const shown =
      decision.kind === 'ask' ? `ask ${decision.shown} ${decision.target}` : decision.kind;
    expect(shown).toBe(expected);
    if (decision.kind !== 'none') expect(decision.url).toBe(url);
  });

  test.each([
    ['https://www.Example.org:8443/x', 'example.org'],
    ['example.org/path', 'example.org'],
    ['mailto:anna@example.org', 'example.org'],
    ['tel:+49301234567', null],
    ['not a host at all', null],
  ])('hostOf %s', (text, host) => expect(hostOf(text)).toBe(host));

  test.each([
    [' https://example.org/a b ', 'app://main/index.html', 'https://example.org/a%20b'],
    ['weiter.html', 'app://main/index.html', 'app://main/weiter.html'],
    ['http://[broken', 'app://main/index.html', null],
  ])('resolves %j against the page', (href, base, url) => expect(resolveHref(href, base)).toBe(url));
});

describe('placing the context menu', () => {
  const view = { width: 1440, height: 900 };
  const menu = { width: 240, height: 420 };
  test.each([
    ['in the middle', { x: 300, y: 200 }, { left: 300, top: 200 }],
    ['5 px from the bottom-right corner', { x: 1435, y: 895 }, { left: 1440 - 240 - 8, top: 900 - 420 - 8 }],
    ['at the right edge only', { x: 1300, y: 100 }, { left: 1192, top: 100 }],
    ['at the bottom edge only', { x: 100, y: 700 }, { left: 100, top: 472 }],
    ['above the top margin', { x: 100, y: 2 }, { left: 100, top: 8 }],
  ])('%s', (_case, pointer, place) => expect(placeMenu(pointer, menu, view)).toEqual(place));

  test('keeps the top in view when the window is lower than the menu', () => {
    expect(placeMenu({ x: 10, y: 10 }, menu, { width: 800, height: 300 }).top).toBe(8);
  });
});

describe('placing a sidebar menu under its row', () => {
  test.each([
    ['room on the left: right-aligned 4 px inside the row', { right: 218, bottom: 100 }, 190, { left: 24, top: 104 }],
    ['wider than the room: kept 8 px from the window edge', { right: 186, bottom: 40 }, 215, { left: 8, top: 44 }],
  ])('%s', (_case, row, width, place) => expect(placeUnder(row, width)).toEqual(place));
});

describe('arrow keys over a list', () => {
  test.each([
    [0, -1, 5, 0],
    [0, 1, 5, 1],
    [4, 1, 5, 4],
    [2, -1, 5, 1],
    [0, 1, 0, 0],
    [9, -1, 3, 2],
  ])('from %i by %i in %i entries: %i', (index, delta, length, expected) => {
    expect(stepIndex(index, delta, length)).toBe(expected);
  });
});

describe('the command palette', () => {
  const folders = (n: number, name: (i: number) => string): Folder[] =>
    Array.from({ length: n }, (_, i) => folder(100 + i, name(i), { name: name(i) }));
  const twoAccounts = (first: Folder[], second: Folder[]): SidebarData => ({
    accounts: [
      { account: account(1), folders: first, inbox_unread: 0 },
      { account: account(2), folders: second, inbox_unread: 0 },
    ],
    unified_unread: 0,
    flagged: 0,
    pending: 0,
  });
  const sidebar = twoAccounts([folder(1, 'INBOX', { role: 'inbox', name: 'INBOX' }), folder(2, 'Alle Projekte')], [
    folder(3, 'Allerlei'),
  ]);
  const state = (fields: Partial<PaletteState>): PaletteState => ({ input: '', theme: 'light', sidebar, query: null, ...fields });
  const labels = (fields: Partial<PaletteState>, t = textsDe) => paletteItems(state(fields), t).map((item) => item.label);
  const six = ['Neue E-Mail', 'Alle Posteingänge', 'Markiert', 'Jetzt abrufen', 'Dunkel', 'Konto hinzufügen'];

  test.each([
    ['no query', {}, six],
    ['no query in the dark theme', { theme: 'dark' as const }, [...six.slice(0, 4), 'Hell', six[5]]],
    ['a blank query', { input: '   ' }, six],
    ['during a search with nothing typed', { query: 'Rechnung' }, ['×  Suche: „Rechnung“', ...six]],
    ['a query in any case', { input: 'ALLE' }, ['Suche: „ALLE“', 'Alle Posteingänge', 'Alle Projekte · user1@example.org', 'Allerlei · user2@example.org']],
    ['a query during a search', { input: 'inbox', query: 'Rechnung' }, ['Suche: „inbox“', 'INBOX · user1@example.org']],
    ['nothing matching', { input: 'zzz' }, ['Suche: „zzz“']],
    ['a folder by its own name, not its role label', { input: 'posteing' }, ['Suche: „posteing“', 'Alle Posteingänge']],
  ])('%s', (_case, fields, expected) => expect(labels(fields)).toEqual(expected));

  test('English labels', () => {
    expect(labels({ query: 'x' }, textsEn)[0]).toBe('×  Search: “x”');
    expect(labels({ theme: 'dark' }, textsEn)).toContain('Light');
  });

  test('ten folder jumps matching: the search item and the first eight, in sidebar order', () => {
    const items = paletteItems(
      state({ input: 'ordner', sidebar: twoAccounts(folders(6, (i) => `Ordner ${i}`), folders(4, (i) => `Ordner ${6 + i}`)) }),
      textsDe,
    );
    expect(items.map((item) => item.label)).toEqual([
      'Suche: „ordner“',
      ...[0, 1, 2, 3, 4, 5].map((i) => `Ordner ${i} · user1@example.org`),
      'Ordner 6 · user2@example.org',
      'Ordner 7 · user2@example.org',
    ]);
  });

  test('the actions: the search keeps the text as typed, a jump names its folder', () => {
    const items = paletteItems(state({ input: ' Allerlei ' }), textsDe);
    expect(items.map((item) => [item.icon, item.hint, item.action])).toEqual([
      ['search', '↵', { kind: 'search', text: ' Allerlei ' }],
      ['folder', null, { kind: 'scope', scope: { kind: 'folder', folder: 3 } }],
    ]);
    expect(paletteItems(state({ query: 'x' }), textsDe)[0].action).toEqual({ kind: 'clearSearch' });
    expect(paletteItems(state({}), textsDe).map((item) => item.action.kind)).toEqual([
      'compose',
      'scope',
      'scope',
      'syncNow',
      'toggleTheme',
      'addAccount',
    ]);
  });
});

describe('the move panel', () => {
  const inbox = folder(1, 'INBOX', { role: 'inbox' });
  const projects = folder(2, 'Projekte');
  const q1 = folder(3, 'Projekte/2024/Q1', { name: 'Q1' });
  const flagged = folder(4, '[Gmail]/Starred', { role: 'flagged', name: 'Starred' });
  const trash = folder(5, 'Trash', { role: 'trash' });
  const other = { ...folder(10, 'INBOX', { role: 'inbox' }), account_id: account(2).id };
  const one: SidebarData = { accounts: [{ account: account(1), folders: [inbox, projects, q1, flagged, trash], inbox_unread: 0 }], unified_unread: 0, flagged: 0, pending: 0 };
  const two: SidebarData = { ...one, accounts: [...one.accounts, { account: account(2), folders: [other], inbox_unread: 0 }] };
  const inInbox = message(1, { folder_id: 1 });
  const shown = (groups: ReturnType<typeof moveCandidates>) =>
    groups.map((group) => [group.heading ? group.account.address.email : '-', ...group.folders.map((entry) => entry.label)]);
  const label = (f: Folder) => folderLabel(f, textsDe);

  test.each([
    ['one account, the message in it: no heading, no current or flagged folder', one, inInbox, '', [['-', 'Projekte', 'Q1', 'Papierkorb']]],
    ['filtered by a part of the path', one, inInbox, '2024', [['-', 'Q1']]],
    ['filtered by the label, in any case', one, inInbox, 'PAPIER', [['-', 'Papierkorb']]],
    ['filtered by the role folder path', one, inInbox, 'trash', [['-', 'Papierkorb']]],
    ['nothing matching', one, inInbox, 'zzz', []],
    ['two accounts: both with headings', two, inInbox, '', [['user1@example.org', 'Projekte', 'Q1', 'Papierkorb'], ['user2@example.org', 'Posteingang']]],
    ['one account listed that is not the message\'s', two, inInbox, 'posteingang', [['user2@example.org', 'Posteingang']]],
    ['two accounts, only the message\'s own listed', two, inInbox, 'q1', [['-', 'Q1']]],
  ])('%s', (_case, sidebar, msg, filter, expected) => {
    expect(shown(moveCandidates(sidebar, msg, filter, label))).toEqual(expected);
  });
});

describe('the tag panel', () => {
  const tags = [tag(1, 'Alpha'), tag(2, 'beta'), tag(3, 'Rechnung')];
  const shown = (carried: number[], filter: string) => {
    const entries = tagEntries(tags, carried, filter);
    return [...entries.tags.map(({ tag: t, checked }) => `${checked ? '☑' : '☐'} ${t.name}`), entries.create ?? '-'];
  };

  test.each([
    ['no filter: every tag, checked as carried', [2], '', ['☐ Alpha', '☑ beta', '☐ Rechnung', '-']],
    ['a part of a name: it and the create entry', [], 'ETA', ['☐ beta', 'ETA']],
    ['an existing name in another case: no create entry', [], 'ALPHA', ['☐ Alpha', '-']],
    ['a new name: the create entry with the trimmed text', [], '  Reise ', ['Reise']],
    ['a new name containing an existing one', [1], 'Alphabet', ['Alphabet']],
    ['blanks only: everything, no create entry', [], '   ', ['☐ Alpha', '☐ beta', '☐ Rechnung', '-']],
  ])('%s', (_case, carried, filter, expected) => expect(shown(carried, filter)).toEqual(expected));

  test.each([
    ['three messages sharing one tag', [[1, 2], [2, 3], [2]], [2]],
    ['none shared', [[1], [2]], []],
    ['no messages', [], []],
  ])('common tags of %s', (_case, lists, expected) => expect(commonTags(lists)).toEqual(expected));
});

describe('the message list header and rows', () => {
  const inbox = folder(1, 'INBOX', { role: 'inbox' });
  const sentFolder = folder(2, 'Sent', { role: 'sent' });
  const starred = folder(3, 'Starred', { role: 'flagged', name: 'Starred' });
  const context = (fields: Partial<ListContext>): ListContext => ({ scope: { kind: 'unified' }, query: null, folder: null, tag: null, ...fields });

  test.each([
    ['a search', { query: 'Rechnung' }, 'Suche: „Rechnung“', 'Search: “Rechnung”'],
    ['the unified inbox', {}, 'Alle Posteingänge', 'All inboxes'],
    ['flagged', { scope: { kind: 'flagged' } }, 'Markiert', 'Flagged'],
    ['a known tag', { scope: { kind: 'tag', tag: 1 }, tag: tag(1, 'Familie') }, 'Familie', 'Familie'],
    ['an unknown tag', { scope: { kind: 'tag', tag: 9 } }, 'Tags', 'Tags'],
    ['the inbox folder', { scope: { kind: 'folder', folder: 1 }, folder: inbox }, 'Posteingang', 'Inbox'],
    ['the sent folder', { scope: { kind: 'folder', folder: 2 }, folder: sentFolder }, 'Gesendet', 'Sent'],
    ['a folder of another role', { scope: { kind: 'folder', folder: 3 }, folder: starred }, 'Starred', 'Starred'],
    ['a folder no longer in the sidebar', { scope: { kind: 'folder', folder: 7 } }, '', ''],
  ] as [string, Partial<ListContext>, string, string][])('title of %s', (_case, fields, de, en) => {
    expect([listTitle(context(fields), textsDe), listTitle(context(fields), textsEn)]).toEqual([de, en]);
  });

  test.each([
    ['37 rows with more to come', { unread: 0, rows: 37, endReached: false, account: null }, [null, '37+ Nachrichten', null], '37+ messages'],
    ['one row, the end reached', { unread: 1, rows: 1, endReached: true, account: null }, [1, '1 Nachricht', null], '1 message'],
    ['one row with more to load', { unread: 5, rows: 1, endReached: false, account: 'a@x.de' }, [5, '1+ Nachricht', 'a@x.de'], '1+ message'],
    ['no rows', { unread: 0, rows: 0, endReached: true, account: null }, [null, '0 Nachrichten', null], '0 messages'],
    ['250 rows', { unread: 0, rows: 250, endReached: true, account: null }, [null, '250 Nachrichten', null], '250 messages'],
  ])('sub line of %s', (_case, input, [unread, count, accountText], english) => {
    expect(subLine(input, textsDe)).toEqual({ unread, count, account: accountText });
    expect(subLine(input, textsEn).count).toBe(english);
  });

  const anna = { name: 'Anna Schmidt', email: 'anna@example.org' };
  const bert = { name: null, email: 'bert@example.org' };
  test.each([
    ['a sender', { from: anna, to: [bert] }, false, 'Anna Schmidt'],
    ['a sender without a name', { from: bert, to: [] }, false, 'bert'],
    ['no sender', { from: null, to: [anna] }, false, '—'],
    ['a sent folder: the recipients', { from: anna, to: [anna, bert] }, true, 'Anna Schmidt, bert'],
    ['a sent message without recipients', { from: anna, to: [] }, true, ''],
  ])('sender text of %s', (_case, msg, sent, expected) => expect(senderText(msg, sent)).toBe(expected));

  test.each([
    ['to and cc, the own address as "mich"', { to: [anna, { name: 'Ich', email: 'ME@example.org' }], cc: [bert] }, 'me@example.org', 'Anna Schmidt, mich, bert'],
    ['no account address', { to: [anna], cc: [] }, null, 'Anna Schmidt'],
    ['nobody', { to: [], cc: [] }, 'me@example.org', ''],
  ])('recipients: %s', (_case, msg, own, expected) => expect(recipientsText(msg, own, textsDe)).toBe(expected));

  test('recipients in English', () => {
    expect(recipientsText({ to: [{ name: null, email: 'me@x.de' }], cc: [] }, 'me@x.de', textsEn)).toBe('me');
  });

  test.each([
    ['report.pdf', 'pdf'],
    ['archive.tar.gz', 'gz'],
    ['README', 'README'],
    ['.bashrc', 'bashrc'],
    ['Anhang', 'Anhang'],
  ])('extension column of %s', (name, extension) => expect(attachmentExtension(name)).toBe(extension));
});

describe('the folder tree rows', () => {
  const tree = [
    folder(1, 'INBOX', { role: 'inbox', unread: 3 }),
    folder(2, 'Drafts', { role: 'drafts', unread: 2 }),
    folder(3, 'Sent', { role: 'sent', unread: 4 }),
    folder(4, 'Projekte', { unread: 1 }),
    folder(5, 'Projekte/2024', { name: '2024' }),
    folder(6, 'Projekte/2024/Q1', { name: 'Q1', unread: 7 }),
    folder(7, 'Starred', { role: 'flagged', unread: 9 }),
    folder(8, 'Trash', { role: 'trash', unread: 5 }),
    folder(9, 'All', { role: 'all', unread: 6 }),
    folder(10, 'Junk', { role: 'junk' }),
    folder(11, 'Archive', { role: 'archive' }),
  ];
  const shown = (collapsed: string[]) =>
    folderRows(tree, collapsed, textsDe, 'de-DE').map(
      (row) => `${'  '.repeat(row.depth)}${row.label} ${row.icon} ${row.count ?? '-'}${row.unread ? '!' : ''}${row.hasChildren ? (row.collapsed ? ' ▸' : ' ▾') : ''}`,
    );

  test('the flagged folder left out; role labels, icons, counts and accents', () => {
    expect(shown([])).toEqual([
      'Posteingang inbox 3!',
      'Entwürfe file 2',
      'Gesendet send -',
      'Projekte folder 1! ▾',
      '  2024 folder - ▾',
      '    Q1 folder 7!',
      'Papierkorb trash -',
      'Alle Nachrichten archive -',
      'Spam junk -',
      'Archiv archive -',
    ]);
  });

  test.each([
    ['a collapsed root hides both descendants', ['f4'], ['Projekte folder 1! ▸']],
    ['a collapsed middle folder hides only its child', ['f5'], ['Projekte folder 1! ▾', '  2024 folder - ▸']],
    ['both collapsed: the outer one decides', ['f4', 'f5'], ['Projekte folder 1! ▸']],
    ['a key of a folder without children changes nothing', ['f6', 'f99'], ['Projekte folder 1! ▾', '  2024 folder - ▾', '    Q1 folder 7!']],
  ])('%s', (_case, collapsed, projects) => {
    expect(shown(collapsed).filter((line) => /Projekte|2024|Q1/.test(line))).toEqual(projects);
  });
});

describe('the list geometry', () => {
  const day = (n: number) => new Date(2025, 2, n, 12).toISOString();
  type TestRow = { id: number; date: string };
  const layouter = () =>
    new ListLayouter<TestRow>(
      (row) => row.id,
      (row) => row.date,
      (row) => new Date(row.date).setHours(0, 0, 0, 0),
    );
  const rows = [day(10), day(10), day(9), day(7), day(7)].map((date, i) => ({ id: 10 + i, date }));
  const layout = layouter().layout(rows);
  const named = (entries: ListEntry[]) => entries.map((entry) => (entry.kind === 'day' ? 'day' : `${entry.index}:${entry.id}`));

  test('a heading before the first row and before each row of another day', () => {
    expect(named(layout.entries)).toEqual(['day', '0:10', '1:11', 'day', '2:12', 'day', '3:13', '4:14']);
    expect(layout.entries.map((entry) => entry.top)).toEqual([
      0,
      headingHeight,
      headingHeight + rowHeight,
      headingHeight + 2 * rowHeight,
      2 * headingHeight + 2 * rowHeight,
      2 * headingHeight + 3 * rowHeight,
      3 * headingHeight + 3 * rowHeight,
      3 * headingHeight + 4 * rowHeight,
    ]);
    expect(layout.height).toBe(3 * headingHeight + 5 * rowHeight);
  });

  test('appended rows continue the layout of the same array; another array starts again', () => {
    const list = layouter();
    const loaded = rows.slice(0, 3);
    const first = list.layout(loaded);
    const kept = [...first.entries];
    // The next page: one more row of the last day (no heading), then an older day.
    loaded.push({ id: 20, date: day(9) }, { id: 21, date: day(5) });
    const grown = list.layout(loaded);
    expect(named(grown.entries)).toEqual(['day', '0:10', '1:11', 'day', '2:12', '3:20', 'day', '4:21']);
    grown.entries.slice(0, kept.length).forEach((entry, i) => expect(entry).toBe(kept[i]));
    expect(grown.height).toBe(3 * headingHeight + 5 * rowHeight);
    // A reload gives a new array, which may differ anywhere.
    const reloaded = list.layout([{ id: 30, date: day(9) }]);
    expect(named(reloaded.entries)).toEqual(['day', '0:30']);
    expect(reloaded.height).toBe(headingHeight + rowHeight);
  });

  test.each([
    ['the top', 0, headingHeight + 1, [0, 2]],
    ['inside the second row', headingHeight + rowHeight + 5, headingHeight + rowHeight + 10, [2, 3]],
    ['exactly at an entry boundary', headingHeight, headingHeight + 1, [1, 2]],
    ['past the end', 10_000, 10_100, [8, 8]],
    ['everything', 0, 10_000, [0, 8]],
  ])('entries reaching into a window at %s', (_case, from, to, range) => {
    expect(entriesBetween(layout.entries, from, to)).toEqual(range);
  });

  test.each([
    ['already visible', 200, 76, 100, 500, 100],
    ['above the view', 40, 76, 100, 500, 40],
    ['below the view', 700, 76, 100, 500, 276],
    ['at the bottom edge', 524, 76, 100, 500, 100],
  ])('scrolling the least to show a row %s', (_case, top, height, scrollTop, view, expected) => {
    expect(scrollToShow(top, height, scrollTop, view)).toBe(expected);
  });

  test.each([
    [0, 500, 1000, false],
    [100, 500, 1000, false],
    [101, 500, 1000, true],
    [0, 500, 600, true],
  ])('near the end at %i + %i of %i: %s', (scrollTop, view, height, expected) => {
    expect(nearEnd(scrollTop, view, height)).toBe(expected);
  });
});
