// The calendar and contacts screens in the real app against the Google and Graph fakes: the week
// view's layout, navigation, the details with their answers, the editor's saves reaching the
// provider, the access banner and the contacts view. The tests run in order on one app and one
// set of fakes; each leaves the screens as the next one expects them.
process.env.TZ = 'Europe/Berlin';

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { dateText, owners, weekStart } from './lib/pim.mjs';
import { usePimApp } from './lib/pim_app.mjs';
import { sleep, waitFor } from './lib/processes.mjs';
import { afterEach, describe, test } from './lib/steps.mjs';
import { Key } from './lib/webdriver.mjs';

// Where the screenshots go for the developer to look at (kept only when asked for).
const shots = process.env.OMBRELIN_E2E_SCREENSHOTS;

describe('the calendar and contacts screens', () => {
  const fixture = usePimApp();
  const page = (script, ...args) => fixture.app.session.execute(script, ...args);
  const press = (keys, modifiers) => fixture.app.session.press(keys, modifiers);

  // Taken from the display: the driver's screenshot waits for the page's next frame, which an idle
  // page draws only when the now line moves, up to a minute later.
  async function screenshot(name) {
    if (!shots) return;
    mkdirSync(shots, { recursive: true });
    // Panels and dialogs fade in: after their animations, as the user sees them.
    await fixture
      .until('the animations to end', `return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity)`)
      .catch(() => {});
    await fixture.x.screenshot(await fixture.x.findWindow(), join(shots, `${name}.png`));
  }

  async function clickCss(css) {
    const element = await waitFor(`an element ${css}`, () => fixture.app.session.find(css).catch(() => null));
    await fixture.app.session.click(element);
  }

  // Clicks the first element matching `css` whose text contains `text`. The element is first
  // scrolled to the middle of its view: the driver would scroll it only to the edge, and an event
  // at the bottom edge of the hours (the view opens at midnight's hours shortly after midnight)
  // lies under a notice.
  async function clickText(css, text) {
    const found = await fixture.until(
      `"${text}" in ${css}`,
      `const [css, text] = arguments;
       const hit = [...document.querySelectorAll(css)].find((e) => e.textContent.includes(text));
       if (!hit) return null;
       hit.scrollIntoView({ block: 'center', inline: 'nearest' });
       hit.setAttribute('data-e2e', 'target');
       return true;`,
      css,
      text,
    );
    assert.ok(found);
    const element = await fixture.app.session.find('[data-e2e="target"]');
    await page('document.querySelector("[data-e2e=target]").removeAttribute("data-e2e")');
    await fixture.app.session.click(element);
  }

  // Marks the option of the select `css` whose text contains `text` and clicks it.
  async function chooseOption(css, text) {
    await clickText(`${css} option`, text);
    await fixture.until(`"${text}" chosen`, 'const [css, text] = arguments; return document.querySelector(css).selectedOptions[0]?.textContent.includes(text)', css, text);
  }

  // Sets a date or time field's value as its picker would, and tells the page.
  const fill = (css, value) =>
    page(
      `const field = document.querySelector(arguments[0]);
       field.value = arguments[1];
       field.dispatchEvent(new Event('input', { bubbles: true }));
       field.dispatchEvent(new Event('change', { bubbles: true }));`,
      css,
      value,
    );

  async function typeInto(css, text) {
    const element = await waitFor(`an element ${css}`, () => fixture.app.session.find(css).catch(() => null));
    await fixture.app.session.sendKeys(element, text);
  }

  const posts = async (provider) => (await fixture.requests(provider)).filter((request) => request.method === 'POST').length;

  // Answers the native question box with yes: its two buttons share the bottom row, "No" on the
  // left, "Yes" on the right.
  async function answerYes(boxTitle) {
    const { x } = fixture;
    const box = await x.findWindowByName(boxTitle);
    await x.activate(box);
    const g = await x.geometry(box);
    await x.screenshot(box, join(shots ?? fixture.profile.home, 'question.png'));
    await x.xdotool('mousemove', Math.round(g.x + g.width * 0.75), g.y + g.height - 18, 'click', 1);
  }

  // A failed test leaves no editor open for the next one.
  afterEach(async () => {
    if (!fixture.app) return;
    for (let i = 0; i < 2 && (await page('return document.querySelector(".dlg") !== null')); i++) {
      await press([Key.Escape]);
      await sleep(200);
    }
  });

  // Waits for the notice with that text.
  const noticeShown = (text) =>
    fixture.until(`the notice "${text}"`, 'return document.querySelector(".toast")?.textContent === arguments[0]', text);
  const title = () => page('return document.querySelector(".calendar h2")?.textContent');
  // The mini calendar's month and its marked days, each as its number, in brackets when it lies
  // outside the shown month.
  const mini = () =>
    page(`
      const marked = (name) => [...document.querySelectorAll('.mini .d.' + name)].map((d) => (d.classList.contains('out') ? '(' + d.textContent + ')' : d.textContent));
      return { month: document.querySelector('.mini .month').textContent, today: marked('today'), sel: marked('sel'), range: marked('range'), rs: marked('rs'), re: marked('re') };`);

  // Each hours-grid event of the view: its column's index and its box relative to the column.
  const boxes = () =>
    page(`
      const cols = [...document.querySelectorAll('.week .col')];
      return [...document.querySelectorAll('.week .ev')].map((ev) => {
        const col = ev.closest('.col');
        const outer = col.getBoundingClientRect();
        const c = { left: outer.left + col.clientLeft, top: outer.top, width: col.clientWidth };
        const r = ev.getBoundingClientRect();
        return {
          title: ev.querySelector('.st').textContent,
          time: ev.querySelector('.tm').textContent,
          column: cols.indexOf(col),
          left: r.left - c.left,
          width: r.width,
          columnWidth: c.width,
          top: r.top - c.top,
          height: r.height,
          classes: [...ev.classList].filter((name) => !name.startsWith('s-')),
        };
      });`);

  test('the week view lays out the current week as the providers serve it', async () => {
    await fixture.launch();
    await fixture.syncPim();
    await clickText('.views button', 'Kalender');
    await fixture.until('the week events', 'return document.querySelectorAll(".week .ev").length >= 10');
    const all = await boxes();
    const byTitle = (name) => all.filter((box) => box.title === name);
    const one = (name) => {
      const found = byTitle(name);
      assert.equal(found.length, 1, `${name}: ${JSON.stringify(all)}`);
      return found[0];
    };
    // A box of `share` of its column from `start` (fractions), less the 2 px margins.
    const placed = (box, start, share) => {
      const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1, `${box.title} ${what}: ${actual} ≠ ${expected}`);
      near(box.left, start * box.columnWidth + 2, 'left');
      near(box.width, share * box.columnWidth - 4, 'width');
    };

    // The 10:00/10:30/11:00 cluster at half width, the third back in the first column.
    for (const [name, left] of [['Planung A', 0], ['Planung B', 0.5], ['Planung C', 0]]) {
      const box = one(name);
      assert.equal(box.column, 0, name);
      placed(box, left, 0.5);
    }
    // Touching events at full width; 48 px an hour.
    for (const name of ['Frühstück', 'Review', 'Retro']) placed(one(name), 0, 1);
    assert.equal(one('Review').top - one('Frühstück').top, 6 * 48);
    assert.equal(one('Frühstück').time, '09:00–10:00· Kantine');
    // Five minutes: 18 px and short.
    assert.equal(one('Kurz').height, 18);
    assert.ok(one('Kurz').classes.includes('short'));
    // 22:00–02:00 on Tuesday and Wednesday, each with its full times.
    const night = byTitle('Nachtfahrt');
    assert.deepEqual(night.map((box) => [box.column, box.time]), [[1, '22:00–02:00'], [2, '22:00–02:00']]);
    assert.equal(night[1].top, 0);
    // Cancelled and declined dimmed; tentative and unanswered striped.
    assert.ok(one('Abgesagt').classes.includes('dim'));
    assert.ok(one('Abgelehnt').classes.includes('dim'));
    assert.ok(one('Vielleicht').classes.includes('pending'));
    assert.ok(one('Einladung Budget').classes.includes('pending'));
    assert.ok(!one('Planung A').classes.includes('pending'));
    // Both providers' events, the series' occurrence of this week among them.
    one('Standup Contoso');
    one('Jour fixe');

    // The all-day row: the 24-hour event, and the holiday from last week cut at its start.
    const bars = await page(`
      return [...document.querySelectorAll('.allday .adev')].map((bar) => ({
        title: bar.textContent.trim(),
        column: getComputedStyle(bar).gridColumnStart,
        classes: [...bar.classList].filter((name) => !name.startsWith('s-')),
      }));`);
    const bar = (name) => bars.find((entry) => entry.title === name);
    assert.equal(bar('Messe')?.column, '5');
    assert.equal(bar('Urlaub')?.column, '2');
    assert.ok(bar('Urlaub').classes.includes('cut-s'));
    assert.ok(!bar('Messe').classes.includes('cut-s'));
    assert.equal(await page('return document.querySelector(".allday .adev.cut-s .tm")'), null);

    // The now line in today's column only.
    const today = (new Date().getDay() + 6) % 7;
    assert.deepEqual(
      await page(`const cols = [...document.querySelectorAll('.week .col')];
                  return [...document.querySelectorAll('.week .now')].map((line) => cols.indexOf(line.closest('.col')));`),
      [today],
    );

    // A click selects.
    await clickText('.week .ev', 'Planung A');
    await fixture.until('the selection', 'return document.querySelector(".week .ev.sel .st")?.textContent === "Planung A"');
    await fixture.until('the details', 'return document.querySelector(".detail") !== null');
    await screenshot('week-details');
    await press([Key.Escape]);
    await fixture.until('the details to close', 'return document.querySelector(".detail") === null');
    await screenshot('week');
  });

  test('arrows, keys, day heads and month numbers move through time; the mode and hidden calendars survive a restart', async () => {
    const weekTitle = await title();
    assert.match(weekTitle, /· KW \d+$/);
    await press([Key.ArrowRight]);
    await fixture.until('the next week', 'return document.querySelector(".calendar h2").textContent !== arguments[0]', weekTitle);
    await press(['t']);
    await fixture.until('this week again', 'return document.querySelector(".calendar h2").textContent === arguments[0]', weekTitle);

    // The mini calendar in week mode: this week as the range, today marked and chosen.
    const monday = weekStart();
    const today = new Date();
    const week = Array.from({ length: 7 }, (_, i) => new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i));
    let marks = await mini();
    const inMonth = (month) => (date) => (date.getMonth() === month ? `${date.getDate()}` : `(${date.getDate()})`);
    let label = inMonth(today.getMonth());
    assert.deepEqual(
      [marks.range, marks.rs, marks.re, marks.today, marks.sel],
      [week.map(label), [label(monday)], [label(week[6])], [label(today)], [label(today)]],
    );
    // Paging two months leaves the calendar where it is; moving the calendar brings the mini
    // calendar back to the chosen day's month.
    const month = marks.month;
    await clickCss('.mini .mh button[aria-label="Weiter"]');
    await clickCss('.mini .mh button[aria-label="Weiter"]');
    marks = await mini();
    assert.notEqual(marks.month, month);
    assert.deepEqual([marks.range, marks.sel], [[], []]);
    assert.equal(await title(), weekTitle);
    await press([Key.ArrowRight]);
    await fixture.until('the mini calendar back', 'return document.querySelector(".mini .d.sel") !== null');
    marks = await mini();
    const next = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 7);
    label = inMonth(next.getMonth());
    assert.deepEqual([marks.sel, marks.rs], [[label(next)], [label(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 7))]]);
    await press(['t']);

    // Month mode marks no range. A busy day shows as many entries as fit and "+n weitere" for
    // the rest; that line opens the day.
    await press(['m']);
    await fixture.until('the month view', 'return document.querySelector(".month") !== null');
    await screenshot('month');
    marks = await mini();
    assert.deepEqual([marks.range, marks.rs, marks.re], [[], [], []]);
    const busy = await page(`
      const week = [...document.querySelectorAll('.month .mweek')].find((w) => w.querySelector('.mday.today'));
      const monday = [...week.querySelectorAll('.msingles')].find((cell) => cell.style.gridColumn.startsWith('1'));
      return { shown: monday.querySelectorAll('.mev').length, more: monday.querySelector('.more')?.textContent ?? '' };`);
    const hidden = Number(busy.more.match(/^\+(\d+) weitere$/)?.[1]);
    assert.ok(hidden > 0, JSON.stringify(busy));
    // Monday holds seven events of its own: those shown and those counted.
    assert.equal(busy.shown + hidden, 7);
    await page(`[...document.querySelectorAll('.month .mweek')].find((w) => w.querySelector('.mday.today'))
                  .querySelector('.msingles .more').setAttribute('data-e2e', 'more')`);
    await clickCss('[data-e2e="more"]');
    await fixture.until('Monday in day mode', 'return document.querySelectorAll(".week .col").length === 1');
    assert.match(await title(), /^Montag, /);
    marks = await mini();
    label = inMonth(today.getMonth());
    assert.deepEqual([marks.range, marks.rs, marks.re, marks.sel], [[label(monday)], [label(monday)], [label(monday)], [label(monday)]]);
    await screenshot('day');
    // A month's day number opens that day.
    await press(['m']);
    await fixture.until('the month view', 'return document.querySelector(".month") !== null');
    await clickCss('.month .mday.today .num');
    await fixture.until('today in day mode', 'return document.querySelectorAll(".week .col").length === 1');
    assert.deepEqual((await mini()).sel, [label(today)]);
    await press(['w']);
    await fixture.until('the week view', 'return document.querySelectorAll(".week .col").length === 7');
    await press(['d']);
    await fixture.until('the day view', 'return document.querySelectorAll(".week .col").length === 1');
    await press(['w']);
    await fixture.until('the week view', 'return document.querySelectorAll(".week .col").length === 7');

    // A day head opens that day.
    await clickText('.heads .dh', `${monday.getDate()}`);
    await fixture.until('Monday in day mode', 'return document.querySelectorAll(".week .col").length === 1');
    assert.match(await title(), /^Montag, \d+\. \w+ \d{4}$/);

    // Hiding the read-only calendar, month mode: both as left after a restart.
    await press(['m']);
    await clickText('.cal', 'Feiertage');
    await fixture.until('the hidden calendar', `return [...document.querySelectorAll('.cal')].some((c) => c.textContent.includes('Feiertage') && !c.querySelector('.box.on'))`);
    await waitFor('the hidden flag stored', async () =>
      (await fixture.app.session.call('calendars')).value.some((calendar) => calendar.name === 'Feiertage' && calendar.hidden),
    );
    await fixture.launch();
    await clickText('.views button', 'Kalender');
    await fixture.until('the month view after the restart', 'return document.querySelector(".month") !== null');
    assert.equal(
      await page(`return [...document.querySelectorAll('.cal')].find((c) => c.textContent.includes('Feiertage'))?.querySelector('.box.on') ?? null`),
      null,
    );
    assert.equal(await page(`return [...document.querySelectorAll('.mev, .mbar')].some((e) => e.textContent.includes('Stadtfest'))`), false);
    await clickText('.cal', 'Feiertage');
    await press(['w']);
    await fixture.until('the week view', 'return document.querySelectorAll(".week .col").length === 7');
  });

  test('an invitation is accepted at the provider; the join button only for https', async () => {
    await fixture.until('the invitation', 'return [...document.querySelectorAll(".week .ev")].some((e) => e.textContent.includes("Einladung Budget"))');
    await clickText('.week .ev', 'Einladung Budget');
    await fixture.until('the answer block', 'return document.querySelector(".detail .rsvps") !== null');
    await screenshot('details-invitation');
    await clickText('.detail .rsvp', 'Zusagen');
    await noticeShown('Antwort gesendet');
    const served = await fixture.served('google');
    const invite = served.events.primary.find((event) => event.id === 'invite');
    assert.equal(invite.attendees.find((attendee) => attendee.self)?.responseStatus, 'accepted');
    await fixture.until('the new answer', 'return document.querySelector(".detail .rsvp.on")?.textContent.includes("Zusagen")');

    // Videocall has an https link: the button hands it to the desktop; the http one has none.
    await clickText('.week .ev', 'Altes Konferenzsystem');
    await fixture.until('its details', 'return document.querySelector(".detail")?.textContent.includes("Altes Konferenzsystem")');
    assert.equal(await page('return document.querySelector(".detail .join")'), null);
    await clickText('.week .ev', 'Videocall');
    await fixture.until('its details', 'return document.querySelector(".detail .join") !== null');
    const before = (await fixture.profile.opened()).length;
    await clickCss('.detail .join');
    const opened = await waitFor('the opened link', async () => {
      const now = await fixture.profile.opened();
      return now.length > before ? now.slice(before) : null;
    });
    assert.deepEqual(opened.map((entry) => entry.url), ['https://meet.example.org/abc-defg']);

    // The Graph invitation: "Zusagen" with a blank comment reaches Graph as its accept with an
    // empty comment; "Absagen" then declines and closes the panel.
    const answers = async (verb) =>
      (await fixture.requests('graph')).filter((request) => request.method === 'POST' && request.target.endsWith(`/events/g-invite/${verb}`));
    await clickText('.week .ev', 'Einladung Contoso');
    await fixture.until('its answer block', 'return document.querySelector(".detail")?.textContent.includes("Einladung Contoso") && document.querySelector(".detail .rsvps") !== null');
    await clickText('.detail .rsvp', 'Zusagen');
    const [accept] = await waitFor('the accept at Graph', async () => ((await answers('accept')).length > 0 ? answers('accept') : null));
    assert.equal(JSON.parse(accept.body).comment, '');
    await fixture.until('the new answer', 'return document.querySelector(".detail")?.textContent.includes("Einladung Contoso") && document.querySelector(".detail .rsvp.on")?.textContent.includes("Zusagen")');
    await clickText('.detail .rsvp', 'Absagen');
    await fixture.until('the panel to close', 'return document.querySelector(".detail") === null');
    assert.equal((await answers('decline')).length, 1);
    const graphInvite = (await fixture.served('graph')).events['cal-m'].find((event) => event.id === 'g-invite');
    assert.equal(graphInvite.responseStatus.response, 'declined');
  });
  test('the editor saves a weekly series with attendees and a reminder at the provider and shows it', async () => {
    await press(['t']);
    await press(['n']);
    await fixture.until('the editor', 'return document.querySelector(".dlg") !== null');
    // The next full hour in the default calendar.
    const next = new Date();
    next.setMinutes(0, 0, 0);
    next.setHours(next.getHours() + 1);
    const proposed = await page(`const value = (css) => document.querySelector(css).value;
      return [value('.start-date'), value('.start-time'), document.querySelector('select.calendar').selectedOptions[0].textContent]`);
    assert.deepEqual(proposed.slice(0, 2), [dateText(next), `${String(next.getHours()).padStart(2, '0')}:00`]);
    const calendars = (await fixture.app.session.call('calendars')).value;
    const standard = calendars.find((calendar) => calendar.can_edit && calendar.is_default);
    assert.match(proposed[2], new RegExp(`^${standard.name} · `));
    await chooseOption('select.calendar', 'Privat');

    await typeInto('.dlg .title', 'Teamrunde');
    await chooseOption('select.repeat', 'Wöchentlich');
    await clickText('.dlg .wd', 'Mo');
    await chooseOption('select.repeat-end', 'nach');
    await fill('.dlg .count', '4');
    // A suggestion taken with the arrows and Enter, one typed address ended with ";".
    await typeInto('.dlg .entry', 'ann');
    await fixture.until('the suggestion', 'return document.querySelector(".sugg li")?.textContent.includes("anna@example.org")');
    await press([Key.ArrowDown, Key.Enter]);
    await typeInto('.dlg .entry', 'tom@example.net;');
    await fixture.until('two chips', 'return document.querySelectorAll(".dlg .chip").length === 2');
    await chooseOption('select.reminder', '30');
    await screenshot('editor');
    await clickCss('.dlg .foot .pri');
    await noticeShown('Termin gespeichert');

    const created = (await fixture.served('google')).events.primary.find((event) => event.summary === 'Teamrunde');
    assert.ok(created, 'the series reached the fake');
    const rule = created.recurrence.join(' ');
    assert.match(rule, /FREQ=WEEKLY/);
    assert.match(rule, /COUNT=4/);
    const weekday = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'][next.getDay()];
    const byDay = rule.match(/BYDAY=([A-Z,]+)/)[1].split(',').sort();
    assert.deepEqual(byDay, [...new Set(['MO', weekday])].sort());
    assert.deepEqual(created.attendees.map((attendee) => attendee.email).sort(), ['anna@example.org', 'tom@example.net']);
    assert.deepEqual(created.reminders, { useDefault: false, overrides: [{ method: 'popup', minutes: 30 }] });
    // The view shows its date with the new event selected.
    await fixture.until('the new event selected', 'return document.querySelector(".ev.sel .st, .adev.sel, .mev.sel")?.textContent.includes("Teamrunde")');
    await press([Key.Escape]);
  });

  test('an event with a 45-minute reminder keeps it when only its title changes', async () => {
    await clickText('.week .ev', 'Zahnarzt');
    await clickText('.detail .btns .pri', 'Bearbeiten');
    await fixture.until('the editor', 'return document.querySelector(".dlg .title")?.value === "Zahnarzt"');
    assert.match(await page('return document.querySelector("select.reminder").selectedOptions[0].textContent'), /45/);
    await typeInto('.dlg .title', ' Dr. Berg');
    await fixture.until('the typed title', 'return document.querySelector(".dlg .title")?.value === "Zahnarzt Dr. Berg"');
    await press([Key.Enter], [Key.Control]);
    // The previous step's "Termin gespeichert" may still be on screen, so the fake is asked
    // until the change arrives rather than trusting the notice alone.
    const dentist = await waitFor('the new title at the fake', async () =>
      (await fixture.served('google')).events.primary.find((event) => event.id === 'dentist' && event.summary === 'Zahnarzt Dr. Berg'),
    );
    await noticeShown('Termin gespeichert');
    assert.deepEqual(dentist.reminders, { useDefault: false, overrides: [{ method: 'popup', minutes: 45 }] });
    await press([Key.Escape]);
  });

  test('a wrong end sends nothing; a refusal keeps every field', async () => {
    // The editor proposes the default calendar, which may be either provider's.
    const sent = async () => (await posts('google')) + (await posts('graph'));
    const before = await sent();
    await press(['n']);
    await fixture.until('the editor', 'return document.querySelector(".dlg") !== null');
    await typeInto('.dlg .title', 'Falsch');
    await fill('.end-time', '00:00');
    await fill('.end-date', await page('return document.querySelector(".start-date").value'));
    await clickCss('.dlg .foot .pri');
    await fixture.until('the end check', 'return document.querySelector(".dlg .err")?.textContent === "Das Ende muss nach dem Beginn liegen."');
    assert.equal(await sent(), before);

    await fixture.refuse('google', 400, 'Ungültiger Termin', 'POST');
    await fixture.refuse('graph', 400, 'Ungültiger Termin', 'POST');
    try {
      await fill('.end-time', '23:55');
      await typeInto('.dlg .location', 'Raum 7');
      await clickCss('.dlg .foot .pri');
      await fixture.until('the refusal', 'const err = document.querySelector(".dlg .err"); return err !== null && err.textContent !== arguments[0]', 'Das Ende muss nach dem Beginn liegen.');
      assert.match(await page('return document.querySelector(".dlg .err").textContent'), /Ungültiger Termin/);
      await screenshot('editor-refused');
      assert.deepEqual(await page('return [".title", ".location", ".end-time"].map((css) => document.querySelector(".dlg " + css).value)'), [
        'Falsch',
        'Raum 7',
        '23:55',
      ]);
    } finally {
      await fixture.accept('google');
      await fixture.accept('graph');
    }
    await press([Key.Escape]);
    await fixture.until('the editor to close', 'return document.querySelector(".dlg") === null');
  });

  test('the series is deleted at the provider after the question', async () => {
    await clickText('.week .ev', 'Jour fixe');
    await fixture.until('the scope switch', 'return document.querySelector(".detail .scope") !== null');
    await clickText('.detail .scope button', 'Ganze Serie');
    await clickCss('.detail .del');
    await answerYes('Löschen');
    await fixture.until('the series to go', 'return ![...document.querySelectorAll(".week .ev")].some((e) => e.textContent.includes("Jour fixe"))');
    assert.equal((await fixture.served('google')).events.primary.some((event) => event.id === 'jour'), false);
  });

  test('the banner names blocked accounts and errors, and goes once the providers answer again', async () => {
    const bannerText = () => page('return document.querySelector(".banner")?.innerText ?? null');
    // Brings a state about with a refresh through the bridge, checks it, then mends the fakes and
    // waits until "Erneut versuchen" removed the banner.
    async function state(refusals, check) {
      try {
        for (const [provider, status, message] of refusals) await fixture.refuse(provider, status, message);
        await fixture.app.session.call('sync_pim', {});
        await waitFor('the banner', () => page('return document.querySelector(".banner") !== null'));
        await check();
      } finally {
        await fixture.accept('google');
        await fixture.accept('graph');
      }
      await clickCss('.banner .retry');
      await waitFor('the banner to go', () => page('return document.querySelector(".banner") === null'), { limit: 60000 });
    }

    await state([['graph', 403, 'Access is denied.']], async () => {
      await fixture.until('the blocked account', 'return document.querySelector(".banner")?.innerText.includes(arguments[0])', owners.graph);
      const text = await bannerText();
      assert.match(text, /^Kein Zugriff auf Kalender und Kontakte/);
      assert.match(text, new RegExp(`${owners.graph}: Der Admin muss im Entra Admin Center`));
      assert.match(await page('return document.querySelector(".side .warn")?.textContent ?? ""'), /Kein Zugriff/);
      await screenshot('banner');
    });
    await state([['google', 403, 'Request had insufficient authentication scopes.'], ['graph', 500, 'Graph ist kaputt']], async () => {
      await fixture.until('the Google hint', 'return document.querySelector(".banner")?.innerText.includes("Gmail-Konto")');
      const text = await bannerText();
      assert.match(text, /^Kein Zugriff auf Kalender und Kontakte/);
      assert.match(text, new RegExp(`${owners.google}: Melde dein Gmail-Konto`));
      assert.doesNotMatch(text, /Graph ist kaputt|Entra/);
    });
    await state([['google', 500, 'Google ist kaputt']], async () => {
      await fixture.until('the error text', 'return document.querySelector(".banner b")?.textContent.includes("Google ist kaputt")');
      assert.doesNotMatch(await bannerText(), /Kein Zugriff/);
    });
  });

  test('contacts: groups, search, a new contact at the chosen provider, keys, edit, a refused edit, delete, writing to it', async () => {
    await clickText('.views button', 'Kontakte');
    await fixture.until('the contacts', 'return document.querySelectorAll(".contacts .row").length === 4');
    assert.deepEqual(await page('return [...document.querySelectorAll(".contacts .letter")].map((e) => e.textContent)'), ['A', 'B', 'C', 'Ö']);
    await clickText('.contacts .row', 'Anna Schmidt');
    await fixture.until('the card', 'return document.querySelector(".card .sub")?.textContent === "Schmidt & Partner"');
    await screenshot('contact-card');

    await press(['/']);
    await press([...'clara']);
    await fixture.until('the search', 'return document.querySelectorAll(".contacts .row").length === 1');
    await fill('.contacts .search input', '');
    await fixture.until('every contact again', 'return document.querySelectorAll(".contacts .row").length === 4');
    await clickText('.contacts .row', 'Anna Schmidt');

    await press(['n']);
    await fixture.until('the form', 'return document.querySelector(".edit .given") !== null');
    await typeInto('.edit .given', 'Nora');
    await chooseOption('.edit .save-in', owners.graph);
    assert.equal(await page('return document.querySelector(".edit .given").value'), 'Nora');
    await typeInto('.edit .surname', 'Stein');
    await typeInto('.edit .email', 'nora@example.org');
    await screenshot('contact-form');
    await clickCss('.edit .buttons .pri');
    await noticeShown('Kontakt gespeichert');
    const nora = (await fixture.served('graph')).contacts.find((contact) => contact.givenName === 'Nora');
    assert.ok(nora, 'the contact reached Graph');
    assert.equal(nora.surname, 'Stein');
    assert.deepEqual(nora.emailAddresses.map((entry) => entry.address), ['nora@example.org']);
    await fixture.until('Nora chosen', 'return document.querySelector(".card h1, .card .head")?.textContent.includes("Nora Stein")');

    // "j" and "k" step through the list in its order.
    const rows = await page('return [...document.querySelectorAll(".contacts .row")].map((row) => row.textContent.trim())');
    const chosen = () => page('return [...document.querySelectorAll(".contacts .row")].findIndex((row) => row.classList.contains("sel"))');
    const at = await chosen();
    assert.ok(rows[at].includes('Nora Stein'));
    const step = at + 1 < rows.length ? 'j' : 'k';
    await press([step]);
    await fixture.until('the neighbour chosen', 'return [...document.querySelectorAll(".contacts .row")].findIndex((row) => row.classList.contains("sel")) === arguments[0]', step === 'j' ? at + 1 : at - 1);
    await press([step === 'j' ? 'k' : 'j']);
    await fixture.until('Nora again', 'return document.querySelector(".contacts .row.sel")?.textContent.includes("Nora Stein")');

    // An edit reaches Graph and shows on the card; a refused edit keeps the form as typed.
    const noraAtGraph = async () => (await fixture.served('graph')).contacts.find((contact) => contact.givenName === 'Nora');
    await clickText('.card .framed', 'Bearbeiten');
    await fixture.until('the form', 'return document.querySelector(".edit .given")?.value === "Nora"');
    await typeInto('.edit .company', 'Steinbruch AG');
    await clickCss('.edit .buttons .pri');
    await waitFor('the change at Graph', async () => (await noraAtGraph())?.companyName === 'Steinbruch AG');
    await fixture.until('the card', 'return document.querySelector(".card .sub")?.textContent === "Steinbruch AG"');
    await fixture.refuse('graph', 400, 'Ungültiger Kontakt', 'PATCH');
    try {
      await clickText('.card .framed', 'Bearbeiten');
      await fixture.until('the form', 'return document.querySelector(".edit .company")?.value === "Steinbruch AG"');
      await typeInto('.edit .job', 'Steinmetzin');
      await clickCss('.edit .buttons .pri');
      await fixture.until('the refusal', 'return document.querySelector(".edit .err")?.textContent.includes("Ungültiger Kontakt")');
      assert.deepEqual(await page('return [".given", ".surname", ".company", ".job"].map((css) => document.querySelector(".edit " + css).value)'), [
        'Nora',
        'Stein',
        'Steinbruch AG',
        'Steinmetzin',
      ]);
      assert.notEqual((await noraAtGraph()).jobTitle, 'Steinmetzin');
    } finally {
      await fixture.accept('graph');
    }
    await clickCss('.edit .cancel');

    // Deleting asks first, then removes the contact at Graph and from the list.
    await clickText('.card .del', 'Löschen');
    await answerYes('Löschen');
    await fixture.until('Nora gone', 'return ![...document.querySelectorAll(".contacts .row")].some((row) => row.textContent.includes("Nora Stein"))');
    assert.equal(await noraAtGraph(), undefined);
    await clickText('.contacts .row', 'Anna Schmidt');
    await fixture.until('the card', 'return document.querySelector(".card h2")?.textContent === "Anna Schmidt"');

    // The same screens in the dark theme, for the developer to look at.
    if (shots) {
      await clickCss('button.theme');
      await screenshot('dark-contact-card');
      await clickText('.card .framed', 'Bearbeiten');
      await fixture.until('the form', 'return document.querySelector(".edit .given") !== null');
      await screenshot('dark-contact-form');
      await clickCss('.edit .cancel');
      await clickText('.views button', 'Kalender');
      await fixture.until('the week events', 'return document.querySelectorAll(".week .ev").length >= 10');
      await clickText('.week .ev', 'Einladung Budget');
      await screenshot('dark-week-details');
      await press([Key.Escape]);
      await press(['d']);
      await fixture.until('the day view', 'return document.querySelectorAll(".week .col").length === 1');
      await screenshot('dark-day');
      await press(['m']);
      await fixture.until('the month view', 'return document.querySelector(".month") !== null');
      await screenshot('dark-month');
      await press(['w']);
      await press(['n']);
      await fixture.until('the editor', 'return document.querySelector(".dlg") !== null');
      await screenshot('dark-editor');
      await press([Key.Escape]);
      await fixture.until('the editor to close', 'return document.querySelector(".dlg") === null');
      await clickText('.views button', 'Kontakte');
      await clickText('.contacts .row', 'Anna Schmidt');
      await clickCss('button.theme');
    }
    await clickText('.card .pri', 'E-Mail schreiben');
    await fixture.until('the composer', 'return document.activeElement?.id === "compose-subject"');
    assert.match(await page('return document.querySelector("#compose-to").value'), /anna@example\.org/);

  });
});

