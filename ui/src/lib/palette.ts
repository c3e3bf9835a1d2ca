// The command palette's list: six fixed commands and one jump per folder, filtered by the typed
// text, led by the search for that text or, during a search and with nothing typed, by the entry
// that clears it.
import type { IconName } from '../components/icons';
import { texts as chosenTexts, type Texts } from './texts';
import type { Scope, SidebarData } from './types';

export type PaletteAction =
  | { kind: 'compose' }
  | { kind: 'scope'; scope: Scope }
  | { kind: 'syncNow' }
  | { kind: 'toggleTheme' }
  | { kind: 'addAccount' }
  | { kind: 'search'; text: string }
  | { kind: 'clearSearch' };

export interface PaletteItem {
  label: string;
  icon: IconName;
  hint: string | null;
  action: PaletteAction;
}

export interface PaletteState {
  input: string;
  theme: 'light' | 'dark';
  sidebar: SidebarData | null;
  query: string | null; // the active search
}

const shownMatches = 8;
const fixedCount = 6;

export function paletteItems({ input, theme, sidebar, query }: PaletteState, t: Texts = chosenTexts): PaletteItem[] {
  const fixed: PaletteItem[] = [
    { label: t.compose, icon: 'pen', hint: 'C', action: { kind: 'compose' } },
    { label: t.allInboxes, icon: 'layers', hint: null, action: { kind: 'scope', scope: { kind: 'unified' } } },
    { label: t.flagged, icon: 'flag', hint: null, action: { kind: 'scope', scope: { kind: 'flagged' } } },
    { label: t.refresh, icon: 'refresh', hint: null, action: { kind: 'syncNow' } },
    theme === 'dark'
      ? { label: t.light, icon: 'sun', hint: null, action: { kind: 'toggleTheme' } }
      : { label: t.dark, icon: 'moon', hint: null, action: { kind: 'toggleTheme' } },
    { label: t.addAccount, icon: 'plus', hint: null, action: { kind: 'addAccount' } },
  ];
  const jumps: PaletteItem[] = (sidebar?.accounts ?? []).flatMap(({ account, folders }) =>
    folders.map((folder) => ({
      label: `${folder.name} · ${account.address.email}`,
      icon: 'folder' as const,
      hint: null,
      action: { kind: 'scope' as const, scope: { kind: 'folder' as const, folder: folder.id } },
    })),
  );
  const typed = input.trim();
  const wanted = typed.toLowerCase();
  const all = [...fixed, ...jumps];
  const kept = wanted === '' ? all.slice(0, fixedCount) : all.filter((item) => item.label.toLowerCase().includes(wanted));
  const head: PaletteItem[] = [];
  if (wanted !== '') {
    head.push({ label: t.searchResults(typed), icon: 'search', hint: '↵', action: { kind: 'search', text: input } });
  } else if (query !== null) {
    head.push({ label: `×  ${t.searchResults(query)}`, icon: 'x', hint: null, action: { kind: 'clearSearch' } });
  }
  return [...head, ...kept.slice(0, shownMatches)];
}
