// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import ContactsSidebar from '../src/contacts/ContactsSidebar.svelte';
import ContactsView from '../src/contacts/ContactsView.svelte';
import {
  contactDraft,
  contactFieldsOf,
  contactsKey,
  letterGroups,
  rowSubLine,
  steppedContact,
} from '../src/contacts/rules';
import { texts } from '../src/lib/texts';
import type { Contact } from '../src/lib/types';
import { mailStore } from '../src/stores/mail.svelte';
import { pimStore } from '../src/stores/pim.svelte';
import { pickOption, pressKey, typeInto } from './support/dom';
import { account, accountId, sidebar } from './support/records';
import { freshShell, type ShellStandIn } from './support/shellStandIn';

vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);

function contact(id: number, name: string, fields: Partial<Contact> = {}): Contact {
  return {
    id,
    account_id: accountId(1),
    remote_id: `people/c${id}`,
    name,
    given_name: null,
    surname: null,
    display_name: null,
    emails: [],
    mobile_phone: null,
    business_phones: [],
    home_phones: [],
    company: null,
    job_title: null,
    birthday: null,
    notes: null,
    ...fields,
  };
}

describe('letter groups', () => {
  test('an umlaut, a lower-case letter, a digit and an empty name, in arrival order, "#" twice', () => {
    const contacts = ['ärger', 'Ölberg', 'bernd', '3M', ' ', 'Zoe', '', 'Ωmega'].map((name, i) => contact(i + 1, name));
    expect(letterGroups(contacts, 'de-DE').map((group) => [group.letter, group.contacts.map((c) => c.id)])).toEqual([
      ['Ä', [1]],
      ['Ö', [2]],
      ['B', [3]],
      ['#', [4, 5]],
      ['Z', [6]],
      ['#', [7]],
      ['Ω', [8]],
    ]);
  });

  test('upper-casing follows the UI locale', () => {
    expect(letterGroups([contact(1, 'istanbul')], 'tr-TR')[0].letter).toBe('İ');
  });
});

describe('the form', () => {
  test('the working copy: one empty e-mail row when there is none, phones joined, the contact left alone', () => {
    const original = contact(1, 'Ida', { business_phones: ['1', '2'], home_phones: ['3'] });
    const draft = contactDraft(original);
    draft.emails[0].address = 'ida@example.org';
    expect([draft.emails, draft.business, draft.home]).toEqual([[{ address: 'ida@example.org', name: null }], '1, 2', '3']);
    expect(original.emails).toEqual([]);
  });

  test('the fields sent: trimmed texts, blanks as none, empty rows dropped, phones split at commas', () => {
    const draft = contactDraft(
      contact(1, 'Ida', {
        given_name: ' Ida ',
        surname: '',
        display_name: '   ',
        emails: [
          { address: ' ida@example.org ', name: 'Ida Work' },
          { address: '  ', name: null },
        ],
        company: 'Acme',
        birthday: '1990-04-01',
        notes: ' Zeile 1\nZeile 2 ',
      }),
    );
    draft.business = '1, , 2';
    draft.home = ' , ';
    expect(contactFieldsOf(draft)).toEqual({
      given_name: 'Ida',
      surname: null,
      display_name: null,
      emails: [{ address: 'ida@example.org', name: 'Ida Work' }],
      mobile_phone: null,
      business_phones: ['1', '2'],
      home_phones: [],
      company: 'Acme',
      job_title: null,
      birthday: '1990-04-01',
      notes: 'Zeile 1\nZeile 2',
    });
  });

  test('an empty e-mail row sends an empty list', () => {
    expect(contactFieldsOf(contactDraft(contact(1, ''))).emails).toEqual([]);
  });
});

describe('the list', () => {
  test.each([
    ['company before address', { company: 'Acme', emails: [{ address: 'a@example.org', name: null }] }, 'Acme'],
    ['the first address without company', { emails: [{ address: 'a@example.org', name: null }] }, 'a@example.org'],
    ['nothing', {}, ''],
  ])('the second line: %s', (_, fields, line) => {
    expect(rowSubLine(contact(1, 'X', fields))).toBe(line);
  });

  const list = [contact(1, 'A'), contact(2, 'B'), contact(3, 'C')];
  test.each([
    [null, 1, 1],
    [null, -1, 1],
    [2, 1, 3],
    [3, 1, 3],
    [1, -1, 1],
    [9, -1, 1],
  ] as const)('from %s by %i: %i', (current, step, next) => {
    expect(steppedContact(list, current, step)).toBe(next);
  });

  test('an empty list chooses nothing', () => {
    expect(steppedContact([], null, 1)).toBeNull();
  });
});

describe('the keys', () => {
  const press = (key: string, typing = false, ctrlKey = false) => ({ key, typing, ctrlKey, metaKey: false, altKey: false });
  test.each([
    ['n', false, false, false, 'new'],
    ['n', true, false, false, null],
    ['/', false, false, false, 'search'],
    ['j', false, false, false, 'next'],
    ['ArrowUp', false, false, false, 'previous'],
    ['Escape', true, true, false, 'endEdit'],
    ['Escape', false, false, false, null],
    ['Escape', true, true, true, null],
    ['k', false, false, true, null],
  ] as const)('%s (typing %s, editing %s, overlay %s): %s', (key, typing, editing, overlay, action) => {
    expect(contactsKey(press(key, typing), editing, overlay)).toBe(action);
  });

  test('nothing with Ctrl held', () => {
    expect(contactsKey(press('n', false, true), false, false)).toBeNull();
  });
});

describe('the contacts screens', () => {
  let shell: ShellStandIn;
  let target: HTMLElement;
  const mounted: ReturnType<typeof mount>[] = [];
  const settle = () => vi.advanceTimersByTimeAsync(0);
  const $ = <T extends Element = HTMLElement>(selector: string) => target.querySelector<T>(selector);
  const $$ = (selector: string) => [...target.querySelectorAll<HTMLElement>(selector)];
  const type = typeInto;
  const key = (name: string, on: EventTarget = window) => void pressKey(name, on);
  function show(component: typeof ContactsView | typeof ContactsSidebar): void {
    mounted.push(mount(component, { target }));
    flushSync();
  }

  const ida = contact(1, 'Ida Berg', { emails: [{ address: 'ida@example.org', name: null }], company: 'Acme', job_title: 'Leitung' });
  const max = contact(2, 'Max', { account_id: accountId(2) });

  beforeEach(() => {
    vi.useFakeTimers();
    shell = freshShell();
    target = document.createElement('div');
    document.body.append(target);
    mailStore.sidebar = sidebar([], 2);
    mailStore.toast = null;
    mailStore.compose = null;
    Object.assign(pimStore, {
      accounts: [
        { account: accountId(1), blocked: false },
        { account: accountId(2), blocked: true },
      ],
      contacts: [ida, max],
      contactAccount: null,
      contactQuery: '',
      selectedContact: null,
      editingContact: null,
    });
    shell.answer('address_book', [ida, max]);
  });

  afterEach(() => {
    for (const component of mounted.splice(0)) unmount(component);
    target.remove();
    vi.useRealTimers();
  });

  test('the sidebar: all contacts, one row per account with the blocked mark, the filter', async () => {
    show(ContactsSidebar);
    expect($$('.nav').map((row) => row.textContent?.trim())).toEqual([texts.allContacts, 'user1@example.org', 'user2@example.org !']);
    expect($$('.nav')[0].classList.contains('on')).toBe(true);
    expect($('.mark')?.title).toBe(texts.pimBlocked);
    $$('.nav')[2].click();
    await settle();
    expect(shell.callsOf('address_book').at(-1)?.args).toEqual({ account: accountId(2), query: '' });
    expect($$('.nav.on').map((row) => row.title)).toEqual(['user2@example.org']);
  });

  test('the sidebar without accounts: the hint, and no new contact', () => {
    pimStore.accounts = [];
    show(ContactsSidebar);
    expect([$('.hint')?.textContent, $<HTMLButtonElement>('.write')?.disabled]).toEqual([texts.pimNone, true]);
  });

  test('the search waits 150 ms after the last input and keeps its text', async () => {
    show(ContactsView);
    type($('#contact-search'), 'i');
    await vi.advanceTimersByTimeAsync(100);
    type($('#contact-search'), 'id');
    await vi.advanceTimersByTimeAsync(149);
    expect(shell.callsOf('address_book')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf('address_book').map((call) => call.args)).toEqual([{ account: null, query: 'id' }]);
    expect(pimStore.contactQuery).toBe('id');
  });

  test('the card: head, actions, lines; "E-Mail schreiben" opens the composer to the first address', () => {
    pimStore.selectedContact = 1;
    show(ContactsView);
    expect($('.card h2')?.textContent).toBe('Ida Berg');
    expect($('.card .sub')?.textContent).toBe('Leitung · Acme');
    expect($$('.row .lines span').map((line) => line.textContent)).toEqual(['Acme', '']);
    $<HTMLButtonElement>('.acts .pri')!.click();
    expect(mailStore.compose).toMatchObject({ mode: 'new', to: [{ name: 'Ida Berg', email: 'ida@example.org' }] });
  });

  test('a new contact: "Speichern in" keeps what was typed, saving sends the fields and chooses the answer', async () => {
    show(ContactsView);
    key('n');
    expect(pimStore.editingContact?.account_id).toBe(accountId(1));
    type($('.given'), 'Nora');
    type($('.email'), 'nora@example.org');
    pickOption($<HTMLSelectElement>('.save-in')!, 1);
    expect($<HTMLInputElement>('.given')?.value).toBe('Nora');
    expect($<HTMLInputElement>('.display')?.placeholder).toBe('Nora');

    shell.answer('create_contact', contact(9, 'Nora', { account_id: accountId(2) }));
    $<HTMLButtonElement>('.edit .pri')!.click();
    await settle();
    expect(shell.callsOf('create_contact')[0].args).toMatchObject({
      account: accountId(2),
      fields: { given_name: 'Nora', emails: [{ address: 'nora@example.org', name: null }] },
    });
    expect([pimStore.editingContact, pimStore.selectedContact, mailStore.toast?.text]).toEqual([null, 9, texts.contactSaved]);
  });

  test('a refusal keeps the form with the text as received', async () => {
    pimStore.selectedContact = 1;
    show(ContactsView);
    $<HTMLButtonElement>('.framed')!.click();
    flushSync();
    type($('.company'), 'Neu GmbH');
    shell.fail('update_contact', 'invalid input: Feld zu lang');
    $<HTMLButtonElement>('.edit .pri')!.click();
    await settle();
    expect([$('.err')?.textContent, $<HTMLInputElement>('.company')?.value]).toEqual(['invalid input: Feld zu lang', 'Neu GmbH']);
    expect(shell.callsOf('update_contact')[0].args).toMatchObject({ id: 1, fields: { company: 'Neu GmbH' } });
  });

  test('the form: at most three e-mail rows, remove buttons only with more than one', () => {
    pimStore.newContact();
    show(ContactsView);
    expect($$('.rm')).toHaveLength(0);
    $<HTMLButtonElement>('.add')!.click();
    flushSync();
    $<HTMLButtonElement>('.add')!.click();
    flushSync();
    expect([$$('.email').length, $$('.rm').length, $('.add')]).toEqual([3, 3, null]);
  });

  test('Escape in a field ends editing; a click on a row chooses it and drops the edit', () => {
    pimStore.newContact();
    show(ContactsView);
    key('Escape', $('.given')!);
    expect(pimStore.editingContact).toBeNull();
    pimStore.newContact();
    flushSync();
    $$('.row')[1].click();
    flushSync();
    expect([pimStore.editingContact, pimStore.selectedContact]).toEqual([null, 2]);
  });

  test('"/" focuses the search; "j", "k" step through the list; "n" in a field types', () => {
    show(ContactsView);
    key('j');
    key('j');
    key('j');
    expect(pimStore.selectedContact).toBe(2);
    key('k');
    expect(pimStore.selectedContact).toBe(1);
    key('/');
    expect(document.activeElement?.id).toBe('contact-search');
    key('n', $('#contact-search')!);
    expect(pimStore.editingContact).toBeNull();
  });

  test('deleting asks first; a failure keeps the contact with an error notice', async () => {
    pimStore.selectedContact = 1;
    show(ContactsView);
    shell.answer('shell:dialog.message', false);
    $<HTMLButtonElement>('.del')!.click();
    await settle();
    expect(shell.callsOf('delete_contact')).toEqual([]);
    expect(shell.callsOf('shell:dialog.message')[0].args).toMatchObject({
      message: texts.deleteContactConfirm('Ida Berg'),
      title: texts.delete,
      kind: 'warning',
    });
    shell.answer('shell:dialog.message', true).fail('delete_contact', 'network: weg');
    $<HTMLButtonElement>('.del')!.click();
    await settle();
    expect([pimStore.selectedContact, mailStore.toast]).toMatchObject([1, { text: 'network: weg', kind: 'error' }]);
    shell.answer('delete_contact', null);
    $<HTMLButtonElement>('.del')!.click();
    await settle();
    expect([pimStore.selectedContact, shell.callsOf('address_book').length]).toEqual([null, 1]);
  });
});

describe('the contacts screens with one account', () => {
  test('no account choice for a new contact', () => {
    const target = document.createElement('div');
    Object.assign(pimStore, { accounts: [{ account: accountId(1), blocked: false }], contactAccount: null, editingContact: null });
    mailStore.sidebar = { ...sidebar([], 1), accounts: [{ account: account(1), folders: [], inbox_unread: 0 }] };
    pimStore.newContact();
    const view = mount(ContactsView, { target });
    flushSync();
    expect([target.querySelector('.save-in'), target.querySelector('.edit h2')?.textContent]).toEqual([null, texts.newContact]);
    unmount(view);
    pimStore.editingContact = null;
  });
});
