// The composer's rules that need no page: subjects, recipients of a reply, the quote and forward
// blocks, references, address suggestions, the choice between text and HTML, and the draft.
import { addressText, fullDate, personName } from '../lib/format';
import { texts as chosenTexts, type Texts } from '../lib/texts';
import type { AccountId, Address, DraftDto, MessageSummary } from '../lib/types';

export type AnsweringMode = 'reply' | 'replyAll' | 'forward';
export type AddressField = 'to' | 'cc' | 'bcc';

// A subject that already starts with the mode's prefix and a colon (any case, after leading
// white space) stays exactly as it is; any other gets the prefix put in front.
export function prefixedSubject(subject: string, prefix: 'Re' | 'Fwd'): string {
  return subject.trim().toLowerCase().startsWith(`${prefix.toLowerCase()}:`) ? subject : `${prefix}: ${subject}`;
}

// Text made safe to stand inside the editor's HTML: the four markup characters become character
// references and every line break a `br`. This is the only HTML built from text anywhere.
export function textToHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/\r?\n/g, '<br>');
}

// Who a reply goes to: the sender first (never filtered, so replying to one's own message goes
// back to oneself), then for a reply to all every address of To and Cc that is neither the own
// address nor already listed, compared without regard to case.
export function replyRecipients(source: MessageSummary, all: boolean, ownAddress: string): Address[] {
  const recipients: Address[] = source.from ? [source.from] : [];
  if (!all) return recipients;
  const own = ownAddress.toLowerCase();
  for (const address of [...source.to, ...source.cc]) {
    const email = address.email.toLowerCase();
    if (email === own || recipients.some((taken) => taken.email.toLowerCase() === email)) continue;
    recipients.push(address);
  }
  return recipients;
}

// The address fields of a reply: the first recipient in To, the others in Cc.
export function replyFields(recipients: Address[]): { to: string; cc: string } {
  return { to: recipients[0] ? addressText(recipients[0]) : '', cc: recipients.slice(1).map(addressText).join(', ') };
}

// The references of a reply: the source's own, then the source's Message-ID when it has one.
export function replyReferences(known: string[], messageId: string | null): string[] {
  return messageId ? [...known, messageId] : [...known];
}

const line = (html: string) => `<div>${html}</div>`;
const emptyLines = line('<br>') + line('<br>');

// Two empty lines, the quote header and the quoted text in a block quote.
export function quoteBlock(source: MessageSummary, quoted: string, texts: Texts = chosenTexts, date = fullDate): string {
  const header = texts.quoteHeader(date(source.date), personName(source.from));
  return `${emptyLines}${line(textToHtml(header))}<blockquote>${textToHtml(quoted)}</blockquote>`;
}

// Two empty lines and the forwarded message's header lines over its text; no block quote, so a
// plain forward goes out as text only.
export function forwardBlock(source: MessageSummary, quoted: string, texts: Texts = chosenTexts, date = fullDate): string {
  const sender = addressText(source.from ?? { name: null, email: '' });
  return (
    emptyLines +
    line(textToHtml(texts.fwdHeader)) +
    line(textToHtml(`${texts.from}: ${sender}`)) +
    line(textToHtml(`${texts.subject}: ${source.subject}`)) +
    line(textToHtml(date(source.date))) +
    line('<br>') +
    line(textToHtml(quoted))
  );
}

// The address being typed: what follows the last comma or semicolon, trimmed.
export function suggestionToken(text: string): string {
  return text.slice(Math.max(text.lastIndexOf(','), text.lastIndexOf(';')) + 1).trim();
}

// Suggestions are asked for from two characters on.
export const shortestToken = 2;

// The field after taking a suggestion: the complete addresses before the one being typed, the
// suggestion, and a final ", " ready for the next address.
export function withSuggestion(text: string, suggestion: Address): string {
  const pieces = text
    .split(/[,;]/)
    .map((piece) => piece.trim())
    .filter(Boolean);
  return [...pieces.slice(0, -1), addressText(suggestion)].join(', ') + ', ';
}

// The editor's HTML is sent only when it holds formatting of its own: bold, italic, a link, a
// list or a quote. Line breaks, blocks and images alone leave the message plain text.
const formattingTag = /<(b|strong|i|em|a|ul|ol|blockquote)[\s>/]/i;

export function htmlOrNull(html: string): string | null {
  return formattingTag.test(html) ? html : null;
}

// The path's last part, after the last "/" or "\".
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export interface DraftParts {
  account: AccountId;
  to: Address[];
  cc: Address[];
  bcc: Address[];
  subject: string;
  text: string;
  html: string;
  inReplyTo: string | null;
  references: string[];
  attachments: string[];
}

// The draft in the order the back end reads it; the subject goes as typed.
export function buildDraft(parts: DraftParts): DraftDto {
  return {
    account: parts.account,
    to: parts.to,
    cc: parts.cc,
    bcc: parts.bcc,
    subject: parts.subject,
    text: parts.text,
    html: htmlOrNull(parts.html),
    in_reply_to: parts.inReplyTo,
    references: parts.references,
    attachments: parts.attachments,
  };
}

// Who sends: the source message's account when answering; else the account of the folder the
// list shows; else the sidebar's first account; else nobody (sending stays off).
export function initialSender(
  source: MessageSummary | null,
  folderAccount: AccountId | null,
  accounts: AccountId[],
): AccountId | null {
  if (source) return source.account_id;
  return folderAccount ?? accounts[0] ?? null;
}
