import { describe, expect, test } from 'vitest';
import { miniCalendarDays } from '../src/calendar/miniCalendar';
import {
  accessBanner,
  boxGeometry,
  calendarKey,
  eventColor,
  firstScrollTop,
  inHoursGrid,
  monthWeeks,
  nowLineTop,
  rangeDays,
  slotAt,
  viewTitle,
} from '../src/calendar/viewRules';
import { dateKey, parseDateOnly, timeKey } from '../src/lib/dates';
import { layoutDayColumn } from '../src/lib/events';
import { makeDateFormats } from '../src/lib/format';
import type { CalMode } from '../src/lib/settings';
import { textsDe, textsEn } from '../src/lib/texts';
import { calendarRange } from '../src/stores/pim.svelte';
import { account, accountId, allDayEvent, timedEvent } from './support/records';

const de = makeDateFormats('de-DE');
const en = makeDateFormats('en-GB');
const day = parseDateOnly;

describe('the header title', () => {
  test.each([
    ['week across two months', 'week', '2025-10-01', `${de.monthShort.format(day('2025-09-29'))} – Oktober 2025 · KW 40`],
    ['week inside one month', 'week', '2025-10-08', 'Oktober 2025 · KW 41'],
    ['week across a year end names the second year', 'week', '2025-12-31', `${de.monthShort.format(day('2025-12-29'))} – Januar 2026 · KW 1`],
    ['day', 'day', '2025-03-30', 'Sonntag, 30. März 2025'],
    ['month', 'month', '2025-03-30', 'März 2025'],
  ] as const)('%s', (_, mode, cursor, title) => {
    const range = calendarRange(mode, day(cursor));
    expect(viewTitle(mode, day(cursor), range.start, de, textsDe)).toBe(title);
  });

  test('English uses its own week abbreviation', () => {
    expect(viewTitle('week', day('2025-10-08'), day('2025-10-06'), en, textsEn)).toBe('October 2025 · W 41');
  });
});

describe('which events go into the hours grid', () => {
  test.each([
    ['exactly 24 hours', '2025-03-10T08:00', '2025-03-11T08:00', false],
    ['23 hours 59 minutes', '2025-03-10T08:00', '2025-03-11T07:59', true],
    ['over the change to summer time (23 wall-clock hours are 22 real ones)', '2025-03-30T00:00', '2025-03-30T23:00', true],
  ])('%s', (_, start, end, grid) => {
    expect(inHoursGrid(timedEvent(1, start, end))).toBe(grid);
  });

  test('an all-day event never does', () => {
    expect(inHoursGrid(allDayEvent(1, '2025-03-10', '2025-03-11'))).toBe(false);
  });
});

describe('the hours grid', () => {
  const monday = day('2025-03-10');

  test('a 5-minute event is laid out 20 minutes tall, drawn 18 px high and short', () => {
    const [box] = layoutDayColumn([timedEvent(1, '2025-03-10T09:00', '2025-03-10T09:05')], monday);
    expect(boxGeometry(box)).toEqual({ top: 432, height: 18, left: 'calc(0% + 2px)', width: 'calc(100% - 4px)', short: true });
  });

  test('an overlap group of two columns: half widths, the second column shifted', () => {
    const boxes = layoutDayColumn(
      [
        timedEvent(1, '2025-03-10T10:00', '2025-03-10T11:00'),
        timedEvent(2, '2025-03-10T10:30', '2025-03-10T12:00'),
        timedEvent(3, '2025-03-10T11:00', '2025-03-10T11:30'),
      ],
      monday,
    );
    expect(boxes.map((box) => [box.event.id, boxGeometry(box).left, boxGeometry(box).width, boxGeometry(box).short])).toEqual([
      [1, 'calc(0% + 2px)', 'calc(50% - 4px)', false],
      [2, 'calc(50% + 2px)', 'calc(50% - 4px)', false],
      [3, 'calc(0% + 2px)', 'calc(50% - 4px)', true],
    ]);
    expect(boxGeometry(boxes[1])).toMatchObject({ top: 504, height: 70 });
  });

  test.each([
    [0, '00:00', '01:00'],
    [23.9, '00:00', '01:00'],
    [24, '00:30', '01:30'],
    [(13 + 40 / 60) * 48, '13:30', '14:30'],
    [1151, '23:30', '00:30'],
  ])('a click at y = %f px opens %s to %s', (y, start, end) => {
    const slot = slotAt(y, monday);
    expect([timeKey(slot.start), timeKey(slot.end), dateKey(slot.start)]).toEqual([start, end, '2025-03-10']);
  });

  test('on the day of the change to summer time a click keeps the wall-clock slot', () => {
    expect(timeKey(slotAt(10 * 48, day('2025-03-30')).start)).toBe('10:00');
  });

  test.each([
    ['03:00', 2 * 48],
    ['15:00', 7 * 48],
    ['00:30', 0],
    ['08:59', 7 * 48],
  ])('the first scroll at %s', (now, top) => {
    expect(firstScrollTop(new Date(`2025-03-10T${now}`))).toBe(top);
  });

  test('the now line sits at the minute', () => {
    expect(nowLineTop(new Date('2025-03-10T13:30'))).toBe(13.5 * 48);
  });
});

describe('the month budget', () => {
  const week = rangeDays(day('2025-03-10'), day('2025-03-17'));
  const singles = (n: number) =>
    Array.from({ length: n }, (_, i) => timedEvent(100 + i, `2025-03-12T0${i + 1}:00`, `2025-03-12T0${i + 1}:30`));
  const bar = (id: number) => allDayEvent(id, '2025-03-11', '2025-03-14');
  const wednesday = (events: ReturnType<typeof singles>) => monthWeeks(week, events)[0].days[2];

  test('three singles under one bar row: two shown and one more', () => {
    const cell = wednesday([bar(1), ...singles(3)]);
    expect([cell.singles.map((e) => e.id), cell.hidden]).toEqual([[100, 101], 1]);
  });

  test('with three bar rows no single is shown, and the hidden bars of row 3 and beyond count', () => {
    const result = monthWeeks(week, [bar(1), bar(2), bar(3), bar(4), bar(5), ...singles(2)])[0];
    expect(result.rows).toBe(3);
    expect(result.bars.map((b) => b.event.id)).toEqual([1, 2, 3]);
    expect([result.days[2].singles, result.days[2].hidden]).toEqual([[], 4]);
    expect(result.days[0].hidden).toBe(0);
  });

  test('a week without bars has no bar rows and room for three singles', () => {
    const result = monthWeeks(week, singles(4))[0];
    expect([result.rows, result.days[2].singles.length, result.days[2].hidden]).toEqual([0, 3, 1]);
  });

  test('a timed event across midnight is a bar over both days', () => {
    const result = monthWeeks(week, [timedEvent(1, '2025-03-12T22:00', '2025-03-13T02:00')])[0];
    expect(result.bars.map((b) => [b.from, b.to])).toEqual([[2, 3]]);
    expect(result.days.every((cell) => cell.singles.length === 0)).toBe(true);
  });

  test('two weeks: each row has its own bars and its own days, a bar across the weeks is cut in both', () => {
    const days = rangeDays(day('2025-03-10'), day('2025-03-24'));
    const rows = monthWeeks(days, [
      allDayEvent(1, '2025-03-15', '2025-03-19'),
      timedEvent(2, '2025-03-12T09:00', '2025-03-12T10:00'),
      timedEvent(3, '2025-03-19T09:00', '2025-03-19T10:00'),
    ]);
    expect(rows.map((row) => row.bars.map((b) => [b.from, b.to, b.cutStart, b.cutEnd]))).toEqual([
      [[5, 6, false, true]],
      [[0, 1, true, false]],
    ]);
    expect(rows.map((row) => row.days.map((cell) => cell.singles.map((e) => e.id)))).toEqual([
      [[], [], [2], [], [], [], []],
      [[], [], [3], [], [], [], []],
    ]);
    expect(rows[1].days[0].day).toEqual(day('2025-03-17'));
  });
});

describe('the colour of an event', () => {
  const calendar = { id: 1, account_id: accountId(1), remote_id: 'c', name: 'C', can_edit: true, is_default: true, hidden: false };
  test.each([
    ['the calendar colour', '#112233', '#445566', '#112233'],
    ['the account colour when the calendar has none', null, '#445566', '#445566'],
    ['the accent when neither has one', null, null, 'var(--ember)'],
    ['never anything but a colour', 'url(https://x.example/t.png)', 'red;background:url(x)', 'var(--ember)'],
  ])('%s', (_, calendarColor, accountColor, colour) => {
    expect(eventColor({ ...calendar, color: calendarColor }, account(1, { color: accountColor }))).toBe(colour);
  });
});

describe('the access banner', () => {
  const google = account(1, { provider: 'gmail', address: { name: null, email: 'anna@gmail.example' } });
  const microsoft = account(2, { provider: 'microsoft', address: { name: null, email: 'ben@contoso.example' } });
  const byId = (id: string) => [google, microsoft].find((a) => a.id === id) ?? null;

  test.each([
    ['nothing blocked or failed', [], {}, null],
    ['the first error, in the order recorded', [], { _: 'network: weg', [google.id]: 'zweiter' }, { title: 'network: weg', lines: [] }],
    [
      'a blocked Google account and an error: the blocked title and the Google hint, not the error',
      [{ account: google.id, blocked: true }, { account: microsoft.id, blocked: false }],
      { [microsoft.id]: 'network: Microsoft Graph 500' },
      { title: textsDe.pimBlocked, lines: [{ address: 'anna@gmail.example', hint: textsDe.pimBlockedHintGoogle }] },
    ],
    [
      'a blocked Microsoft account',
      [{ account: microsoft.id, blocked: true }],
      {},
      { title: textsDe.pimBlocked, lines: [{ address: 'ben@contoso.example', hint: textsDe.pimBlockedHint }] },
    ],
  ])('%s', (_, statuses, errors, banner) => {
    expect(accessBanner(statuses, errors, byId, textsDe)).toEqual(banner);
  });
});

describe('the calendar keys', () => {
  const press = (key: string, extra: Partial<Parameters<typeof calendarKey>[0]> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    typing: false,
    ...extra,
  });
  test.each([
    ['n', {}, false, true, 'new'],
    ['n', {}, false, false, 'swallow'],
    ['t', {}, false, true, 'today'],
    ['m', {}, false, true, 'month'],
    ['ArrowLeft', {}, false, true, 'prev'],
    ['ArrowRight', {}, false, true, 'next'],
    ['Escape', {}, false, true, 'close'],
    ['n', { typing: true }, false, true, null],
    ['m', {}, true, true, null],
    ['m', { ctrlKey: true }, false, true, null],
    ['ArrowRight', { altKey: true }, false, true, null],
    ['x', {}, false, true, null],
  ] as const)('%s %o, overlay %s, can create %s: %s', (key, extra, overlay, canCreate, action) => {
    expect(calendarKey(press(key, extra), overlay, canCreate)).toBe(action);
  });
});

describe('the mini calendar', () => {
  const marks = (mode: CalMode, cursor: string, shown = cursor) => {
    const days = miniCalendarDays(day(shown), {
      today: day('2025-10-02'),
      cursor: day(cursor),
      mode,
      range: calendarRange(mode, day(cursor)),
    });
    const tagged = (mark: 'out' | 'today' | 'sel' | 'range' | 'rs' | 're') =>
      days.filter((d) => d[mark]).map((d) => dateKey(d.day));
    return { days, tagged };
  };

  test('week mode with the cursor on a Wednesday marks Monday to Sunday', () => {
    const { tagged } = marks('week', '2025-10-15');
    expect(tagged('range')).toEqual(rangeDays(day('2025-10-13'), day('2025-10-20')).map(dateKey));
    expect([tagged('rs'), tagged('re'), tagged('sel'), tagged('today')]).toEqual([
      ['2025-10-13'],
      ['2025-10-19'],
      ['2025-10-15'],
      ['2025-10-02'],
    ]);
  });

  test('day mode marks the one day as start and end', () => {
    const { tagged } = marks('day', '2025-10-15');
    expect([tagged('range'), tagged('rs'), tagged('re')]).toEqual([['2025-10-15'], ['2025-10-15'], ['2025-10-15']]);
  });

  test('month mode marks no range', () => {
    expect(marks('month', '2025-10-15').tagged('range')).toEqual([]);
  });

  test('a month whose 1st is a Monday starts with it; always 42 days, the others out', () => {
    const { days, tagged } = marks('week', '2025-09-10');
    expect(days).toHaveLength(42);
    expect(dateKey(days[0].day)).toBe('2025-09-01');
    expect(tagged('out')).toEqual(rangeDays(day('2025-10-01'), day('2025-10-13')).map(dateKey));
  });

  test('a paged month shows the cursor without marking it outside its own month', () => {
    const { days, tagged } = marks('week', '2025-10-15', '2025-12-01');
    expect(dateKey(days[0].day)).toBe('2025-12-01');
    expect(tagged('sel')).toEqual([]);
  });
});
