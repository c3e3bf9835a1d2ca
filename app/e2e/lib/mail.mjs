// Test mail as the servers hold it: RFC 5322 messages (plain, HTML, with attachments, in threads)
// and the Dovecot set-up of the mail screens' tests, with the facts the tests check against.

const crlf = (text) => text.replace(/\r?\n/g, '\r\n');
const encodedWord = (text) => (/^[\x20-\x7e]*$/.test(text) ? text : `=?UTF-8?B?${Buffer.from(text).toString('base64')}?=`);
const mailbox = ({ name, email }) => (name ? `${encodedWord(name)} <${email}>` : email);
const base64Lines = (bytes) => Buffer.from(bytes).toString('base64').replace(/.{1,76}/g, '$&\n').trimEnd();

// One message; `html`, `attachments` ([{ filename, type, bytes }]) and the threading headers are
// optional. Dates are Date objects.
export function message({ id, from, to, cc = [], subject, date, text = '', html, attachments = [], inReplyTo, references = [] }) {
  const headers = [
    `From: ${mailbox(from)}`,
    `To: ${to.map(mailbox).join(', ')}`,
    ...(cc.length ? [`Cc: ${cc.map(mailbox).join(', ')}`] : []),
    `Subject: ${encodedWord(subject)}`,
    `Date: ${date.toUTCString().replace('GMT', '+0000')}`,
    `Message-ID: <${id}>`,
    ...(inReplyTo ? [`In-Reply-To: <${inReplyTo}>`] : []),
    ...(references.length ? [`References: ${references.map((ref) => `<${ref}>`).join(' ')}`] : []),
    'MIME-Version: 1.0',
  ];
  const textPart = ['Content-Type: text/plain; charset=utf-8', 'Content-Transfer-Encoding: 8bit', '', text];
  const htmlPart = html && ['Content-Type: text/html; charset=utf-8', 'Content-Transfer-Encoding: 8bit', '', html];
  let body = htmlPart ?? textPart;
  if (attachments.length) {
    const boundary = `mixed-${id.replace(/\W/g, '')}`;
    const parts = [body, ...attachments.map((file) => [
      `Content-Type: ${file.type}; name="${file.filename}"`,
      `Content-Disposition: attachment; filename="${file.filename}"`,
      'Content-Transfer-Encoding: base64',
      '',
      base64Lines(file.bytes),
    ])];
    body = [
      `Content-Type: multipart/mixed; boundary="${boundary}"`,
      '',
      ...parts.flatMap((part) => [`--${boundary}`, ...part]),
      `--${boundary}--`,
    ];
  }
  return crlf([...headers, ...body].join('\n') + '\n');
}

export const people = {
  anna: { name: 'Anna Schmidt', email: 'anna@example.org' },
  bert: { name: 'Bert Weber', email: 'bert@example.org' },
  lena: { name: 'Lena Berg', email: 'lena@news.example' },
  jonas: { name: 'Jonas Keller', email: 'jonas@firma.example' },
  maria: { name: 'Μαρία Παπαδοπούλου', email: 'maria@athen.example' },
  shop: { name: null, email: 'info@shop.example' },
};

const senders = [people.jonas, people.shop, { name: 'Clara Vogt', email: 'clara@verein.example' }, { name: 'Tom Berger', email: 'tom@example.net' }];

// The attachment files of the message "Unterlagen": the bytes the saved files must have.
export const attachmentFiles = [
  { filename: 'Bericht.pdf', type: 'application/pdf', bytes: Buffer.from('%PDF-1.4\n% Bericht\n' + 'x'.repeat(3000)) },
  { filename: 'LIESMICH', type: 'text/plain', bytes: Buffer.from('Bitte zuerst lesen.\n') },
  { filename: 'foto.png', type: 'image/png', bytes: Buffer.from('89504e470d0a1a0a0000000d4948445200000001', 'hex') },
  { filename: 'foto.png', type: 'image/png', bytes: Buffer.from('89504e470d0a1a0a0000000d4948445200000002', 'hex') },
];

// The links of the newsletter, with what a click on each must lead to.
export const newsletterLinks = [
  { text: 'bank.example', href: 'https://evil.example/login', asks: 'Der Link zeigt „bank.example“, führt aber zu „evil.example“. Trotzdem öffnen?' },
  { text: 'example.org', href: 'https://login.example.org/konto' },
  { text: 'anna@example.org', href: 'mailto:anna@example.org' },
  { text: 'Jetzt anrufen', href: 'tel:+49301234567' },
  { text: 'Klick', href: 'javascript:parent.scriptRan=1', opens: false },
  { text: 'Newsletter online lesen', href: 'https://example.org/newsletter', inner: true },
];

export const subjects = {
  newsletter: 'Frühlingsnewsletter',
  documents: 'Unterlagen',
  greek: 'Καλημέρα από την Αθήνα',
  thread: 'Planung Sommerfest',
  oneImage: 'Ein Foto vom Ausflug',
  hostile: 'Dringend: Konto prüfen',
  tiny: 'ok',
  late: 'Bilder kommen später',
};

// Anna's and Bert's mail. `origin` is the loopback HTTP server the remote images point to. INBOX
// holds 250 messages, newest first below: the special ones, a thread of three, and plain ones, five
// of which share the date where the first page of 100 ends.
export function mailboxes(origin, now = Date.now()) {
  const hour = 3_600_000;
  const start = now - hour;
  const inbox = [];
  const add = (fields, flags = 'S') => {
    const position = inbox.length;
    inbox.push({ position, flags, fields });
  };
  const img = (name) => `<img src="${origin}/img/${name}.png" alt="${name}" width="120" height="80">`;
  add(
    {
      from: people.lena,
      subject: subjects.newsletter,
      html:
        `<h1>Frühling im Verein</h1><p>Unsere Neuigkeiten.</p>${img('a')}${img('b')}<ul>` +
        newsletterLinks
          .map((link) => `<li><a href="${link.href}">${link.inner ? `<span><b>${link.text}</b></span>` : link.text}</a></li>`)
          .join('') +
        '</ul>',
    },
    '',
  );
  add({ from: people.jonas, subject: subjects.documents, text: 'Anbei die Unterlagen.', attachments: attachmentFiles });
  add({ from: people.maria, subject: subjects.greek, text: 'Γεια σου Άννα!' }, '');
  add({ from: people.bert, subject: `Re: Re: ${subjects.thread}`, text: 'Dann machen wir es so.', thread: 2 }, '');
  add({ from: people.lena, subject: subjects.oneImage, html: `<p>Schau mal:</p>${img('ausflug')}` });
  add(
    {
      from: people.shop,
      subject: subjects.hostile,
      html:
        `<script>parent.scriptRan=1;fetch('${origin}/script')</script><p onclick="parent.scriptRan=1">Bitte bestätigen</p>` +
        `<img src="${origin}/img/track.png" onerror="parent.scriptRan=1"><iframe src="${origin}/frame"></iframe>` +
        `<form action="${origin}/form"><input name="pin"><button>Senden</button></form>` +
        `<div style="background:url(${origin}/img/bg.png)">Hintergrund</div><link rel="stylesheet" href="${origin}/style.css">`,
    },
    '',
  );
  add({ from: people.jonas, subject: subjects.tiny, text: 'ok' });
  add({ from: people.lena, subject: subjects.late, html: `<p>Die Bilder:</p><img src="${origin}/late/one.png" alt="spät">` });
  add({ from: people.jonas, subject: `Re: ${subjects.thread}`, text: 'Samstag passt mir.', thread: 1 });
  while (inbox.length < 250) {
    const n = inbox.length;
    const sender = senders[n % senders.length];
    add(
      {
        from: sender,
        subject: `Nachricht ${n}`,
        text: `Inhalt der Nachricht ${n}.`,
        ...(n === 40 ? { subject: `Einladung: ${subjects.thread}`, text: 'Wer kommt zum Sommerfest?', thread: 0, from: people.anna } : {}),
        ...(n % 17 === 0 ? { attachments: [{ filename: `Anhang ${n}.txt`, type: 'text/plain', bytes: Buffer.from(`Anhang ${n}`) }] } : {}),
      },
      n % 3 === 0 ? '' : n % 11 === 0 ? 'FS' : 'S',
    );
  }
  // Dates: newest first, four hours apart; the 98th to 102nd share one date (the first page
  // boundary falls among them).
  const dates = inbox.map((_, i) => new Date(start - (i < 97 ? i : i <= 101 ? 97 : i - 4) * 4 * hour));
  const threadIds = ['sommerfest-1@example.org', 'sommerfest-2@example.org', 'sommerfest-3@example.org'];
  const messages = inbox.map(({ position, flags, fields }) => {
    const { thread, ...rest } = fields;
    const id = thread === undefined ? `inbox-${position}@example.org` : threadIds[thread];
    const threading = thread ? { inReplyTo: threadIds[thread - 1], references: threadIds.slice(0, thread) } : {};
    return {
      text: message({ id, to: [people.anna], date: dates[position], ...threading, ...rest }),
      flags,
      internal_date: Math.floor(dates[position].getTime() / 1000),
    };
  });
  // What the tests check against, newest first.
  const inboxFacts = inbox.map(({ position, flags, fields }) => ({
    position,
    subject: fields.subject,
    messageId: fields.thread === undefined ? `inbox-${position}@example.org` : threadIds[fields.thread],
    thread: fields.thread !== undefined,
    unread: !flags.includes('S'),
    flagged: flags.includes('F'),
    attachments: (fields.attachments ?? []).length > 0,
  }));
  // Oldest first, so that the server's UIDs follow the dates.
  messages.reverse();

  const folderMail = (folder, list) => ({
    user: 'anna',
    folder,
    messages: list.map((fields, i) => {
      const date = new Date(start - (i + 1) * 24 * hour);
      return {
        text: message({ id: `${folder.replace(/\W/g, '')}-${i}@example.org`, to: [people.anna], date, ...fields }),
        flags: 'S',
        internal_date: Math.floor(date.getTime() / 1000),
      };
    }),
  });
  const bertInbox = Array.from({ length: 5 }, (_, i) => {
    const date = new Date(start - (i * 7 + 2) * hour);
    return {
      text: message({ id: `bert-${i}@example.org`, from: senders[i % senders.length], to: [people.bert], cc: [people.anna], subject: `Für Bert ${i}`, date, text: `Hallo Bert ${i}` }),
      flags: i === 0 ? '' : 'S',
      internal_date: Math.floor(date.getTime() / 1000),
    };
  }).reverse();

  return {
    users: [
      { name: 'anna', password: 'anna-pw' },
      { name: 'bert', password: 'bert-pw' },
    ],
    mail: [
      { user: 'anna', folder: 'INBOX', messages },
      folderMail('Projekte', [
        { from: people.jonas, subject: 'Projektplan', text: 'Der Plan.' },
        { from: people.bert, subject: 'Budget', text: 'Das Budget.' },
      ]),
      folderMail('Projekte/2024', [{ from: people.jonas, subject: 'Rückblick 2024', text: 'Ein Rückblick.' }]),
      folderMail('Projekte/2024/Q1', [{ from: people.jonas, subject: 'Quartal 1', text: 'Zahlen.' }]),
      folderMail('Sent', [{ from: people.anna, subject: 'Angebot', text: 'Anbei.', to: [people.jonas, people.bert] }]),
      { user: 'bert', folder: 'INBOX', messages: bertInbox },
    ],
    keyring: true,
    // Not read by the runner: the facts of Anna's inbox, newest first.
    inbox: inboxFacts,
  };
}

// Bert's folder "Reisen": three messages that a search for `searchWord` ranks best match first,
// so that their days go back and forth (two days ago, three days ago, two days ago, at noon and
// in the morning of the machine's local days), with their subjects in that order.
export const searchWord = 'Wanderkarte';
export function alternatingDaysMail(now = Date.now()) {
  const at = (daysAgo, hour) => {
    const date = new Date(now);
    date.setHours(hour, 0, 0, 0);
    date.setDate(date.getDate() - daysAgo);
    return date;
  };
  const filler = 'Wir treffen uns am Bahnhof und fahren dann gemeinsam mit dem Bus bis zum Parkplatz am Waldrand. ';
  const list = [
    { subject: `${searchWord} Harz`, text: `Die ${searchWord} liegt bei.`, date: at(2, 12) },
    { subject: 'Route', text: `Bitte die ${searchWord} mitbringen.`, date: at(3, 12) },
    { subject: 'Urlaubsplanung', text: `${filler.repeat(6)}Die ${searchWord} hat Jonas.`, date: at(2, 9) },
  ];
  return {
    subjects: list.map((entry) => entry.subject),
    mail: {
      user: 'bert',
      folder: 'Reisen',
      messages: list.map(({ subject, text, date }, i) => ({
        text: message({ id: `reisen-${i}@example.org`, from: people.jonas, to: [people.bert], subject, date, text }),
        flags: 'S',
        internal_date: Math.floor(date.getTime() / 1000),
      })),
    },
  };
}

// Anna's folder "Schwer": a message of `parts` attachments and an HTML message of about `htmlBytes`
// bytes of markup, each costly to draw at once.
export const heavySubjects = { parts: 'Viele Teile', html: 'Sehr großer Newsletter' };
export function heavyMail({ parts = 2000, htmlBytes = 3_000_000, now = Date.now() } = {}) {
  const date = (hours) => new Date(now - hours * 3_600_000);
  const block = (i) => `<div class="p"><a href="https://example.org/artikel/${i}">Artikel ${i}</a> <span style="color:#553">Neuigkeiten aus dem Verein, Teil ${i}.</span></div>\n`;
  let html = '<h1>Alle Neuigkeiten</h1>\n';
  for (let i = 0; html.length < htmlBytes; i++) html += block(i);
  const list = [
    {
      subject: heavySubjects.parts,
      text: 'Alle Teile anbei.',
      attachments: Array.from({ length: parts }, (_, i) => ({ filename: `Teil ${i + 1}.txt`, type: 'text/plain', bytes: Buffer.from(`Teil ${i + 1}`) })),
      date: date(30),
    },
    { subject: heavySubjects.html, html, date: date(31) },
  ];
  return {
    user: 'anna',
    folder: 'Schwer',
    messages: list.map((fields, i) => ({
      text: message({ id: `schwer-${i}@example.org`, from: people.lena, to: [people.anna], ...fields }),
      flags: 'S',
      internal_date: Math.floor(fields.date.getTime() / 1000),
    })),
  };
}
