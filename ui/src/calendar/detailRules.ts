// What the event details panel offers and shows for one event.
import type { IconName } from '../components/icons';
import { titleOrUntitled } from '../lib/events';
import type { Texts } from '../lib/texts';
import type { Attendee, Calendar, CalendarEvent, EditScope, ResponseStatus } from '../lib/types';

// Changing an event: its calendar allows it, and the user organises it or nobody else is invited.
export function mayEdit(event: CalendarEvent, calendar: Calendar | null): boolean {
  return calendar?.can_edit === true && (event.is_organizer || event.attendees.length === 0);
}

// Answering: an invitation from someone else that is not cancelled.
export function mayAnswer(event: CalendarEvent): boolean {
  return !event.is_organizer && !event.cancelled && event.organizer !== null;
}

const sameAddress = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// The attendees other than the organizer, who is listed once on their own.
export function otherAttendees(event: CalendarEvent): Attendee[] {
  const organizer = event.organizer;
  return organizer ? event.attendees.filter((attendee) => !sameAddress(attendee.email, organizer.email)) : event.attendees;
}

export const responseIcons: Record<ResponseStatus, IconName> = {
  accepted: 'check',
  declined: 'x',
  tentative: 'clock',
  organizer: 'user',
  none: 'dot',
  not_responded: 'dot',
};

// The comment sent with an answer: trimmed, none when blank.
export function commentArgument(text: string): string | null {
  return text.trim() || null;
}

// The question before a deletion; a meeting the user organises also warns that attendees hear of it.
export function deleteQuestion(event: CalendarEvent, scope: EditScope, texts: Texts): string {
  const name = titleOrUntitled(event.subject, texts.noTitle) + (scope === 'series' ? ` (${texts.wholeSeries})` : '');
  const question = texts.deleteEventConfirm(name);
  return event.is_organizer && event.attendees.length > 0 ? `${question}\n\n${texts.deleteMeetingHint}` : question;
}

// Only secure addresses are offered to join.
export function joinAddress(event: CalendarEvent): string | null {
  return event.online_url?.startsWith('https://') ? event.online_url : null;
}
