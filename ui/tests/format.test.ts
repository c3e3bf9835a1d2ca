import { describe, expect, test } from 'vitest';
import { avatarColor, avatarPalette, safeColor } from '../src/lib/colors';
import { buildFolderTree } from '../src/lib/folders';
import { addressText, initials, makeMailFormat, parseAddresses, personName } from '../src/lib/format';
import { textsDe, textsEn } from '../src/lib/texts';
import { englishDate } from './support/intl';
import { folder } from './support/records';

const german = makeMailFormat('de-DE', textsDe);
const english = makeMailFormat('en-GB', textsEn);
const now = new Date('2025-03-16T12:00'); // a Sunday, local time

describe('mail dates', () => {
  test.each([
    ['today', '2025-03-16T08:05:00+01:00', '08:05', '08:05'],
    ['in the future', '2025-03-18T07:00:00+01:00', '07:00', '07:00'],
    ['yesterday late', '2025-03-15T23:59:00+01:00', 'Sa', 'Sat'],
    ['6 days ago', '2025-03-10T09:00:00+01:00', 'Mo', 'Mon'],
    ['7 days ago', '2025-03-09T09:00:00+01:00', '09.03.', '09/03'],
  ])('listDate of a message from %s', (_name, date, de, en) => {
    expect(german.listDate(date, now)).toBe(de);
    expect(english.listDate(date, now)).toBe(en);
  });

  test.each([
    ['today', '2025-03-16T08:05:00+01:00', 'Heute · Sonntag, 16. März', 'Today · Sunday 16 March'],
    ['yesterday', '2025-03-15T08:05:00+01:00', 'Gestern · Samstag, 15. März', 'Yesterday · Saturday 15 March'],
    ['two days ago', '2025-03-14T08:05:00+01:00', 'Freitag, 14. März', 'Friday 14 March'],
    ['last year', '2024-12-10T08:05:00+01:00', 'Dienstag, 10. Dezember 2024', 'Tuesday, 10 December 2024'],
  ])('dayHeading of %s', (_name, date, de, en) => {
    expect(german.dayHeading(date, now)).toBe(de);
    expect(english.dayHeading(date, now)).toMatch(englishDate(en));
  });

  test('fullDate has the weekday, the date with the year and the time', () => {
    expect(german.fullDate('2025-03-16T08:05:00+01:00')).toBe('So., 16.03.2025, 08:05');
    expect(english.fullDate('2025-03-16T08:05:00+01:00')).toMatch(englishDate('Sun 16/03/2025, 08:05'));
  });
});

describe('fileSize', () => {
  test.each([
    [0, '0 B', '0 B'],
    [1023, '1023 B', '1023 B'],
    [1024, '1 KB', '1 KB'],
    [1536, '2 KB', '2 KB'],
    [1572864, '1,5 MB', '1.5 MB'],
    [1048576, '1 MB', '1 MB'],
    [123456789, '117,7 MB', '117.7 MB'],
  ])('%i bytes', (bytes, de, en) => {
    expect(german.fileSize(bytes)).toBe(de);
    expect(english.fileSize(bytes)).toBe(en);
  });
});

describe('names and addresses', () => {
  test.each([
    ['a name', { name: '  Anna Schmidt ', email: 'a@x.de' }, 'Anna Schmidt', 'AS'],
    ['no name', { name: null, email: 'max.mustermann@x.de' }, 'max.mustermann', 'MM'],
    ['a blank name', { name: '   ', email: 'info@x.de' }, 'info', 'I'],
    ['a hyphenated first name', { name: 'Anna-Lena Schmidt', email: 'a@x.de' }, 'Anna-Lena Schmidt', 'AS'],
    ['one Chinese character', { name: '王', email: 'w@x.cn' }, '王', '王'],
    ['a name of signs only', { name: '+++', email: 'p@x.de' }, '+++', '?'],
    ['no address', null, '—', '?'],
  ])('%s', (_name, address, name, letters) => {
    expect(personName(address)).toBe(name);
    expect(initials(address)).toBe(letters);
  });

  test('addressText', () => {
    expect(addressText({ name: 'Anna', email: 'a@x.de' })).toBe('Anna <a@x.de>');
    expect(addressText({ name: null, email: 'a@x.de' })).toBe('a@x.de');
  });

  test.each([
    ['a plain address', 'a@x.de', [{ name: null, email: 'a@x.de' }]],
    [
      'a name with a comma splits it, and the part before the comma is dropped',
      'a@x.de; "Doe, John" <j@x.org>',
      [
        { name: null, email: 'a@x.de' },
        { name: 'John', email: 'j@x.org' },
      ],
    ],
    ['a quoted name', '"Anna Schmidt" <anna@x.de>,', [{ name: 'Anna Schmidt', email: 'anna@x.de' }]],
    ['an empty name', '<anna@x.de>', [{ name: null, email: 'anna@x.de' }]],
    ['pieces without "@" or dot are dropped', 'nobody, foo@bar, x @y.de, ok@y.de', [{ name: null, email: 'ok@y.de' }]],
    ['nothing', ' ,; ', []],
  ])('parseAddresses: %s', (_name, text, expected) => {
    expect(parseAddresses(text)).toEqual(expected);
  });
});

describe('colours', () => {
  // The same hash written with big integers, so the unsigned 32-bit reduction is checked.
  const reference = (text: string) => {
    let h = 0n;
    for (const character of text) h = (h * 31n + BigInt(character.charCodeAt(0))) % 2n ** 32n;
    return avatarPalette[Number(h % 8n)];
  };

  test.each(['', 'a', 'ab', 'anna.schmidt@example.org', 'Zoë 王 😀 with a long tail of characters'])(
    'avatarColor of "%s" is fixed by the text',
    (text) => {
      expect(avatarColor(text)).toBe(reference(text));
    },
  );

  test.each([
    ['#abc', '#abc'],
    ['#ABCD', '#ABCD'],
    ['#2f7fd8', '#2f7fd8'],
    ['#2f7fd880', '#2f7fd880'],
    ['#2f7fd', 'var(--ink-3)'],
    ['2f7fd8', 'var(--ink-3)'],
    ['#ggg', 'var(--ink-3)'],
    ['red', 'var(--ink-3)'],
    ['url(https://tracker.example/x.png)', 'var(--ink-3)'],
    ['#fff;background:url(x)', 'var(--ink-3)'],
    [null, 'var(--ink-3)'],
  ])('safeColor(%s)', (value, expected) => {
    expect(safeColor(value)).toBe(expected);
    expect(safeColor(value, 'var(--ember)')).toBe(expected === 'var(--ink-3)' ? 'var(--ember)' : expected);
  });
});

describe('buildFolderTree', () => {
  const tree = (folders: ReturnType<typeof folder>[], locale = 'de-DE') =>
    buildFolderTree(folders, locale).map(({ folder: f, depth, parent, hasChildren }) => [f.path, depth, parent, hasChildren]);

  test('nests by "/" and ".", sorts children by name in locale order and keeps the roots in order', () => {
    const folders = [
      folder(1, 'INBOX', { role: 'inbox' }),
      folder(2, 'Projekte'),
      folder(3, 'INBOX.beta'),
      folder(4, 'INBOX.Alpha'),
      folder(5, 'Projekte/2024/Q1'),
      folder(6, 'Projekte/2024'),
      folder(7, 'Lose.Enden/x'),
      folder(8, 'Archiv', { role: 'archive' }),
    ];
    expect(tree(folders)).toEqual([
      ['INBOX', 0, null, true],
      ['INBOX.Alpha', 1, 1, false],
      ['INBOX.beta', 1, 1, false],
      ['Projekte', 0, null, true],
      ['Projekte/2024', 1, 2, true],
      ['Projekte/2024/Q1', 2, 6, false],
      ['Lose.Enden/x', 0, null, false],
      ['Archiv', 0, null, false],
    ]);
  });

  test('takes the longest existing prefix as the parent', () => {
    const folders = [folder(1, 'a'), folder(2, 'a.b/c'), folder(3, 'a.b'), folder(4, 'a.x.y')];
    expect(tree(folders)).toEqual([
      ['a', 0, null, true],
      ['a.b', 1, 1, true],
      ['a.b/c', 2, 3, false],
      ['a.x.y', 1, 1, false],
    ]);
  });
});
