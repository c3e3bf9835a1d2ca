// @vitest-environment happy-dom
// Local storage may hold anything or refuse access: every reader gives its default.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { initialTheme, readCalMode, readCollapsed, readOldHidden, readTheme, readView, writeSetting } from '../src/lib/settings';

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('stored values', () => {
  test.each([
    ['theme', 'dark', () => readTheme(), 'dark'],
    ['theme', 'light', () => readTheme(), 'light'],
    ['theme', 'Dark', () => readTheme(), null],
    ['theme', '"dark"', () => readTheme(), null],
    ['view', 'contacts', () => readView(), 'contacts'],
    ['view', 'settings', () => readView(), 'mail'],
    ['calMode', 'month', () => readCalMode(), 'month'],
    ['calMode', 'year', () => readCalMode(), 'week'],
    ['collapsed', '["acc-1","tags","f12"]', () => readCollapsed(), ['acc-1', 'tags', 'f12']],
    ['collapsed', '["tags",3,null,{"a":1},"f1"]', () => readCollapsed(), ['tags', 'f1']],
    ['collapsed', '{"tags":true}', () => readCollapsed(), []],
    ['collapsed', 'tags', () => readCollapsed(), []],
    ['collapsed', 'null', () => readCollapsed(), []],
    ['hiddenCalendars', '[3,"4",5.5,7]', () => readOldHidden(), [3, 7]],
  ])('%s = %s', (key, value, read, expected) => {
    localStorage.setItem(key, value);
    expect(read()).toEqual(expected);
  });

  test('nothing stored gives the defaults', () => {
    expect([readTheme(), readView(), readCalMode(), readCollapsed(), readOldHidden()]).toEqual([null, 'mail', 'week', [], []]);
  });

  test.each(['{"3":true}', 'not json', '7'])('a hiddenCalendars value %s is ignored and removed', (value) => {
    localStorage.setItem('hiddenCalendars', value);
    expect(readOldHidden()).toEqual([]);
    expect(localStorage.getItem('hiddenCalendars')).toBeNull();
  });

  test('a storage that throws counts as empty and takes no writes', () => {
    const refusing = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
      removeItem: () => {
        throw new Error('SecurityError');
      },
    };
    vi.stubGlobal('localStorage', refusing);
    expect([readTheme(), readView(), readCalMode(), readCollapsed(), readOldHidden()]).toEqual([null, 'mail', 'week', [], []]);
    expect(() => writeSetting('theme', 'dark')).not.toThrow();
  });
});

test.each([
  ['light', false, 'light'],
  ['dark', false, 'dark'],
  ['light', true, 'light'],
  [null, true, 'dark'],
  [null, false, 'light'],
] as const)('initialTheme with %s stored and a dark system preference %s is %s', (stored, prefersDark, theme) => {
  expect(initialTheme(stored, prefersDark)).toBe(theme);
});
