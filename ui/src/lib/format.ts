// Dates, sizes, names and addresses as the screens show them. Every formatter can be built for
// either locale; the exported ones use the language chosen at start-up.
import { daysBetween, startOfDay } from './dates';
import { texts as chosenTexts, uiLocale, type Texts } from './texts';
import type { Address } from './types';

export interface DateFormats {
  time: Intl.DateTimeFormat;
  dayLong: Intl.DateTimeFormat;
  dayShort: Intl.DateTimeFormat;
  weekday: Intl.DateTimeFormat;
  monthYear: Intl.DateTimeFormat;
  monthShort: Intl.DateTimeFormat;
}

export function makeDateFormats(locale: string): DateFormats {
  const f = (options: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(locale, options);
  return {
    time: f({ hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
    dayLong: f({ weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }),
    dayShort: f({ weekday: 'short', day: 'numeric', month: 'short' }),
    weekday: f({ weekday: 'short' }),
    monthYear: f({ month: 'long', year: 'numeric' }),
    monthShort: f({ month: 'short' }),
  };
}

export function dayStart(date: Date): number {
  return startOfDay(date).getTime();
}

export function dayKeyOf(text: string): number {
  return dayStart(new Date(text));
}

export function makeMailFormat(locale: string, texts: Texts) {
  const formats = makeDateFormats(locale);
  const dayMonth = new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit' });
  const full = new Intl.DateTimeFormat(locale, {
    weekday: 'short',
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  });
  const headingThisYear = new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long' });
  const headingOtherYear = new Intl.DateTimeFormat(locale, {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  });
  const megabytes = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });

  return {
    formats,
    listDate(text: string, now = new Date()): string {
      const date = new Date(text);
      const days = daysBetween(date, now);
      if (days <= 0) return formats.time.format(date);
      if (days < 7) return formats.weekday.format(date);
      return dayMonth.format(date);
    },
    fullDate(text: string): string {
      return full.format(new Date(text));
    },
    dayHeading(text: string, now = new Date()): string {
      const date = new Date(text);
      const heading = (date.getFullYear() === now.getFullYear() ? headingThisYear : headingOtherYear).format(date);
      const days = daysBetween(date, now);
      if (days <= 0) return `${texts.today} · ${heading}`;
      if (days === 1) return `${texts.yesterday} · ${heading}`;
      return heading;
    },
    fileSize(bytes: number): string {
      if (bytes < 1024) return `${bytes} B`;
      if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
      return `${megabytes.format(bytes / 1024 / 1024)} MB`;
    },
  };
}

export type MailFormat = ReturnType<typeof makeMailFormat>;

const chosen = makeMailFormat(uiLocale, chosenTexts);
export const dateFormats = chosen.formats;
export const { listDate, fullDate, dayHeading, fileSize } = chosen;

export function personName(address: Address | null | undefined): string {
  if (!address) return '—';
  const name = (address.name ?? '').trim();
  if (name) return name;
  const at = address.email.indexOf('@');
  return at < 0 ? address.email : address.email.slice(0, at);
}

export function initials(address: Address | null | undefined): string {
  const words = personName(address)
    .replace(/[^\p{L}\p{N} ]/gu, ' ')
    .split(' ')
    .filter(Boolean);
  if (words.length === 0) return '?';
  const first = (word: string) => Array.from(word)[0];
  const letters = words.length > 1 ? first(words[0]) + first(words[words.length - 1]) : first(words[0]);
  return letters.toUpperCase();
}

export function addressText(address: Address): string {
  return address.name ? `${address.name} <${address.email}>` : address.email;
}

const namedAddress = /^"?([^"<]*?)"?\s*<([^<>]*)>$/;
const plausibleAddress = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// What the user typed into a recipient field. A display name with a comma in it is split apart;
// the part before the comma, having no address, is dropped.
export function parseAddresses(text: string): Address[] {
  return text
    .split(/[,;]\s*/)
    .map((piece) => piece.trim())
    .filter(Boolean)
    .map((piece): Address => {
      const named = namedAddress.exec(piece);
      if (!named) return { name: null, email: piece };
      return { name: named[1].trim() || null, email: named[2].trim() };
    })
    .filter((address) => plausibleAddress.test(address.email));
}
