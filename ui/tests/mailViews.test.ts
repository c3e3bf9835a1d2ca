// @vitest-environment happy-dom
// The message list and the reader mounted over the real mail store, with the shell's stand-in
// answering the commands.
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import MessageList from '../src/components/MessageList.svelte';
import { dayHeading } from '../src/lib/format';
import { texts } from '../src/lib/texts';
import type { MessageSummary } from '../src/lib/types';
import { mailStore } from '../src/stores/mail.svelte';
import { message } from './support/records';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);

let shell: ShellStandIn;
const mounted: { component: ReturnType<typeof mount>; target: HTMLElement }[] = [];

function render<Props extends Record<string, unknown>>(component: Component<Props>, props: Props): HTMLElement {
  const target = document.createElement('div');
  document.body.append(target);
  mounted.push({ component: mount(component, { target, props }), target });
  flushSync();
  return target;
}

// happy-dom lays nothing out: the list's view is given a height, so that it draws what fits.
const viewHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 900 });
});
afterAll(() => {
  if (viewHeight) Object.defineProperty(HTMLElement.prototype, 'clientHeight', viewHeight);
});

beforeEach(() => {
  shell = freshShell();
});

afterEach(() => {
  for (const { component, target } of mounted.splice(0)) {
    unmount(component);
    target.remove();
  }
  mailStore.query = null;
});

// The list's entries top to bottom: a heading's text, or a row's id.
function drawn(target: HTMLElement): (string | number)[] {
  return [...target.querySelectorAll<HTMLElement>('.day, .row')]
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((entry) => (entry.classList.contains('row') ? Number(entry.dataset.id) : entry.textContent!));
}

describe('the message list', () => {
  const at = (day: number, hour: number) => new Date(2025, 2, day, hour).toISOString();
  // Best match first: the days go 12, 11, 12 March.
  const results: MessageSummary[] = [
    message(31, { date: at(12, 9), subject: 'Angebot' }),
    message(32, { date: at(11, 15), subject: 'Re: Angebot' }),
    message(33, { date: at(12, 17), subject: 'Angebot, neu' }),
  ];
  const expected = [dayHeading(at(12, 9)), 31, dayHeading(at(11, 15)), 32, dayHeading(at(12, 17)), 33];
  const folderMail = [message(1, { date: at(14, 9) }), message(2, { date: at(13, 9) })];

  test.each([
    ['drawn fresh', false],
    ['replacing the rows of a folder it shows', true],
  ])('search results whose days alternate, %s: each row under its own heading', async (_case, fromFolder) => {
    shell.answer('search', results);
    shell.answer('messages', folderMail);
    let target: HTMLElement | null = null;
    if (fromFolder) {
      await mailStore.loadMessages(true);
      target = render(MessageList, {});
      expect(drawn(target)).toEqual([dayHeading(at(14, 9)), 1, dayHeading(at(13, 9)), 2]);
    }
    await mailStore.runSearch('Angebot');
    flushSync();
    target ??= render(MessageList, {});
    expect(drawn(target)).toEqual(expected);
    expect(target.querySelector('h1')!.textContent).toBe(texts.searchResults('Angebot'));
    expect([...target.querySelectorAll('.row .subject')].map((subject) => subject.textContent)).toEqual([
      'Angebot',
      'Re: Angebot',
      'Angebot, neu',
    ]);
  });
});
