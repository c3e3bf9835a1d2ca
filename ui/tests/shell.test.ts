// @vitest-environment happy-dom
// The real shell adapter over a stand-in for WebKit's script message handler.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { appWindow, confirmDialog, invoke, listen, messageDialog, openFileDialog, openUrl, revealInFolder } from '../src/shell';

let posted: unknown[];
// The handler answers with JSON text, as the shell does.
let reply: (message: unknown) => Promise<string>;

beforeEach(() => {
  posted = [];
  reply = () => Promise.resolve('null');
  window.webkit = {
    messageHandlers: {
      ombrelin: {
        postMessage: (message) => {
          posted.push(message);
          return reply(message);
        },
      },
    },
  };
});

afterEach(() => {
  delete window.webkit;
});

describe('invoke', () => {
  test('posts {cmd, args} and resolves with the answer', async () => {
    reply = () => Promise.resolve('{"accounts":[]}');
    await expect(invoke('sidebar')).resolves.toEqual({ accounts: [] });
    await invoke('thread', { thread: 4 });
    expect(posted).toEqual([
      { cmd: 'sidebar', args: {} },
      { cmd: 'thread', args: { thread: 4 } },
    ]);
  });

  test('an answer that is not JSON fails with its own text', async () => {
    reply = () => Promise.resolve('{"accounts":');
    await expect(invoke('sidebar')).rejects.toBe('the answer is not valid JSON');
  });

  test.each([
    ['an Error from WebKit', new Error('not found: account 1'), 'not found: account 1'],
    ['a plain string', 'Command sidebar has no handler', 'Command sidebar has no handler'],
    ['an object with a message', { message: 'network: refused' }, 'network: refused'],
    ['anything else', 42, '42'],
  ])('rejects with the text alone for %s', async (_name, failure, text) => {
    reply = () => Promise.reject(failure);
    await expect(invoke('sidebar')).rejects.toBe(text);
  });

  test('without the shell it fails with a text', async () => {
    delete window.webkit;
    await expect(invoke('sidebar')).rejects.toBeTypeOf('string');
  });
});

test('listen delivers each "ombrelin:sync" event detail until unlistened', async () => {
  const handler = vi.fn();
  const unlisten = await listen('sync', handler);
  window.dispatchEvent(new CustomEvent('ombrelin:sync', { detail: { type: 'queue_changed' } }));
  window.dispatchEvent(new CustomEvent('ombrelin:other', { detail: { type: 'x' } }));
  unlisten();
  window.dispatchEvent(new CustomEvent('ombrelin:sync', { detail: { type: 'sent' } }));
  expect(handler.mock.calls).toEqual([[{ type: 'queue_changed' }]]);
});

describe('window and dialog operations', () => {
  test.each([
    ['minimise', () => appWindow.minimize(), { cmd: 'shell:window.minimize', args: {} }],
    ['toggle maximised', () => appWindow.toggleMaximize(), { cmd: 'shell:window.toggle_maximize', args: {} }],
    ['close', () => appWindow.close(), { cmd: 'shell:window.close', args: {} }],
    ['start dragging', () => appWindow.startDragging(), { cmd: 'shell:window.start_dragging', args: {} }],
    [
      'confirm',
      () => confirmDialog('Tag „Rot“ löschen?', 'Tag löschen', 'warning'),
      { cmd: 'shell:dialog.message', args: { message: 'Tag „Rot“ löschen?', title: 'Tag löschen', kind: 'warning', buttons: 'yes_no' } },
    ],
    ['a message box', () => messageDialog('<b>x</b>'), { cmd: 'shell:dialog.message', args: { message: '<b>x</b>' } }],
    ['open files', () => openFileDialog({ multiple: true }), { cmd: 'shell:dialog.open', args: { multiple: true } }],
    ['open a URL', () => openUrl('https://example.org/'), { cmd: 'shell:opener.open_url', args: { url: 'https://example.org/' } }],
    ['reveal a file', () => revealInFolder('/home/a/x.pdf'), { cmd: 'shell:opener.reveal', args: { path: '/home/a/x.pdf' } }],
  ])('%s', async (_name, call, message) => {
    await call();
    expect(posted).toEqual([message]);
  });

  test.each([
    [true, true],
    [false, false],
    [null, false],
  ])('confirmDialog answered %s is %s', async (answer, expected) => {
    reply = () => Promise.resolve(JSON.stringify(answer));
    await expect(confirmDialog('?')).resolves.toBe(expected);
  });
});
