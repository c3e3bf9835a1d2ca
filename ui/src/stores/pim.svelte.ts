// Calendars, the events of the shown period, the provider contacts and the state of the calendar
// and contacts screens. Nothing is fetched until one of those views is first shown.
import { api } from '../lib/api';
import { addDays, addMonths, startOfDay, startOfMonth, startOfWeek } from '../lib/dates';
import { readCalMode, readOldHidden, removeSetting, writeSetting, type CalMode } from '../lib/settings';
import { failureText } from '../shell';
import type { AccountId, Calendar, CalendarEvent, Contact, PimAccountStatus } from '../lib/types';
import { nextKey } from './requestKey';

export type EditorRequest =
  | { start?: Date; end?: Date; allDay: boolean; key: number }
  | { event: CalendarEvent; key: number };

export interface DateRange {
  start: Date;
  end: Date;
}

// The period a mode shows around the cursor, end exclusive; a month is six full weeks.
export function calendarRange(mode: CalMode, cursor: Date): DateRange {
  if (mode === 'day') return { start: cursor, end: addDays(cursor, 1) };
  if (mode === 'week') {
    const start = startOfWeek(cursor);
    return { start, end: addDays(start, 7) };
  }
  const start = startOfWeek(startOfMonth(cursor));
  return { start, end: addDays(start, 42) };
}

export class PimStore {
  accounts = $state.raw<PimAccountStatus[]>([]);
  errors = $state.raw<Record<string, string>>({});
  calendars = $state.raw<Calendar[]>([]);
  mode = $state<CalMode>(readCalMode());
  cursor = $state.raw<Date>(startOfDay(new Date()));
  events = $state.raw<CalendarEvent[]>([]);
  loading = $state(false);
  selectedEvent = $state<number | null>(null);
  editor = $state.raw<EditorRequest | null>(null);
  contacts = $state.raw<Contact[]>([]);
  contactAccount = $state<AccountId | null>(null);
  contactQuery = $state('');
  selectedContact = $state<number | null>(null);
  editingContact = $state.raw<Contact | null>(null);
  loaded = false;

  hidden = $derived(this.calendars.filter((calendar) => calendar.hidden).map((calendar) => calendar.id));
  range = $derived(calendarRange(this.mode, this.cursor));
  visibleEvents = $derived.by(() => {
    const hidden = new Set(this.hidden);
    return this.events.filter((event) => !hidden.has(event.calendar_id));
  });
  editableCalendars = $derived(this.calendars.filter((calendar) => calendar.can_edit));
  event = $derived(this.events.find((event) => event.id === this.selectedEvent) ?? null);
  contact = $derived(this.contacts.find((contact) => contact.id === this.selectedContact) ?? null);

  // Only the latest request's answer is applied: quick navigation must not end on an older period.
  #eventsRequest = 0;
  #contactsRequest = 0;

  async ensureLoaded(): Promise<void> {
    if (this.loaded) return;
    this.loaded = true;
    await this.reload();
  }

  async reload(): Promise<void> {
    try {
      const [accounts, calendars] = await Promise.all([api.pimAccounts(), api.calendars()]);
      this.accounts = accounts;
      this.calendars = calendars;
      await this.adoptOldHidden();
    } catch (failure) {
      this.#setError('_', failureText(failure));
    }
    await Promise.all([this.loadEvents(), this.loadContacts()]);
  }

  async loadEvents(): Promise<void> {
    const request = ++this.#eventsRequest;
    const { start, end } = this.range;
    this.loading = true;
    try {
      const events = await api.events(start.toISOString(), end.toISOString());
      if (request === this.#eventsRequest) this.events = events;
    } catch (failure) {
      if (request === this.#eventsRequest) this.#setError('_', failureText(failure));
    } finally {
      if (request === this.#eventsRequest) this.loading = false;
    }
  }

  async loadContacts(): Promise<void> {
    const request = ++this.#contactsRequest;
    try {
      const contacts = await api.addressBook(this.contactAccount, this.contactQuery);
      if (request === this.#contactsRequest) this.contacts = contacts;
    } catch (failure) {
      if (request === this.#contactsRequest) this.#setError('_', failureText(failure));
    }
  }

  async retry(): Promise<void> {
    this.errors = {};
    try {
      await api.syncPim();
    } catch (failure) {
      this.#setError('_', failureText(failure));
    }
    await this.reload();
  }

  async onChanged(): Promise<void> {
    if (this.loaded) await this.reload();
  }

  async onFailed(account: AccountId, message: string): Promise<void> {
    this.#setError(account, message);
    try {
      this.accounts = await api.pimAccounts();
    } catch {
      // The status list stays as it was; the error is already recorded.
    }
  }

  calendarById(id: number): Calendar | null {
    return this.calendars.find((calendar) => calendar.id === id) ?? null;
  }

  setMode(mode: CalMode): Promise<void> {
    this.mode = mode;
    writeSetting('calMode', mode);
    return this.loadEvents();
  }

  go(n: number): Promise<void> {
    if (this.mode === 'day') this.cursor = addDays(this.cursor, n);
    else if (this.mode === 'week') this.cursor = addDays(this.cursor, 7 * n);
    else this.cursor = addMonths(this.cursor, n);
    return this.loadEvents();
  }

  goTo(date: Date, mode?: CalMode): Promise<void> {
    this.cursor = startOfDay(date);
    if (mode) {
      this.mode = mode;
      writeSetting('calMode', mode);
    }
    return this.loadEvents();
  }

  async toggleCalendar(id: number): Promise<void> {
    const calendar = this.calendarById(id);
    if (!calendar) return;
    const hidden = !calendar.hidden;
    this.#setHiddenLocally(id, hidden);
    try {
      await api.setCalendarHidden(id, hidden);
    } catch {
      // The local flip stays; the next reload brings the stored state.
    }
  }

  // Calendars an earlier version hid in local storage move to the back end once.
  async adoptOldHidden(): Promise<void> {
    const ids = readOldHidden();
    if (ids.length === 0) return;
    for (const id of ids) {
      const calendar = this.calendarById(id);
      if (!calendar || calendar.hidden) continue;
      this.#setHiddenLocally(id, true);
      try {
        await api.setCalendarHidden(id, true);
      } catch {
        // As for a toggle: the local state stays.
      }
    }
    removeSetting('hiddenCalendars');
  }

  newEvent(start?: Date, end?: Date, allDay = false): void {
    this.editor = { start, end, allDay, key: nextKey() };
  }

  editEvent(event: CalendarEvent): void {
    this.editor = { event, key: nextKey() };
  }

  setContactAccount(account: AccountId | null): Promise<void> {
    this.contactAccount = account;
    return this.loadContacts();
  }

  searchContacts(text: string): Promise<void> {
    this.contactQuery = text;
    return this.loadContacts();
  }

  newContact(): void {
    const account =
      this.contactAccount ?? this.accounts.find((status) => !status.blocked)?.account ?? this.accounts[0]?.account;
    if (!account) return;
    this.selectedContact = null;
    this.editingContact = {
      id: 0,
      account_id: account,
      remote_id: '',
      name: '',
      given_name: null,
      surname: null,
      display_name: null,
      emails: [{ address: '', name: null }],
      mobile_phone: null,
      business_phones: [],
      home_phones: [],
      company: null,
      job_title: null,
      birthday: null,
      notes: null,
    };
  }

  #setError(key: string, text: string): void {
    this.errors = { ...this.errors, [key]: text };
  }

  #setHiddenLocally(id: number, hidden: boolean): void {
    this.calendars = this.calendars.map((calendar) => (calendar.id === id ? { ...calendar, hidden } : calendar));
  }
}

export const pimStore = new PimStore();
