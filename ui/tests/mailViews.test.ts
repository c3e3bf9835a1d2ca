// @vitest-environment happy-dom
// The message list and the reader mounted over the real mail store, with the shell's stand-in
// answering the commands.
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import MessageList from '../src/components/MessageList.svelte';
import Reader from '../src/components/Reader.svelte';
import { largeMarkup, markupLength } from '../src/lib/documentSize';
import { dayHeading, fileSize } from '../src/lib/format';
import { texts } from '../src/lib/texts';
import type { AttachmentInfo, MessageSummary } from '../src/lib/types';
import { mailStore } from '../src/stores/mail.svelte';
import { message } from './support/records';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);
vi.mock('../src/components/MessageFrame.svelte', async () => await import('./support/FrameStandIn.svelte'));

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
  mailStore.opened = null;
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

describe('the attachment list', () => {
  const files: AttachmentInfo[] = Array.from({ length: 10_000 }, (_, i) => ({
    index: i + 1,
    filename: `teil-${i}.txt`,
    mime_type: 'text/plain',
    size: 100 + i,
  }));
  const shownFiles = (target: HTMLElement) =>
    [...target.querySelectorAll<HTMLElement>('.encl .f')].map((row) => [row.querySelector('.nm')!.textContent, row.style.top]);

  test('of a message of 10,000 parts draws the rows near the visible part, keeps the room of all, and saves the one clicked', async () => {
    shell.answer('messages', [message(7)]);
    shell.answer('save_attachment', '/home/anna/Downloads/teil-5000.txt');
    shell.answer('shell:opener.reveal', null);
    await mailStore.loadMessages(true);
    mailStore.opened = { id: 7, data: { document: '<p>Teile</p>', blocked_remote: 0, remote_allowed: false, attachments: files } };
    const target = render(Reader, {});
    expect(target.querySelector('.encl .eh')!.textContent).toBe(`${texts.attachments} (10000)`);
    const first = shownFiles(target);
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThan(100);
    expect(first.slice(0, 2)).toEqual([
      ['teil-0.txt', '0px'],
      ['teil-1.txt', '44px'],
    ]);
    expect(target.querySelector<HTMLElement>('.encl .files')!.style.height).toBe(`${10_000 * 44 - 6}px`);

    // Scrolled to the middle of the list: the rows there are drawn, those at its start are not.
    const box = target.querySelector<HTMLElement>('.encl .files')!;
    box.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: -5000 * 44, width: 600, height: 10_000 * 44 });
    target.querySelector('.scroll')!.dispatchEvent(new Event('scroll'));
    flushSync();
    const middle = shownFiles(target);
    expect(middle.length).toBeLessThan(100);
    expect(middle.map(([name]) => name)).toContain('teil-5000.txt');
    expect(middle.map(([name]) => name)).not.toContain('teil-0.txt');
    const row = [...target.querySelectorAll<HTMLElement>('.encl .f')].find((f) => f.querySelector('.nm')!.textContent === 'teil-5000.txt')!;
    expect(row.style.top).toBe(`${5000 * 44}px`);
    row.click();
    await vi.waitFor(() => expect(shell.callsOf('shell:opener.reveal')).toHaveLength(1));
    expect(shell.callsOf('save_attachment')[0].args).toEqual({ id: 7, index: 5001, filename: 'teil-5000.txt' });
  });
});

describe('a very large document', () => {
  const image = `<img src="data:image/png;base64,${'QUJD'.repeat(750_000)}">`;
  const article = '<div><a href="https://example.org/a">Artikel</a> Neuigkeiten aus dem Verein.</div>\n';

  test.each([
    ['plain markup', '<p>Hallo</p>', 12],
    ['an embedded image is not counted', `<p>Hallo</p>${image}`, 12 + '<img src="">'.length],
    ['text that looks like one counts', '<p>src="data:a/b,<b><i>x</i></b>"</p>', 'all'],
    ['so does one outside an image', '<div style="background:url(data:image/png;base64,QUJD)">x</div>', 'all'],
  ])('markup length: %s', (_case, html, length) => {
    expect(markupLength(html)).toBe(length === 'all' ? html.length : length);
  });

  async function openWith(document: string): Promise<HTMLElement> {
    shell.answer('messages', [message(8)]);
    await mailStore.loadMessages(true);
    mailStore.opened = { id: 8, data: { document, blocked_remote: 0, remote_allowed: false, attachments: [] } };
    return render(Reader, {});
  }

  test('is drawn only on request; an image of megabytes with little markup is drawn at once', async () => {
    const huge = article.repeat(Math.ceil(largeMarkup / article.length) + 1);
    const target = await openWith(huge);
    expect(target.querySelector('.frame-stand-in')).toBeNull();
    expect(target.querySelector('.note span')!.textContent).toBe(texts.tooLarge(fileSize(huge.length)));
    (target.querySelector('.note button') as HTMLButtonElement).click();
    flushSync();
    expect(target.querySelector('.note')).toBeNull();
    expect(target.querySelector<HTMLElement>('.paper .frame-stand-in')!.dataset.length).toBe(String(huge.length));

    // Opening the message again, after another or none, asks again.
    mailStore.opened = null;
    flushSync();
    mailStore.opened = { id: 8, data: { document: huge, blocked_remote: 0, remote_allowed: false, attachments: [] } };
    flushSync();
    expect(target.querySelector('.frame-stand-in')).toBeNull();

    mailStore.opened = { id: 8, data: { document: `<p>Foto</p>${image}`, blocked_remote: 0, remote_allowed: false, attachments: [] } };
    flushSync();
    expect(target.querySelector('.note')).toBeNull();
    expect(target.querySelector('.frame-stand-in')).not.toBeNull();
  });
});
