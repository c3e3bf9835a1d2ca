import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  SuggestionLookup,
  attendeeKey,
  endFollowingStart,
  eventInputOf,
  initialForm,
  litWeekdays,
  recurrenceOf,
  reminderChoices,
  showAsChoices,
  toggleWeekday,
  weekdayOf,
  wholeNumber,
  withAttendee,
  type EditorContext,
  type EventForm,
} from '../src/calendar/editorRules';
import { parseDateOnly } from '../src/lib/dates';
import { textsDe } from '../src/lib/texts';
import type { Address, Attendee, Calendar, CalendarEvent } from '../src/lib/types';
import type { EditorRequest } from '../src/stores/pim.svelte';
import { accountId, allDayEvent, timedEvent } from './support/records';

const calendar = (id: number, fields: Partial<Calendar> = {}): Calendar => ({
  id,
  account_id: accountId(1),
  remote_id: `c${id}`,
  name: `Calendar ${id}`,
  color: null,
  can_edit: true,
  is_default: false,
  hidden: false,
  ...fields,
});

const context = (now: string, fields: Partial<EditorContext> = {}): EditorContext => ({
  now: new Date(now),
  mode: 'week',
  cursor: parseDateOnly(now),
  editableCalendars: [calendar(4), calendar(7, { is_default: true })],
  ...fields,
});

const newRequest = (fields: Partial<{ start: Date; end: Date; allDay: boolean }> = {}): EditorRequest => ({
  allDay: false,
  key: 1,
  ...fields,
});
const editRequest = (event: CalendarEvent): EditorRequest => ({ event, key: 1 });

const times = (form: EventForm) => [form.startDate, form.startTime, form.endDate, form.endTime];
const newForm = (fields: Partial<EventForm> = {}) => ({ ...initialForm(newRequest(), context('2025-03-11T14:20')), ...fields });
const attendee = (email: string, name: string | null = null): Attendee => ({ name, email, kind: 'required', response: 'none' });

describe('the first values', () => {
  test.each([
    ['"n" at 14:20 in week mode', context('2025-03-11T14:20'), ['2025-03-11', '15:00', '2025-03-11', '16:00']],
    ['"n" at 23:30 in week mode', context('2025-03-11T23:30'), ['2025-03-12', '00:00', '2025-03-12', '01:00']],
    [
      '"n" at 14:20 in day mode on another date',
      context('2025-03-11T14:20', { mode: 'day', cursor: parseDateOnly('2025-04-02') }),
      ['2025-04-02', '15:00', '2025-04-02', '16:00'],
    ],
  ])('%s', (_, editorContext, expected) => {
    const form = initialForm(newRequest(), editorContext);
    expect(times(form)).toEqual(expected);
    expect([form.calendarId, form.reminder, form.showAs, form.repeat, form.count]).toEqual([7, 15, 'busy', 'none', 10]);
  });

  test('a repetition ends by default 90 days after the start', () => {
    expect(initialForm(newRequest({ start: new Date(2025, 3, 2, 15) }), context('2025-03-11T14:20')).untilDate).toBe('2025-07-01');
  });

  test('a new all-day request ends on its first day; without editable calendars none is chosen', () => {
    const start = new Date(2025, 2, 12, 9);
    const form = initialForm(newRequest({ start, allDay: true }), context('2025-03-11T14:20', { editableCalendars: [] }));
    expect([form.startDate, form.endDate, form.allDay, form.calendarId]).toEqual(['2025-03-12', '2025-03-12', true, 0]);
  });

  test('the first editable calendar when none is the default', () => {
    expect(initialForm(newRequest(), context('2025-03-11T14:20', { editableCalendars: [calendar(4)] })).calendarId).toBe(4);
  });

  test('an all-day event stored 10 to 12 March shows 10 to 11 March and is saved unchanged', () => {
    const form = initialForm(editRequest(allDayEvent(1, '2025-03-10', '2025-03-12')), context('2025-03-01T08:00'));
    expect([form.startDate, form.endDate, form.allDay]).toEqual(['2025-03-10', '2025-03-11', true]);
    const saved = eventInputOf(form, false, 'Europe/Berlin');
    expect('input' in saved && [saved.input.start, saved.input.end, saved.input.all_day]).toEqual([
      '2025-03-10',
      '2025-03-12',
      true,
    ]);
  });

  test('an edited event: its fields, the attendees without the organizer, "keep" for a series', () => {
    const event = timedEvent(5, '2025-03-10T10:00', '2025-03-10T11:30', {
      calendar_id: 9,
      subject: ' Planung ',
      location: 'Raum 2',
      body: null,
      series_id: 'master-1',
      organizer: attendee('Chef@Example.org', 'Chef'),
      attendees: [attendee('chef@example.org'), attendee('ida@example.org')],
      reminder_minutes: null,
      show_as: 'oof',
    });
    const form = initialForm(editRequest(event), context('2025-03-01T08:00'));
    expect(form).toMatchObject({
      calendarId: 9,
      title: ' Planung ',
      location: 'Raum 2',
      description: '',
      attendees: [attendee('ida@example.org')],
      reminder: null,
      showAs: 'oof',
      repeat: 'keep',
      scope: 'this',
    });
    expect(times(form)).toEqual(['2025-03-10', '10:00', '2025-03-10', '11:30']);
  });
});

describe('the end follows the start', () => {
  test('10:00–11:30 moved to 13:00 ends 14:30; the end set to 15:00, then the start to 14:00, ends 16:00', () => {
    const form = newForm({ startDate: '2025-03-11', startTime: '10:00', endDate: '2025-03-11', endTime: '11:30' });
    let previous = { startDate: form.startDate, startTime: form.startTime };
    const move = (fields: Partial<EventForm>) => {
      Object.assign(form, fields);
      Object.assign(form, endFollowingStart(form, previous) ?? {});
      previous = { startDate: form.startDate, startTime: form.startTime };
    };
    move({ startTime: '13:00' });
    expect(times(form)).toEqual(['2025-03-11', '13:00', '2025-03-11', '14:30']);
    form.endTime = '15:00';
    move({ startTime: '14:00' });
    expect(times(form)).toEqual(['2025-03-11', '14:00', '2025-03-11', '16:00']);
  });

  test.each([
    ['an all-day start moved over the change to summer time keeps whole days', ['2025-03-29', '00:00', '2025-03-30', '00:00'], { startDate: '2025-03-31' }, ['2025-04-01', '00:00']],
    ['a late start pushes the end past midnight', ['2025-03-11', '22:00', '2025-03-11', '23:00'], { startTime: '23:30' }, ['2025-03-12', '00:30']],
  ] as const)('%s', (_, [startDate, startTime, endDate, endTime], change, end) => {
    const form = newForm({ startDate, startTime, endDate, endTime, ...change });
    expect(endFollowingStart(form, { startDate, startTime })).toEqual({ endDate: end[0], endTime: end[1] });
  });

  test('nothing moves while a field does not read', () => {
    const form = newForm({ startDate: '2025-03-11', startTime: '', endDate: '2025-03-11', endTime: '11:00' });
    expect(endFollowingStart(form, { startDate: '2025-03-11', startTime: '10:00' })).toBeNull();
  });
});

describe('the repetition sent', () => {
  const tuesday = '2025-03-11';
  const weekly = (fields: Partial<EventForm> = {}) => newForm({ startDate: tuesday, repeat: 'weekly', ...fields });

  test('the weekday of a date, Monday first', () => {
    expect([weekdayOf('2025-03-10'), weekdayOf('2025-03-16'), weekdayOf('2025-02-30')]).toEqual([0, 6, null]);
  });

  test('weekly without a chosen weekday sends the start date\'s', () => {
    expect(recurrenceOf(weekly(), false)).toEqual({ frequency: 'weekly', interval: 1, weekdays: [1], end: { type: 'never' } });
  });

  test('the last lit weekday stays on; Wednesday then Monday from a Tuesday start sends 1, 2, 0', () => {
    const form = weekly();
    expect(toggleWeekday(form, 1)).toEqual([1]);
    form.weekdays = toggleWeekday(form, 2);
    form.weekdays = toggleWeekday(form, 0);
    expect(recurrenceOf(form, false)?.weekdays).toEqual([1, 2, 0]);
    form.weekdays = toggleWeekday(form, 1);
    expect(litWeekdays(form)).toEqual([2, 0]);
  });

  test.each([
    ['an empty interval', { interval: null }, 1],
    ['an interval of 0', { interval: 0 }, 1],
    ['an interval of 2.7', { interval: 2.7 }, 2],
    ['an interval typed as text', { interval: '3' }, 3],
  ] as const)('%s sends %i', (_, fields, interval) => {
    expect(recurrenceOf(weekly(fields), false)?.interval).toBe(interval);
  });

  test.each([
    ['never', {}, { type: 'never' }],
    ['until a date', { repeatEnd: 'until', untilDate: '2025-06-30' }, { type: 'until', date: '2025-06-30' }],
    ['after a count', { repeatEnd: 'count', count: 5 }, { type: 'count', count: 5 }],
    ['after a count of 0', { repeatEnd: 'count', count: 0 }, { type: 'count', count: 1 }],
  ] as const)('ends %s', (_, fields, end) => {
    expect(recurrenceOf(newForm({ repeat: 'daily', ...fields }), false)).toEqual({ frequency: 'daily', interval: 1, weekdays: [], end });
  });

  test.each([
    ['"none"', { repeat: 'none' }, false, null],
    ['"keep" for a whole series', { repeat: 'keep', scope: 'series' }, true, null],
    ['a frequency for one occurrence of a series', { repeat: 'daily', scope: 'this' }, true, null],
    ['"Täglich" for a whole series', { repeat: 'daily', scope: 'series' }, true, 'daily'],
  ] as const)('%s sends %s', (_, fields, series, frequency) => {
    expect(recurrenceOf(newForm(fields), series)?.frequency ?? null).toBe(frequency);
  });

  test('whole numbers of number fields', () => {
    expect([wholeNumber(undefined), wholeNumber(''), wholeNumber('x'), wholeNumber(-4), wholeNumber(99)]).toEqual([1, 1, 1, 1, 99]);
  });
});

describe('the event input', () => {
  test('built from the form: location trimmed, empty description null, title untrimmed, the local time zone', () => {
    const form = newForm({
      calendarId: 7,
      title: '  Jour fixe ',
      startDate: '2025-03-11',
      startTime: '09:00',
      endDate: '2025-03-11',
      endTime: '09:30',
      location: '  Raum 3 ',
      description: '   ',
      attendees: [attendee('ida@example.org', 'Ida'), { ...attendee('max@example.org'), kind: 'optional' }],
      reminder: 10,
      showAs: 'tentative',
    });
    expect(eventInputOf(form, false, 'Europe/Berlin')).toEqual({
      input: {
        calendar_id: 7,
        subject: '  Jour fixe ',
        start: '2025-03-11T09:00',
        end: '2025-03-11T09:30',
        all_day: false,
        time_zone: 'Europe/Berlin',
        location: 'Raum 3',
        body: null,
        attendees: [
          { name: 'Ida', email: 'ida@example.org', kind: 'required', response: 'none' },
          { name: null, email: 'max@example.org', kind: 'optional', response: 'none' },
        ],
        reminder_minutes: 10,
        show_as: 'tentative',
        recurrence: null,
      },
    });
  });

  test.each([
    ['a timed event ending at its start', { endTime: '10:00' }, false],
    ['a timed event ending before its start', { endDate: '2025-03-10' }, false],
    ['an emptied start time', { startTime: '' }, false],
    ['an emptied end date', { endDate: '' }, false],
    ['an impossible date', { endDate: '2025-02-30' }, false],
    ['a timed event of one minute', { endTime: '10:01' }, true],
    ['an all-day event whose last day is its first', { allDay: true, endTime: '' }, true],
    ['an all-day event ending before its start', { allDay: true, endDate: '2025-03-10' }, false],
    ['an all-day event with an emptied start date', { allDay: true, startDate: '' }, false],
  ] as const)('%s: accepted %s', (_, fields, accepted) => {
    const form = newForm({ startDate: '2025-03-11', startTime: '10:00', endDate: '2025-03-11', endTime: '11:00', ...fields });
    const result = eventInputOf(form, false, 'Europe/Berlin');
    expect('input' in result).toBe(accepted);
    if (!accepted) expect(result).toEqual({ error: 'invalidEnd' });
  });

  test('an event made elsewhere keeps its 45-minute reminder and its unknown availability when saved unchanged', () => {
    const event = timedEvent(3, '2025-03-10T10:00', '2025-03-10T11:00', { reminder_minutes: 45, show_as: 'unknown' });
    const form = initialForm(editRequest(event), context('2025-03-01T08:00'));
    const reminders = reminderChoices(form.reminder, textsDe);
    expect(reminders.map((choice) => choice.value)).toEqual([null, 0, 5, 10, 15, 30, 45, 60, 120, 1440, 2880, 10080]);
    expect(reminders.find((choice) => choice.value === 45)?.label).toBe('45 Minuten vorher');
    expect(showAsChoices(form.showAs, textsDe).map((choice) => choice.label)).toContain('Unbekannt');
    const saved = eventInputOf({ ...form, title: 'Neuer Titel' }, false, 'Europe/Berlin');
    expect('input' in saved && [saved.input.reminder_minutes, saved.input.show_as]).toEqual([45, 'unknown']);
  });

  test('the offered choices alone otherwise, "0 min" for 0', () => {
    const reminders = reminderChoices(15, textsDe);
    expect(reminders.map((choice) => choice.label)).toEqual([
      'Keine',
      '0 min',
      '5 Minuten vorher',
      '10 Minuten vorher',
      '15 Minuten vorher',
      '30 Minuten vorher',
      '1 Std. vorher',
      '2 Std. vorher',
      '1 Tag vorher',
      '2 Tage vorher',
      '7 Tage vorher',
    ]);
    expect(showAsChoices('busy', textsDe).map((choice) => choice.value)).toEqual(['busy', 'free', 'tentative', 'oof', 'working_elsewhere']);
  });
});

describe('attendee entry', () => {
  const listed = [attendee('ida@example.org', 'Ida')];

  test.each([
    ['typed with a semicolon', 'max@example.org;', null, 'max@example.org', null],
    ['typed with a comma and blanks', '  max@example.org , ', null, 'max@example.org', null],
    ['a suggestion with its name', 'ma', { name: 'Max', email: 'max@example.org' }, 'max@example.org', 'Max'],
  ])('%s is added as required', (_, typed, suggestion, email, name) => {
    expect(withAttendee(listed, typed, suggestion as Address | null)?.at(-1)).toEqual({ name, email, kind: 'required', response: 'none' });
  });

  test.each([
    ['an address listed in another case', 'IDA@Example.org'],
    ['text without "@"', 'Max Muster'],
    ['nothing', ' ; '],
  ])('%s adds nothing', (_, typed) => {
    expect(withAttendee(listed, typed)).toBeNull();
  });

  test.each([
    ['ArrowDown', 'x', true, 'down'],
    ['ArrowDown', 'x', false, null],
    ['ArrowUp', 'x', true, 'up'],
    ['Enter', 'max', false, 'add'],
    [';', 'max', true, 'add'],
    [',', 'max', false, 'add'],
    ['Tab', 'max', false, 'add'],
    ['Enter', '  ', false, null],
    ['Tab', '', false, null],
    ['Backspace', '', false, 'removeLast'],
    ['Backspace', 'm', false, null],
  ] as const)('%s with "%s" (suggestions shown: %s): %s', (key, text, shown, action) => {
    expect(attendeeKey(key, text, shown)).toBe(action);
  });
});

describe('attendee suggestions', () => {
  let answers: Map<string, (value: Address[]) => void>;
  let asked: string[];
  let shown: Address[][];
  let attendees: Attendee[];
  let lookup: SuggestionLookup;

  beforeEach(() => {
    vi.useFakeTimers();
    answers = new Map();
    asked = [];
    shown = [];
    attendees = [attendee('ida@example.org')];
    lookup = new SuggestionLookup(
      (prefix) => {
        asked.push(prefix);
        if (prefix === 'fail') return Promise.reject('network: weg');
        return new Promise((resolve) => answers.set(prefix, resolve));
      },
      () => attendees,
      (found) => shown.push(found),
    );
  });
  afterEach(() => vi.useRealTimers());

  test('need two characters and 120 ms of quiet; one lookup per pause', async () => {
    lookup.input('m');
    lookup.input('ma');
    await vi.advanceTimersByTimeAsync(100);
    lookup.input(' max ');
    await vi.advanceTimersByTimeAsync(119);
    expect(asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toEqual(['max']);
    expect(shown).toEqual([[]]);
  });

  test('drop addresses already listed; a failure shows none', async () => {
    lookup.input('ma');
    await vi.advanceTimersByTimeAsync(120);
    answers.get('ma')!([{ name: null, email: 'IDA@example.org' }, { name: 'Max', email: 'max@example.org' }]);
    await vi.advanceTimersByTimeAsync(0);
    lookup.input('fail');
    await vi.advanceTimersByTimeAsync(120);
    expect(shown).toEqual([[{ name: 'Max', email: 'max@example.org' }], []]);
  });

  test('an answer for text no longer in the field is never shown', async () => {
    lookup.input('ma');
    await vi.advanceTimersByTimeAsync(120);
    lookup.input('mo');
    await vi.advanceTimersByTimeAsync(120);
    answers.get('mo')!([{ name: null, email: 'moritz@example.org' }]);
    answers.get('ma')!([{ name: null, email: 'max@example.org' }]);
    await vi.advanceTimersByTimeAsync(0);
    lookup.input('mi');
    await vi.advanceTimersByTimeAsync(120);
    lookup.cancel();
    answers.get('mi')!([{ name: null, email: 'mia@example.org' }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([[{ name: null, email: 'moritz@example.org' }]]);
  });
});

describe('what the editor sends', () => {
  // The back end's reader of event inputs reads this file too (app's bridge tests): a change of
  // the form's output must pass both.
  test('is the fixture the bridge reads', async () => {
    const form = newForm({
      calendarId: 7,
      title: 'Jour fixe',
      startDate: '2025-03-11',
      startTime: '09:00',
      endDate: '2025-03-11',
      endTime: '09:30',
      location: 'Raum 3',
      attendees: [attendee('ida@example.org', 'Ida'), { ...attendee('max@example.org'), kind: 'optional' }],
      reminder: 10,
      repeat: 'weekly',
      interval: 2,
      weekdays: [1, 3],
      repeatEnd: 'count',
      count: 6,
    });
    const allDay = newForm({
      calendarId: 7,
      title: '',
      allDay: true,
      startDate: '2025-03-10',
      endDate: '2025-03-11',
      reminder: null,
      showAs: 'free',
      scope: 'series',
      repeat: 'yearly',
      repeatEnd: 'until',
      untilDate: '2030-03-10',
    });
    const sent = [
      { input: (eventInputOf(form, false, 'Europe/Berlin') as { input: unknown }).input, scope: form.scope },
      { input: (eventInputOf(allDay, true, 'Europe/Berlin') as { input: unknown }).input, scope: allDay.scope },
    ];
    await expect(`${JSON.stringify(sent, null, 2)}\n`).toMatchFileSnapshot('./fixtures/editor-event-inputs.json');
  });
});
