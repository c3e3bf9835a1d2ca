// The event editor's form as data: its first values for a new or an edited event, the end that
// follows the start, the repetition, the attendee entry and the `EventInput` it sends.
import { addDays, dateKey, parseDateOnly, timeKey } from '../lib/dates';
import { eventSpan } from '../lib/events';
import type { EditorRequest } from '../stores/pim.svelte';
import type { CalMode } from '../lib/settings';
import type { Texts } from '../lib/texts';
import type {
  Address,
  Attendee,
  Calendar,
  CalendarEvent,
  EditScope,
  EventInput,
  Frequency,
  Recurrence,
  ShowAs,
} from '../lib/types';

export type RepeatChoice = 'keep' | 'none' | Frequency;
export type RepeatEnd = 'never' | 'until' | 'count';

// What a number field holds: a number, or nothing (or text) when the user emptied it.
export type NumberField = number | string | null | undefined;

export interface EventForm {
  scope: EditScope;
  calendarId: number;
  title: string;
  allDay: boolean;
  startDate: string;
  startTime: string;
  endDate: string;
  endTime: string;
  location: string;
  description: string;
  attendees: Attendee[];
  reminder: number | null;
  showAs: ShowAs;
  repeat: RepeatChoice;
  interval: NumberField;
  // Switched on in this order; none chosen means the start date's weekday.
  weekdays: number[];
  repeatEnd: RepeatEnd;
  untilDate: string;
  count: NumberField;
}

export interface EditorContext {
  now: Date;
  mode: CalMode;
  cursor: Date;
  editableCalendars: Calendar[];
}

export const isEditRequest = (request: EditorRequest): request is Extract<EditorRequest, { event: CalendarEvent }> =>
  'event' in request;

export function isSeriesRequest(request: EditorRequest): boolean {
  return isEditRequest(request) && request.event.series_id !== null;
}

// A new event starts at the next full hour; in day mode at that hour on the shown day.
function proposedStart(context: EditorContext): Date {
  const { now } = context;
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 1);
  if (context.mode !== 'day') return next;
  const { cursor } = context;
  return new Date(cursor.getFullYear(), cursor.getMonth(), cursor.getDate(), next.getHours());
}

function defaultCalendar(calendars: Calendar[]): number {
  return (calendars.find((calendar) => calendar.is_default) ?? calendars[0])?.id ?? 0;
}

const sameAddress = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function initialForm(request: EditorRequest, context: EditorContext): EventForm {
  let start: Date;
  let end: Date;
  let own: Pick<
    EventForm,
    'calendarId' | 'title' | 'allDay' | 'location' | 'description' | 'attendees' | 'reminder' | 'showAs' | 'repeat'
  >;
  if (isEditRequest(request)) {
    const { event } = request;
    const span = eventSpan(event);
    start = span.start;
    end = span.allDay ? addDays(span.end, -1) : span.end;
    const organizer = event.organizer;
    own = {
      calendarId: event.calendar_id,
      title: event.subject,
      allDay: span.allDay,
      location: event.location ?? '',
      description: event.body ?? '',
      attendees: organizer ? event.attendees.filter((a) => !sameAddress(a.email, organizer.email)) : [...event.attendees],
      reminder: event.reminder_minutes,
      showAs: event.show_as,
      repeat: event.series_id !== null ? 'keep' : 'none',
    };
  } else {
    start = request.start ?? proposedStart(context);
    end = request.end ?? (request.allDay ? start : new Date(start.getTime() + 3_600_000));
    own = {
      calendarId: defaultCalendar(context.editableCalendars),
      title: '',
      allDay: request.allDay,
      location: '',
      description: '',
      attendees: [],
      reminder: 15,
      showAs: 'busy',
      repeat: 'none',
    };
  }
  return {
    scope: 'this',
    startDate: dateKey(start),
    startTime: timeKey(start),
    endDate: dateKey(end),
    endTime: timeKey(end),
    interval: 1,
    weekdays: [],
    repeatEnd: 'never',
    untilDate: dateKey(addDays(start, 90)),
    count: 10,
    ...own,
  };
}

const datePattern = /^(\d{4})-(\d{2})-(\d{2})$/;
const timePattern = /^(\d{2}):(\d{2})$/;

interface WallClock {
  year: number;
  month: number;
  day: number;
  hours: number;
  minutes: number;
}

// A date field and a time field as wall-clock values, or none when either does not read.
function wallClock(date: string, time: string): WallClock | null {
  const d = datePattern.exec(date);
  const t = timePattern.exec(time);
  if (!d || !t) return null;
  const [year, month, day, hours, minutes] = [d[1], d[2], d[3], t[1], t[2]].map(Number);
  const check = new Date(Date.UTC(year, month - 1, day));
  if (check.getUTCMonth() !== month - 1 || check.getUTCDate() !== day || hours > 23 || minutes > 59) return null;
  return { year, month, day, hours, minutes };
}

// Wall-clock arithmetic as if the time were UTC: a shift by whole days stays whole days across a
// change to or from summer time.
const wallMs = (w: WallClock) => Date.UTC(w.year, w.month - 1, w.day, w.hours, w.minutes);
const localDate = (w: WallClock) => new Date(w.year, w.month - 1, w.day, w.hours, w.minutes);

export interface StartFields {
  startDate: string;
  startTime: string;
}

// After the start changed from `previous`: the end moves by as much, when all three read.
export function endFollowingStart(form: EventForm, previous: StartFields): { endDate: string; endTime: string } | null {
  const before = wallClock(previous.startDate, previous.startTime);
  const after = wallClock(form.startDate, form.startTime);
  const end = wallClock(form.endDate, form.endTime);
  if (!before || !after || !end) return null;
  const moved = new Date(wallMs(end) + wallMs(after) - wallMs(before));
  const two = (n: number) => String(n).padStart(2, '0');
  return {
    endDate: `${String(moved.getUTCFullYear()).padStart(4, '0')}-${two(moved.getUTCMonth() + 1)}-${two(moved.getUTCDate())}`,
    endTime: `${two(moved.getUTCHours())}:${two(moved.getUTCMinutes())}`,
  };
}

// 0 for Monday to 6 for Sunday; none for a date that does not read.
export function weekdayOf(date: string): number | null {
  const w = wallClock(date, '00:00');
  return w ? (localDate(w).getDay() + 6) % 7 : null;
}

// The weekdays that are on: the chosen ones, or the start's weekday while none are chosen.
export function litWeekdays(form: EventForm): number[] {
  if (form.weekdays.length > 0) return form.weekdays;
  const start = weekdayOf(form.startDate);
  return start === null ? [] : [start];
}

// A click on a weekday switches it; the last one that is on stays on.
export function toggleWeekday(form: EventForm, day: number): number[] {
  const current = litWeekdays(form);
  const next = current.includes(day) ? current.filter((d) => d !== day) : [...current, day];
  return next.length === 0 ? current : next;
}

export function repeatEditable(form: EventForm, series: boolean): boolean {
  return !series || form.scope === 'series';
}

// The whole part of a number field, at least `least`; an empty or unreadable field gives `least`.
export function wholeNumber(value: NumberField, least = 1): number {
  const n = Math.trunc(Number(value));
  return value === null || value === undefined || value === '' || !Number.isFinite(n) || n < least ? least : n;
}

export function recurrenceOf(form: EventForm, series: boolean): Recurrence | null {
  if (!repeatEditable(form, series) || form.repeat === 'none' || form.repeat === 'keep') return null;
  const end: Recurrence['end'] =
    form.repeatEnd === 'until'
      ? { type: 'until', date: form.untilDate }
      : form.repeatEnd === 'count'
        ? { type: 'count', count: wholeNumber(form.count) }
        : { type: 'never' };
  return {
    frequency: form.repeat,
    interval: wholeNumber(form.interval),
    weekdays: form.repeat === 'weekly' ? [...litWeekdays(form)] : [],
    end,
  };
}

export type SaveCheck = { input: EventInput } | { error: 'invalidEnd' };

// The record the form sends, or the refusal of its times: an all-day event may end on its first
// day, a timed one must end after it starts, and a field that does not read is refused too.
export function eventInputOf(form: EventForm, series: boolean, timeZone: string): SaveCheck {
  let start: string;
  let end: string;
  if (form.allDay) {
    const first = wallClock(form.startDate, '00:00');
    const last = wallClock(form.endDate, '00:00');
    if (!first || !last || wallMs(last) < wallMs(first)) return { error: 'invalidEnd' };
    start = form.startDate;
    end = dateKey(addDays(parseDateOnly(form.endDate), 1));
  } else {
    const from = wallClock(form.startDate, form.startTime);
    const to = wallClock(form.endDate, form.endTime);
    if (!from || !to || localDate(to).getTime() <= localDate(from).getTime()) return { error: 'invalidEnd' };
    start = `${form.startDate}T${form.startTime}`;
    end = `${form.endDate}T${form.endTime}`;
  }
  return {
    input: {
      calendar_id: form.calendarId,
      subject: form.title,
      start,
      end,
      all_day: form.allDay,
      time_zone: timeZone,
      location: form.location.trim() || null,
      body: form.description.trim() || null,
      attendees: form.attendees.map(({ name, email, kind, response }) => ({ name, email, kind, response })),
      reminder_minutes: form.reminder,
      show_as: form.showAs,
      recurrence: recurrenceOf(form, series),
    },
  };
}

// The attendee list after adding a suggestion or typed text (one trailing "," or ";" dropped);
// none when nothing is added: no "@", or the address is listed already.
export function withAttendee(attendees: Attendee[], typed: string, suggestion: Address | null = null): Attendee[] | null {
  let email = suggestion ? suggestion.email.trim() : typed.trim();
  if (email.endsWith(',') || email.endsWith(';')) email = email.slice(0, -1).trim();
  if (!email.includes('@') || attendees.some((attendee) => sameAddress(attendee.email, email))) return null;
  return [...attendees, { name: suggestion?.name ?? null, email, kind: 'required', response: 'none' }];
}

export type AttendeeKeyAction = 'down' | 'up' | 'add' | 'removeLast';

// A key in the attendee field: arrows move through the suggestions, Enter, ",", ";" and Tab take
// the typed text or the active suggestion, Backspace in the empty field removes the last chip.
export function attendeeKey(key: string, text: string, suggestionsShown: boolean): AttendeeKeyAction | null {
  if (suggestionsShown && key === 'ArrowDown') return 'down';
  if (suggestionsShown && key === 'ArrowUp') return 'up';
  if ((key === 'Enter' || key === ',' || key === ';' || key === 'Tab') && text.trim() !== '') return 'add';
  if (key === 'Backspace' && text === '') return 'removeLast';
  return null;
}

// The attendee suggestions: a lookup 120 ms after the last input of at least two characters;
// only the answer to the field's latest text is shown, never one that arrives after it changed.
export class SuggestionLookup {
  #timer: ReturnType<typeof setTimeout> | undefined;
  #sequence = 0;

  constructor(
    private readonly find: (prefix: string) => Promise<Address[]>,
    private readonly listed: () => Attendee[],
    private readonly show: (suggestions: Address[]) => void,
    private readonly delay = 120,
  ) {}

  input(text: string): void {
    this.cancel();
    const sequence = this.#sequence;
    const prefix = text.trim();
    if (prefix.length < 2) {
      this.show([]);
      return;
    }
    this.#timer = setTimeout(async () => {
      let found: Address[];
      try {
        found = await this.find(prefix);
      } catch {
        found = [];
      }
      if (sequence !== this.#sequence) return;
      const listed = this.listed();
      this.show(found.filter((address) => !listed.some((attendee) => sameAddress(attendee.email, address.email))));
    }, this.delay);
  }

  // Forgets the waiting lookup and any answer still to come.
  cancel(): void {
    clearTimeout(this.#timer);
    this.#sequence += 1;
  }
}

export const reminderMinutes = [0, 5, 10, 15, 30, 60, 120, 1440, 2880, 10080];

// The reminder choices: none, the offered minutes, and an event's own value when it is not among
// them, so that saving unchanged keeps it.
export function reminderChoices(current: number | null, texts: Texts): { value: number | null; label: string }[] {
  const minutes = current === null || reminderMinutes.includes(current) ? reminderMinutes : [...reminderMinutes, current];
  return [
    { value: null, label: texts.none },
    ...[...minutes].sort((a, b) => a - b).map((n) => ({ value: n, label: n === 0 ? '0 min' : texts.minutesBefore(n) })),
  ];
}

const offeredShowAs: ShowAs[] = ['busy', 'free', 'tentative', 'oof', 'working_elsewhere'];

// The availability choices; "unknown" only for an event that has it.
export function showAsChoices(current: ShowAs, texts: Texts): { value: ShowAs; label: string }[] {
  const values = offeredShowAs.includes(current) ? offeredShowAs : [...offeredShowAs, current];
  return values.map((value) => ({ value, label: texts.showAsOpts[value] }));
}

export function repeatChoices(series: boolean): RepeatChoice[] {
  const choices: RepeatChoice[] = ['none', 'daily', 'weekly', 'monthly', 'yearly'];
  return series ? ['keep', ...choices] : choices;
}

export function unitLabel(frequency: Frequency, interval: NumberField, texts: Texts): string {
  const [singular, plural] = texts.units[frequency];
  return wholeNumber(interval) === 1 ? singular : plural;
}
