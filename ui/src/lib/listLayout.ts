// The message list's geometry. Rows and day headings have fixed heights, so the list can place
// every entry without measuring and draw only the entries near the visible part: a folder of
// 200,000 messages costs the rows on screen, not the rows loaded.

export const rowHeight = 76;
export const headingHeight = 30;

export type ListEntry<Row> = { kind: 'day'; day: number; date: string; top: number } | { kind: 'row'; row: Row; top: number };

export interface ListLayout<Row> {
  entries: ListEntry<Row>[];
  height: number;
}

// Every row, preceded by a heading when its day differs from the previous row's.
export function layoutList<Row>(rows: readonly Row[], dateOf: (row: Row) => string, dayOf: (row: Row) => number): ListLayout<Row> {
  const entries: ListEntry<Row>[] = [];
  let top = 0;
  let previous: number | null = null;
  for (const row of rows) {
    const day = dayOf(row);
    if (day !== previous) {
      entries.push({ kind: 'day', day, date: dateOf(row), top });
      top += headingHeight;
      previous = day;
    }
    entries.push({ kind: 'row', row, top });
    top += rowHeight;
  }
  return { entries, height: top };
}

const heightOf = (entry: ListEntry<unknown>) => (entry.kind === 'day' ? headingHeight : rowHeight);

// The index range [start, end) of the entries that reach into [from, to).
export function entriesBetween(entries: readonly ListEntry<unknown>[], from: number, to: number): [number, number] {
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
