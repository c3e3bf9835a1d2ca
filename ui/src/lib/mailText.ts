// The texts the mail screens compose from records: folder labels, the message list's title and
// sub line, a row's sender, the reader's recipients and an attachment's extension.
import { personName } from './format';
import { texts as chosenTexts, type Texts } from './texts';
import type { Address, Folder, MessageSummary, Scope, Tag } from './types';

const roleTextKeys = {
  inbox: 'inbox',
  drafts: 'drafts',
  sent: 'sent',
  archive: 'archive',
  junk: 'junk',
  trash: 'trash',
  all: 'allMail',
} as const satisfies Partial<Record<Folder['role'], keyof Texts>>;

// A role folder's translated name, else the folder's own name.
export function folderLabel(folder: Folder, t: Texts = chosenTexts): string {
  const key = roleTextKeys[folder.role as keyof typeof roleTextKeys];
  return key === undefined ? folder.name : t[key];
}

export interface ListContext {
  scope: Scope;
  query: string | null;
  folder: Folder | null; // the scope's folder, when the sidebar knows it
  tag: Tag | null; // the scope's tag, when the tag list has it
}

export function listTitle({ scope, query, folder, tag }: ListContext, t: Texts = chosenTexts): string {
  if (query !== null) return t.searchResults(query);
  switch (scope.kind) {
    case 'unified':
      return t.allInboxes;
    case 'flagged':
      return t.flagged;
    case 'tag':
      return tag?.name ?? t.tags;
    case 'folder':
      return folder ? folderLabel(folder, t) : '';
  }
}

export interface SubLine {
  unread: number | null; // shown only when above 0
  count: string; // "37+ Nachrichten"
  account: string | null; // the folder's account address, for a folder scope
}

export function subLine(
  input: { unread: number; rows: number; endReached: boolean; account: string | null },
  t: Texts = chosenTexts,
): SubLine {
  const word = t.messages(input.rows).slice(String(input.rows).length + 1);
  return {
    unread: input.unread > 0 ? input.unread : null,
    count: `${input.rows}${input.endReached ? '' : '+'} ${word}`,
    account: input.account,
  };
}

// A row's sender: in a sent folder the recipients, elsewhere the sender ("—" without one).
export function senderText(msg: Pick<MessageSummary, 'from' | 'to'>, sentFolder: boolean): string {
  return sentFolder ? msg.to.map((address) => personName(address)).join(', ') : personName(msg.from);
}

// The reader's "To" line: To and Cc, the account's own address as "me".
export function recipientsText(
  msg: Pick<MessageSummary, 'to' | 'cc'>,
  accountEmail: string | null,
  t: Texts = chosenTexts,
): string {
  const own = accountEmail?.toLowerCase();
  return [...msg.to, ...msg.cc]
    .map((address: Address) => (own !== undefined && address.email.toLowerCase() === own ? t.me : personName(address)))
    .join(', ');
}

// The text after the last "." of a file name; the whole name when it has none.
export function attachmentExtension(filename: string): string {
  const dot = filename.lastIndexOf('.');
  return dot < 0 ? filename : filename.slice(dot + 1);
}
