// The reader in the real app against Dovecot: blocked remote content and the two ways to load it
// (watched by the loopback image server's log), hostile HTML that runs nothing, the links of a
// message through the desktop, attachments saved into Downloads and revealed, the frame's height,
// "Abdunkeln", and messages too big to draw at once: thousands of parts, a huge HTML document.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { useMailApp } from './lib/mail_app.mjs';
import { attachmentFiles, heavyMail, heavySubjects, newsletterLinks, subjects } from './lib/mail.mjs';
import {
  answerQuestion,
  button,
  clickAt,
  clickButton,
  documentShown,
  frameLink,
  openAccountFolder,
  rowElement,
  screenshot,
  shownFrame,
} from './lib/mail_page.mjs';
import { sleep, waitFor } from './lib/processes.mjs';
import { describe, test } from './lib/steps.mjs';

describe('reading mail', () => {
  const fixture = useMailApp({ extraMail: [heavyMail({ parts: 2000, htmlBytes: 1_500_000 })] });
  let session;

  const readerText = () => session.execute('return document.querySelector(".reader").innerText');
  const note = () => session.execute('return document.querySelector(".reader .note")?.querySelector("span")?.textContent ?? null');
  const frameHeight = () => session.execute(`return document.querySelector('${shownFrame}')?.getBoundingClientRect().height ?? null`);
  // Opens a message and waits for its document (unless an image of it is still on its way).
  const open = async (subject, { loaded = true } = {}) => {
    await session.click(await rowElement(session, subject));
    await waitFor(`the reader to show ${subject}`, async () => (await session.execute('return document.querySelector(".reader h2")?.textContent')) === subject);
    await documentShown(session, subject, { loaded });
  };
  // Waits a moment for any request a document might still make, then gives the server's log.
  const settledRequests = async () => {
    await sleep(700);
    return [...fixture.probe.requests];
  };
  const imageLoaded = (name) =>
    session.execute(
      'return [...document.querySelector(arguments[0]).contentDocument.images].some((img) => img.src.endsWith(arguments[1]) && img.complete && img.naturalWidth > 0)',
      shownFrame,
      name,
    );

  test('remote content: blocked and counted, loaded once, or always from the sender; hostile HTML runs nothing', async () => {
    await fixture.launch();
    await fixture.addAccounts();
    ({ session } = fixture.app);
    await openAccountFolder(session, 0, 'Posteingang');
    const { probe } = fixture;

    await open(subjects.hostile);
    assert.match(await note(), /^\d+ externe Inhalte? blockiert$/);
    assert.deepEqual(await settledRequests(), [], 'a blocked document makes no request');
    assert.equal(await session.execute('return window.scriptRan ?? null'), null, 'no script of the document ran');
    assert.deepEqual(
      await session.execute(`return [...document.querySelectorAll('.reader iframe')].map((frame) => frame.getAttribute('sandbox'))`),
      ['allow-same-origin allow-popups'],
    );

    await open(subjects.oneImage);
    assert.equal(await note(), '1 externe Inhalt blockiert');
    assert.deepEqual(await settledRequests(), []);
    await clickButton(session, '.reader .note', 'Einmal laden');
    await waitFor('the image loaded once', () => imageLoaded('/img/ausflug.png'));
    assert.equal(await note(), null);
    assert.deepEqual(fixture.probe.requests, ['/img/ausflug.png']);
    // Selecting another message and coming back blocks again, and asks for nothing.
    await open(subjects.tiny);
    await open(subjects.oneImage);
    assert.equal(await note(), '1 externe Inhalt blockiert');
    assert.deepEqual(await settledRequests(), ['/img/ausflug.png']);

    // "Always from this sender" lasts: the sender's other mail loads at once, also after a restart.
    await open(subjects.newsletter);
    assert.equal(await note(), '2 externe Inhalte blockiert');
    await clickButton(session, '.reader .note', 'Immer von diesem Absender');
    await waitFor('both images', async () => (await imageLoaded('/img/a.png')) && (await imageLoaded('/img/b.png')));
    assert.equal(await note(), null);
    await fixture.launch();
    ({ session } = fixture.app);
    await openAccountFolder(session, 0, 'Posteingang');
    await open(subjects.oneImage);
    await waitFor("the sender's image without asking", () => imageLoaded('/img/ausflug.png'));
    assert.equal(await note(), null);
    await open(subjects.hostile);
    assert.match(await note(), /externe Inhalte? blockiert$/, 'another sender stays blocked');
    const allowed = new Set(['/img/ausflug.png', '/img/a.png', '/img/b.png']);
    assert.deepEqual(probe.requests.filter((url) => !allowed.has(url)), [], 'only the allowed images were asked for');

    // The frame grows when a late image arrives, and keeps at least 80 px for a tiny document.
    await open(subjects.late, { loaded: false });
    await sleep(300);
    const before = await frameHeight();
    assert.ok(before < 300, `before the image: ${before}`);
    probe.release();
    await waitFor('the frame to grow', async () => (await frameHeight()) >= 400);
    await open(subjects.tiny);
    const tiny = await frameHeight();
    assert.ok(tiny >= 80 && tiny < 120, `a tiny document's frame: ${tiny}`);
  });

  test('links open through the desktop only as decided: the question for a host text leading elsewhere', async () => {
    const { profile, x } = fixture;
    await open(subjects.newsletter);
    const already = (await profile.opened()).length;
    const linkAt = async (text) => {
      const link = await frameLink(session, text);
      assert.ok(link, `a link "${text}"`);
      await sleep(100);
      return [link.x, link.y];
    };
    // Declined once, then accepted.
    const deceptive = newsletterLinks[0];
    await clickAt(x, await linkAt(deceptive.text));
    await answerQuestion(x, 'Escape');
    await clickAt(x, await linkAt(deceptive.text));
    await answerQuestion(x, 'alt+j');
    for (const link of newsletterLinks.slice(1)) await clickAt(x, await linkAt(link.text));
    // A middle click is a click.
    await clickAt(x, await linkAt(newsletterLinks[1].text), 2);
    const expected = [deceptive, ...newsletterLinks.slice(1).filter((link) => link.opens !== false), newsletterLinks[1]].map((link) => link.href);
    await waitFor('the opened links', async () => (await profile.opened()).length >= already + expected.length);
    await sleep(700);
    assert.deepEqual((await profile.opened()).slice(already).map((call) => call.url), expected);
    assert.equal(await session.execute('return window.scriptRan ?? null'), null);
    assert.match(await session.url(), /^app:\/\/main\//, 'the page never navigated');
  });

  test('attachments: saved into Downloads with their bytes under free names, noticed and revealed', async () => {
    const { profile } = fixture;
    const downloads = join(profile.home, 'Downloads');
    mkdirSync(downloads, { recursive: true });
    await open(subjects.documents);
    const entries = () =>
      session.execute('return [...document.querySelectorAll(".reader .encl .f")].map((f) => [f.querySelector(".nm").textContent, f.querySelector(".x").textContent])');
    assert.deepEqual(await entries(), [
      ['Bericht.pdf', 'pdf'],
      ['LIESMICH', 'LIESMICH'],
      ['foto.png', 'png'],
      ['foto.png', 'png'],
    ]);
    const already = (await profile.opened()).length;
    const save = async (index) => {
      await session.execute('document.querySelectorAll(".reader .encl .f")[arguments[0]].click()', index);
    };
    const cases = [
      [0, 'Bericht.pdf', attachmentFiles[0]],
      [0, 'Bericht (1).pdf', attachmentFiles[0]],
      [1, 'LIESMICH', attachmentFiles[1]],
      [2, 'foto.png', attachmentFiles[2]],
      [3, 'foto (1).png', attachmentFiles[3]],
    ];
    for (const [index, name, file] of cases) {
      await save(index);
      const path = join(downloads, name);
      await waitFor(`the notice for ${name}`, () =>
        session.execute('return document.querySelector(".toast")?.textContent === arguments[0]', `Gespeichert unter ${path}`),
      );
      assert.deepEqual(readFileSync(path), file.bytes, name);
    }
    assert.deepEqual(readdirSync(downloads).sort(), cases.map(([, name]) => name).sort());
    // The reveal: without a file manager on the bus, the desktop opens the folder.
    await waitFor('the reveals', async () => (await profile.opened()).length >= already + cases.length);
    const reveals = (await profile.opened()).slice(already).map((call) => call.url);
    assert.deepEqual(new Set(reveals), new Set([downloads]));
  });

  test('a document loads in a hidden, inert frame and then replaces the shown one; an earlier one never comes back', async () => {
    await open(subjects.newsletter);
    await rowElement(session, subjects.greek);
    await rowElement(session, subjects.documents);
    // In the page: every frame the reader gets is recorded as it appears (its fixed attributes,
    // whether it is hidden and inert while another is shown) and when it becomes the shown one.
    // The first new frame (for the first message) starts the second opening at once, so that the
    // second document arrives while the first may still be loading.
    const events = await session.executeAsync(
      `const [first, second, done] = arguments;
       const reader = document.querySelector('.reader');
       const row = (subject) => [...document.querySelectorAll('.list .row')].find((r) => r.querySelector('.subject').textContent === subject);
       const events = [];
       const name = (frame) => (frame.srcdoc.includes('Anbei die Unterlagen') ? 'first' : frame.srcdoc.includes('Γεια σου') ? 'second' : 'other');
       let clicked = false;
       const observer = new MutationObserver((records) => {
         for (const record of records) {
           if (record.type === 'attributes' && !record.target.inert) events.push({ shown: name(record.target) });
           for (const node of record.addedNodes) {
             if (node.tagName !== 'IFRAME') continue;
             const style = getComputedStyle(node);
             events.push({
               added: name(node),
               attributes: [node.getAttribute('sandbox'), node.getAttribute('referrerpolicy'), node.title],
               hidden: node.inert && style.visibility === 'hidden',
               othersShown: reader.querySelectorAll('iframe:not([inert])').length,
             });
             if (!clicked) {
               clicked = true;
               row(second).click();
             }
           }
         }
         if (events.some((event) => event.shown === 'second')) {
           observer.disconnect();
           done(events);
         }
       });
       observer.observe(reader, { childList: true, subtree: true, attributes: true, attributeFilter: ['inert'] });
       setTimeout(() => done(events), 10000);
       row(first).click();`,
      subjects.documents,
      subjects.greek,
    );
    await documentShown(session, subjects.greek);
    assert.match(await session.execute(`return document.querySelector('${shownFrame}').contentDocument.body.textContent`), /Γεια σου Άννα!/);
    const added = events.filter((event) => event.added);
    assert.ok(added.some((event) => event.added === 'second'), JSON.stringify(events));
    for (const event of added) {
      assert.deepEqual(event.attributes, ['allow-same-origin allow-popups', 'no-referrer', 'E-Mail']);
      assert.ok(event.hidden && event.othersShown === 1, `a new frame is hidden and inert while another is shown: ${JSON.stringify(event)}`);
    }
    const secondArrived = events.findIndex((event) => event.added === 'second');
    assert.deepEqual(
      events.slice(secondArrived).filter((event) => event.shown),
      [{ shown: 'second' }],
      `once the newer document arrived, only it is shown: ${JSON.stringify(events)}`,
    );
  });

  test('"Abdunkeln" only in the dark theme, inverting the document until pressed again', async () => {
    await open(subjects.newsletter);
    const darkened = () => session.execute(`return document.querySelector('${shownFrame}').classList.contains('darken')`);
    assert.equal(await session.execute('return document.querySelector(".reader .paper-tools")'), null);
    await session.click(await session.find('.titlebar .theme'));
    await waitFor('dark', () => session.execute('return document.documentElement.dataset.theme === "dark"'));
    await clickButton(session, '.reader .paper-tools', 'Abdunkeln');
    assert.equal(await darkened(), true);
    await open(subjects.oneImage);
    assert.equal(await darkened(), true, 'kept across messages');
    await clickButton(session, '.reader .paper-tools', 'Abdunkeln');
    assert.equal(await darkened(), false);
    await session.click(await session.find('.titlebar .theme'));
    await waitFor('light', () => session.execute('return document.documentElement.dataset.theme === "light"'));
    assert.equal(await session.execute('return document.querySelector(".reader .paper-tools")'), null);
    assert.ok((await readerText()).includes(subjects.oneImage));
    assert.ok(await button(session, '.reader', 'Antworten'));
  });

  test('thousands of parts and a huge HTML document: the window stays usable, what is drawn is bounded', async () => {
    const downloads = join(fixture.profile.home, 'Downloads');
    mkdirSync(downloads, { recursive: true });
    await waitFor(
      'the folder Schwer synced',
      async () => (await session.call('sidebar')).value?.accounts[0].folders.find((folder) => folder.path === 'Schwer')?.total === 2,
      { limit: 120000, interval: 250 },
    );
    await openAccountFolder(session, 0, 'Schwer');
    // The page answers a script at its next frame: nothing holds its one thread for long.
    const answers = () => session.executeAsync('requestAnimationFrame(() => arguments[0](true))');
    const drawnFiles = () => session.execute('return [...document.querySelectorAll(".reader .encl .f .nm")].map((name) => name.textContent)');

    await session.click(await rowElement(session, heavySubjects.parts));
    await waitFor('the attachment list', () =>
      session.execute('return document.querySelector(".reader .encl .eh")?.textContent === "Anhänge (2000)"'),
    );
    assert.equal(await answers(), true);
    const first = await drawnFiles();
    assert.ok(first.length > 0 && first.length < 200, `rows drawn at first: ${first.length}`);
    assert.equal(first[0], 'Teil 1.txt');
    await screenshot(fixture.x, 'many-parts-light');
    // Scrolled to the end, the last rows are drawn and the first are gone; the last one saves.
    await session.execute('const scroll = document.querySelector(".reader .scroll"); scroll.scrollTop = scroll.scrollHeight;');
    await waitFor('the last rows', async () => (await drawnFiles()).includes('Teil 2000.txt'));
    const last = await drawnFiles();
    assert.ok(last.length < 200 && !last.includes('Teil 1.txt'), `rows drawn at the end: ${last.length}`);
    await session.execute(
      '[...document.querySelectorAll(".reader .encl .f")].find((f) => f.querySelector(".nm").textContent === "Teil 2000.txt").click()',
    );
    const saved = join(downloads, 'Teil 2000.txt');
    await waitFor('the notice', () => session.execute('return document.querySelector(".toast")?.textContent === arguments[0]', `Gespeichert unter ${saved}`));
    assert.equal(readFileSync(saved, 'utf8'), 'Teil 2000');

    // The huge document waits for the request; until then no frame parses it.
    await session.click(await rowElement(session, heavySubjects.html));
    await waitFor('the note on the large message', async () =>
      /^Diese Nachricht ist sehr groß \(1,\d MB\) und wird nicht automatisch angezeigt\.$/.test((await note()) ?? ''),
    );
    assert.equal(await answers(), true);
    assert.equal(await session.execute('return document.querySelectorAll(".reader iframe").length'), 0);
    // Pictures of both states in both themes, for people to look at.
    const theme = async (name) => {
      if ((await session.execute('return document.documentElement.dataset.theme')) === name) return;
      await session.click(await session.find('.titlebar .theme'));
      await waitFor(name, () => session.execute('return document.documentElement.dataset.theme === arguments[0]', name));
    };
    for (const name of ['light', 'dark']) {
      await theme(name);
      await sleep(500);
      await screenshot(fixture.x, `large-message-${name}`);
    }
    await session.click(await rowElement(session, heavySubjects.parts));
    await waitFor('the attachment list', () => session.execute('return document.querySelector(".reader .encl") !== null'));
    await sleep(500);
    await screenshot(fixture.x, 'many-parts-dark');
    await theme('light');
    await session.click(await rowElement(session, heavySubjects.html));
    await waitFor('the note again', async () => /sehr groß/.test((await note()) ?? ''));
    await clickButton(session, '.reader .note', 'Trotzdem anzeigen');
    await documentShown(session, heavySubjects.html);
    assert.match(await session.execute(`return document.querySelector('${shownFrame}').contentDocument.body.textContent.slice(0, 200)`), /Artikel 0/);
    assert.equal(await answers(), true);
  });
});
