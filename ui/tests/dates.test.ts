// Local dates in Europe/Berlin (see vite.config.ts): summer time starts on 30 March 2025.
import { describe, expect, test } from 'vitest';
import {
  addDays,
  addMonths,
  dateKey,
  isoWeek,
  parseDateOnly,
  sameDay,
  startOfDay,
  startOfMonth,
  startOfWeek,
  timeKey,
} from '../src/lib/dates';
import {
  eventOnDay,
  eventsOnDays,
  eventWhenText,
  layoutAllDayBars,
  layoutDayColumn,
  spansDays,
  titleOrUntitled,
} from '../src/lib/events';
import { makeDateFormats } from '../src/lib/format';
import { englishDate } from './support/intl';
import { allDayEvent, timedEvent } from './support/records';

const local = (text: string) => new Date(text); // ISO text without zone: local time
const stamp = (date: Date) => `${dateKey(date)} ${timeKey(date)}:${String(date.getSeconds()).padStart(2, '0')}`;

describe('calendar arithmetic', () => {
  test.each([
    ['startOfDay', () => startOfDay(local('2025-03-30T15:45:10')), '2025-03-30 00:00:00'],
    ['startOfWeek of a Sunday is the Monday before', () => startOfWeek(local('2025-03-16T10:00')), '2025-03-10 00:00:00'],
    ['startOfWeek of a Monday', () => startOfWeek(local('2025-03-10T00:00')), '2025-03-10 00:00:00'],
    ['startOfMonth', () => startOfMonth(local('2025-02-28T23:59')), '2025-02-01 00:00:00'],
    ['addDays keeps the wall clock into summer time', () => addDays(local('2025-03-29T10:30:45'), 1), '2025-03-30 10:30:00'],
    ['addDays keeps the wall clock out of summer time', () => addDays(local('2025-10-26T10:30'), -1), '2025-10-25 10:30:00'],
    ['addDays over a month end', () => addDays(local('2025-01-31T08:00'), 1), '2025-02-01 08:00:00'],
    ['addMonths from 31 January', () => addMonths(local('2025-01-31T12:00'), 1), '2025-02-01 00:00:00'],
    ['addMonths backwards over a year', () => addMonths(local('2025-01-15T12:00'), -2), '2024-11-01 00:00:00'],
    ['parseDateOnly reads the first ten characters', () => parseDateOnly('2025-03-30T22:00:00Z'), '2025-03-30 00:00:00'],
  ])('%s', (_name, compute, expected) => {
    expect(stamp(compute())).toBe(expected);
  });

  test.each([
    ['2021-01-01', 53],
    ['2021-01-03', 53],
    ['2021-01-04', 1],
    ['2024-12-30', 1],
    ['2020-12-31', 53],
    ['2025-03-30', 13],
    ['2025-03-31', 14],
  ])('isoWeek of %s is %i', (day, week) => {
    expect(isoWeek(parseDateOnly(day))).toBe(week);
  });

  test('sameDay compares the local calendar day', () => {
    expect(sameDay(local('2025-03-30T00:00'), local('2025-03-30T23:59'))).toBe(true);
    expect(sameDay(local('2025-03-30T23:59'), local('2025-03-31T00:00'))).toBe(false);
  });
});

describe('reading events', () => {
  const de = makeDateFormats('de-DE');
  const en = makeDateFormats('en-GB');

  test.each([
    ['one all-day day', allDayEvent(1, '2025-03-10', '2025-03-11'), 'Montag, 10. März 2025', 'Monday, 10 March 2025'],
    ['three all-day days', allDayEvent(1, '2025-03-10', '2025-03-13'), 'Mo., 10. März – Mi., 12. März', 'Mon 10 Mar – Wed 12 Mar'],
    [
      'a timed event within a day',
      timedEvent(1, '2025-03-10T09:00', '2025-03-10T10:30'),
      'Montag, 10. März 2025 · 09:00–10:30',
      'Monday, 10 March 2025 · 09:00–10:30',
    ],
    [
      'a timed event up to the next midnight spans two days',
      timedEvent(1, '2025-03-10T22:00', '2025-03-11T00:00'),
      'Mo., 10. März 22:00 – Di., 11. März 00:00',
      'Mon 10 Mar 22:00 – Tue 11 Mar 00:00',
    ],
  ])('eventWhenText of %s', (_name, event, german, english) => {
    expect(eventWhenText(event, de)).toBe(german);
    expect(eventWhenText(event, en)).toMatch(englishDate(english));
  });

  test.each([
    ['a one-day all-day event', allDayEvent(1, '2025-03-10', '2025-03-11'), true],
    ['a timed event within a day', timedEvent(1, '2025-03-10T09:00', '2025-03-10T23:59'), false],
    ['a timed event ending at the next midnight', timedEvent(1, '2025-03-10T22:00', '2025-03-11T00:00'), false],
    ['a timed event ending after the next midnight', timedEvent(1, '2025-03-10T22:00', '2025-03-11T00:01'), true],
    ['an event without duration', timedEvent(1, '2025-03-10T09:00', '2025-03-10T09:00'), false],
  ])('spansDays: %s', (_name, event, expected) => {
    expect(spansDays(event)).toBe(expected);
  });

  test.each([
    ['an event without duration, on its day', timedEvent(1, '2025-03-10T09:00', '2025-03-10T09:00'), '2025-03-10', true],
    ['an event without duration at midnight, on its day', timedEvent(1, '2025-03-10T00:00', '2025-03-10T00:00'), '2025-03-10', true],
    ['an event without duration at midnight, the day before', timedEvent(1, '2025-03-10T00:00', '2025-03-10T00:00'), '2025-03-09', false],
    ['an event ending at midnight, the next day', timedEvent(1, '2025-03-10T22:00', '2025-03-11T00:00'), '2025-03-11', false],
    ['an all-day event, its last day', allDayEvent(1, '2025-03-10', '2025-03-12'), '2025-03-11', true],
    ['an all-day event, the day after', allDayEvent(1, '2025-03-10', '2025-03-12'), '2025-03-12', false],
    ['an all-day event on the day summer time starts', allDayEvent(1, '2025-03-30', '2025-03-31'), '2025-03-30', true],
  ])('eventOnDay: %s', (_name, event, day, expected) => {
    expect(eventOnDay(event, parseDateOnly(day))).toBe(expected);
  });

  test('eventsOnDays gives every day the events eventOnDay puts there, in their order', () => {
    const events = [
      timedEvent(1, '2025-03-29T22:00', '2025-03-30T03:00'),
      allDayEvent(2, '2025-03-28', '2025-03-31'),
      timedEvent(3, '2025-03-30T00:00', '2025-03-30T00:00'),
      timedEvent(4, '2025-03-30T23:00', '2025-03-31T00:00'),
      timedEvent(5, '2025-03-31T00:00', '2025-03-31T01:00'),
    ];
    const days = ['2025-03-28', '2025-03-29', '2025-03-30', '2025-03-31'].map(parseDateOnly);
    const ids = eventsOnDays(events, days).map((list) => list.map((event) => event.id));
    expect(ids).toEqual(days.map((day) => events.filter((event) => eventOnDay(event, day)).map((event) => event.id)));
    expect(ids).toEqual([[2], [1, 2], [1, 2, 3, 4], [5]]);
  });

  test('titleOrUntitled', () => {
    expect(titleOrUntitled('  Planung ')).toBe('Planung');
    expect(titleOrUntitled('   ', '(ohne Titel)')).toBe('(ohne Titel)');
  });
});

describe('layoutDayColumn', () => {
  const day = parseDateOnly('2025-03-10');
  const boxes = (events: ReturnType<typeof timedEvent>[]) =>
    layoutDayColumn(events, day).map(({ event, top, height, col, cols }) => [event.id, top, height, col, cols]);

  test('three overlapping events share two columns', () => {
    const events = [
      timedEvent(1, '2025-03-10T09:00', '2025-03-10T10:00'),
      timedEvent(2, '2025-03-10T09:30', '2025-03-10T10:30'),
      timedEvent(3, '2025-03-10T10:00', '2025-03-10T11:00'),
    ];
    expect(boxes(events)).toEqual([
      [1, 540, 60, 0, 2],
      [2, 570, 60, 1, 2],
      [3, 600, 60, 0, 2],
    ]);
  });

  test('events that only touch form separate groups; equal tops put the taller first', () => {
    const events = [
      timedEvent(1, '2025-03-10T08:00', '2025-03-10T09:00'),
      timedEvent(2, '2025-03-10T09:00', '2025-03-10T09:30'),
      timedEvent(3, '2025-03-10T09:00', '2025-03-10T11:00'),
    ];
    expect(boxes(events)).toEqual([
      [1, 480, 60, 0, 1],
      [3, 540, 120, 0, 2],
      [2, 540, 30, 1, 2],
    ]);
  });

  test('boxes are clamped to the day and are at least 20 minutes high', () => {
    const events = [
      timedEvent(1, '2025-03-09T22:00', '2025-03-10T01:00'),
      timedEvent(2, '2025-03-10T09:00', '2025-03-10T09:00'),
      timedEvent(3, '2025-03-10T23:00', '2025-03-11T02:00'),
    ];
    expect(boxes(events)).toEqual([
      [1, 0, 60, 0, 1],
      [2, 540, 20, 0, 1],
      [3, 1380, 60, 0, 1],
    ]);
  });
});

describe('layoutAllDayBars', () => {
  const week = parseDateOnly('2025-03-24'); // the week in which summer time starts
  const bars = (events: ReturnType<typeof allDayEvent>[], n = 7) => {
    const layout = layoutAllDayBars(events, week, n);
    return {
      rows: layout.rows,
      bars: layout.bars.map(({ event, from, to, row, cutStart, cutEnd }) => [event.id, from, to, row, cutStart, cutEnd]),
    };
  };

  test('a longer event starting on the same day takes the first row', () => {
    expect(
      bars([
        allDayEvent(1, '2025-03-25', '2025-03-26'),
        allDayEvent(2, '2025-03-25', '2025-03-28'),
        allDayEvent(3, '2025-03-25', '2025-03-26'),
      ]),
    ).toEqual({
      rows: 3,
      bars: [
        [2, 1, 3, 0, false, false],
        [1, 1, 1, 1, false, false],
        [3, 1, 1, 2, false, false],
      ],
    });
  });

  test('a row is reused once its last bar ended before; bars are cut at the run edges', () => {
    expect(
      bars([
        allDayEvent(1, '2025-03-20', '2025-03-26'),
        allDayEvent(2, '2025-03-27', '2025-04-03'),
        allDayEvent(3, '2025-03-26', '2025-03-27'),
        allDayEvent(4, '2025-03-01', '2025-03-24'),
        // Up to the Sunday on which summer time starts: a day of 23 hours still counts as one.
        timedEvent(5, '2025-03-29T20:00', '2025-03-30T23:00'),
      ]),
    ).toEqual({
      rows: 2,
      bars: [
        [1, 0, 1, 0, true, false],
        [3, 2, 2, 0, false, false],
        [2, 3, 6, 0, false, true],
        [5, 5, 6, 1, false, false],
      ],
    });
  });
});
