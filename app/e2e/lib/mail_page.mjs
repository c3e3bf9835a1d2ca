// Reading and driving the mail screens the way a user sees them, and reading the server's side of
// a message through doveadm.
import { join } from 'node:path';
import { artifactsFolder } from './artifacts.mjs';
import { sleep, waitFor } from './processes.mjs';

// The reader's frame the user sees: a message's document loads in a second, inert frame until it
// takes the place of the one shown.
export const shownFrame = '.reader iframe:not([inert])';

// Waits until the opened message's document is the shown one, with no other frame left, and it
// has loaded (with `loaded` false: parsed, an image of it may still be on its way).
export const documentShown = (session, subject, { loaded = true } = {}) =>
  waitFor(`the document of ${subject}`, () =>
    session.execute(
      `const [selector, loaded] = arguments;
       const frames = document.querySelectorAll('.reader iframe');
       const doc = document.querySelector(selector)?.contentDocument;
       return frames.length === 1 && doc?.URL === 'about:srcdoc' && doc.body !== null && (!loaded || doc.readyState === 'complete');`,
      shownFrame,
      loaded,
    ),
  );

// The rows the list draws (it draws only those near the visible part), top to bottom.
export function drawnRows(session) {
  return session.execute(`
    return [...document.querySelectorAll('.list .row')]
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
      .map((row) => ({
        id: Number(row.dataset.id),
        subject: row.querySelector('.subject').textContent,
        from: row.querySelector('.from').textContent,
        count: Number(row.querySelector('.cnt')?.textContent ?? 1),
        unread: row.classList.contains('unread'),
        picked: row.getAttribute('aria-selected') === 'true',
        flagged: row.querySelector('.fl') !== null,
        clip: row.querySelector('.mk .icon:not(.fl .icon)') !== null,
      }));`);
}

export const listHeader = (session) =>
  session.execute(`return {
    title: document.querySelector('.list h1').textContent,
    sub: [...document.querySelector('.list .sub').children].map((item) => item.textContent),
  }`);

// Scrolls the list to a position (a number of pixels, or 'end') and waits for the next frame.
export async function scrollList(session, to) {
  await session.executeAsync(
    `const [to, done] = arguments;
     const rows = document.querySelector('.list .rows');
     rows.scrollTop = to === 'end' ? rows.scrollHeight : to;
     rows.dispatchEvent(new Event('scroll'));
     requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
    to,
  );
}

// Every row of the list in order, scrolling from the top to the end (loading pages on the way)
// until the count no longer grows and the end is reached.
export async function allRows(session) {
  const seen = new Map();
  const order = [];
  await scrollList(session, 0);
  for (let top = 0; ; ) {
    for (const row of await drawnRows(session)) {
      if (!seen.has(row.id)) order.push(row.id);
      seen.set(row.id, row);
    }
    const state = await session.execute(
      `const rows = document.querySelector('.list .rows');
       return { top: rows.scrollTop, view: rows.clientHeight, height: rows.scrollHeight,
                sub: document.querySelector('.list .sub').textContent };`,
    );
    if (state.top + state.view >= state.height - 1) {
      if (!state.sub.includes('+')) break;
      await sleep(200);
    }
    top = Math.min(state.top + state.view, state.height);
    await scrollList(session, top);
  }
  return order.map((id) => seen.get(id));
}

// Finds a row by its subject (scrolling as far as needed) and returns its element after scrolling
// it into the middle of the list.
export async function rowElement(session, subject) {
  const found = await waitFor(`a row "${subject}"`, async () => {
    const id = await session.execute(
      `const [subject] = arguments;
       const rows = document.querySelector('.list .rows');
       const row = [...rows.querySelectorAll('.row')].find((r) => r.querySelector('.subject').textContent === subject);
       if (row) { row.scrollIntoView({ block: 'center' }); return row.dataset.id; }
       rows.scrollTop += rows.clientHeight;
       rows.dispatchEvent(new Event('scroll'));
       return null;`,
      subject,
    );
    return id;
  });
  await sleep(50);
  return session.find(`.list .row[data-id="${found}"]`);
}

// Opens a folder of an account's tree by its label ("Posteingang" for the inbox) and waits for
// its list; `account` is the account's place in the sidebar (0 for the first).
export async function openAccountFolder(session, account, label) {
  const element = await waitFor(`the folder ${label}`, async () => {
    const position = await session.execute(
      `const [account, label] = arguments;
       const all = [...document.querySelectorAll('.frow .sub')];
       const own = [...document.querySelectorAll('.acct')][account]?.querySelectorAll('.frow .sub') ?? [];
       const row = [...own].find((r) => r.querySelector('.label').textContent === label);
       return row ? all.indexOf(row) : null;`,
      account,
      label,
    );
    return position === null ? null : (await session.findAll('.frow .sub'))[position];
  });
  await session.click(element);
  await waitFor(`the list of ${label}`, async () => (await listHeader(session)).title === label);
}

// The element of the first button whose text is `text` under `scope`.
export async function button(session, scope, text) {
  const index = await waitFor(`a button "${text}" in ${scope}`, () =>
    session.execute(
      `const [scope, text] = arguments;
       const all = [...document.querySelectorAll(scope + ' button, ' + scope + ' [role=menuitem], ' + scope + ' [role=menuitemcheckbox], ' + scope + ' [role=tab]')];
       const index = all.findIndex((b) => b.textContent.trim() === text || b.getAttribute('aria-label') === text);
       return index < 0 ? null : index + 1;`,
      scope,
      text,
    ),
  );
  const all = await session.findAll(`${scope} button, ${scope} [role=menuitem], ${scope} [role=menuitemcheckbox], ${scope} [role=tab]`);
  return all[index - 1];
}

export const clickButton = async (session, scope, text) => session.click(await button(session, scope, text));

// A point of an element in screen coordinates (for xdotool), by its centre or an offset in it.
export async function screenPoint(x, session, element, { dx = null, dy = null } = {}) {
  const window = await x.geometry(await x.findWindow());
  const rect = await session.elementRect(element);
  return [Math.round(window.x + rect.x + (dx ?? rect.width / 2)), Math.round(window.y + rect.y + (dy ?? rect.height / 2))];
}

// The centre of the link with this text inside the message frame, in the page's coordinates,
// after scrolling the reader so that it is in view; null when there is none.
export function frameLink(session, text) {
  return session.execute(
    `const [text] = arguments;
     const frame = document.querySelector(arguments[1]);
     const link = [...frame.contentDocument.querySelectorAll('a')].find((a) => a.textContent === text);
     if (!link) return null;
     const scroller = document.querySelector('.reader .scroll');
     const at = () => {
       const box = frame.getBoundingClientRect();
       const r = link.getBoundingClientRect();
       return { x: box.left + r.left + Math.min(r.width / 2, 20), y: box.top + r.top + r.height / 2 };
     };
     const view = scroller.getBoundingClientRect();
     scroller.scrollTop += at().y - (view.top + view.height / 2);
     return at();`,
    text,
    shownFrame,
  );
}

// Clicks a point of the page with the real pointer (xdotool), `button` 1, 2 or 3, after resting
// on it a moment as a hand does (the page has seen the pointer arrive before the press).
export async function clickAt(x, [px, py], button = 1) {
  const window = await x.geometry(await x.findWindow());
  await x.xdotool('mousemove', Math.round(window.x + px), Math.round(window.y + py));
  await sleep(150);
  await x.xdotool('click', button);
}

// The mailbox and flags of a message on the server, by its Message-ID; null while it is in none.
export async function onServer(servers, user, messageId) {
  const output = await servers.doveadm('fetch', '-u', user, 'mailbox flags', 'header', 'message-id', messageId);
  const mailbox = output.match(/^mailbox: (.*)$/m)?.[1];
  if (mailbox === undefined) return null;
  return { mailbox, flags: (output.match(/^flags: (.*)$/m)?.[1] ?? '').split(' ').filter(Boolean) };
}

// The server's keywords as a user's mail carries them (doveadm lists them among the flags).
export const waitOnServer = (servers, user, messageId, what, test) =>
  waitFor(`${what} on the server`, async () => {
    const state = await onServer(servers, user, messageId);
    return state !== null && test(state) ? state : null;
  }, { limit: 60000, interval: 250 });

// Saves a screenshot of the app's window into the build tree's artefact folder; gives its path.
export async function screenshot(x, name) {
  const file = join(artifactsFolder(), `${name}.png`);
  await x.screenshot(await x.findWindow(), file);
  return file;
}

// Answers the native question box: "alt+j" is Yes ("Ja" with the German desktop of the tests),
// "Escape" is No. The box is the app's other visible window; it is activated first, as a user's
// click on it would.
export async function answerQuestion(x, key) {
  const main = await x.findWindow();
  const box = await waitFor('the question box', async () => {
    const ids = await x.windowIds(['--class', 'app.ombrelin.desktop']);
    const found = ids.find((id) => id !== main);
    if (!found) throw new Error(`windows of the app: ${ids.join(' ')}; main ${main}`);
    return found;
  });
  await x.activate(box);
  await x.xdotool('key', key);
  await waitFor('the question box to close', async () => !(await x.viewable(box).catch(() => false)));
}
