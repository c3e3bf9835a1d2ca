// The mail screens in the real app against Dovecot: navigation and paging, selection and every
// way of acting on messages (checked in the list and on the server after the engine replayed the
// change), tags, dragging rows onto a folder, and the title bar and the palette.
import assert from 'node:assert/strict';
import { useMailApp } from './lib/mail_app.mjs';
import { alternatingDaysMail, mailboxes, searchWord } from './lib/mail.mjs';
import {
  allRows,
  answerQuestion,
  button,
  clickButton,
  drawnRows,
  listHeader,
  onServer,
  openAccountFolder,
  rowElement,
  screenPoint,
  screenshot,
  waitOnServer,
} from './lib/mail_page.mjs';
import { sleep, waitFor } from './lib/processes.mjs';
import { describe, test } from './lib/steps.mjs';
import { Key, elementArgument } from './lib/webdriver.mjs';

const facts = mailboxes('http://unused').inbox;
const threadMembers = facts.filter((fact) => fact.thread);
// The list shows a conversation once, at its newest message.
const inboxRows = facts.filter((fact) => !fact.thread || fact === threadMembers[0]);
const subjects = (list) => list.map((entry) => entry.subject);
const idOf = (subject) => facts.find((fact) => fact.subject === subject).messageId;
const alternating = alternatingDaysMail();

describe('browsing and acting on mail', () => {
  const fixture = useMailApp({ extraMail: [alternating.mail] });
  let session;

  const selected = async () => (await drawnRows(session)).filter((row) => row.picked).map((row) => row.subject);
  const readerText = () => session.execute('return document.querySelector(".reader").innerText');
  const openFolder = (account, label) => openAccountFolder(session, ['anna', 'bert'].indexOf(account), label);
  const press = (...keys) => session.press(keys);

  test('navigation and paging: counts, every message once in order, filters, search, the folder tree', async () => {
    await fixture.launch();
    await fixture.addAccounts();
    ({ session } = fixture.app);
    const { servers } = fixture;
    const unseen = async (user) => (await servers.doveadm('search', '-u', user, 'mailbox', 'INBOX', 'unseen')).trim().split('\n').filter(Boolean).length;
    const [annaUnseen, bertUnseen] = [await unseen('anna'), await unseen('bert')];
    assert.equal(annaUnseen, facts.filter((fact) => fact.unread).length);
    await waitFor('the unified count', () =>
      session.execute('return document.querySelector(".side > .nav .count").textContent === String(arguments[0])', annaUnseen + bertUnseen),
    );

    await openFolder('anna', 'Posteingang');
    assert.deepEqual((await listHeader(session)).sub, [
      `${facts.slice(0, 102).filter((fact) => fact.unread).length} ungelesen`,
      '100+ Nachrichten',
      'anna@example.org',
    ]);
    const rows = await allRows(session);
    assert.deepEqual(subjects(rows), subjects(inboxRows), 'every conversation once, newest first');
    assert.equal(rows.find((row) => row.subject === threadMembers[0].subject).count, 3);
    assert.deepEqual((await listHeader(session)).sub, [`${annaUnseen} ungelesen`, '248 Nachrichten', 'anna@example.org']);

    for (const [tab, keep] of [
      ['Ungelesen', (fact) => fact.unread],
      ['Markiert', (fact) => fact.flagged],
      ['Mit Anhängen', (fact) => fact.attachments],
    ]) {
      await clickButton(session, '.list .seg', tab);
      await waitFor(`the ${tab} list`, async () => (await drawnRows(session)).every((row) => keep(facts.find((fact) => fact.subject === row.subject))));
      const filtered = await allRows(session);
      assert.deepEqual(subjects(filtered), subjects(facts.filter(keep)), tab);
    }
    await clickButton(session, '.list .seg', 'Alle');

    // A search from the palette, and its clear item.
    await press('/');
    const input = await session.find('.pal input');
    await session.sendKeys(input, 'Sommerfest');
    await press(Key.Enter);
    await waitFor('the search results', async () => (await listHeader(session)).title === 'Suche: „Sommerfest“');
    assert.equal(await session.execute('return document.querySelector(".list .seg")'), null, 'no filter bar during a search');
    const found = await drawnRows(session);
    // One row for the conversation, at its best-ranked message.
    assert.deepEqual(found.map((row) => row.count), [3]);
    assert.ok(subjects(threadMembers).includes(found[0].subject), found[0].subject);
    await session.press(['k'], [Key.Control]);
    await waitFor('the palette with the search text', () =>
      session.execute('return document.querySelector(".pal input")?.value === "Sommerfest"'),
    );
    assert.equal(await session.execute('return document.querySelector(".pal .items button .label").textContent'), 'Suche: „Sommerfest“');
    await session.sendKeys(await session.find('.pal input'), '\uE003'.repeat(10));
    assert.equal(await session.execute('return document.querySelector(".pal .items button .label").textContent'), '×  Suche: „Sommerfest“');
    await press(Key.Enter);
    await waitFor('the inbox again', async () => (await listHeader(session)).title === 'Posteingang');

    // Search results come best match first, so their days can go back and forth: the list shows
    // the search's rows, in its order, each under the heading of its own day.
    const ranked = await waitFor(
      'the search to find the mail of Reisen',
      async () => {
        const answer = await session.call('search', { query: searchWord, account: null });
        return answer.value?.length === alternating.subjects.length ? answer.value : null;
      },
      { limit: 60000, interval: 250 },
    );
    assert.deepEqual(subjects(ranked), alternating.subjects, 'the days go back and forth');
    await press('/');
    await session.sendKeys(await session.find('.pal input'), searchWord);
    await press(Key.Enter);
    await waitFor('the results', async () => (await listHeader(session)).title === `Suche: „${searchWord}“`);
    const entries = await session.execute(`
      return [...document.querySelectorAll('.list .day, .list .row')]
        .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
        .map((entry) => entry.classList.contains('row') ? Number(entry.dataset.id) : 'day ' + entry.textContent);`);
    assert.deepEqual(entries.filter((entry) => typeof entry === 'number'), ranked.map((msg) => msg.id));
    const headings = entries.filter((entry) => typeof entry === 'string');
    assert.deepEqual(entries.map((entry) => typeof entry), ['string', 'number', 'string', 'number', 'string', 'number']);
    assert.ok(headings[0] === headings[2] && headings[0] !== headings[1], headings.join(' | '));
    await screenshot(fixture.x, 'search-alternating-days');
    await session.press(['k'], [Key.Control]);
    await session.sendKeys(await session.find('.pal input'), '\uE003'.repeat(20));
    await press(Key.Enter);
    await waitFor('the inbox after the second search', async () => (await listHeader(session)).title === 'Posteingang');

    // The folder tree: Projekte/2024/Q1 at depth 2; a collapsed parent survives a restart.
    const depths = () =>
      session.execute(
        'return Object.fromEntries([...document.querySelectorAll(".frow")].map((r) => [r.textContent.trim(), r.style.getPropertyValue("--depth")]))',
      );
    assert.deepEqual([(await depths()).Projekte, (await depths())['2024'], (await depths()).Q1], ['0', '1', '2']);
    await session.click(await session.find('.twisty[aria-label="Projekte"]'));
    await waitFor('Projekte collapsed', async () => !('2024' in (await depths())));
    assert.ok(!('Q1' in (await depths())));
    await fixture.launch();
    ({ session } = fixture.app);
    await waitFor('the sidebar', async () => 'Projekte' in (await depths()));
    assert.ok(!('2024' in (await depths())) && !('Q1' in (await depths())), 'still collapsed after a restart');
    await session.click(await session.find('.twisty[aria-label="Projekte"]'));
    await waitFor('Projekte expanded', async () => 'Q1' in (await depths()));
  });

  test('selection and actions by key, toolbar, context menu and popovers, checked on the server', async () => {
    const { servers, x } = fixture;
    await openFolder('anna', 'Posteingang');
    const open = async (subject) => {
      await session.click(await rowElement(session, subject));
      await waitFor(`the reader to show ${subject}`, async () => (await readerText()).includes(subject));
    };

    // A click opens and marks read, in the list and on the server.
    await open('Nachricht 12');
    assert.deepEqual(await selected(), ['Nachricht 12']);
    await waitFor('Nachricht 12 read in the list', async () => !(await drawnRows(session)).find((row) => row.subject === 'Nachricht 12').unread);
    await waitOnServer(servers, 'anna', idOf('Nachricht 12'), 'the seen flag', (state) => state.flags.includes('\\Seen'));

    // j and k.
    await press('j');
    await waitFor('j', async () => (await selected())[0] === 'Nachricht 13');
    await press('k');
    await waitFor('k', async () => (await selected())[0] === 'Nachricht 12');

    // Ctrl- and Shift-click picks, the multi-selection view, Escape twice, Ctrl+A.
    await session.pointerClick(await rowElement(session, 'Nachricht 14'), { modifiers: [Key.Control] });
    await session.pointerClick(await rowElement(session, 'Nachricht 16'), { modifiers: [Key.Control] });
    await waitFor('three picks', async () => (await selected()).length === 3);
    assert.match(await readerText(), /3 Mails ausgewählt/);
    await open('Nachricht 20');
    await session.pointerClick(await rowElement(session, 'Nachricht 23'), { modifiers: [Key.Shift] });
    await waitFor('a range of four', async () => (await selected()).join() === 'Nachricht 20,Nachricht 21,Nachricht 22,Nachricht 23');
    await press(Key.Escape);
    await waitFor('the picks dropped', async () => (await selected()).join() === 'Nachricht 20');
    assert.match(await readerText(), /Nachricht 20/);
    await press(Key.Escape);
    await waitFor('the message closed', async () => (await readerText()).includes('Keine Nachricht ausgewählt'));
    await session.press(['a'], [Key.Control]);
    await waitFor('every row picked', async () => (await readerText()).includes('Mails ausgewählt'));
    const rowCount = Number((await listHeader(session)).sub[1].split(/\D/)[0]);
    assert.match(await readerText(), new RegExp(`${rowCount} Mails ausgewählt`));
    await press(Key.Escape);

    // Archive, delete, flag and read by key.
    await open('Nachricht 25');
    await press('e');
    await waitFor('the next message after archiving', async () => (await selected())[0] === 'Nachricht 26');
    assert.ok(!(await drawnRows(session)).some((row) => row.subject === 'Nachricht 25'));
    await waitOnServer(servers, 'anna', idOf('Nachricht 25'), 'the archived message', (state) => state.mailbox === 'Archive');
    await waitFor('Nachricht 26 open', async () => (await readerText()).includes('Nachricht 26'));
    await press('#');
    await waitFor('the next message after deleting', async () => (await selected())[0] === 'Nachricht 27');
    await waitOnServer(servers, 'anna', idOf('Nachricht 26'), 'the deleted message', (state) => state.mailbox === 'Trash');
    await waitFor('Nachricht 27 open', async () => (await readerText()).includes('Nachricht 27'));
    await press('s');
    await waitFor('the flag in the list', async () => (await drawnRows(session)).find((row) => row.subject === 'Nachricht 27').flagged);
    await waitOnServer(servers, 'anna', idOf('Nachricht 27'), 'the flag', (state) => state.flags.includes('\\Flagged'));
    await press('u');
    await waitFor('unread in the list', async () => (await drawnRows(session)).find((row) => row.subject === 'Nachricht 27').unread);
    await waitOnServer(servers, 'anna', idOf('Nachricht 27'), 'unread', (state) => !state.flags.includes('\\Seen'));

    // Move and tag with the toolbar's popovers.
    await open('Nachricht 28');
    await session.click(await session.find('.reader .popover.move .toggle'));
    await session.sendKeys(await session.find('.popover.move input'), 'Projekte');
    await press(Key.Enter);
    await waitFor('the move notice', () => session.execute('return document.querySelector(".toast")?.textContent === "Verschoben nach „Projekte“"'));
    await waitOnServer(servers, 'anna', idOf('Nachricht 28'), 'the moved message', (state) => state.mailbox === 'Projekte');
    await open('Nachricht 29');
    await session.click(await session.find('.reader .popover.tagm .toggle'));
    await session.sendKeys(await session.find('.popover.tagm input'), 'Rechnung');
    await press(Key.Enter);
    await waitFor('the chip', () => session.execute('return [...document.querySelectorAll(".reader .chip")].some((c) => c.textContent === "Rechnung")'));
    await press(Key.Escape);
    const tagKeyword = async (name) => (await session.call('tags')).value.find((tag) => tag.name === name)?.keyword;
    const rechnung = await tagKeyword('Rechnung');
    await waitOnServer(servers, 'anna', idOf('Nachricht 29'), 'the tag keyword', (state) => state.flags.includes(rechnung));

    // The context menu over three picks archives all three.
    await open('Nachricht 30');
    for (const subject of ['Nachricht 31', 'Nachricht 32']) {
      await session.pointerClick(await rowElement(session, subject), { modifiers: [Key.Control] });
    }
    await waitFor('three picks', async () => (await selected()).length === 3);
    await x.xdotool('mousemove', ...(await screenPoint(x, session, await rowElement(session, 'Nachricht 31'))), 'click', 3);
    await waitFor('the context menu', () => session.execute('return document.querySelector(".ctx[role=menu]") !== null'));
    assert.equal((await selected()).length, 3, 'the right click picks nothing');
    await clickButton(session, '.ctx', 'Archivieren');
    for (const subject of ['Nachricht 30', 'Nachricht 31', 'Nachricht 32']) {
      await waitOnServer(servers, 'anna', idOf(subject), `${subject} archived`, (state) => state.mailbox === 'Archive');
    }
    assert.ok(!(await drawnRows(session)).some((row) => ['Nachricht 30', 'Nachricht 31', 'Nachricht 32'].includes(row.subject)));

    // "Move …" from the context menu opens the move panel.
    await x.xdotool('mousemove', ...(await screenPoint(x, session, await rowElement(session, 'Nachricht 33'))), 'click', 3);
    await clickButton(session, '.ctx', 'Verschieben …');
    await waitFor('the move panel', () =>
      session.execute('return document.activeElement === document.querySelector(".popover.move .pop input")'),
    );
    assert.deepEqual(await selected(), ['Nachricht 33']);
    await press(Key.Escape);

    // Tags: created in the sidebar, toggled in the context menu (which stays open), renamed,
    // recoloured and deleted after the question.
    await session.click(await session.find('.tags .th .add'));
    await session.sendKeys(await session.find('.tags .edit input'), 'Familie');
    await press(Key.Enter);
    await waitFor('the new tag', () => session.execute('return [...document.querySelectorAll(".tags .row .label")].some((l) => l.textContent === "Familie")'));
    const familie = await tagKeyword('Familie');
    await x.xdotool('mousemove', ...(await screenPoint(x, session, await rowElement(session, 'Nachricht 34'))), 'click', 3);
    await clickButton(session, '.ctx', 'Familie');
    await clickButton(session, '.ctx', 'Rechnung');
    await waitFor('both checked in the open menu', () =>
      session.execute('return [...document.querySelectorAll(".ctx [role=menuitemcheckbox]")].every((item) => item.getAttribute("aria-checked") === "true")'),
    );
    await press(Key.Escape);
    await waitFor('the menu closed', () => session.execute('return document.querySelector(".ctx[role=menu]") === null'));
    await waitOnServer(servers, 'anna', idOf('Nachricht 34'), 'both keywords', (state) => state.flags.includes(familie) && state.flags.includes(rechnung));
    const tagMenu = async (name) => {
      const index = await session.execute(
        'return [...document.querySelectorAll(".tags .row")].findIndex((r) => r.querySelector(".label")?.textContent === arguments[0])',
        name,
      );
      await session.execute('document.querySelectorAll(".tags .row")[arguments[0]].querySelector(".tmore").click()', index);
      await waitFor('the tag menu', () => session.execute('return document.querySelector(".tag-menu") !== null'));
    };
    await tagMenu('Familie');
    await clickButton(session, '.tag-menu', 'Umbenennen');
    const field = await session.find('.tags .edit input');
    await session.sendKeys(field, '\uE003'.repeat(10) + 'Verwandte');
    await press(Key.Enter);
    await waitFor('the renamed tag', async () => (await session.call('tags')).value.some((tag) => tag.name === 'Verwandte'));
    await tagMenu('Verwandte');
    await session.click(await session.find('.tag-menu .sw[aria-label="#2f7fd8"]'));
    await waitFor('the new colour', async () => (await session.call('tags')).value.find((tag) => tag.name === 'Verwandte').color === '#2f7fd8');
    await tagMenu('Verwandte');
    await clickButton(session, '.tag-menu', 'Tag löschen…');
    await answerQuestion(x, 'alt+j');
    await waitFor('the tag deleted', async () => !(await session.call('tags')).value.some((tag) => tag.name === 'Verwandte'));
    await waitOnServer(servers, 'anna', idOf('Nachricht 34'), 'the keyword removed', (state) => !state.flags.includes(familie));
  });

  test('dragging one of three picked rows onto a folder moves all three', async () => {
    const { servers, x } = fixture;
    const moved = ['Nachricht 35', 'Nachricht 36', 'Nachricht 37'];
    const target = await waitFor('the folder Q1', async () => {
      const index = await session.execute('return [...document.querySelectorAll(".frow .sub")].findIndex((r) => r.textContent.trim() === "Q1")');
      return index < 0 ? null : (await session.findAll('.frow .sub'))[index];
    });
    // A native drag begins only once the window has seen the pointer move with the button down; on a
    // machine short of CPU that can come too late for the gesture. A gesture that shows no drop mark
    // is taken back where it began (a plain click on the row) and tried again from the picks.
    const dragOnce = async () => {
      await session.click(await rowElement(session, moved[0]));
      for (const subject of moved.slice(1)) await session.pointerClick(await rowElement(session, subject), { modifiers: [Key.Control] });
      await waitFor('three picks', async () => (await selected()).length === 3);
      const [fromX, fromY] = await screenPoint(x, session, await rowElement(session, moved[1]));
      const [toX, toY] = await screenPoint(x, session, target);
      await x.xdotool('mousemove', fromX, fromY);
      await x.xdotool('mousedown', 1);
      let over = null;
      try {
        for (let i = 1; i <= 12; i++) {
          await sleep(60);
          await x.xdotool('mousemove', Math.round(fromX + ((toX - fromX) * i) / 12), Math.round(fromY + ((toY - fromY) * i) / 12));
        }
        // Resting over the target, the pointer trembles a little, as a hand does: a drag that began
        // late sees motion over the row.
        let tremble = 0;
        over = await waitFor('the drop mark', async () => {
          const mark = await session.execute('return document.querySelector(".frow .sub.drop")?.textContent.trim() ?? null');
          if (mark === null) await x.xdotool('mousemove', toX + (tremble++ % 2), toY);
          return mark;
        }, { limit: 10000 }).catch(() => null);
        if (over === null) await x.xdotool('mousemove', fromX, fromY);
      } finally {
        // Never leave the button down for the next flow.
        await x.xdotool('mouseup', 1);
      }
      return over;
    };
    let marked = null;
    for (let attempt = 0; attempt < 2 && marked === null; attempt++) marked = await dragOnce();
    if (marked === null) {
      // The native gesture never began on this machine: the same drag through the page's own drag
      // events, so the picks, the drop mark and the move are still checked.
      await session.click(await rowElement(session, moved[0]));
      for (const subject of moved.slice(1)) await session.pointerClick(await rowElement(session, subject), { modifiers: [Key.Control] });
      await waitFor('three picks', async () => (await selected()).length === 3);
      const fire = `const [types, row, target] = arguments;
        window.dragData ??= new DataTransfer();
        for (const [node, type] of types.map(([at, type]) => [at === 'row' ? row : target, type])) {
          node.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: window.dragData }));
        }`;
      const row = elementArgument(await rowElement(session, moved[1]));
      const over = elementArgument(target);
      await session.execute(fire, [['row', 'dragstart'], ['target', 'dragenter'], ['target', 'dragover']], row, over);
      marked = await waitFor('the drop mark', () => session.execute('return document.querySelector(".frow .sub.drop")?.textContent.trim() ?? null'));
      await session.execute(fire, [['target', 'drop'], ['row', 'dragend']], row, over);
    }
    assert.equal(marked, 'Q1');
    for (const subject of moved) {
      await waitOnServer(servers, 'anna', idOf(subject), `${subject} in Q1`, (state) => state.mailbox === 'Projekte/2024/Q1');
    }
    assert.ok(!(await drawnRows(session)).some((row) => moved.includes(row.subject)));
    assert.equal(await session.execute('return document.querySelector(".frow .sub.drop")'), null);
    assert.equal(await onServer(servers, 'anna', idOf('Nachricht 38')).then((state) => state.mailbox), 'INBOX');
  });

  test('the title bar and the palette: theme, window buttons, moving the window, keys', async () => {
    const { x } = fixture;
    // Ctrl+K toggles outside the palette and not inside it; "/" opens it; arrows stop at the ends.
    const paletteOpen = () => session.execute('return document.querySelector(".pal") !== null');
    await session.press(['k'], [Key.Control]);
    await waitFor('the palette', paletteOpen);
    await session.press(['k'], [Key.Control]);
    await sleep(300);
    assert.equal(await paletteOpen(), true, 'Ctrl+K inside the palette leaves it open');
    const active = () => session.execute('return [...document.querySelectorAll(".pal .items button")].findIndex((b) => b.classList.contains("on"))');
    await press(Key.ArrowUp);
    assert.equal(await active(), 0);
    for (let i = 0; i < 10; i++) await press(Key.ArrowDown);
    assert.equal(await active(), 5);
    await press(Key.Escape);
    await waitFor('the palette closed', async () => !(await paletteOpen()));
    await press('/');
    await waitFor('the palette by "/"', paletteOpen);
    await press(Key.Escape);
    await session.press(['k'], [Key.Control]);
    await waitFor('the palette by Ctrl+K', paletteOpen);
    await session.execute('document.body.focus()');
    await session.execute('document.querySelector(".backdrop").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }))');
    await waitFor('the palette closed by the backdrop', async () => !(await paletteOpen()));

    // The theme survives a restart.
    await clickButton(session, '.titlebar', 'Dunkel');
    await waitFor('dark', () => session.execute('return document.documentElement.dataset.theme === "dark"'));
    await fixture.launch();
    ({ session } = fixture.app);
    assert.equal(await session.execute('return document.documentElement.dataset.theme'), 'dark');
    assert.equal((await button(session, '.titlebar', 'Hell')) !== undefined, true);
    await clickButton(session, '.titlebar', 'Hell');

    // Pressing and moving on the header moves the window; on a button it does not.
    const id = await x.findWindow();
    const start = await x.geometry(id);
    await x.drag(start.x + 300, start.y + 20, 80, 40);
    const moved = await waitFor('the window to move', async () => {
      const now = await x.geometry(id);
      return now.x === start.x + 80 && now.y === start.y + 40 && now;
    });
    const [mx, my] = await screenPoint(x, session, await button(session, '.titlebar', 'Maximieren'));
    await x.drag(mx, my, -150, 60);
    await sleep(500);
    assert.deepEqual(await x.geometry(id), moved);

    // Minimise, maximise and close reach the window.
    const narrow = await session.execute('return window.innerWidth');
    await clickButton(session, '.titlebar', 'Maximieren');
    await waitFor('maximised', async () => (await x.states(id)).includes('_NET_WM_STATE_MAXIMIZED_VERT'));
    // The driver clicks where it last found the button: until the page has been laid out at the
    // new width, that is not where the button is drawn, and the click is lost.
    await waitFor('the page at the maximised width', async () => (await session.execute('return window.innerWidth')) > narrow);
    await clickButton(session, '.titlebar', 'Maximieren');
    await waitFor('restored', async () => !(await x.states(id)).includes('_NET_WM_STATE_MAXIMIZED_VERT'));
    // The real pointer for the last two: the window goes away under the click (the driver's own
    // click waits for a page that no longer draws).
    const realClick = async (name) =>
      x.xdotool('mousemove', ...(await screenPoint(x, session, await button(session, '.titlebar', name))), 'click', 1);
    await realClick('Minimieren');
    await waitFor('minimised', async () => (await x.states(id)).includes('_NET_WM_STATE_HIDDEN'));
    await x.activate(id);
    await realClick('Schließen');
    await waitFor('the window closed', async () => !(await x.viewable(id).catch(() => false)));
  });
});
