// The sidebar's small month: 42 days from the Monday of the week that holds the shown month's
// 1st, each with the marks the sidebar draws.
import { addDays, sameDay, startOfMonth, startOfWeek } from '../lib/dates';
import type { CalMode } from '../lib/settings';

export interface MiniDay {
  day: Date;
  out: boolean;
  today: boolean;
  sel: boolean;
  // Inside the period the calendar view shows (day and week modes only), and its first and last day.
  range: boolean;
  rs: boolean;
  re: boolean;
}

export interface MiniState {
  today: Date;
  cursor: Date;
  mode: CalMode;
  range: { start: Date; end: Date };
}

export function miniCalendarDays(shownMonth: Date, state: MiniState): MiniDay[] {
  const month = startOfMonth(shownMonth);
  const first = startOfWeek(month);
  const marksRange = state.mode !== 'month';
  return Array.from({ length: 42 }, (_, i) => {
    const day = addDays(first, i);
    const inRange = marksRange && day >= state.range.start && day < state.range.end;
    return {
      day,
      out: day.getMonth() !== month.getMonth(),
      today: sameDay(day, state.today),
      sel: sameDay(day, state.cursor),
      range: inRange,
      rs: inRange && sameDay(day, state.range.start),
      re: inRange && sameDay(addDays(day, 1), state.range.end),
    };
  });
}
