// Mail, navigation, dialogs and notices: the one store that every mail screen reads and the only
// place where the mail commands are called on the screens' behalf.
import { api } from '../lib/api';
import {
  initialTheme,
  readCollapsed,
  readView,
  writeSetting,
  type Theme,
  type View,
} from '../lib/settings';
import { folderLabel } from '../lib/mailText';
import { markFirstPaint, startupMark, timed } from '../lib/startupTiming';
import { texts, uiLocale } from '../lib/texts';
import type {
  AccountId,
  Account,
  Address,
  Folder,
  MessageFilter,
  MessageSummary,
  OpenedMessage,
  Scope,
  SidebarData,
  SyncEvent,
  Tag,
} from '../lib/types';
import { failureText, listen } from '../shell';
import { MessageRows } from './messageRows';
import { pimStore, type PimStore } from './pim.svelte';
import { nextKey } from './requestKey';

// The data type under which a dragged message row carries its ids, comma-separated.
export const messageDragType = 'application/x-ombrelin-message';

// The back end answers at most this many messages per page.
const pageSize = 100;

export type ComposeMode = 'new' | 'reply' | 'replyAll' | 'forward';
export type ComposeRequest =
  | { mode: 'new'; to?: Address[]; key: number }
  | { mode: 'reply' | 'replyAll' | 'forward'; source: MessageSummary; key: number };
export type NoticeKind = 'info' | 'error';
export interface Notice {
  text: string;
  kind: NoticeKind;
  id: number;
}
export type SyncStatus = 'syncing' | 'idle' | 'error';
export interface ClickModifiers {
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
}

export class MailStore {
  theme = $state<Theme>(initialTheme());
  view = $state<View>(readView());
  sidebar = $state.raw<SidebarData | null>(null);
  tags = $state.raw<Tag[]>([]);
  moveRequest = $state(0);
  collapsed = $state.raw<string[]>(readCollapsed());
  scope = $state.raw<Scope>({ kind: 'unified' });
  filter = $state<MessageFilter>('all');
  query = $state<string | null>(null);
  listLoading = $state(false);
  endReached = $state(false);
  selectedId = $state<number | null>(null);
  picked = $state.raw<number[]>([]);
  opened = $state.raw<{ id: number; data: OpenedMessage } | null>(null);
  openError = $state<string | null>(null);
  thread = $state.raw<MessageSummary[]>([]);
  sync = $state.raw<Record<AccountId, SyncStatus>>({});
  syncErrors = $state.raw<Record<AccountId, string>>({});
  lastSync = $state.raw<Date | null>(null);
  compose = $state.raw<ComposeRequest | null>(null);
  accountDialog = $state(false);
  palette = $state(false);
  toast = $state.raw<Notice | null>(null);
  refreshTimer: ReturnType<typeof setTimeout> | null = null;

  // The loaded list lives outside the reactive graph (it may hold 200,000 messages); this counter
  // tells the readers of `messages` and `rows` that it changed.
  #list = new MessageRows();
  #listVersion = $state(0);
  #pickedSet = $derived(new Set(this.picked));

  // Which list load may still apply its answer: every load takes the next generation, and only the
  // latest one's answer is used.
  #generation = 0;
  #coveringGeneration = 0;
  #nextPageRunning = false;
  #reloadAfterLoad = false;
  #sidebarRequest = 0;
  #selectRequest = 0;
  #openRequest = 0;

  constructor(private readonly pim: PimStore = pimStore) {}

  get messages(): MessageSummary[] {
    void this.#listVersion;
    return this.#list.messages;
  }

  get rows() {
    void this.#listVersion;
    return this.#list.rows;
  }

  // A loaded message of the list, or null.
  messageById(id: number): MessageSummary | null {
    void this.#listVersion;
    return this.#list.get(id) ?? null;
  }

  get selected(): MessageSummary | null {
    void this.#listVersion;
    return this.selectedId === null ? null : (this.#list.get(this.selectedId) ?? null);
  }

  // Start-up: theme, the "sync" subscription, sidebar and tags, the first page; then the account
  // dialog on a first start and the calendar data when the page starts in one of those views.
  // A failing step shows its text and the next steps still run.
  async init(): Promise<void> {
    this.applyTheme();
    try {
      await listen<SyncEvent>('sync', (event) => this.onEvent(event));
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
    await this.refreshSidebar();
    startupMark('sidebar-applied');
    markFirstPaint();
    await this.loadMessages(true);
    if (!this.sidebar || this.sidebar.accounts.length === 0) this.accountDialog = true;
    if (this.view !== 'mail') await this.pim.ensureLoaded();
  }

  onEvent(event: SyncEvent): void {
    switch (event?.type) {
      case 'sync_started':
        this.#setSync(event.account, 'syncing');
        break;
      case 'sync_finished': {
        this.#setSync(event.account, 'idle');
        const { [event.account]: _, ...others } = this.syncErrors;
        this.syncErrors = others;
        this.lastSync = new Date();
        this.scheduleRefresh();
        break;
      }
      case 'sync_failed':
        this.#setSync(event.account, 'error');
        this.syncErrors = { ...this.syncErrors, [event.account]: event.message };
        break;
      case 'sent':
        this.notify(texts.sentOk);
        this.scheduleRefresh();
        break;
      case 'send_failed':
        this.notify(texts.sendFailed, 'error');
        this.scheduleRefresh();
        break;
      case 'pim_changed':
        void this.pim.onChanged();
        break;
      case 'pim_failed':
        void this.pim.onFailed(event.account, event.message);
        break;
      default:
        this.scheduleRefresh();
    }
  }

  // One refresh 250 ms after the first event that asks for one; later events join it.
  scheduleRefresh(): void {
    if (this.refreshTimer !== null) return;
    this.refreshTimer = setTimeout(async () => {
      this.refreshTimer = null;
      await this.refreshSidebar();
      await this.reloadVisible();
    }, 250);
  }

  applyTheme(): void {
    if (typeof document !== 'undefined') document.documentElement.dataset.theme = this.theme;
  }

  toggleTheme(): void {
    this.theme = this.theme === 'dark' ? 'light' : 'dark';
    writeSetting('theme', this.theme);
    this.applyTheme();
  }

  setView(view: View): void {
    this.view = view;
    writeSetting('view', view);
    if (view !== 'mail') void this.pim.ensureLoaded();
  }

  toggleAccount(key: string): void {
    this.collapsed = this.collapsed.includes(key)
      ? this.collapsed.filter((entry) => entry !== key)
      : [...this.collapsed, key];
    writeSetting('collapsed', JSON.stringify(this.collapsed));
  }

  notify(text: string, kind: NoticeKind = 'info'): void {
    const notice = { text, kind, id: nextKey() };
    this.toast = notice;
    setTimeout(
      () => {
        if (this.toast?.id === notice.id) this.toast = null;
      },
      kind === 'error' ? 7000 : 3500,
    );
  }

  async refreshSidebar(): Promise<void> {
    const request = ++this.#sidebarRequest;
    try {
      const [sidebar, tags] = await Promise.all([timed('sidebar', api.sidebar()), timed('tags', api.tags())]);
      if (request !== this.#sidebarRequest) return;
      this.sidebar = sidebar;
      this.tags = tags;
    } catch (failure) {
      if (request === this.#sidebarRequest) this.notify(failureText(failure), 'error');
    }
  }

  // The first page (reset) or the next one. A first page always runs and supersedes every load
  // still running; a next page runs alone and only after the list's first page has arrived.
  async loadMessages(reset: boolean): Promise<void> {
    if (!reset && (this.listLoading || this.#nextPageRunning || this.endReached)) return;
    const generation = ++this.#generation;
    if (reset) {
      this.#coveringGeneration = generation;
      this.#reloadAfterLoad = false;
    } else {
      this.#nextPageRunning = true;
    }
    this.listLoading = true;
    const { query, scope, filter } = this;
    const cursor = reset ? null : (this.#list.messages.at(-1)?.date ?? null);
    try {
      const page =
        query !== null ? await api.search(query) : await timed('messages', api.messages(scope, filter, cursor));
      if (generation !== this.#generation) return;
      if (reset) this.#list.replace(page);
      else this.#list.append(page);
      this.#listChanged();
      this.endReached = query !== null || page.length < pageSize;
    } catch (failure) {
      if (generation === this.#generation) this.notify(failureText(failure), 'error');
    } finally {
      if (!reset) this.#nextPageRunning = false;
      if (generation === this.#generation) {
        this.listLoading = false;
        if (this.#reloadAfterLoad) {
          this.#reloadAfterLoad = false;
          void this.reloadVisible();
        }
      }
    }
  }

  // Reloads the list in place, as many messages as are loaded (at least a page). It waits for a
  // running page load, and runs again when a next page overtook it. Whether more pages follow is
  // what its own last page says: a list that was empty at start (before the first sync) and is
  // filled by a reload must still page on.
  async reloadVisible(): Promise<void> {
    if (this.query !== null) return this.loadMessages(true);
    if (this.listLoading) {
      this.#reloadAfterLoad = true;
      return;
    }
    const generation = ++this.#generation;
    this.#coveringGeneration = generation;
    const { scope, filter } = this;
    const wanted = Math.max(this.#list.messages.length, pageSize);
    try {
      const result: MessageSummary[] = [];
      let cursor: string | null = null;
      let lastPageShort = false;
      while (generation === this.#generation) {
        const page: MessageSummary[] = await api.messages(scope, filter, cursor);
        result.push(...page);
        lastPageShort = page.length < pageSize;
        if (result.length >= wanted || lastPageShort) break;
        cursor = page[page.length - 1].date;
      }
      if (generation !== this.#generation) {
        if (this.#coveringGeneration === generation) {
          if (this.listLoading) this.#reloadAfterLoad = true;
          else void this.reloadVisible();
        }
        return;
      }
      this.#list.replace(result);
      this.#listChanged();
      this.endReached = lastPageShort;
    } catch (failure) {
      if (generation === this.#generation) this.notify(failureText(failure), 'error');
    }
  }

  accountById(id: AccountId): Account | null {
    return this.sidebar?.accounts.find((entry) => entry.account.id === id)?.account ?? null;
  }

  folderById(id: number): { folder: Folder; account: Account } | null {
    for (const entry of this.sidebar?.accounts ?? []) {
      const folder = entry.folders.find((candidate) => candidate.id === id);
      if (folder) return { folder, account: entry.account };
    }
    return null;
  }

  tagById(id: number): Tag | null {
    return this.tags.find((tag) => tag.id === id) ?? null;
  }

  folderLabel(folder: Folder): string {
    return folderLabel(folder);
  }

  setScope(scope: Scope): Promise<void> {
    this.scope = scope;
    this.query = null;
    this.#dropSelection();
    return this.loadMessages(true);
  }

  setFilter(filter: MessageFilter): Promise<void> {
    this.filter = filter;
    return this.loadMessages(true);
  }

  runSearch(text: string): Promise<void> {
    this.query = text.trim() || null;
    this.#dropSelection();
    return this.loadMessages(true);
  }

  clickRow(id: number, modifiers: ClickModifiers = {}): void {
    if (modifiers.ctrlKey || modifiers.metaKey) {
      const base = this.picked.length > 1 ? this.picked : this.selectedId === null ? [] : [this.selectedId];
      const picks = base.includes(id) ? base.filter((entry) => entry !== id) : [...base, id];
      if (picks.length === 1) void this.select(picks[0]);
      else this.picked = picks;
      return;
    }
    if (modifiers.shiftKey && this.selectedId !== null) {
      const from = this.#list.rowIndexOf(this.selectedId);
      const to = this.#list.rowIndexOf(id);
      if (from >= 0 && to >= 0) {
        this.picked = this.rows.slice(Math.min(from, to), Math.max(from, to) + 1).map((row) => row.msg.id);
        return;
      }
    }
    void this.select(id);
  }

  isPicked(id: number): boolean {
    return this.picked.length > 1 ? this.#pickedSet.has(id) : this.selectedId === id;
  }

  selectAll(): void {
    this.picked = this.rows.map((row) => row.msg.id);
  }

  // What an action applies to: all picks when the message is one of them (or none is named),
  // else that message alone.
  targets(id: number | null = this.selectedId): number[] {
    if (this.picked.length > 1 && (id === null || this.#pickedSet.has(id))) return [...this.picked];
    return id === null ? [] : [id];
  }

  async select(id: number | null): Promise<void> {
    const request = ++this.#selectRequest;
    this.#openRequest++;
    this.picked = [];
    this.selectedId = id;
    this.openError = null;
    if (id === null) {
      this.opened = null;
      this.thread = [];
      return;
    }
    const msg = this.#list.get(id);
    let thread: MessageSummary[] = [];
    const reading = msg?.thread_id != null ? api.thread(msg.thread_id) : null;
    // The message is read while its thread is: one round trip's wait instead of two. An answer
    // that comes after the selection moved on is dropped below or in `openMessage`.
    const opening = api.open(id, false);
    opening.catch(() => {});
    if (reading) {
      try {
        thread = await reading;
      } catch {
        // A thread that cannot be read counts as empty.
      }
      // The selection moved on while the thread was read: this message is not opened.
      if (request !== this.#selectRequest) return;
    }
    this.thread = thread;
    await this.openMessage(id, false, opening);
  }

  // `opening`: the `open_message` answer when the call was already made.
  async openMessage(id: number, allowRemoteOnce: boolean, opening?: Promise<OpenedMessage>): Promise<void> {
    const request = ++this.#openRequest;
    const current = () =>
      request === this.#openRequest && (this.selectedId === id || this.thread.some((member) => member.id === id));
    try {
      const data = await (opening ?? api.open(id, allowRemoteOnce));
      if (!current()) return;
      this.opened = { id, data };
      const shown = this.#list.get(id) ?? this.thread.find((member) => member.id === id);
      if (shown && !shown.flags.seen) {
        this.#changeMessages([id], (msg) => withFlag(msg, 'seen', true));
        await api.setFlag([id], 'seen', true);
      }
    } catch (failure) {
      if (!current()) return;
      this.opened = null;
      this.openError = failureText(failure);
    }
  }

  move(delta: number): void {
    const rows = this.rows;
    if (rows.length === 0) return;
    const current = this.selectedId === null ? -1 : this.#list.rowIndexOf(this.selectedId);
    const target = current < 0 ? 0 : Math.min(Math.max(current + delta, 0), rows.length - 1);
    void this.select(rows[target].msg.id);
    if (current >= 0 && current >= rows.length - 5) void this.loadMessages(false);
  }

  // Drops messages from the list and selects the row that took the place of the removed ones, so
  // after archiving the selected message the next one opens. A selected message that stays in the
  // list stays selected.
  removeAndAdvance(ids: number[]): void {
    const removed = new Set(ids);
    const selected = this.selectedId;
    const keepSelection = selected !== null && !removed.has(selected) && this.#list.has(selected);
    const anchor = keepSelection ? null : removed;
    let position = anchor ? this.rows.findIndex((row) => anchor.has(row.msg.id)) : -1;
    if (position < 0) position = 0;
    this.#list.remove(ids);
    this.#listChanged();
    if (keepSelection) {
      this.picked = this.picked.filter((id) => !removed.has(id));
      return;
    }
    const rows = this.rows;
    void this.select(rows.length === 0 ? null : rows[Math.min(position, rows.length - 1)].msg.id);
  }

  async archive(id?: number): Promise<void> {
    await this.#removeWith(this.targets(id), (ids) => api.archive(ids));
  }

  async trash(id?: number): Promise<void> {
    await this.#removeWith(this.targets(id), (ids) => api.trash(ids));
  }

  async moveTo(folderId: number, id?: number): Promise<void> {
    const target = this.folderById(folderId);
    if (!target) return;
    const ids = this.targets(id).filter((candidate) => this.#list.get(candidate)?.folder_id !== folderId);
    if (ids.length === 0) return;
    try {
      await api.moveToFolder(ids, folderId);
      this.removeAndAdvance(ids);
      this.notify(texts.moved(this.folderLabel(target.folder)));
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
  }

  async toggleFlag(id?: number): Promise<void> {
    const toggle = this.#toggle(id, 'flagged');
    if (!toggle) return;
    this.#changeMessages(toggle.ids, (msg) => withFlag(msg, 'flagged', toggle.on));
    try {
      await api.setFlag(toggle.ids, 'flagged', toggle.on);
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
  }

  async toggleRead(id?: number): Promise<void> {
    const toggle = this.#toggle(id, 'seen');
    if (toggle) await this.setRead(toggle.ids, toggle.on);
  }

  async setRead(ids: number[], on: boolean): Promise<void> {
    this.#changeMessages(ids, (msg) => withFlag(msg, 'seen', on));
    try {
      await api.setFlag(ids, 'seen', on);
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
    await this.refreshSidebar();
  }

  async markAllRead(account: AccountId): Promise<void> {
    const ids = [...this.#list.messages, ...this.thread]
      .filter((msg) => msg.account_id === account && !msg.flags.seen)
      .map((msg) => msg.id);
    this.#changeMessages(ids, (msg) => withFlag(msg, 'seen', true));
    try {
      await api.markAllRead(account);
      this.notify(texts.markedAllRead);
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
    await this.refreshSidebar();
  }

  async setTag(id: number | undefined, tagId: number, on: boolean): Promise<void> {
    const ids = this.targets(id);
    this.#changeMessages(ids, (msg) => withTag(msg, tagId, on));
    try {
      await api.setTag(ids, tagId, on);
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
    await this.refreshSidebar();
    if (this.scope.kind === 'tag') await this.reloadVisible();
  }

  async createTag(name: string, messageId?: number): Promise<Tag | null> {
    try {
      const tag = await api.createTag(name);
      const collator = new Intl.Collator(uiLocale);
      this.tags = [...this.tags, tag].sort((a, b) => collator.compare(a.name, b.name));
      if (messageId !== undefined) await this.setTag(messageId, tag.id, true);
      return tag;
    } catch (failure) {
      this.notify(failureText(failure), 'error');
      return null;
    }
  }

  async updateTag(id: number, name: string, color: string): Promise<void> {
    try {
      await api.updateTag(id, name, color);
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
    await this.refreshSidebar();
  }

  async deleteTag(id: number): Promise<void> {
    try {
      await api.deleteTag(id);
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
    const carrying = [...this.#list.messages, ...this.thread].filter((msg) => msg.tags.includes(id)).map((msg) => msg.id);
    this.#changeMessages(carrying, (msg) => withTag(msg, id, false));
    if (this.scope.kind === 'tag' && this.scope.tag === id) await this.setScope({ kind: 'unified' });
    await this.refreshSidebar();
  }

  // A drop of dragged message rows onto a folder: the first dragged id decides, through the
  // picks, what moves.
  async dropOn(folderId: number, data: string): Promise<void> {
    const ids = data
      .split(',')
      .map((part) => (part.trim() === '' ? NaN : Number(part)))
      .filter((id) => Number.isSafeInteger(id) && id !== 0);
    if (ids.length > 0) await this.moveTo(folderId, ids[0]);
  }

  startCompose(mode: ComposeMode, source?: MessageSummary): void {
    if (mode === 'new' || !source) this.compose = { mode: 'new', key: nextKey() };
    else this.compose = { mode, source, key: nextKey() };
  }

  composeTo(addresses: Address[]): void {
    this.compose = { mode: 'new', to: addresses, key: nextKey() };
  }

  #listChanged(): void {
    this.#listVersion++;
  }

  #dropSelection(): void {
    this.#selectRequest++;
    this.#openRequest++;
    this.picked = [];
    this.selectedId = null;
    this.opened = null;
  }

  #setSync(account: AccountId, status: SyncStatus): void {
    this.sync = { ...this.sync, [account]: status };
  }

  // What a toggle of the flag changes: the targets, and the state set on all of them (on unless
  // every shown copy, the thread's before the list's, has it already); none when none is shown.
  #toggle(id: number | undefined, flag: 'seen' | 'flagged'): { ids: number[]; on: boolean } | null {
    const ids = this.targets(id);
    const shown = ids
      .map((target) => this.thread.find((member) => member.id === target) ?? this.#list.get(target))
      .filter((msg): msg is MessageSummary => msg !== undefined);
    return shown.length === 0 ? null : { ids, on: !shown.every((msg) => msg.flags[flag]) };
  }

  // Changes both loaded copies of each message (list and thread); only changed records are new.
  #changeMessages(ids: number[], change: (msg: MessageSummary) => MessageSummary): void {
    if (ids.length === 0) return;
    if (this.#list.update(ids, change)) this.#listChanged();
    const wanted = new Set(ids);
    if (this.thread.some((member) => wanted.has(member.id))) {
      this.thread = this.thread.map((member) => (wanted.has(member.id) ? change(member) : member));
    }
  }

  async #removeWith(ids: number[], command: (ids: number[]) => Promise<null>): Promise<void> {
    if (ids.length === 0) return;
    try {
      await command(ids);
      this.removeAndAdvance(ids);
    } catch (failure) {
      this.notify(failureText(failure), 'error');
    }
  }
}

function withFlag(msg: MessageSummary, flag: 'seen' | 'flagged', on: boolean): MessageSummary {
  return msg.flags[flag] === on ? msg : { ...msg, flags: { ...msg.flags, [flag]: on } };
}

function withTag(msg: MessageSummary, tagId: number, on: boolean): MessageSummary {
  const has = msg.tags.includes(tagId);
  if (has === on) return msg;
  return { ...msg, tags: on ? [...msg.tags, tagId] : msg.tags.filter((tag) => tag !== tagId) };
}

export const mailStore = new MailStore();
