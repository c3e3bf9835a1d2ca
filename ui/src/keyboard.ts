// The window's one key-down handler: the decision of lib/globalKeys applied to the two stores.
import { decideKey, type KeyAction } from './lib/globalKeys';
import { mailStore } from './stores/mail.svelte';
import { pimStore } from './stores/pim.svelte';

function isTyping(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

const actions: Record<KeyAction, () => void> = {
  togglePalette: () => (mailStore.palette = !mailStore.palette),
  openPalette: () => (mailStore.palette = true),
  pickAll: () => mailStore.selectAll(),
  next: () => mailStore.move(1),
  previous: () => mailStore.move(-1),
  compose: () => mailStore.startCompose('new'),
  archive: () => void mailStore.archive(),
  trash: () => void mailStore.trash(),
  toggleFlag: () => void mailStore.toggleFlag(),
  toggleRead: () => void mailStore.toggleRead(),
  reply: () => replyTo('reply'),
  replyAll: () => replyTo('replyAll'),
  forward: () => replyTo('forward'),
  dropPicks: () => (mailStore.picked = []),
  closeMessage: () => void mailStore.select(null),
};

function replyTo(mode: 'reply' | 'replyAll' | 'forward'): void {
  const source = mailStore.selected;
  if (source) mailStore.startCompose(mode, source);
}

export function handleGlobalKey(event: KeyboardEvent): void {
  const decision = decideKey(
    {
      key: event.key,
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      altKey: event.altKey,
      typing: isTyping(event.target),
    },
    {
      view: mailStore.view,
      composerOpen: mailStore.compose !== null,
      accountDialogOpen: mailStore.accountDialog,
      paletteOpen: mailStore.palette,
      eventEditorOpen: pimStore.editor !== null,
      pickedCount: mailStore.picked.length,
      hasSelectedMessage: mailStore.selected !== null,
    },
  );
  if (decision.preventDefault) event.preventDefault();
  if (decision.action) actions[decision.action]();
}
