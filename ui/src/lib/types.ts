// The records of the command bridge, as the back end writes them (snake_case keys).

export type AccountId = string;
export type Provider = 'gmail' | 'microsoft' | 'icloud' | 'fastmail' | 'gmx' | 'web_de' | 'custom';
export type AuthKind = 'password' | 'o_auth2';
export type Security = 'tls' | 'start_tls';

export interface Address {
  name: string | null;
  email: string;
}

export interface ServerConfig {
  host: string;
  port: number;
  security: Security;
}

export interface Account {
  id: AccountId;
  provider: Provider;
  address: Address;
  username: string;
  auth: AuthKind;
  imap: ServerConfig;
  smtp: ServerConfig;
  color: string | null;
  signature: string | null;
  sort_order: number;
}

export type FolderRole = 'inbox' | 'drafts' | 'sent' | 'archive' | 'junk' | 'trash' | 'all' | 'flagged' | 'other';

export interface Folder {
  id: number;
  account_id: AccountId;
  path: string;
  name: string;
  role: FolderRole;
  uidvalidity: number | null;
  uidnext: number | null;
  highest_modseq: number | null;
  unread: number;
  total: number;
}

export interface Tag {
  id: number;
  name: string;
  color: string;
  keyword: string;
  total: number;
  unread: number;
}

export interface MessageFlags {
  seen: boolean;
  flagged: boolean;
  answered: boolean;
  draft: boolean;
  deleted: boolean;
}

export interface MessageSummary {
  id: number;
  account_id: AccountId;
  folder_id: number;
  thread_id: number | null;
  uid: number;
  message_id: string | null;
  subject: string;
  from: Address | null;
  to: Address[];
  cc: Address[];
  date: string;
  snippet: string;
  flags: MessageFlags;
  has_attachments: boolean;
  size: number;
  tags: number[];
}

export interface SidebarAccount {
  account: Account;
  folders: Folder[];
  inbox_unread: number;
}

export interface SidebarData {
  accounts: SidebarAccount[];
  unified_unread: number;
  flagged: number;
  pending: number;
}

export interface AttachmentInfo {
  index: number;
  filename: string;
  mime_type: string;
  size: number;
}

export interface OpenedMessage {
  document: string;
  blocked_remote: number;
  remote_allowed: boolean;
  attachments: AttachmentInfo[];
}

export interface ReplyContext {
  references: string[];
  text: string;
}

export interface ProviderPreset {
  provider: Provider;
  label: string;
  auth: AuthKind;
  imap: ServerConfig | null;
  smtp: ServerConfig | null;
  hint: string | null;
}

export interface OAuthStatus {
  path: string;
  google: boolean;
  microsoft: boolean;
}

export interface NewAccount {
  name: string | null;
  email: string;
  username: string | null;
  password: string;
  provider: Provider;
  imap: ServerConfig;
  smtp: ServerConfig;
  color: string | null;
}

export interface DraftDto {
  account: AccountId;
  to: Address[];
  cc: Address[];
  bcc: Address[];
  subject: string;
  text: string;
  html: string | null;
  in_reply_to: string | null;
  references: string[];
  attachments: string[];
}

export type Scope =
  | { kind: 'unified' }
  | { kind: 'flagged' }
  | { kind: 'folder'; folder: number }
  | { kind: 'tag'; tag: number };

export type MessageFilter = 'all' | 'unread' | 'flagged' | 'attachments';
export type FlagKind = 'seen' | 'flagged';

export type SyncEvent =
  | { type: 'accounts_changed' }
  | { type: 'folders_changed'; account: AccountId }
  | { type: 'messages_changed'; account: AccountId; folder: number | null }
  | { type: 'sync_started'; account: AccountId }
  | { type: 'sync_finished'; account: AccountId }
  | { type: 'sync_failed'; account: AccountId; message: string; auth: boolean }
  | { type: 'queue_changed' }
  | { type: 'sent'; account: AccountId }
  | { type: 'send_failed'; account: AccountId; message: string }
  | { type: 'pim_changed'; account: AccountId }
  | { type: 'pim_failed'; account: AccountId; message: string };

// Calendars and contacts.

export type EventKind = 'single' | 'occurrence' | 'exception' | 'series_master';
export type EventTime = { type: 'timed'; start: string; end: string } | { type: 'all_day'; start: string; end: string };
export type AttendeeKind = 'required' | 'optional' | 'resource';
export type ResponseStatus = 'none' | 'organizer' | 'accepted' | 'tentative' | 'declined' | 'not_responded';
export type ShowAs = 'free' | 'tentative' | 'busy' | 'oof' | 'working_elsewhere' | 'unknown';
export type Frequency = 'daily' | 'weekly' | 'monthly' | 'yearly';
export type EditScope = 'this' | 'series';

export interface Attendee {
  name: string | null;
  email: string;
  kind: AttendeeKind;
  response: ResponseStatus;
}

export interface CalendarEvent {
  id: number;
  calendar_id: number;
  account_id: AccountId;
  remote_id: string;
  series_id: string | null;
  kind: EventKind;
  subject: string;
  time: EventTime;
  location: string | null;
  body: string | null;
  organizer: Attendee | null;
  is_organizer: boolean;
  attendees: Attendee[];
  my_response: ResponseStatus;
  cancelled: boolean;
  online_url: string | null;
  reminder_minutes: number | null;
  show_as: ShowAs;
}

export type RecurrenceEnd = { type: 'never' } | { type: 'until'; date: string } | { type: 'count'; count: number };

export interface Recurrence {
  frequency: Frequency;
  interval: number;
  weekdays: number[];
  end: RecurrenceEnd;
}

export interface EventInput {
  calendar_id: number;
  subject: string;
  start: string;
  end: string;
  all_day: boolean;
  time_zone: string;
  location: string | null;
  body: string | null;
  attendees: Attendee[];
  reminder_minutes: number | null;
  show_as: ShowAs;
  recurrence: Recurrence | null;
}

export interface Calendar {
  id: number;
  account_id: AccountId;
  remote_id: string;
  name: string;
  color: string | null;
  can_edit: boolean;
  is_default: boolean;
  hidden: boolean;
}

export interface ContactEmail {
  address: string;
  name: string | null;
}

export interface ContactFields {
  given_name?: string | null;
  surname?: string | null;
  display_name?: string | null;
  emails?: ContactEmail[];
  mobile_phone?: string | null;
  business_phones?: string[];
  home_phones?: string[];
  company?: string | null;
  job_title?: string | null;
  birthday?: string | null;
  notes?: string | null;
}

export interface Contact extends ContactFields {
  id: number;
  account_id: AccountId;
  remote_id: string;
  name: string;
}

export interface PimAccountStatus {
  account: AccountId;
  blocked: boolean;
}
