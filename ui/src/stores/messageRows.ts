// The loaded messages and their list rows (one per thread, at the place of the thread's newest
// loaded message). Kept as plain arrays and maps rather than reactive proxies: a folder may hold
// 200,000 loaded messages, so appending a page touches only that page and a flag change only the
// changed records. Records are never changed in place: a changed message gets a new object, so a
// view keyed by identity redraws exactly the changed rows.
import type { MessageSummary } from '../lib/types';

export interface Row {
  msg: MessageSummary;
  count: number;
}

type ThreadKey = number | string;
const threadKey = (msg: MessageSummary): ThreadKey => msg.thread_id ?? `m${msg.id}`;

export class MessageRows {
  messages: MessageSummary[] = [];
  rows: Row[] = [];
  #indexById = new Map<number, number>();
  #rowByThread = new Map<ThreadKey, number>();

  replace(messages: MessageSummary[]): void {
    this.messages = [];
    this.rows = [];
    this.#indexById.clear();
    this.#rowByThread.clear();
    this.append(messages);
  }

  append(page: MessageSummary[]): void {
    for (const msg of page) {
      if (this.#indexById.has(msg.id)) continue;
      this.#indexById.set(msg.id, this.messages.length);
      this.messages.push(msg);
      const key = threadKey(msg);
      const row = this.#rowByThread.get(key);
      if (row === undefined) {
        this.#rowByThread.set(key, this.rows.length);
        this.rows.push({ msg, count: 1 });
      } else {
        this.rows[row] = { msg: this.rows[row].msg, count: this.rows[row].count + 1 };
      }
    }
  }

  get(id: number): MessageSummary | undefined {
    const index = this.#indexById.get(id);
    return index === undefined ? undefined : this.messages[index];
  }

  has(id: number): boolean {
    return this.#indexById.has(id);
  }

  // Replaces the record of each loaded id by change(record); false when nothing changed.
  update(ids: Iterable<number>, change: (msg: MessageSummary) => MessageSummary): boolean {
    let changed = false;
    for (const id of ids) {
      const index = this.#indexById.get(id);
      if (index === undefined) continue;
      const updated = change(this.messages[index]);
      if (updated === this.messages[index]) continue;
      this.messages[index] = updated;
      const row = this.#rowByThread.get(threadKey(updated));
      if (row !== undefined && this.rows[row].msg.id === id) this.rows[row] = { msg: updated, count: this.rows[row].count };
      changed = true;
    }
    return changed;
  }

  remove(ids: Iterable<number>): void {
    const gone = new Set(ids);
    this.replace(this.messages.filter((msg) => !gone.has(msg.id)));
  }

  // The index of the row whose representative message has this id, or -1.
  rowIndexOf(id: number): number {
    const msg = this.get(id);
    if (!msg) return -1;
    const row = this.#rowByThread.get(threadKey(msg));
    return row !== undefined && this.rows[row].msg.id === id ? row : -1;
  }
}
