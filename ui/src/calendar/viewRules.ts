// The calendar view's rules as plain functions: the header title, which events go where in each
// mode, the geometry of the hours grid, the month cells' budget, the access banner and the keys.
import { safeColor } from '../lib/colors';
import { addDays, isoWeek } from '../lib/dates';
import { eventSpan, eventsOnDays, layoutAllDayBars, layoutDayColumn, spansDays, type AllDayBar, type DayBox } from '../lib/events';
import type { DateFormats } from '../lib/format';
import type { KeyPress } from '../lib/globalKeys';
import type { CalMode } from '../lib/settings';
import type { Texts } from '../lib/texts';
import type { Account, Calendar, CalendarEvent, PimAccountStatus } from '../lib/types';

export const hourHeight = 48;
export const gridHeight = 24 * hourHeight;
const dayMs = 86_400_000;

// The title above the view. A week across two months names the first one short; across a year
// end only the second year is named.
export function viewTitle(mode: CalMode, cursor: Date, rangeStart: Date, formats: DateFormats, texts: Texts): string {
  if (mode === 'day') return formats.dayLong.format(cursor);
  if (mode === 'month') return formats.monthYear.format(cursor);
  const first = rangeStart;
  const last = addDays(first, 6);
  const sameMonth = first.getMonth() === last.getMonth() && first.getFullYear() === last.getFullYear();
  const months = sameMonth
    ? formats.monthYear.format(first)
    : `${formats.monthShort.format(first)} – ${formats.monthYear.format(last)}`;
  return `${months} · ${texts.weekShort} ${isoWeek(first)}`;
}

// The days of the shown period: 1, 7 or 42 local midnights.
export function rangeDays(start: Date, end: Date): Date[] {
  const days: Date[] = [];
  for (let day = start; day < end; day = addDays(day, 1)) days.push(day);
  return days;
}

// Week and day modes: timed events shorter than 24 hours go into the hours grid, everything else
// into the all-day row.
export function inHoursGrid(event: CalendarEvent): boolean {
  if (event.time.type !== 'timed') return false;
  const { start, end } = eventSpan(event);
  return end.getTime() - start.getTime() < dayMs;
}

export function splitWeekEvents(events: CalendarEvent[]): { timed: CalendarEvent[]; allDay: CalendarEvent[] } {
  const timed: CalendarEvent[] = [];
  const allDay: CalendarEvent[] = [];
  for (const event of events) (inHoursGrid(event) ? timed : allDay).push(event);
  return { timed, allDay };
}

export interface BoxGeometry {
  top: number;
  height: number;
  left: string;
  width: string;
  short: boolean;
}

// Where a laid-out box is drawn in its day column (pixels; left and width as CSS lengths).
export function boxGeometry(box: DayBox): BoxGeometry {
  return {
    top: (box.top / 60) * hourHeight,
    height: Math.max((box.height / 60) * hourHeight - 2, 18),
    left: `calc(${(box.col / box.cols) * 100}% + 2px)`,
    width: `calc(${100 / box.cols}% - 4px)`,
    short: box.height < 40,
  };
}

// The week and day modes' placement of `days`: the all-day row's bars and each day's boxes with
// where they are drawn.
export function layoutWeek(events: CalendarEvent[], days: Date[]) {
  const split = splitWeekEvents(events);
  const timedByDay = eventsOnDays(split.timed, days);
  return {
    allDay: layoutAllDayBars(split.allDay, days[0], days.length),
    columns: days.map((day, index) => ({
      day,
      boxes: layoutDayColumn(timedByDay[index], day).map((box) => ({ ...box, geometry: boxGeometry(box) })),
    })),
  };
}

// A click at y pixels from the top of the hours grid: the half-hour slot under the pointer, for
// one hour.
export function slotAt(y: number, day: Date): { start: Date; end: Date } {
  const minutes = Math.floor((y / hourHeight) * 2) * 30;
  const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, minutes);
  return { start, end: new Date(start.getTime() + 3_600_000) };
}

// The first scroll of the hours grid: one hour before now, never further down than 07:00.
export function firstScrollTop(now: Date): number {
  return Math.max(0, Math.min(7, now.getHours() - 1)) * hourHeight;
}

export function nowLineTop(now: Date): number {
  return ((now.getHours() * 60 + now.getMinutes()) / 60) * hourHeight;
}

export interface MonthDay {
  day: Date;
  index: number;
  singles: CalendarEvent[];
  hidden: number;
}

export interface MonthWeek {
  days: MonthDay[];
  bars: AllDayBar[];
  rows: number;
}

// The month view's week rows, one for every seven of `days`: each row's bars (at most three rows
// shown) and per day the single-day entries that fit below them, with the number of what is left
// out. The events are split into bars and single-day entries once for all weeks.
export function monthWeeks(days: Date[], events: CalendarEvent[]): MonthWeek[] {
  const barEvents: CalendarEvent[] = [];
  const singleEvents: CalendarEvent[] = [];
  for (const event of events) (spansDays(event) ? barEvents : singleEvents).push(event);
  const singlesByDay = eventsOnDays(singleEvents, days);
  return Array.from({ length: days.length / 7 }, (_, w) => {
    const first = w * 7;
    const layout = layoutAllDayBars(barEvents, days[first], 7);
    const rows = Math.min(layout.rows, 3);
    const room = Math.max(0, 3 - rows);
    return {
      rows,
      bars: layout.bars.filter((bar) => bar.row < 3),
      days: days.slice(first, first + 7).map((day, index) => {
        const all = singlesByDay[first + index];
        const singles = all.slice(0, room);
        const hiddenBars = layout.bars.filter((bar) => bar.row >= 3 && bar.from <= index && index <= bar.to).length;
        return { day, index, singles, hidden: all.length - singles.length + hiddenBars };
      }),
    };
  });
}

// The colour of an event: its calendar's, else its account's, else the accent.
export function eventColor(calendar: Calendar | null, account: Account | null): string {
  return safeColor(calendar?.color, safeColor(account?.color, 'var(--ember)'));
}

export const isDimmed = (event: CalendarEvent) => event.cancelled || event.my_response === 'declined';
export const isPending = (event: CalendarEvent) =>
  event.my_response === 'not_responded' || event.my_response === 'tentative' || event.show_as === 'tentative';

export interface BannerLine {
  address: string;
  hint: string;
}

export interface Banner {
  title: string;
  lines: BannerLine[];
}

// The access banner: blocked accounts first (with their provider's hint, error texts left out),
// otherwise the first recorded failure; none while nothing is blocked or failed.
export function accessBanner(
  statuses: PimAccountStatus[],
  errors: Record<string, string>,
  accountById: (id: string) => Account | null,
  texts: Texts,
): Banner | null {
  const blocked = statuses.filter((status) => status.blocked);
  if (blocked.length > 0) {
    return {
      title: texts.pimBlocked,
      lines: blocked.map((status) => {
        const account = accountById(status.account);
        return {
          address: account?.address.email ?? '',
          hint: account?.provider === 'gmail' ? texts.pimBlockedHintGoogle : texts.pimBlockedHint,
        };
      }),
    };
  }
  const first = Object.values(errors)[0];
  return first === undefined ? null : { title: first, lines: [] };
}

export type CalendarKeyAction = 'new' | 'today' | 'day' | 'week' | 'month' | 'prev' | 'next' | 'close';

const calendarKeys = new Map<string, CalendarKeyAction>([
  ['n', 'new'],
  ['t', 'today'],
  ['d', 'day'],
  ['w', 'week'],
  ['m', 'month'],
  ['ArrowLeft', 'prev'],
  ['ArrowRight', 'next'],
  ['Escape', 'close'],
]);

// The calendar's own keys; none while the user types, an overlay is open or a modifier is held.
// "n" without an editable calendar is swallowed and does nothing.
export function calendarKey(press: KeyPress, overlayOpen: boolean, canCreate: boolean): CalendarKeyAction | 'swallow' | null {
  if (press.typing || overlayOpen || press.ctrlKey || press.metaKey || press.altKey) return null;
  const action = calendarKeys.get(press.key);
  if (!action) return null;
  return action === 'new' && !canCreate ? 'swallow' : action;
}
