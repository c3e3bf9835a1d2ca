// The message list's geometry. Rows and day headings have fixed heights, so the list can place
// every entry without measuring and draw only the entries near the visible part: a folder of
// 200,000 messages costs the rows on screen, not the rows loaded.

export const rowHeight = 76;
export const headingHeight = 30;

// A row entry names its row by index and its representative message's id (the row's key); a day
// heading names the index of the row it heads. Search results come best match first, so one day
// can head several runs of rows: a heading is told apart by its place, never by its day.
export type ListEntry =
  | { kind: 'day'; index: number; day: number; date: string; top: number }
  | { kind: 'row'; index: number; id: number; top: number };

export interface ListLayout {
  entries: ListEntry[];
  height: number;
}

// Every row, preceded by a heading when its day differs from the previous row's. The list only
// grows at its end while it is the same array (a page appended; a row replaced in place keeps
// its message's id and date), so a longer same array continues the layout where it stopped: a
// page costs its own rows, not all the rows loaded before it. Any other array starts again.
export class ListLayouter<Row> {
  #rows: readonly Row[] | null = null;
  #entries: ListEntry[] = [];
  #laidOut = 0;
  #previousDay: number | null = null;
  #height = 0;

  constructor(
    private readonly idOf: (row: Row) => number,
    private readonly dateOf: (row: Row) => string,
    private readonly dayOf: (row: Row) => number,
  ) {}

  layout(rows: readonly Row[]): ListLayout {
    if (rows !== this.#rows || rows.length < this.#laidOut) {
      this.#rows = rows;
      this.#entries = [];
      this.#laidOut = 0;
      this.#previousDay = null;
      this.#height = 0;
    }
    for (let index = this.#laidOut; index < rows.length; index++) {
      const row = rows[index];
      const day = this.dayOf(row);
      if (day !== this.#previousDay) {
        this.#entries.push({ kind: 'day', index, day, date: this.dateOf(row), top: this.#height });
        this.#height += headingHeight;
        this.#previousDay = day;
      }
      this.#entries.push({ kind: 'row', index, id: this.idOf(row), top: this.#height });
      this.#height += rowHeight;
    }
    this.#laidOut = rows.length;
    return { entries: this.#entries, height: this.#height };
  }
}

const heightOf = (entry: ListEntry) => (entry.kind === 'day' ? headingHeight : rowHeight);

// The index range [start, end) of the entries that reach into [from, to).
export function entriesBetween(entries: readonly ListEntry[], from: number, to: number): [number, number] {
  let low = 0;
  let high = entries.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (entries[middle].top + heightOf(entries[middle]) <= from) low = middle + 1;
    else high = middle;
  }
  let end = low;
  while (end < entries.length && entries[end].top < to) end++;
  return [low, end];
}

// The scroll position that shows [top, top + height) with the least movement (`nearest`).
export function scrollToShow(top: number, height: number, scrollTop: number, viewHeight: number): number {
  if (top < scrollTop) return top;
  if (top + height > scrollTop + viewHeight) return Math.max(0, top + height - viewHeight);
  return scrollTop;
}

// True when the visible end is within `reach` pixels of the list's end: time for the next page.
export function nearEnd(scrollTop: number, viewHeight: number, scrollHeight: number, reach = 400): boolean {
  return scrollTop + viewHeight > scrollHeight - reach;
}

// The index range [start, end) of `count` items placed `pitch` pixels apart from 0 that reach
// into [from, to): what a list of equal items draws of itself.
export function itemsBetween(count: number, pitch: number, from: number, to: number): [number, number] {
  const start = Math.min(count, Math.max(0, Math.floor(from / pitch)));
  const end = Math.min(count, Math.max(start, Math.ceil(to / pitch)));
  return [start, end];
}
