// The window's keyboard shortcuts as a decision: a key press and the page's state give the action
// to run (if any) and whether the key's default is suppressed.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  // The press comes from an input, a text area, a selection list or an editable element.
  typing: boolean;
}

export interface KeyState {
  view: 'mail' | 'calendar' | 'contacts';
  composerOpen: boolean;
  accountDialogOpen: boolean;
  paletteOpen: boolean;
  eventEditorOpen: boolean;
  pickedCount: number;
  hasSelectedMessage: boolean;
}

export type KeyAction =
  | 'togglePalette'
  | 'openPalette'
  | 'pickAll'
  | 'next'
  | 'previous'
  | 'compose'
  | 'archive'
  | 'trash'
  | 'toggleFlag'
  | 'toggleRead'
  | 'reply'
  | 'replyAll'
  | 'forward'
  | 'dropPicks'
  | 'closeMessage';

export interface KeyDecision {
  action: KeyAction | null;
  preventDefault: boolean;
}

const leave: KeyDecision = { action: null, preventDefault: false };
const act = (action: KeyAction | null): KeyDecision => ({ action, preventDefault: true });

const mailKeys = new Map<string, KeyAction>([
  ['j', 'next'],
  ['ArrowDown', 'next'],
  ['k', 'previous'],
  ['ArrowUp', 'previous'],
  ['c', 'compose'],
  ['/', 'openPalette'],
  ['e', 'archive'],
  ['#', 'trash'],
  ['Delete', 'trash'],
  ['s', 'toggleFlag'],
  ['u', 'toggleRead'],
]);

// These need a selected message; without one the key still does nothing else.
const replyKeys = new Map<string, KeyAction>([
  ['r', 'reply'],
  ['a', 'replyAll'],
  ['f', 'forward'],
]);

export function decideKey(press: KeyPress, state: KeyState): KeyDecision {
  const command = press.ctrlKey || press.metaKey;
  if (command && (press.key === 'k' || press.key === 'K')) return act('togglePalette');
  if (press.typing) return leave;
  const inMail = state.view === 'mail';
  if (command && (press.key === 'a' || press.key === 'A')) {
    const blocked = state.composerOpen || state.accountDialogOpen || state.paletteOpen;
    return inMail && !blocked ? act('pickAll') : leave;
  }
  const overlay = state.composerOpen || state.accountDialogOpen || state.paletteOpen || state.eventEditorOpen;
  if (overlay || command || press.altKey || !inMail) return leave;
  const mailAction = mailKeys.get(press.key);
  if (mailAction) return act(mailAction);
  const replyAction = replyKeys.get(press.key);
  if (replyAction) return act(state.hasSelectedMessage ? replyAction : null);
  if (press.key === 'Escape') return act(state.pickedCount > 1 ? 'dropPicks' : 'closeMessage');
  return leave;
}
