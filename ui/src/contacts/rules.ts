// The contacts view's rules: letter groups, the lines of a row and of the card, the form's working
// copy and the fields it sends, and the view's keys.
import { avatarColor } from '../lib/colors';
import { initials } from '../lib/format';
import type { KeyPress } from '../lib/globalKeys';
import type { Contact, ContactEmail, ContactFields } from '../lib/types';

export interface LetterGroup {
  letter: string;
  contacts: Contact[];
}

// The first character of the trimmed name, upper-cased in the UI's locale, or "#" when it is no
// letter. Consecutive contacts with one letter form a group; the answer's order is kept, so a
// letter can come back as a group of its own.
export function letterOf(name: string, locale: string): string {
  const first = Array.from(name.trim())[0];
  return first !== undefined && /\p{L}/u.test(first) ? first.toLocaleUpperCase(locale) : '#';
}

export function letterGroups(contacts: Contact[], locale: string): LetterGroup[] {
  const groups: LetterGroup[] = [];
  for (const contact of contacts) {
    const letter = letterOf(contact.name, locale);
    const last = groups.at(-1);
    if (last && last.letter === letter) last.contacts.push(contact);
    else groups.push({ letter, contacts: [contact] });
  }
  return groups;
}

export const firstAddress = (contact: ContactFields): string | null => contact.emails?.[0]?.address || null;

// The round badge of a contact: coloured by its first address (else its name), with its initials.
export function avatarOf(contact: Contact): { color: string; text: string } {
  const key = firstAddress(contact) ?? contact.name;
  return { color: avatarColor(key), text: initials({ name: contact.name, email: key }) };
}

// Below the name in the list: the company, else the first address.
export function rowSubLine(contact: Contact): string {
  return contact.company || firstAddress(contact) || '';
}

// Below the name on the card: job title and company, as far as present.
export function cardSubLine(contact: Contact): string {
  return [contact.job_title, contact.company].filter((part) => part).join(' · ');
}

// The form's working copy: the contact with its own e-mail rows (one empty row when it has none)
// and the phone lists as comma-separated texts.
export interface ContactDraft extends Contact {
  emails: ContactEmail[];
  business: string;
  home: string;
}

export function contactDraft(contact: Contact): ContactDraft {
  const copy = structuredClone(contact);
  const emails = copy.emails?.length ? copy.emails : [{ address: '', name: null }];
  return {
    ...copy,
    emails,
    business: (copy.business_phones ?? []).join(', '),
    home: (copy.home_phones ?? []).join(', '),
  };
}

export const maxEmailRows = 3;

const text = (value: string | null | undefined) => value?.trim() || null;
const phones = (list: string) =>
  list
    .split(',')
    .map((part) => part.trim())
    .filter(Boolean);

// The fields the form sends: texts trimmed (blank ones as none), rows without an address left
// out, the phone texts split at commas.
export function contactFieldsOf(draft: ContactDraft): ContactFields {
  return {
    given_name: text(draft.given_name),
    surname: text(draft.surname),
    display_name: text(draft.display_name),
    emails: draft.emails
      .filter((row) => row.address.trim() !== '')
      .map((row) => ({ address: row.address.trim(), name: row.name ?? null })),
    mobile_phone: text(draft.mobile_phone),
    business_phones: phones(draft.business),
    home_phones: phones(draft.home),
    company: text(draft.company),
    job_title: text(draft.job_title),
    birthday: text(draft.birthday),
    notes: text(draft.notes),
  };
}

// The display name's placeholder: the first and last names typed so far.
export function namePlaceholder(draft: ContactDraft): string {
  return [draft.given_name, draft.surname].filter((part) => part?.trim()).join(' ');
}

// The contact after `current` in the list (or before it, for a negative step), staying inside
// the list; the first one when nothing is chosen.
export function steppedContact(contacts: Contact[], current: number | null, step: 1 | -1): number | null {
  if (contacts.length === 0) return null;
  const index = contacts.findIndex((contact) => contact.id === current);
  if (index < 0) return contacts[0].id;
  return contacts[Math.min(contacts.length - 1, Math.max(0, index + step))].id;
}

export type ContactsKeyAction = 'endEdit' | 'new' | 'search' | 'next' | 'previous';

const contactKeys = new Map<string, ContactsKeyAction>([
  ['n', 'new'],
  ['/', 'search'],
  ['j', 'next'],
  ['ArrowDown', 'next'],
  ['k', 'previous'],
  ['ArrowUp', 'previous'],
]);

// Escape ends an edit even from inside a field; the other keys act only outside fields. Nothing
// acts while an overlay is open or a modifier is held.
export function contactsKey(press: KeyPress, editing: boolean, overlayOpen: boolean): ContactsKeyAction | null {
  if (overlayOpen || press.ctrlKey || press.metaKey || press.altKey) return null;
  if (press.key === 'Escape') return editing ? 'endEdit' : null;
  if (press.typing) return null;
  return contactKeys.get(press.key) ?? null;
}
