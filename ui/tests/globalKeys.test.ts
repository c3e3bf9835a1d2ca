import { describe, expect, test } from 'vitest';
import { decideKey, type KeyPress, type KeyState } from '../src/lib/globalKeys';

const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  typing: false,
  ...extra,
});

const mail: KeyState = {
  view: 'mail',
  composerOpen: false,
  accountDialogOpen: false,
  paletteOpen: false,
  eventEditorOpen: false,
  pickedCount: 0,
  hasSelectedMessage: true,
};

describe('decideKey', () => {
  test.each([
    // The palette key works everywhere, also while typing and over dialogs.
    ['Ctrl+K', press('k', { ctrlKey: true }), mail, 'togglePalette', true],
    ['Command+K', press('K', { metaKey: true }), mail, 'togglePalette', true],
    ['Ctrl+K while typing', press('k', { ctrlKey: true, typing: true }), mail, 'togglePalette', true],
    ['Ctrl+K with the palette open', press('k', { ctrlKey: true }), { ...mail, paletteOpen: true }, 'togglePalette', true],
    ['Ctrl+K in the calendar', press('k', { ctrlKey: true }), { ...mail, view: 'calendar' }, 'togglePalette', true],
    // Typing targets keep their keys.
    ['"j" while typing', press('j', { typing: true }), mail, null, false],
    ['Ctrl+A while typing', press('a', { ctrlKey: true, typing: true }), mail, null, false],
    ['Escape while typing', press('Escape', { typing: true }), mail, null, false],
    // Ctrl+A picks every row in the mail view only, with no composer, account dialog or palette.
    ['Ctrl+A', press('a', { ctrlKey: true }), mail, 'pickAll', true],
    ['Command+A', press('a', { metaKey: true }), mail, 'pickAll', true],
    ['Ctrl+A with the composer open', press('a', { ctrlKey: true }), { ...mail, composerOpen: true }, null, false],
    ['Ctrl+A with the palette open', press('a', { ctrlKey: true }), { ...mail, paletteOpen: true }, null, false],
    ['Ctrl+A in the contacts', press('a', { ctrlKey: true }), { ...mail, view: 'contacts' }, null, false],
    // The mail keys.
    ['j', press('j'), mail, 'next', true],
    ['Arrow Down', press('ArrowDown'), mail, 'next', true],
    ['k', press('k'), mail, 'previous', true],
    ['Arrow Up', press('ArrowUp'), mail, 'previous', true],
    ['c', press('c'), mail, 'compose', true],
    ['/', press('/'), mail, 'openPalette', true],
    ['e', press('e'), mail, 'archive', true],
    ['#', press('#'), mail, 'trash', true],
    ['Delete', press('Delete'), mail, 'trash', true],
    ['s', press('s'), mail, 'toggleFlag', true],
    ['u', press('u'), mail, 'toggleRead', true],
    ['r', press('r'), mail, 'reply', true],
    ['a', press('a'), mail, 'replyAll', true],
    ['f', press('f'), mail, 'forward', true],
    ['"r" without a selected message does nothing but is still suppressed', press('r'), { ...mail, hasSelectedMessage: false }, null, true],
    ['"f" without a selected message', press('f'), { ...mail, hasSelectedMessage: false }, null, true],
    ['Escape with two picks', press('Escape'), { ...mail, pickedCount: 2 }, 'dropPicks', true],
    ['Escape with one pick', press('Escape'), { ...mail, pickedCount: 1 }, 'closeMessage', true],
    ['Escape with none', press('Escape'), mail, 'closeMessage', true],
    // Letters compare case-sensitively; other keys are left alone.
    ['J', press('J'), mail, null, false],
    ['x', press('x'), mail, null, false],
    ['toString', press('toString'), mail, null, false],
    // Nothing while a dialog is open, a modifier is held, or outside the mail view.
    ['j with the composer open', press('j'), { ...mail, composerOpen: true }, null, false],
    ['j with the account dialog open', press('j'), { ...mail, accountDialogOpen: true }, null, false],
    ['j with the palette open', press('j'), { ...mail, paletteOpen: true }, null, false],
    ['j with the event editor open', press('j'), { ...mail, eventEditorOpen: true }, null, false],
    ['Ctrl+J', press('j', { ctrlKey: true }), mail, null, false],
    ['Alt+J', press('j', { altKey: true }), mail, null, false],
    ['Command+E', press('e', { metaKey: true }), mail, null, false],
    ['j in the calendar', press('j'), { ...mail, view: 'calendar' }, null, false],
    ['Escape in the contacts', press('Escape'), { ...mail, view: 'contacts', pickedCount: 3 }, null, false],
  ] as const)('%s', (_name, key, state, action, preventDefault) => {
    expect(decideKey(key, state)).toEqual({ action, preventDefault });
  });
});
