// Reading an event's time and placing events in the calendar's day columns and all-day rows.
import { addDays, daysBetween, parseDateOnly, sameDay, startOfDay } from './dates';
import type { DateFormats } from './format';
import { texts } from './texts';
import type { CalendarEvent } from './types';

export interface EventSpan {
  start: Date;
  end: Date;
  allDay: boolean;
}

export function eventSpan(event: CalendarEvent): EventSpan {
  const { time } = event;
  if (time.type === 'all_day') return { start: parseDateOnly(time.start), end: parseDateOnly(time.end), allDay: true };
  return { start: new Date(time.start), end: new Date(time.end), allDay: false };
}

// The event's last instant: one millisecond before its end, but never before its start.
function lastInstant({ start, end }: EventSpan): Date {
  return new Date(Math.max(end.getTime() - 1, start.getTime()));
}

export function eventOnDay(event: CalendarEvent, day: Date): boolean {
  const span = eventSpan(event);
  return touchesDay(span.start.getTime(), span.end.getTime(), dayBounds(day));
}

// `eventOnDay` for many days at once: per day, the events that touch it, in their order. Each
// event's time is read once, not once per day (a month is 42 days of a few hundred events).
export function eventsOnDays(events: CalendarEvent[], days: Date[]): CalendarEvent[][] {
  const spans = events.map((event) => {
    const span = eventSpan(event);
    return { event, start: span.start.getTime(), end: span.end.getTime() };
  });
  return days.map((day) => {
    const bounds = dayBounds(day);
    return spans.filter(({ start, end }) => touchesDay(start, end, bounds)).map(({ event }) => event);
  });
}

function dayBounds(day: Date): { start: number; end: number } {
  const start = startOfDay(day);
  return { start: start.getTime(), end: addDays(start, 1).getTime() };
}

// An event of no length touches the day it lies in; any other touches the days it overlaps.
function touchesDay(start: number, end: number, day: { start: number; end: number }): boolean {
  if (start >= day.end) return false;
  return end > day.start || (end === start && start >= day.start);
}

export function spansDays(event: CalendarEvent): boolean {
  const span = eventSpan(event);
  return span.allDay || !sameDay(span.start, lastInstant(span));
}

export function eventWhenText(event: CalendarEvent, formats: DateFormats): string {
  const { start, end, allDay } = eventSpan(event);
  if (allDay) {
    const lastDay = addDays(end, -1);
    if (sameDay(lastDay, start)) return formats.dayLong.format(start);
    return `${formats.dayShort.format(start)} – ${formats.dayShort.format(lastDay)}`;
  }
  const time = (d: Date) => formats.time.format(d);
  if (sameDay(start, end)) return `${formats.dayLong.format(start)} · ${time(start)}–${time(end)}`;
  return `${formats.dayShort.format(start)} ${time(start)} – ${formats.dayShort.format(end)} ${time(end)}`;
}

export interface DayBox {
  event: CalendarEvent;
  top: number;
  height: number;
  col: number;
  cols: number;
}

export function layoutDayColumn(events: CalendarEvent[], day: Date): DayBox[] {
  const midnight = startOfDay(day).getTime();
  const minutes = (d: Date) => (d.getTime() - midnight) / 60_000;
  const boxes: DayBox[] = events.map((event) => {
    const span = eventSpan(event);
    const top = Math.max(0, minutes(span.start));
    const bottom = Math.min(1440, minutes(span.end));
    return { event, top, height: Math.max(20, bottom - top), col: 0, cols: 1 };
  });
  boxes.sort((a, b) => a.top - b.top || b.height - a.height);

  let group: DayBox[] = [];
  let groupBottom = -Infinity;
  let columnBottoms: number[] = [];
  const closeGroup = () => {
    for (const box of group) box.cols = Math.max(1, columnBottoms.length);
    group = [];
    columnBottoms = [];
  };
  for (const box of boxes) {
    if (box.top >= groupBottom) closeGroup();
    let col = columnBottoms.findIndex((bottom) => bottom <= box.top);
    if (col < 0) col = columnBottoms.length;
    const bottom = box.top + box.height;
    columnBottoms[col] = bottom;
    box.col = col;
    group.push(box);
    groupBottom = group.length === 1 ? bottom : Math.max(groupBottom, bottom);
  }
  closeGroup();
  return boxes;
}

export interface AllDayBar {
  event: CalendarEvent;
  from: number;
  to: number;
  row: number;
  cutStart: boolean;
  cutEnd: boolean;
}

export function layoutAllDayBars(events: CalendarEvent[], firstDay: Date, n: number): { bars: AllDayBar[]; rows: number } {
  const placed = events
    .map((event) => {
      const span = eventSpan(event);
      return { event, a: daysBetween(firstDay, span.start), b: daysBetween(firstDay, lastInstant(span)) };
    })
    .filter(({ a, b }) => b >= 0 && a < n)
    .sort((x, y) => x.a - y.a || y.b - y.a - (x.b - x.a));

  const rowEnds: number[] = [];
  const bars = placed.map(({ event, a, b }) => {
    const from = Math.max(a, 0);
    const to = Math.min(b, n - 1);
    let row = rowEnds.findIndex((end) => end < from);
    if (row < 0) row = rowEnds.length;
    rowEnds[row] = to;
    return { event, from, to, row, cutStart: a < 0, cutEnd: b > n - 1 };
  });
  return { bars, rows: rowEnds.length };
}

export function titleOrUntitled(text: string | null | undefined, untitled: string = texts.noTitle): string {
  return (text ?? '').trim() || untitled;
}
