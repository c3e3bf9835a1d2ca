// Driving form controls in happy-dom the way a user would.
import { flushSync } from 'svelte';

// Chooses the option at `index` and sends "change". Svelte reads the choice through the
// ":checked" selector, which happy-dom matches for inputs only; its fallback takes the first
// option that is not disabled, so the options before the choice are disabled meanwhile.
export function pickOption(select: HTMLSelectElement, index: number): void {
  const before = [...select.options].slice(0, index).filter((option) => !option.disabled);
  for (const option of before) option.disabled = true;
  select.selectedIndex = index;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  for (const option of before) option.disabled = false;
  flushSync();
}

// Types a new value; `committed` also sends "change", as a date or time field does when the user
// leaves it or picks a value.
export function typeInto(input: HTMLInputElement | HTMLTextAreaElement | null, value: string, committed = false): void {
  if (!input) throw new Error('no such field');
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  if (committed) input.dispatchEvent(new Event('change', { bubbles: true }));
  flushSync();
}

export function pressKey(key: string, on: EventTarget = window, modifiers: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers });
  on.dispatchEvent(event);
  flushSync();
  return event;
}
