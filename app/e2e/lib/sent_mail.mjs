// Mail for the composer's and the account set-up's end-to-end tests: the seeded INBOX (messages
// with Message-ID and References, one with an attachment), the password account that reaches it,
// and a small reader of what aiosmtpd received.
import assert from 'node:assert/strict';
import { message } from './mail.mjs';

// Dovecot's user for the password account; aiosmtpd knows the same user and password.
export const mailUser = { name: 'alice', password: 'secret' };

export const seededPeople = {
  clara: { name: 'Clara Sommer', email: 'clara@beispiel.test' },
  dirk: { name: 'Dirk Vogel', email: 'dirk@beispiel.test' },
  eva: { name: 'Eva Kern', email: 'eva@beispiel.test' },
};

const daysAgo = (days) => new Date(Date.now() - days * 86_400_000);

// The seeded INBOX, newest first; `own` is the password account's address.
export function seededInbox(own) {
  const { clara, dirk, eva } = seededPeople;
  return [
    {
      id: 'angebot-2@beispiel.test',
      from: clara,
      to: [{ name: null, email: own }, dirk],
      cc: [eva],
      subject: 'Angebot Sommerfest',
      date: daysAgo(1),
      inReplyTo: 'angebot-1@beispiel.test',
      references: ['start@beispiel.test', 'angebot-1@beispiel.test'],
      text: 'Hallo zusammen,\nanbei das Angebot für das Sommerfest <am Fluss> & mehr.\n\nClara\n',
    },
    {
      id: 'plan@beispiel.test',
      from: dirk,
      to: [{ name: null, email: own }],
      subject: 'Plan mit Anhang',
      date: daysAgo(2),
      text: 'Der Plan liegt bei.\n',
      attachments: [{ filename: 'plan.bin', type: 'application/octet-stream', bytes: Buffer.from('plan-bytes') }],
    },
  ];
}

// The runner's setup: the mail user with the INBOX above and an empty Sent folder, further users,
// the keyring and aiosmtpd (STARTTLS), and whatever else is asked for.
export function mailSetup(own, { users = [], ...others } = {}) {
  return {
    users: [{ name: mailUser.name, password: mailUser.password }, ...users],
    mail: [
      { user: mailUser.name, folder: 'INBOX', messages: seededInbox(own).reverse().map((fields) => ({ text: message(fields), flags: '' })) },
      { user: mailUser.name, folder: 'Sent', messages: [] },
    ],
    keyring: true,
    smtp: 'start_tls',
    ...others,
  };
}

// The NewAccount of the password account on the test's servers.
export function passwordAccount(servers, email, name = 'Anna Beispiel') {
  return {
    name,
    email,
    username: mailUser.name,
    password: mailUser.password,
    provider: 'custom',
    imap: { host: 'localhost', port: servers.imap_tls_port, security: 'tls' },
    smtp: { host: 'localhost', port: servers.smtp_port, security: 'start_tls' },
    color: null,
  };
}

// A parsed message: its headers (lower-case names, unfolded) and its leaf parts, each with its
// headers, decoded bytes and file name (RFC 2231 or RFC 2047 forms read).
export function parseMessage(bytes) {
  const text = bytes.toString('latin1');
  const split = text.indexOf('\r\n\r\n');
  const headers = parseHeaders(text.slice(0, split));
  return { headers, parts: leafParts(headers, text.slice(split + 4)) };
}

function parseHeaders(block) {
  const headers = {};
  for (const line of block.replace(/\r\n[ \t]+/g, ' ').split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
  }
  return headers;
}

function parameter(header, name) {
  const extended = new RegExp(`${name}\\*=([^']*)'[^']*'([^;\\s]+)`, 'i').exec(header ?? '');
  if (extended) return Buffer.from(decodeURIComponent(extended[2]), 'utf8').toString('utf8');
  const continued = [...(header ?? '').matchAll(new RegExp(`${name}\\*(\\d+)\\*?=("?)([^";]*)\\2`, 'gi'))];
  if (continued.length > 0) return decodeURIComponent(continued.map((match) => match[3]).join('').replace(/^utf-8''/i, ''));
  const plain = new RegExp(`${name}="?([^";]*)"?`, 'i').exec(header ?? '');
  return plain ? decodeWords(plain[1]) : null;
}

function decodeWords(value) {
  return value.replace(/=\?utf-8\?([bq])\?([^?]*)\?=/gi, (_, encoding, data) =>
    encoding.toLowerCase() === 'b'
      ? Buffer.from(data, 'base64').toString('utf8')
      : Buffer.from(data.replace(/_/g, ' ').replace(/=([0-9a-f]{2})/gi, (_m, hex) => String.fromCharCode(parseInt(hex, 16))), 'latin1').toString('utf8'),
  );
}

function leafParts(headers, body) {
  const type = headers['content-type'] ?? 'text/plain';
  if (/^multipart\//i.test(type)) {
    const boundary = parameter(type, 'boundary');
    assert.ok(boundary, type);
    const pieces = body.split(`--${boundary}`).slice(1);
    return pieces
      .filter((piece) => !piece.startsWith('--'))
      .flatMap((piece) => {
        const content = piece.replace(/^\r\n/, '');
        const end = content.indexOf('\r\n\r\n');
        const partHeaders = parseHeaders(content.slice(0, end));
        return leafParts(partHeaders, content.slice(end + 4).replace(/\r\n$/, ''));
      });
  }
  const encoding = (headers['content-transfer-encoding'] ?? '7bit').toLowerCase();
  const raw = Buffer.from(body, 'latin1');
  const data =
    encoding === 'base64'
      ? Buffer.from(body.replace(/\s+/g, ''), 'base64')
      : encoding === 'quoted-printable'
        ? Buffer.from(body.replace(/=\r\n/g, '').replace(/=([0-9A-F]{2})/gi, (_, hex) => String.fromCharCode(parseInt(hex, 16))), 'latin1')
        : raw;
  const filename = parameter(headers['content-disposition'], 'filename') ?? parameter(type, 'name');
  return [{ type: type.split(';')[0].trim().toLowerCase(), headers, data, filename }];
}
