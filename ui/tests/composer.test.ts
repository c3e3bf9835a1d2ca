// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import Composer from '../src/composer/Composer.svelte';
import { texts } from '../src/lib/texts';
import type { Address, DraftDto, MessageSummary } from '../src/lib/types';
import { mailStore, type ComposeRequest } from '../src/stores/mail.svelte';
import { nextKey } from '../src/stores/requestKey';
import { account, accountId, message, sidebar } from './support/records';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);

let shell: ShellStandIn;
let composers: { component: ReturnType<typeof mount>; target: HTMLElement }[] = [];

const settle = () => vi.advanceTimersByTimeAsync(0);
const $ = <T extends Element = HTMLElement>(css: string) => document.querySelector<T>(css);
const input = (css: string) => $<HTMLInputElement>(css)!;
const editor = () => $<HTMLDivElement>('.editor')!;
const sentDrafts = () => shell.callsOf('send').map((call) => call.args.draft as DraftDto);
const anna: Address = { name: 'Anna Schmidt', email: 'anna@example.org' };

type WithoutKey<T> = T extends unknown ? Omit<T, 'key'> : never;

function open(request: WithoutKey<ComposeRequest>): ComposeRequest {
  const withKey = { ...request, key: nextKey() } as ComposeRequest;
  mailStore.compose = withKey;
  const target = document.createElement('div');
  document.body.append(target);
  composers.push({ component: mount(Composer, { target, props: { request: withKey } }), target });
  flushSync();
  return withKey;
}

function close(index = composers.length - 1): void {
  const [entry] = composers.splice(index, 1);
  unmount(entry.component);
  entry.target.remove();
}

function type(element: HTMLInputElement, text: string): void {
  element.focus();
  element.value = text;
  element.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

function press(target: Element, key: string, modifiers: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers });
  target.dispatchEvent(event);
  flushSync();
  return event;
}

function typeInEditor(html: string): void {
  editor().focus();
  editor().insertAdjacentHTML('beforeend', html);
  editor().dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

const suggestionTexts = () => [...document.querySelectorAll('.sug button')].map((button) => button.textContent?.trim());
const activeSuggestion = () => $('.sug button.on')?.textContent?.trim();

beforeEach(() => {
  vi.useFakeTimers();
  shell = freshShell();
  shell.answer('reply_context', { references: ['<root@x>'], text: 'Zitat' });
  shell.answer('contacts', []);
  shell.answer('send', null);
  mailStore.sidebar = sidebar();
  mailStore.scope = { kind: 'unified' };
  mailStore.compose = null;
});

afterEach(() => {
  while (composers.length > 0) close();
  vi.useRealTimers();
});

describe('opening', () => {
  const source: MessageSummary = message(5, {
    from: anna,
    to: [{ name: 'Ich', email: 'USER1@example.org' }, { name: null, email: 'bert@example.org' }],
    cc: [{ name: 'Carla', email: 'carla@example.org' }],
    subject: 'Angebot',
    message_id: '<m5@x>',
    snippet: 'Kurz',
  });

  test('a new message: empty, the focus in To, no "Von" with one account', () => {
    open({ mode: 'new' });
    expect([input('#compose-to').value, input('#compose-subject').value, editor().innerHTML]).toEqual(['', '', '']);
    expect(document.activeElement).toBe(input('#compose-to'));
    expect($('.row.from')).toBeNull();
    expect($('h3')?.textContent).toBe(texts.compose);
    expect($('.editor')?.classList.contains('empty')).toBe(true);
  });

  test('from a contact: the address in To and the focus in the subject', () => {
    open({ mode: 'new', to: [anna] });
    expect(input('#compose-to').value).toBe('Anna Schmidt <anna@example.org>');
    expect(document.activeElement).toBe(input('#compose-subject'));
  });

  test('a reply to all: recipients without the own address, Cc shown, the quote below the caret', async () => {
    open({ mode: 'replyAll', source });
    expect(input('#compose-to').value).toBe('Anna Schmidt <anna@example.org>');
    expect(input('.row.cc input').value).toBe('bert@example.org, Carla <carla@example.org>');
    expect(input('#compose-subject').value).toBe('Re: Angebot');
    expect($('h3')?.textContent).toBe('Re: Angebot');
    expect(document.activeElement).toBe(editor());
    await settle();
    expect(shell.callsOf('reply_context')[0].args).toEqual({ id: 5 });
    expect(editor().querySelector('blockquote')?.textContent).toBe('Zitat');
    expect(getSelection()?.getRangeAt(0).startContainer).toBe(editor().firstChild);
    await sendNow();
    expect(sentDrafts()[0]).toMatchObject({
      account: accountId(1),
      to: [anna],
      cc: [{ name: null, email: 'bert@example.org' }, { name: 'Carla', email: 'carla@example.org' }],
      in_reply_to: '<m5@x>',
      references: ['<root@x>', '<m5@x>'],
    });
    expect(sentDrafts()[0].html).toContain('<blockquote>Zitat</blockquote>');
  });

  test('a forward: the subject with "Fwd", no recipients, the focus in To, and a plain text body', async () => {
    open({ mode: 'forward', source });
    expect([input('#compose-to').value, input('#compose-subject').value]).toEqual(['', 'Fwd: Angebot']);
    expect($('.row.cc')).toBeNull();
    expect(document.activeElement).toBe(input('#compose-to'));
    await settle();
    expect(editor().textContent).toContain(`${texts.subject}: Angebot`);
    type(input('#compose-to'), 'x@y.de');
    await sendNow();
    expect(sentDrafts()[0]).toMatchObject({ html: null, in_reply_to: null, references: [], attachments: [] });
  });

  test('a failed reply_context quotes the snippet and references only the source', async () => {
    shell.fail('reply_context', 'network: offline');
    open({ mode: 'reply', source });
    await settle();
    expect(editor().querySelector('blockquote')?.textContent).toBe('Kurz');
    await sendNow();
    expect(sentDrafts()[0]).toMatchObject({ in_reply_to: '<m5@x>', references: ['<m5@x>'] });
  });

  test('late reply material lands below what was typed and leaves the caret alone', async () => {
    shell.hold('reply_context');
    open({ mode: 'reply', source: { ...source, message_id: null } });
    typeInEditor('<div>Danke!</div>');
    const caret = document.createRange();
    caret.setStart(editor().firstChild!.firstChild!, 5);
    getSelection()?.removeAllRanges();
    getSelection()?.addRange(caret);
    shell.release(shell.waiting('reply_context')[0], { references: ['<a@x>'], text: 'Alt' });
    await settle();
    expect(editor().firstElementChild?.outerHTML).toBe('<div>Danke!</div>');
    expect(editor().lastElementChild?.outerHTML).toBe('<blockquote>Alt</blockquote>');
    expect(getSelection()?.getRangeAt(0).startOffset).toBe(5);
    await sendNow();
    expect(sentDrafts()[0]).toMatchObject({ in_reply_to: null, references: ['<a@x>'] });
  });

  test('with two accounts "Von" lists both; the folder shown picks the sender', () => {
    mailStore.sidebar = {
      ...sidebar(),
      accounts: [
        { account: account(1), folders: [], inbox_unread: 0 },
        { account: account(2, { address: { name: null, email: 'zwei@example.org' } }), folders: [{ ...sidebar().accounts[0].folders[0], id: 9, account_id: accountId(2) }], inbox_unread: 0 },
      ],
    };
    mailStore.scope = { kind: 'folder', folder: 9 };
    open({ mode: 'new' });
    const select = $<HTMLSelectElement>('.row.from select')!;
    expect([...select.options].map((option) => option.textContent)).toEqual(['Account 1 <user1@example.org>', 'zwei@example.org']);
    expect(select.value).toBe(accountId(2));
  });
});

async function sendNow(): Promise<void> {
  $<HTMLButtonElement>('.send')!.click();
  await settle();
  flushSync();
}

describe('suggestions', () => {
  test('one letter asks nothing, two ask; after a comma and one letter the list is empty again', async () => {
    shell.answer('contacts', [anna]);
    open({ mode: 'new' });
    type(input('#compose-to'), 'a');
    await settle();
    expect(shell.callsOf('contacts')).toEqual([]);
    type(input('#compose-to'), 'an');
    await settle();
    expect(suggestionTexts()).toEqual(['Anna Schmidt anna@example.org']);
    type(input('#compose-to'), 'x@y.de, b');
    await settle();
    expect(suggestionTexts()).toEqual([]);
    type(input('#compose-to'), 'x@y.de, be');
    await settle();
    expect(shell.callsOf('contacts').map((call) => call.args.prefix)).toEqual(['an', 'be']);
  });

  test('only the latest request of the current field shows; leaving the field drops what is pending', async () => {
    shell.hold('contacts');
    open({ mode: 'new' });
    $<HTMLButtonElement>('.ccbtn')!.click();
    flushSync();
    type(input('#compose-to'), 'an');
    type(input('#compose-to'), 'ann');
    const [first, second] = shell.waiting('contacts');
    shell.release(second, [anna]);
    shell.release(first, [{ name: null, email: 'alt@example.org' }]);
    await settle();
    expect(suggestionTexts()).toEqual(['Anna Schmidt anna@example.org']);

    type(input('#compose-to'), 'anna');
    input('#compose-to').blur();
    type(input('.row.cc input'), 'be');
    shell.release(shell.waiting('contacts')[0], [anna]);
    await settle();
    expect(suggestionTexts()).toEqual([]);

    input('.row.cc input').blur();
    shell.release(shell.waiting('contacts')[0], [anna]);
    await settle();
    expect(suggestionTexts()).toEqual([]);
  });

  test('the list goes 150 ms after leaving the field; arrows wrap, Enter and Tab take', async () => {
    const bert = { name: null, email: 'bert@example.org' };
    shell.answer('contacts', [anna, bert]);
    open({ mode: 'new' });
    type(input('#compose-to'), 'x@y.de, be');
    await settle();
    const to = input('#compose-to');
    expect(activeSuggestion()).toBe('Anna Schmidt anna@example.org');
    press(to, 'ArrowUp');
    expect(activeSuggestion()).toBe('bert@example.org');
    press(to, 'ArrowDown');
    press(to, 'ArrowDown');
    expect(activeSuggestion()).toBe('bert@example.org');
    expect(press(to, 'Enter').defaultPrevented).toBe(true);
    expect(to.value).toBe('x@y.de, bert@example.org, ');
    expect(suggestionTexts()).toEqual([]);

    type(to, 'x@y.de, bert@example.org, an');
    await settle();
    expect(press(to, 'Tab').defaultPrevented).toBe(false);
    expect(to.value).toBe('x@y.de, bert@example.org, Anna Schmidt <anna@example.org>, ');

    type(to, 'an');
    await settle();
    to.blur();
    await vi.advanceTimersByTimeAsync(149);
    expect(suggestionTexts()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(suggestionTexts()).toEqual([]);
  });

  test('a press on a suggestion takes it and keeps the focus in the field', async () => {
    shell.answer('contacts', [anna]);
    open({ mode: 'new' });
    type(input('#compose-to'), 'an');
    await settle();
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    $('.sug button')!.dispatchEvent(press);
    flushSync();
    expect(press.defaultPrevented).toBe(true);
    expect(input('#compose-to').value).toBe('Anna Schmidt <anna@example.org>, ');
  });
});

describe('keys', () => {
  test('Escape with the list open closes only the list; the next asks when something was typed', async () => {
    shell.answer('contacts', [anna]);
    shell.answer('shell:dialog.message', false);
    const request = open({ mode: 'new' });
    type(input('#compose-to'), 'an');
    await settle();
    press(input('#compose-to'), 'Escape');
    expect(suggestionTexts()).toEqual([]);
    expect(shell.callsOf('shell:dialog.message')).toEqual([]);
    press(input('#compose-to'), 'Escape');
    await settle();
    expect(shell.callsOf('shell:dialog.message')[0].args).toEqual({ message: `${texts.discard}?`, title: undefined, kind: 'warning', buttons: 'yes_no' });
    expect(mailStore.compose).toBe(request);
  });

  test('no key pressed in the sheet reaches the window; Ctrl+Enter while sending starts nothing', async () => {
    const reached: string[] = [];
    const listener = (event: KeyboardEvent) => reached.push(event.key);
    window.addEventListener('keydown', listener);
    try {
      shell.hold('send');
      open({ mode: 'new' });
      type(input('#compose-to'), 'a@b.de');
      for (const key of ['c', 'j', 'k', 'Delete']) press(input('#compose-subject'), key);
      press(input('#compose-subject'), 'k', { ctrlKey: true });
      press(editor(), 'Enter', { ctrlKey: true });
      press(editor(), 'Enter', { metaKey: true });
      press(input('#compose-to'), 'Enter', { ctrlKey: true });
      $<HTMLButtonElement>('.send')!.click();
      await settle();
      expect(reached).toEqual([]);
      expect(shell.callsOf('send')).toHaveLength(1);
      expect($<HTMLButtonElement>('.send')!.disabled).toBe(true);
    } finally {
      window.removeEventListener('keydown', listener);
    }
  });
});

describe('sending and discarding', () => {
  test('with no valid recipient: "An: ?" and the focus in To; a word is dropped beside a valid address', async () => {
    open({ mode: 'new' });
    type(input('#compose-to'), 'word');
    input('#compose-subject').focus();
    await sendNow();
    expect($('.error')?.textContent).toBe(`${texts.to}: ?`);
    expect(document.activeElement).toBe(input('#compose-to'));
    expect(shell.callsOf('send')).toEqual([]);
    type(input('#compose-to'), 'Name <a@b.de>; word');
    await sendNow();
    expect(sentDrafts()[0].to).toEqual([{ name: 'Name', email: 'a@b.de' }]);
  });

  test('plain text goes without HTML, one bold word with it; success closes, a refusal keeps everything', async () => {
    const request = open({ mode: 'new' });
    type(input('#compose-to'), 'a@b.de');
    type(input('#compose-subject'), 'Hallo');
    typeInEditor('<div>Ein Text</div>');
    shell.fail('send', 'invalid input: Anhang nicht lesbar');
    await sendNow();
    expect(sentDrafts()[0]).toMatchObject({ subject: 'Hallo', html: null });
    expect(sentDrafts()[0].text).toContain('Ein Text');
    expect($('.error')?.textContent).toBe('invalid input: Anhang nicht lesbar');
    expect([input('#compose-to').value, input('#compose-subject').value]).toEqual(['a@b.de', 'Hallo']);
    expect(mailStore.compose).toBe(request);

    typeInEditor('<div><b>fett</b></div>');
    shell.answer('send', null);
    await sendNow();
    expect(sentDrafts()[1].html).toBe('<div>Ein Text</div><div><b>fett</b></div>');
    expect(mailStore.compose).toBeNull();
  });

  test('a late send answer after a newer request changes nothing', async () => {
    shell.hold('send');
    open({ mode: 'new' });
    type(input('#compose-to'), 'a@b.de');
    await sendNow();
    const newer = { mode: 'new', key: nextKey() } as ComposeRequest;
    mailStore.compose = newer;
    close(0);
    shell.release(shell.waiting('send')[0], null);
    await settle();
    expect(mailStore.compose).toBe(newer);
  });

  test('discarding is ignored while sending: close button, Escape and backdrop', async () => {
    shell.hold('send');
    const request = open({ mode: 'new' });
    type(input('#compose-to'), 'a@b.de');
    await sendNow();
    $<HTMLButtonElement>('.x')!.click();
    press(editor(), 'Escape');
    $('.backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await settle();
    expect(shell.callsOf('shell:dialog.message')).toEqual([]);
    expect(mailStore.compose).toBe(request);
  });

  test('discarding: clean closes at once; dirty asks, No keeps, Yes closes; a press inside the sheet does not discard', async () => {
    open({ mode: 'new' });
    $('.sheet')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(mailStore.compose).not.toBeNull();
    $('.backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await settle();
    expect(mailStore.compose).toBeNull();
    close();

    const request = open({ mode: 'new' });
    type(input('#compose-subject'), 'x');
    shell.answer('shell:dialog.message', false);
    $<HTMLButtonElement>('.x')!.click();
    await settle();
    expect(mailStore.compose).toBe(request);
    shell.answer('shell:dialog.message', true);
    $<HTMLButtonElement>('.x')!.click();
    await settle();
    expect(mailStore.compose).toBeNull();
  });

  test('a Yes that arrives after the composer was replaced changes nothing', async () => {
    shell.hold('shell:dialog.message');
    open({ mode: 'new' });
    type(input('#compose-subject'), 'x');
    press(editor(), 'Escape');
    const newer = { mode: 'new', key: nextKey() } as ComposeRequest;
    mailStore.compose = newer;
    close(0);
    shell.release(shell.waiting('shell:dialog.message')[0], true);
    await settle();
    expect(mailStore.compose).toBe(newer);
  });

  test('attaching: several files as chips by name, a cancelled chooser changes nothing, removal removes one entry', async () => {
    open({ mode: 'new' });
    shell.answer('shell:dialog.open', ['/home/a/Angebot März.pdf', 'C:\\tmp\\bild.png', '/home/a/Angebot März.pdf']);
    $<HTMLButtonElement>('.attach')!.click();
    await settle();
    shell.answer('shell:dialog.open', null);
    $<HTMLButtonElement>('.attach')!.click();
    await settle();
    flushSync();
    expect(shell.callsOf('shell:dialog.open')[0].args).toEqual({ multiple: true });
    const chips = () => [...document.querySelectorAll('.file .name')].map((chip) => chip.textContent);
    expect(chips()).toEqual(['Angebot März.pdf', 'bild.png', 'Angebot März.pdf']);
    document.querySelectorAll<HTMLButtonElement>('.file button')[1].click();
    flushSync();
    expect(chips()).toEqual(['Angebot März.pdf', 'Angebot März.pdf']);
    // Attaching did not make the composer dirty: it closes without a question.
    press(editor(), 'Escape');
    await settle();
    expect(shell.callsOf('shell:dialog.message')).toEqual([]);
    expect(mailStore.compose).toBeNull();
  });
});
