// The few settings kept in the web view's local storage. The storage may hold anything (an older
// version's value, a hand edit) or refuse access: every reader falls back to its default, so the
// page always starts.

export type Theme = 'light' | 'dark';
export type View = 'mail' | 'calendar' | 'contacts';
export type CalMode = 'day' | 'week' | 'month';

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readSetting(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeSetting(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // A full or refused storage only costs the setting its persistence.
  }
}

export function removeSetting(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // As above.
  }
}

function oneOf<T extends string>(value: string | null, allowed: readonly T[]): T | null {
  return allowed.find((option) => option === value) ?? null;
}

function readJson(key: string): unknown {
  const text = readSetting(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export const readTheme = (): Theme | null => oneOf(readSetting('theme'), ['light', 'dark'] as const);
export const readView = (): View => oneOf(readSetting('view'), ['mail', 'calendar', 'contacts'] as const) ?? 'mail';
export const readCalMode = (): CalMode => oneOf(readSetting('calMode'), ['day', 'week', 'month'] as const) ?? 'week';

// The collapsed sidebar groups; only the string entries of a stored list count.
export function readCollapsed(): string[] {
  const value = readJson('collapsed');
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

// Calendar ids an earlier version hid locally. A value that is not a list is dropped for good.
export function readOldHidden(): number[] {
  const value = readJson('hiddenCalendars');
  if (value === undefined) return [];
  if (!Array.isArray(value)) {
    removeSetting('hiddenCalendars');
    return [];
  }
  return value.filter((entry): entry is number => Number.isSafeInteger(entry));
}

// The stored choice wins; without one, the system's colour-scheme preference at start-up.
export function initialTheme(stored: Theme | null = readTheme(), prefersDark = systemPrefersDark()): Theme {
  return stored ?? (prefersDark ? 'dark' : 'light');
}

function systemPrefersDark(): boolean {
  try {
    return globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;
  } catch {
    return false;
  }
}
