// The link opener and the dialogs, in a fake desktop whose handlers record what they get.
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { useFixture } from './lib/fixture.mjs';
import { sleep, waitFor } from './lib/processes.mjs';
import { describe, test } from './lib/steps.mjs';

const refusal = 'the link opener only opens mailto:, tel:, http:// and https:// addresses';

describe('the link opener and the dialogs', () => {
  const fixture = useFixture({ windowManager: true, driven: true });

  // Waits until the recorder has `count` calls, then a little longer for any stray one.
  async function openedOnce(count) {
    const { profile } = fixture;
    await waitFor(`${count} opened URLs`, async () => (await profile.opened()).length >= count);
    await sleep(500);
    return profile.opened();
  }

  test('allowed URLs reach the desktop once and unchanged, refused ones never', async () => {
    const { app } = fixture;
    const refused = [
      'file:///etc/passwd',
      'javascript:alert(1)',
      'data:text/html,x',
      'https:x',
      'https://x.test/a\nb',
      'https://x.test/a b',
      'relative/path.html',
      'ftp://x.test/',
    ];
    for (const url of refused) {
      assert.deepEqual(await app.session.call('shell:opener.open_url', { url }), { rejected: refusal }, url);
    }
    const allowed = ['https://x.test/a?b', 'mailto:', 'tel:+49301234567', 'HTTP://X.TEST', 'mailto:anna@example.test?subject=Gr%C3%BC%C3%9Fe'];
    for (const url of allowed) {
      assert.deepEqual(await app.session.call('shell:opener.open_url', { url }), { value: null }, url);
    }
    const opened = await openedOnce(allowed.length);
    assert.deepEqual(opened.map((call) => call.url).sort(), [...allowed].sort());
    assert.ok(opened.every((call) => call.arguments === 1));
  });

  test('a primary click on a new-window link goes to the desktop, the same click with Alt does not', async () => {
    const { app, x, profile } = fixture;
    const already = (await profile.opened()).length;
    const { session } = app;
    const window = await x.geometry(await x.findWindow());
    const link = await session.elementRect(await session.find('#blank-link'));
    const [lx, ly] = [window.x + link.x + 10, window.y + link.y + link.height / 2];
    await x.xdotool('mousemove', lx, ly, 'keydown', 'alt', 'click', 1, 'keyup', 'alt');
    await sleep(300);
    await x.xdotool('mousemove', lx, ly, 'click', 1);
    const opened = await openedOnce(already + 1);
    assert.deepEqual(opened.slice(already), [{ arguments: 1, url: 'https://example.test/blank-link?from=check' }]);
    assert.match(await session.url(), /^app:\/\/main\/index\.html/);
  });

  test('a script opening a window gets none, and nothing goes to the desktop', async () => {
    const { app, profile } = fixture;
    const already = (await profile.opened()).length;
    assert.equal(await app.session.execute("return window.open('https://example.test/popup') === null"), true);
    assert.deepEqual(await app.session.call('shell:opener.open_url', { url: 'https://example.test/after-popup' }), { value: null });
    const opened = await openedOnce(already + 1);
    assert.deepEqual(opened.slice(already).map((call) => call.url), ['https://example.test/after-popup']);
    assert.equal((await app.session.command('GET', '/window/handles')).length, 1);
  });

  test('revealing a file opens its folder; a folder, a missing file or a relative path is refused', async () => {
    const { app, profile } = fixture;
    const folder = join(profile.home, 'Downloads');
    mkdirSync(folder, { recursive: true });
    const file = join(folder, 'Rechnung März.pdf');
    writeFileSync(file, '%PDF');
    for (const [path, reason] of [
      [folder, 'not a regular file'],
      [join(folder, 'missing.pdf'), 'no such file'],
      ['Downloads/Rechnung März.pdf', 'not an absolute path'],
    ]) {
      assert.deepEqual(await app.session.call('shell:opener.reveal', { path }), { rejected: `cannot reveal "${path}": ${reason}` });
    }
    const already = (await profile.opened()).length;
    assert.deepEqual(await app.session.call('shell:opener.reveal', { path: file }), { value: null });
    const opened = await openedOnce(already + 1);
    assert.deepEqual(opened.slice(already), [{ arguments: 1, url: folder }]);
  });

  test('a message box shows its title, and Escape answers false', async () => {
    const { app, x } = fixture;
    const answer = app.session.call('shell:dialog.message', {
      message: 'Tag „Rechnung“ löschen? <b>%s</b>',
      title: 'Tag löschen',
      kind: 'warning',
      buttons: 'yes_no',
    });
    const box = await x.findWindowByName('Tag löschen');
    await x.activate(box);
    await x.xdotool('key', 'Escape');
    assert.deepEqual(await answer, { value: false });
  });

  test('the page cannot ask for a dialog with a bad argument', async () => {
    const { app } = fixture;
    assert.deepEqual(await app.session.call('shell:dialog.message', { message: 'x', kind: 'question' }), {
      rejected: 'invalid args `kind` for shell:dialog.message: expected "info", "warning" or "error"',
    });
    assert.deepEqual(await app.session.call('shell:dialog.message', {}), {
      rejected: 'invalid args `message` for shell:dialog.message: expected a string',
    });
  });
});
