// @vitest-environment happy-dom
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import CalendarSidebar from '../src/calendar/CalendarSidebar.svelte';
import CalendarView from '../src/calendar/CalendarView.svelte';
import { commentArgument, deleteQuestion, joinAddress, mayAnswer, mayEdit, otherAttendees } from '../src/calendar/detailRules';
import EventDetails from '../src/calendar/EventDetails.svelte';
import EventEditor from '../src/calendar/EventEditor.svelte';
import { dateKey, parseDateOnly, timeKey } from '../src/lib/dates';
import { texts, textsDe, textsEn } from '../src/lib/texts';
import type { Attendee, Calendar, CalendarEvent } from '../src/lib/types';
import { mailStore } from '../src/stores/mail.svelte';
import { pimStore, type EditorRequest } from '../src/stores/pim.svelte';
import { pickOption, pressKey, typeInto } from './support/dom';
import { accountId, sidebar, timedEvent } from './support/records';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);

const calendar = (id: number, fields: Partial<Calendar> = {}): Calendar => ({
  id,
  account_id: accountId(1),
  remote_id: `c${id}`,
  name: `Kalender ${id}`,
  color: '#3366cc',
  can_edit: true,
  is_default: id === 1,
  hidden: false,
  ...fields,
});
const person = (email: string, response: Attendee['response'] = 'none', name: string | null = null): Attendee => ({
  name,
  email,
  kind: 'required',
  response,
});
const invitation = (fields: Partial<CalendarEvent> = {}) =>
  timedEvent(7, '2025-03-12T10:00', '2025-03-12T11:00', {
    is_organizer: false,
    my_response: 'not_responded',
    organizer: person('chef@example.org', 'organizer', 'Chef'),
    attendees: [person('CHEF@example.org', 'accepted'), person('me@example.org', 'not_responded')],
    ...fields,
  });

let shell: ShellStandIn;
let target: HTMLElement;
const mounted: ReturnType<typeof mount>[] = [];
const settle = () => vi.advanceTimersByTimeAsync(0);
const $ = <T extends Element = HTMLElement>(selector: string) => target.querySelector<T>(selector);
const $$ = (selector: string) => [...target.querySelectorAll<HTMLElement>(selector)];
function show<Props extends Record<string, unknown>>(component: Component<Props>, props = {} as Props) {
  const instance = mount(component, { target, props });
  mounted.push(instance);
  flushSync();
  return instance;
}
const click = (element: Element | null) => {
  (element as HTMLElement).click();
  flushSync();
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2025-03-12T14:20')); // a Wednesday
  shell = freshShell();
  for (const command of ['pim_accounts', 'calendars', 'events', 'address_book']) shell.answer(command, []);
  target = document.createElement('div');
  document.body.append(target);
  mailStore.sidebar = sidebar([], 2);
  Object.assign(mailStore, { toast: null, compose: null, palette: false, accountDialog: false });
  Object.assign(pimStore, {
    accounts: [{ account: accountId(1), blocked: false }],
    calendars: [calendar(1), calendar(2, { can_edit: false, hidden: true })],
    events: [],
    errors: {},
    mode: 'week',
    cursor: parseDateOnly('2025-03-12'),
    selectedEvent: null,
    editor: null,
  });
});

afterEach(() => {
  for (const instance of mounted.splice(0)) unmount(instance);
  target.remove();
  vi.useRealTimers();
});

describe('the calendar sidebar', () => {
  test('paging two months, then moving the calendar, brings the mini calendar back to the cursor', async () => {
    show(CalendarSidebar);
    const heading = () => $('.mh .month')?.textContent;
    const start = heading();
    click($$('.mh button')[1]);
    click($$('.mh button')[1]);
    expect(heading()).not.toBe(start);
    await pimStore.go(1);
    flushSync();
    expect(heading()).toBe(start);
    expect($$('.d.range').map((d) => d.textContent)).toEqual(['17', '18', '19', '20', '21', '22', '23']);
  });

  test('a day in month mode opens it in day mode; in week mode the mode stays', async () => {
    pimStore.mode = 'month';
    show(CalendarSidebar);
    click($$('.d').find((d) => d.textContent === '14' && !d.classList.contains('out')) ?? null);
    await settle();
    expect([pimStore.mode, dateKey(pimStore.cursor)]).toEqual(['day', '2025-03-14']);
    pimStore.mode = 'week';
    click($$('.d').find((d) => d.textContent === '20' && !d.classList.contains('out')) ?? null);
    expect([pimStore.mode, dateKey(pimStore.cursor)]).toEqual(['week', '2025-03-20']);
  });

  test('calendars of each account with their switch; the blocked line', async () => {
    pimStore.accounts = [{ account: accountId(1), blocked: true }];
    shell.answer('set_calendar_hidden', null);
    show(CalendarSidebar);
    expect($('.gh')?.textContent).toBe('user1@example.org');
    expect($('.warn')?.textContent).toBe(texts.pimBlocked);
    expect($$('.cal').map((c) => [c.title, c.getAttribute('aria-pressed')])).toEqual([
      ['Kalender 1', 'true'],
      ['Kalender 2', 'false'],
    ]);
    click($$('.cal')[1]);
    expect($$('.cal')[1].getAttribute('aria-pressed')).toBe('true');
    expect(shell.callsOf('set_calendar_hidden')[0].args).toEqual({ id: 2, hidden: false });
  });

  test('without an editable calendar no new event; without accounts the hint', () => {
    pimStore.calendars = [calendar(2, { can_edit: false })];
    show(CalendarSidebar);
    expect($<HTMLButtonElement>('.write')?.disabled).toBe(true);
    pimStore.accounts = [];
    flushSync();
    expect($('.hint')?.textContent).toBe(texts.pimNone);
  });
});

describe('the calendar view', () => {
  test('the week: events by kind, their classes, and the now line in today\'s column', () => {
    pimStore.events = [
      timedEvent(1, '2025-03-12T09:00', '2025-03-12T09:05', { my_response: 'tentative' }),
      timedEvent(2, '2025-03-12T12:00', '2025-03-12T13:00', { cancelled: true, location: 'Raum 3' }),
      timedEvent(3, '2025-03-11T08:00', '2025-03-12T08:00'),
      timedEvent(4, '2025-03-13T08:00', '2025-03-13T09:00', { calendar_id: 2 }),
    ];
    pimStore.selectedEvent = 2;
    show(CalendarView);
    const wednesday = $$('.col')[2];
    expect([...wednesday.querySelectorAll('.ev')].map((ev) => [ev.querySelector('.st')?.textContent, ev.className.match(/\b(short|sel|dim|pending)\b/g)])).toEqual([
      ['Event 1', ['short', 'pending']],
      ['Event 2', ['sel', 'dim']],
    ]);
    expect(wednesday.querySelectorAll('.ev')[1].querySelector('.tm')?.textContent).toBe('12:00–13:00· Raum 3');
    expect($$('.adev').map((bar) => bar.textContent?.trim())).toEqual(['Event 3']);
    expect($$('.col').map((col) => col.querySelector('.now') !== null)).toEqual([false, false, true, false, false, false, false]);
    expect($('.now')?.style.top).toBe(`${(14 + 20 / 60) * 48}px`);
    expect($('h2')?.textContent).toMatch(/ · (KW|W) 11$/);
  });

  test('clicks: an event selects it, the column\'s background proposes the half-hour under the pointer', () => {
    pimStore.events = [timedEvent(1, '2025-03-12T09:00', '2025-03-12T10:00')];
    show(CalendarView);
    click($('.ev'));
    expect(pimStore.selectedEvent).toBe(1);
    expect($('.detail h3')?.textContent).toBe('Event 1');
    $$('.col')[4].dispatchEvent(new MouseEvent('click', { bubbles: true, clientY: (13 + 40 / 60) * 48 }));
    const request = pimStore.editor as { start: Date; end: Date };
    expect([dateKey(request.start), timeKey(request.start), timeKey(request.end)]).toEqual(['2025-03-14', '13:30', '14:30']);
  });

  test('without an editable calendar a click in the grid and "n" open nothing', () => {
    pimStore.calendars = [calendar(2, { can_edit: false })];
    show(CalendarView);
    click($$('.col')[0]);
    const n = pressKey('n');
    expect([pimStore.editor, n.defaultPrevented]).toEqual([null, true]);
  });

  test('the keys move, switch modes and close; an open editor or a field silences them', async () => {
    pimStore.selectedEvent = 5;
    show(CalendarView);
    pressKey('ArrowRight');
    expect(dateKey(pimStore.cursor)).toBe('2025-03-19');
    pressKey('t');
    pressKey('m');
    expect([dateKey(pimStore.cursor), pimStore.mode, localStorage.getItem('calMode')]).toEqual(['2025-03-12', 'month', 'month']);
    pressKey('Escape');
    expect(pimStore.selectedEvent).toBeNull();
    pressKey('n');
    expect(pimStore.editor).toMatchObject({ allDay: false });
    pressKey('d');
    expect(pimStore.mode).toBe('month');
    pimStore.editor = null;
    const field = document.createElement('input');
    target.append(field);
    pressKey('d', field);
    expect(pimStore.mode).toBe('month');
    await settle();
  });

  test('unmounting stops the clock and the keys', () => {
    const view = show(CalendarView);
    expect(vi.getTimerCount()).toBe(1);
    unmount(view);
    mounted.splice(mounted.indexOf(view), 1);
    expect(vi.getTimerCount()).toBe(0);
    pressKey('m');
    expect(pimStore.mode).toBe('week');
  });

  test('the hours grid scrolls once per mounting, to an hour before now', async () => {
    show(CalendarView);
    const scroller = $('.scroll')!;
    expect(scroller.scrollTop).toBe(7 * 48);
    scroller.scrollTop = 0;
    await pimStore.setMode('month');
    flushSync();
    await pimStore.setMode('day');
    flushSync();
    expect($('.scroll')!.scrollTop).toBe(0);
  });

  test('month: day numbers and "+n" open the day; a double click on the background proposes 09:00', async () => {
    pimStore.mode = 'month';
    pimStore.events = [1, 2, 3, 4].map((i) => timedEvent(i, `2025-03-12T0${i}:00`, `2025-03-12T0${i}:30`));
    show(CalendarView);
    const wednesday = $$('.mday')[16];
    expect([wednesday.classList.contains('today'), $$('.mday.out').length]).toEqual([true, 11]);
    expect($$('.mev').length).toBe(3);
    click($('.more'));
    expect([pimStore.mode, dateKey(pimStore.cursor)]).toEqual(['day', '2025-03-12']);
    await pimStore.setMode('month');
    flushSync();
    $$('.mday')[3].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    const request = pimStore.editor as { start: Date; end: Date };
    expect([dateKey(request.start), timeKey(request.start), timeKey(request.end)]).toEqual(['2025-02-27', '09:00', '10:00']);
  });

  test('the banner shows the first failure and retries', async () => {
    pimStore.errors = { _: 'network: Google 500: Backend Error' };
    shell.answer('sync_pim', null);
    show(CalendarView);
    expect($('.banner b')?.textContent).toBe('network: Google 500: Backend Error');
    click($('.retry'));
    await settle();
    expect([shell.commands().slice(0, 2), $('.banner')]).toEqual([['sync_pim', 'pim_accounts'], null]);
  });
});

describe('event details: what is offered', () => {
  test.each([
    ['organised by the user, with attendees', { is_organizer: true, attendees: [person('x@example.org')] }, true, true, false],
    ['invited by someone else', {}, true, false, true],
    ['a cancelled invitation', { cancelled: true }, true, false, false],
    ['not organised, no attendees', { is_organizer: false, organizer: null, attendees: [] }, true, true, false],
    ['organised by the user in a read-only calendar', { is_organizer: true }, false, false, false],
  ] as [string, Partial<CalendarEvent>, boolean, boolean, boolean][])('%s', (_, fields, canEdit, edit, answer) => {
    const event = invitation(fields);
    expect([mayEdit(event, calendar(1, { can_edit: canEdit })), mayAnswer(event)]).toEqual([edit, answer]);
  });

  test('no calendar: neither edit nor delete', () => {
    expect(mayEdit(timedEvent(1, '2025-03-12T10:00', '2025-03-12T11:00'), null)).toBe(false);
  });

  test('the organizer once, whatever the letter case', () => {
    expect(otherAttendees(invitation()).map((a) => a.email)).toEqual(['me@example.org']);
  });

  test.each([
    [0, '0 Minuten vorher', '0 minutes before'],
    [90, '1.5 Std. vorher', '1.5 h before'],
    [120, '2 Std. vorher', '2 h before'],
    [1440, '1 Tag vorher', '1 day before'],
    [2880, '2 Tage vorher', '2 days before'],
  ])('a reminder of %i minutes', (n, german, english) => {
    expect([textsDe.minutesBefore(n), textsEn.minutesBefore(n)]).toEqual([german, english]);
  });

  test.each([
    ['  ', null],
    ['  gern ', 'gern'],
  ])('the comment "%s" is sent as %s', (text, sent) => {
    expect(commentArgument(text)).toBe(sent);
  });

  test.each([
    ['one occurrence', 'this', { subject: ' ' }, '„(ohne Titel)“ löschen?'],
    ['the whole series', 'series', {}, '„Event 7 (Ganze Serie)“ löschen?'],
    [
      'a meeting the user organises',
      'this',
      { is_organizer: true },
      '„Event 7“ löschen?\n\nDie Teilnehmer bekommen eine Absage.',
    ],
  ] as const)('the question for %s', (_, scope, fields, question) => {
    expect(deleteQuestion(invitation(fields), scope, textsDe)).toBe(question);
  });

  test.each([
    ['https://meet.example/abc', 'https://meet.example/abc'],
    ['http://meet.example/abc', null],
    ['javascript:alert(1)', null],
    [null, null],
  ])('join %s: %s', (url, offered) => {
    expect(joinAddress(invitation({ online_url: url }))).toBe(offered);
  });
});

describe('the event details panel', () => {
  beforeEach(() => {
    pimStore.events = [invitation(), timedEvent(8, '2025-03-12T12:00', '2025-03-12T13:00', { series_id: 's1' })];
    pimStore.selectedEvent = 7;
  });

  test('an answer with a blank comment sends null; the panel stays open and notes it', async () => {
    shell.answer('respond_event', null);
    show(EventDetails, { event: pimStore.events[0] });
    typeInto($('.comment') as HTMLInputElement, '   ');
    click($$('.rsvp')[0]);
    await settle();
    expect(shell.callsOf('respond_event')[0].args).toEqual({ id: 7, response: 'accepted', comment: null, scope: 'this' });
    expect([pimStore.selectedEvent, mailStore.toast?.text]).toEqual([7, texts.responseSent]);
  });

  test('busy while answering; a late decline never closes the panel of another event', async () => {
    shell.hold('respond_event');
    show(EventDetails, { event: pimStore.events[0] });
    click($$('.rsvp')[2]);
    expect($$('.rsvp, .del').map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true, true, true]);
    pimStore.selectedEvent = 8;
    shell.release(shell.waiting('respond_event')[0], null);
    await settle();
    expect(pimStore.selectedEvent).toBe(8);
  });

  test('declining the shown event closes it; a failure shows its text', async () => {
    shell.fail('respond_event', 'authentication failed: Google verweigert den Zugriff: nein');
    show(EventDetails, { event: pimStore.events[0] });
    click($$('.rsvp')[2]);
    await settle();
    expect([pimStore.selectedEvent, mailStore.toast]).toMatchObject([7, { kind: 'error' }]);
    shell.answer('respond_event', null);
    click($$('.rsvp')[2]);
    await settle();
    expect(pimStore.selectedEvent).toBeNull();
  });

  test('a series: "Ganze Serie" is asked about and sent; no answer block for own events', async () => {
    pimStore.selectedEvent = 8;
    shell.answer('shell:dialog.message', true).answer('delete_event', null);
    show(EventDetails, { event: pimStore.events[1] });
    expect([$('.rsvps'), $$('.seg button').map((b) => b.textContent)]).toEqual([null, [texts.thisEvent, texts.wholeSeries]]);
    click($$('.seg button')[1]);
    click($('.del'));
    await settle();
    expect(shell.callsOf('shell:dialog.message')[0].args.message).toBe(texts.deleteEventConfirm(`Event 8 (${texts.wholeSeries})`));
    expect(shell.callsOf('delete_event')[0].args).toEqual({ id: 8, scope: 'series' });
    expect([pimStore.selectedEvent, mailStore.toast?.text]).toEqual([null, texts.eventDeleted]);
  });

  test('people: the organizer once, then the others with their answers', () => {
    show(EventDetails, { event: pimStore.events[0] });
    expect($$('.person .who').map((who) => who.textContent)).toEqual(['Chef', 'me']);
    expect($$('.person .ic')[1].className).toContain('not_responded');
  });

  test('the join button hands the address to the shell', () => {
    shell.answer('shell:opener.open_url', null);
    show(EventDetails, { event: invitation({ online_url: 'https://meet.example/x' }) });
    click($('.join'));
    expect(shell.callsOf('shell:opener.open_url')[0].args).toEqual({ url: 'https://meet.example/x' });
  });
});

describe('the event editor', () => {
  const open = (request: Partial<EditorRequest> = {}) => {
    pimStore.editor = { allDay: false, key: 1, ...request } as EditorRequest;
    return show(EventEditor, { request: pimStore.editor });
  };

  test('"n" proposes the next full hour in the default calendar; saving moves the view and selects the event', async () => {
    shell.answer('create_event', timedEvent(44, '2025-03-20T15:00', '2025-03-20T16:00'));
    open();
    expect([($('.start-date') as HTMLInputElement).value, ($('.start-time') as HTMLInputElement).value]).toEqual([
      '2025-03-12',
      '15:00',
    ]);
    expect(document.activeElement?.className).toContain('title');
    typeInto($('.title') as HTMLInputElement, 'Treffen');
    typeInto($('.start-date') as HTMLInputElement, '2025-03-20', true);
    expect(($('.end-date') as HTMLInputElement).value).toBe('2025-03-20');
    pressKey('Enter', window, { ctrlKey: true });
    await settle();
    expect(shell.callsOf('create_event')[0].args.input).toMatchObject({
      calendar_id: 1,
      subject: 'Treffen',
      start: '2025-03-20T15:00',
      end: '2025-03-20T16:00',
      reminder_minutes: 15,
    });
    expect([dateKey(pimStore.cursor), pimStore.selectedEvent, pimStore.editor, mailStore.toast?.text]).toEqual([
      '2025-03-20',
      44,
      null,
      texts.eventSaved,
    ]);
  });

  test('Ctrl+Enter while a save runs starts no second one', async () => {
    shell.hold('create_event');
    open();
    pressKey('Enter', window, { ctrlKey: true });
    pressKey('Enter', window, { ctrlKey: true });
    click($('.pri'));
    await settle();
    expect(shell.callsOf('create_event')).toHaveLength(1);
    expect($('.pri')?.textContent).toBe('…');
  });

  test('a wrong end sends nothing; a refusal keeps every field with the text', async () => {
    open();
    typeInto($('.title') as HTMLInputElement, 'Review');
    typeInto($('.end-time') as HTMLInputElement, '14:00');
    pressKey('Enter', window, { metaKey: true });
    await settle();
    expect([$('.err')?.textContent, shell.callsOf('create_event')]).toEqual([texts.invalidEnd, []]);
    typeInto($('.end-time') as HTMLInputElement, '');
    click($('.pri'));
    expect(shell.callsOf('create_event')).toEqual([]);
    typeInto($('.end-time') as HTMLInputElement, '17:00');
    shell.fail('create_event', 'invalid input: Ungültiger Wert');
    click($('.pri'));
    await settle();
    expect([$('.err')?.textContent, ($('.title') as HTMLInputElement).value, pimStore.editor]).toMatchObject([
      'invalid input: Ungültiger Wert',
      'Review',
      { key: 1 },
    ]);
  });

  test('an edited event with a 45-minute reminder keeps it when only the title changes', async () => {
    shell.answer('update_event', null);
    open({ event: timedEvent(3, '2025-03-12T10:00', '2025-03-12T11:00', { reminder_minutes: 45, calendar_id: 1 }) } as never);
    expect(($('.reminder') as HTMLSelectElement).selectedOptions[0].textContent).toBe(texts.minutesBefore(45));
    typeInto($('.title') as HTMLInputElement, 'Neu');
    click($('.pri'));
    await settle();
    expect(shell.callsOf('update_event')[0].args).toMatchObject({ id: 3, scope: 'this', input: { subject: 'Neu', reminder_minutes: 45 } });
  });

  test('attendees: a suggestion by arrows and Enter, one typed with ";", Backspace, Escape over suggestions', async () => {
    shell.answer('contacts', [
      { name: 'Ida', email: 'ida@example.org' },
      { name: null, email: 'idris@example.org' },
    ]);
    open();
    const entry = $('.entry') as HTMLInputElement;
    typeInto(entry, 'id');
    await vi.advanceTimersByTimeAsync(120);
    flushSync();
    expect($$('.sugg li').map((li) => li.className.includes('act'))).toEqual([true, false]);
    pressKey('ArrowDown', entry);
    pressKey('ArrowDown', entry);
    pressKey('ArrowUp', entry);
    pressKey('Enter', entry);
    expect([$$('.chip').map((chip) => chip.title), entry.value, $('.sugg')]).toEqual([['idris@example.org'], '', null]);
    typeInto(entry, 'max@example.org');
    await vi.advanceTimersByTimeAsync(120);
    flushSync();
    pressKey('Escape');
    expect([$('.sugg'), pimStore.editor]).toMatchObject([null, { key: 1 }]);
    pressKey(';', entry);
    expect($$('.chip').map((chip) => chip.title)).toEqual(['idris@example.org', 'max@example.org']);
    pressKey('Backspace', entry);
    expect($$('.chip').length).toBe(1);
    pressKey('Escape');
    expect(pimStore.editor).toBeNull();
  });

  test('weekly repetition with chosen weekdays and a count reaches the command', async () => {
    shell.answer('create_event', timedEvent(50, '2025-03-12T15:00', '2025-03-12T16:00'));
    open();
    pickOption($('.repeat') as HTMLSelectElement, 2);
    click($$('.wd')[4]);
    pickOption($('.repeat-end') as HTMLSelectElement, 2);
    typeInto($('.count') as HTMLInputElement, '6');
    click($('.pri'));
    await settle();
    expect(shell.callsOf('create_event')[0].args.input).toMatchObject({
      recurrence: { frequency: 'weekly', interval: 1, weekdays: [2, 4], end: { type: 'count', count: 6 } },
    });
  });

  test('a press on the backdrop closes; one inside the dialog does not', () => {
    open();
    $('.dlg')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(pimStore.editor).not.toBeNull();
    $('.backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(pimStore.editor).toBeNull();
  });
});
