// Pictures of the mail screens' main states in the light and the dark theme, taken from the X
// server as a user sees the window, saved as artefacts of the build tree for people to look at.
// Each state is also checked to be the one pictured.
import { useMailApp } from './lib/mail_app.mjs';
import { subjects } from './lib/mail.mjs';
import { clickButton, documentShown, openAccountFolder, rowElement, screenPoint, screenshot, shownFrame } from './lib/mail_page.mjs';
import { sleep, waitFor } from './lib/processes.mjs';
import { describe, test } from './lib/steps.mjs';
import { Key } from './lib/webdriver.mjs';

describe('the mail screens as pictures', () => {
  const fixture = useMailApp();

  test('each main state in both themes', async () => {
    await fixture.launch();
    await fixture.addAccounts();
    const { session } = fixture.app;
    const { x } = fixture;
    const window = await x.findWindow();
    const shown = (css) => waitFor(`${css} to show`, () => session.execute('return document.querySelector(arguments[0]) !== null', css));
    const gone = (css) => waitFor(`${css} to close`, () => session.execute('return document.querySelector(arguments[0]) === null', css));
    const open = async (subject) => {
      await session.click(await rowElement(session, subject));
      await waitFor(`the reader to show ${subject}`, () => session.execute('return document.querySelector(".reader h2")?.textContent === arguments[0]', subject));
      await documentShown(session, subject);
      await sleep(400);
    };
    const rightClick = async (subject) => x.xdotool('mousemove', ...(await screenPoint(x, session, await rowElement(session, subject))), 'click', 3);
    const closeAll = async () => {
      await session.press([Key.Escape]);
      await sleep(200);
    };
    const taken = [];
    const picture = async (name, theme) => {
      // Lets transitions and fonts settle; the mouse rests outside the window.
      await sleep(500);
      taken.push(await screenshot(x, `${name}-${theme}`));
    };

    await openAccountFolder(session, 0, 'Posteingang');
    for (const theme of ['light', 'dark']) {
      if ((await session.execute('return document.documentElement.dataset.theme')) !== theme) {
        await session.click(await session.find('.titlebar .theme'));
        await waitFor(theme, () => session.execute('return document.documentElement.dataset.theme === arguments[0]', theme));
      }
      await x.xdotool('mousemove', 5, 1070);

      // The list with the HTML newsletter open, its images loaded once.
      await open(subjects.newsletter);
      await clickButton(session, '.reader .note', 'Einmal laden');
      await waitFor('the images', () =>
        session.execute('return [...document.querySelector(arguments[0]).contentDocument.images].every((img) => img.complete && img.naturalWidth > 0)', shownFrame),
      );
      await picture('message-html', theme);
      // A conversation and the blocked note.
      await open(`Re: Re: ${subjects.thread}`);
      await picture('message-thread', theme);
      await open(subjects.oneImage);
      await picture('message-blocked', theme);

      // Three picks.
      await open(subjects.greek);
      for (const subject of [subjects.documents, subjects.tiny]) {
        await session.pointerClick(await rowElement(session, subject), { modifiers: [Key.Control] });
      }
      await waitFor('the multi-selection', () => session.execute('return /3 Mails ausgewählt/.test(document.querySelector(".reader").innerText)'));
      await picture('multi-selection', theme);

      // The context menu over the three picks.
      await rightClick(subjects.documents);
      await shown('.ctx[role=menu]');
      await picture('context-menu', theme);
      await closeAll();
      await gone('.ctx[role=menu]');
      await closeAll();

      // The toolbar's two choosers.
      await open(subjects.documents);
      await session.click(await session.find('.reader .popover.move .toggle'));
      await shown('.popover.move .pop');
      await picture('move-popover', theme);
      await closeAll();
      await session.click(await session.find('.reader .popover.tagm .toggle'));
      await shown('.popover.tagm .pop');
      await picture('tag-popover', theme);
      await closeAll();

      // The palette with a query.
      await session.press(['k'], [Key.Control]);
      await shown('.pal');
      await session.sendKeys(await session.find('.pal input'), 'pro');
      await picture('palette', theme);
      await closeAll();
      await gone('.pal');

      // The account menu and the tag menu.
      await session.click(await session.find('.acct .more'));
      await shown('.acct-menu');
      await picture('account-menu', theme);
      await closeAll();
      if (!(await session.execute('return document.querySelector(".tags .row .tmore") !== null'))) {
        await session.click(await session.find('.tags .th .add'));
        await session.sendKeys(await session.find('.tags .edit input'), 'Rechnung');
        await session.press([Key.Enter]);
        await shown('.tags .row .tmore');
      }
      await session.execute('document.querySelector(".tags .row .tmore").click()');
      await shown('.tag-menu');
      await picture('tag-menu', theme);
      await closeAll();

      // Empty views: a filter that finds nothing, and nothing selected.
      await openAccountFolder(session, 0, 'Q1');
      await clickButton(session, '.list .seg', 'Markiert');
      await waitFor('the empty list', () => session.execute('return document.querySelector(".list .row") === null'));
      await picture('empty', theme);
      await clickButton(session, '.list .seg', 'Alle');

      // A narrow window of 1180 px.
      await openAccountFolder(session, 0, 'Posteingang');
      const wide = await x.geometry(window);
      await x.xdotool('windowsize', window, 1180, 760);
      await waitFor('the narrow window', async () => (await x.geometry(window)).width === 1180);
      await open(subjects.newsletter);
      await picture('narrow', theme);
      await x.xdotool('windowsize', window, wide.width, wide.height);
      await waitFor('the wide window', async () => (await x.geometry(window)).width === wide.width);
    }
    console.log(taken.join('\n'));
  });
});
