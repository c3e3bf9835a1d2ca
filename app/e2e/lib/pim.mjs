// The calendar and contacts screens' test data as the Google and Graph fakes serve it, placed
// relative to the current week (local time of the test, Europe/Berlin): the layout cases of the
// week view, cancelled, declined and tentative events, an invitation on each provider, a weekly
// series, online meetings by https and by http, an event with a 45-minute reminder, three
// calendars of which one is read-only, and contacts of both providers.

// The local midnight of this week's Monday; `at` gives a local time `days` after it.
export function weekStart(now = new Date()) {
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  monday.setDate(monday.getDate() - ((monday.getDay() + 6) % 7));
  return monday;
}

function at(days, hours = 0, minutes = 0, monday = weekStart()) {
  return new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + days, hours, minutes);
}

const pad = (n) => String(n).padStart(2, '0');
// A local date as "YYYY-MM-DD".
export const dateText = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

export const owners = { google: 'gina@gmail.example', graph: 'max@contoso.example' };

export const googleTimed = (id, summary, start, end, extra = {}) => ({
  id,
  summary,
  start: { dateTime: start.toISOString() },
  end: { dateTime: end.toISOString() },
  organizer: { email: owners.google, self: true },
  ...extra,
});

const withMe = (response) => ({
  organizer: { email: 'chef@example.org', displayName: 'Chefin' },
  attendees: [
    { email: 'chef@example.org', displayName: 'Chefin', organizer: true, responseStatus: 'accepted' },
    { email: owners.google, self: true, responseStatus: response },
  ],
});

const graphTime = (date) => ({ dateTime: date.toISOString().replace('Z', '0000'), timeZone: 'UTC' });

// The data of both fakes, for the runner's "pim" setup.
export function pimData(monday = weekStart()) {
  const t = (days, hours, minutes = 0) => at(days, hours, minutes, monday);
  const day = (days) => dateText(t(days, 0));
  const google = {
    owner: owners.google,
    calendars: [
      { id: 'primary', summary: 'Privat', accessRole: 'owner', primary: true, backgroundColor: '#2f6fde' },
      { id: 'feiertage', summary: 'Feiertage', accessRole: 'reader', backgroundColor: '#1f9d55' },
    ],
    events: {
      primary: [
        // Monday: a cluster of three, and two events that only touch.
        googleTimed('cl-a', 'Planung A', t(0, 10), t(0, 11)),
        googleTimed('cl-b', 'Planung B', t(0, 10, 30), t(0, 12)),
        googleTimed('cl-c', 'Planung C', t(0, 11), t(0, 11, 30)),
        googleTimed('touch-1', 'Frühstück', t(0, 9), t(0, 10), { location: 'Kantine' }),
        googleTimed('tiny', 'Kurz', t(0, 13), t(0, 13, 5)),
        googleTimed('touch-2', 'Review', t(0, 15), t(0, 16)),
        googleTimed('touch-3', 'Retro', t(0, 16), t(0, 17)),
        // Tuesday night into Wednesday.
        googleTimed('night', 'Nachtfahrt', t(1, 22), t(2, 2)),
        // Exactly 24 hours: the all-day row.
        googleTimed('fair', 'Messe', t(3, 0), t(4, 0)),
        // From last week's Saturday to this Tuesday, all day.
        { id: 'holiday', summary: 'Urlaub', start: { date: day(-2) }, end: { date: day(2) } },
        googleTimed('cancelled', 'Abgesagt', t(2, 9), t(2, 9, 30), { status: 'cancelled' }),
        googleTimed('declined', 'Abgelehnt', t(2, 12), t(2, 13), withMe('declined')),
        googleTimed('tentative', 'Vielleicht', t(3, 9), t(3, 10), withMe('tentative')),
        googleTimed('invite', 'Einladung Budget', t(4, 10), t(4, 11), {
          ...withMe('needsAction'),
          location: 'Raum 4',
          description: 'Bitte <b>Zahlen</b> mitbringen.\nZweite Zeile',
        }),
        googleTimed('jour', 'Jour fixe', t(-5, 8), t(-5, 8, 30), { recurrence: ['RRULE:FREQ=WEEKLY;COUNT=6'] }),
        googleTimed('meet', 'Videocall', t(3, 13), t(3, 14), { hangoutLink: 'https://meet.example.org/abc-defg' }),
        googleTimed('plain', 'Altes Konferenzsystem', t(4, 14), t(4, 15), {
          conferenceData: { entryPoints: [{ entryPointType: 'video', uri: 'http://call.example.org/x' }] },
        }),
        googleTimed('dentist', 'Zahnarzt', t(4, 16), t(4, 17), {
          reminders: { useDefault: false, overrides: [{ method: 'popup', minutes: 45 }] },
        }),
      ],
      feiertage: [{ id: 'fest', summary: 'Stadtfest', start: { date: day(5) }, end: { date: day(6) } }],
    },
    contacts: [
      {
        resourceName: 'people/c1',
        etag: 'e1',
        names: [{ givenName: 'Anna', familyName: 'Schmidt', displayName: 'Anna Schmidt' }],
        emailAddresses: [{ value: 'anna@example.org' }],
        organizations: [{ name: 'Schmidt & Partner' }],
        phoneNumbers: [{ value: '+49 30 1234' }],
      },
      {
        resourceName: 'people/c2',
        etag: 'e2',
        names: [{ givenName: 'Ömer', familyName: 'Yilmaz', displayName: 'Ömer Yilmaz' }],
        emailAddresses: [{ value: 'oemer@example.org' }],
      },
      {
        resourceName: 'people/c3',
        etag: 'e3',
        names: [{ givenName: 'bruno', displayName: 'bruno' }],
        emailAddresses: [{ value: 'bruno@example.org' }, { value: 'b@privat.example' }],
      },
    ],
  };
  const graph = {
    owner: owners.graph,
    calendars: [{ id: 'cal-m', name: 'Kalender', canEdit: true, isDefaultCalendar: true, hexColor: '#c2410c' }],
    events: {
      'cal-m': [
        {
          id: 'g-standup',
          subject: 'Standup Contoso',
          isAllDay: false,
          start: graphTime(t(1, 9)),
          end: graphTime(t(1, 9, 30)),
          isOrganizer: true,
          responseStatus: { response: 'organizer' },
          organizer: { emailAddress: { address: owners.graph } },
        },
        {
          id: 'g-invite',
          subject: 'Einladung Contoso',
          isAllDay: false,
          start: graphTime(t(2, 14)),
          end: graphTime(t(2, 15)),
          isOrganizer: false,
          responseStatus: { response: 'notResponded' },
          organizer: { emailAddress: { address: 'boss@contoso.example', name: 'Boss' } },
          attendees: [{ emailAddress: { address: owners.graph }, type: 'required', status: { response: 'none' } }],
        },
      ],
    },
    contacts: [
      {
        id: 'mc1',
        displayName: 'Clara Contoso',
        givenName: 'Clara',
        surname: 'Contoso',
        emailAddresses: [{ address: 'clara@contoso.example', name: 'Clara Contoso' }],
        businessAddress: { city: 'Wien' },
      },
    ],
  };
  return { google, graph };
}
