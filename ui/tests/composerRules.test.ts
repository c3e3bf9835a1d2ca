import { describe, expect, test } from 'vitest';
import {
  buildDraft,
  fileName,
  forwardBlock,
  htmlOrNull,
  initialSender,
  prefixedSubject,
  quoteBlock,
  replyFields,
  replyRecipients,
  replyReferences,
  suggestionToken,
  textToHtml,
  withSuggestion,
} from '../src/composer/rules';
import { makeMailFormat, parseAddresses } from '../src/lib/format';
import { textsDe, textsEn } from '../src/lib/texts';
import { accountId, message } from './support/records';

const german = makeMailFormat('de-DE', textsDe);
const english = makeMailFormat('en-GB', textsEn);

describe('subject prefix', () => {
  test.each([
    ['RE: Angebot', 'Re', 'RE: Angebot'],
    ['Angebot', 'Re', 'Re: Angebot'],
    ['  re:x  ', 'Re', '  re:x  '],
    ['Fwd: x', 'Re', 'Re: Fwd: x'],
    ['Re: x', 'Fwd', 'Fwd: Re: x'],
    ['FWD:x', 'Fwd', 'FWD:x'],
    ['Reise', 'Re', 'Re: Reise'],
    ['', 'Re', 'Re: '],
  ] as const)('%j with %s gives %j', (subject, prefix, expected) => {
    expect(prefixedSubject(subject, prefix)).toBe(expected);
  });
});

describe('reply recipients', () => {
  const a = { name: 'Anna', email: 'anna@example.org' };
  const b = { name: null, email: 'bert@example.org' };
  const c = { name: 'Carla', email: 'carla@example.org' };
  const me = { name: 'Ich', email: 'Me@Example.org' };

  test.each([
    ['reply: the sender only', { from: a, to: [me, b], cc: [c] }, false, 'Anna <anna@example.org>', ''],
    ['reply to all: A to me and B, C in Cc', { from: a, to: [me, b], cc: [c] }, true, 'Anna <anna@example.org>', 'bert@example.org, Carla <carla@example.org>'],
    ['own address in another case left out', { from: a, to: [{ name: null, email: 'ME@EXAMPLE.ORG' }], cc: [b] }, true, 'Anna <anna@example.org>', 'bert@example.org'],
    ['an address twice is taken once', { from: a, to: [b, { name: 'B', email: 'BERT@example.org' }], cc: [b, { ...a, name: null }] }, true, 'Anna <anna@example.org>', 'bert@example.org'],
    ['own sent message keeps the own address first', { from: me, to: [a], cc: [me] }, true, 'Ich <Me@Example.org>', 'Anna <anna@example.org>'],
    ['no sender: the first other address leads', { from: null, to: [b, c], cc: [] }, true, 'bert@example.org', 'Carla <carla@example.org>'],
  ])('%s', (_name, fields, all, to, cc) => {
    const recipients = replyRecipients(message(1, fields), all, 'me@example.org');
    expect(replyFields(recipients)).toEqual({ to, cc });
  });
});

describe('quote and forward blocks', () => {
  const source = message(7, {
    from: { name: 'Zoë <Admin> & "Co"', email: 'z@example.org' },
    subject: 'Preise <b>&</b> "Rabatt"',
    date: '2025-03-16T08:05:00+01:00',
  });
  const hostile = '<script>alert(1)</script> & "x"\r\nZeile 2\nZeile 3\rbleibt';

  test('text becomes HTML with the four characters escaped and CRLF and LF as line breaks', () => {
    expect(textToHtml(hostile)).toBe(
      '&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;<br>Zeile 2<br>Zeile 3\rbleibt',
    );
  });

  test('the quote: two empty lines, the escaped header, the escaped text in a block quote', () => {
    expect(quoteBlock(source, hostile, textsDe, german.fullDate)).toBe(
      '<div><br></div><div><br></div>' +
        '<div>Am So., 16.03.2025, 08:05 schrieb Zoë &lt;Admin&gt; &amp; &quot;Co&quot;:</div>' +
        '<blockquote>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;<br>Zeile 2<br>Zeile 3\rbleibt</blockquote>',
    );
    expect(quoteBlock({ ...source, from: null }, 'x', textsEn, () => 'D')).toContain('<div>On D, — wrote:</div>');
  });

  test('the forward: header lines with sender, subject and date escaped, the text without a block quote', () => {
    expect(forwardBlock(source, 'Hallo\nWelt', textsDe, german.fullDate)).toBe(
      '<div><br></div><div><br></div>' +
        '<div>---------- Weitergeleitete Nachricht ----------</div>' +
        '<div>Von: Zoë &lt;Admin&gt; &amp; &quot;Co&quot; &lt;z@example.org&gt;</div>' +
        '<div>Betreff: Preise &lt;b&gt;&amp;&lt;/b&gt; &quot;Rabatt&quot;</div>' +
        '<div>So., 16.03.2025, 08:05</div><div><br></div><div>Hallo<br>Welt</div>',
    );
    const english = forwardBlock({ ...source, from: null }, '', textsEn, () => 'D');
    expect(english).toContain('<div>---------- Forwarded message ----------</div><div>From: </div>');
    expect(htmlOrNull(english)).toBeNull();
  });

  test('the forward block of any text stays plain; the quote block always carries HTML', () => {
    expect(htmlOrNull(forwardBlock(source, hostile, textsDe, german.fullDate))).toBeNull();
    expect(htmlOrNull(quoteBlock(source, '', textsDe, english.fullDate))).not.toBeNull();
  });

  test.each([
    ['the source has a Message-ID', ['<a@x>', '<b@x>'], '<c@x>', ['<a@x>', '<b@x>', '<c@x>']],
    ['the source has none', ['<a@x>'], null, ['<a@x>']],
    ['the reply material failed', [], '<c@x>', ['<c@x>']],
    ['neither', [], null, []],
  ])('references when %s', (_name, known, messageId, expected) => {
    expect(replyReferences(known, messageId)).toEqual(expected);
  });
});

describe('html or null', () => {
  test.each([
    '<b>x</b>',
    '<B>x</B>',
    '<strong>x</strong>',
    '<i>x</i>',
    '<em>x</em>',
    '<a href="https://x.de">x</a>',
    '<ul><li>x</li></ul>',
    '<ol><li>x</li></ol>',
    '<div>x</div><blockquote>y</blockquote>',
  ])('%s gives the HTML', (html) => {
    expect(htmlOrNull(html)).toBe(html);
  });

  test.each(['plain', '<br>', '<div>x</div>', '<img src="x">', '<bdi>x</bdi>', '<abbr>x</abbr>', '<embed>', '<u>x</u>', '&lt;b&gt;'])(
    '%s gives null',
    (html) => {
      expect(htmlOrNull(html)).toBeNull();
    },
  );
});

describe('suggestions', () => {
  test.each([
    ['a', 'a'],
    ['an', 'an'],
    ['  Anna ', 'Anna'],
    ['anna@example.org, b', 'b'],
    ['anna@example.org, be', 'be'],
    ['anna@example.org; be', 'be'],
    ['a@x.de, b@x.de;  ca ', 'ca'],
    ['anna@example.org, ', ''],
  ])('the token of %j is %j', (text, token) => {
    expect(suggestionToken(text)).toBe(token);
  });

  const bert = { name: 'Bert Meier', email: 'bert@example.org' };
  test.each([
    ['a partial first address', 'Be', 'Bert Meier <bert@example.org>, '],
    ['a complete address and a partial one', 'anna@example.org, Be', 'anna@example.org, Bert Meier <bert@example.org>, '],
    ['semicolons and empty pieces', 'a@x.de;; b@x.de ;Be', 'a@x.de, b@x.de, Bert Meier <bert@example.org>, '],
  ])('taking a suggestion after %s', (_name, text, expected) => {
    expect(withSuggestion(text, bert)).toBe(expected);
    expect(withSuggestion(text, { name: null, email: 'x@y.de' })).toBe(expected.replace('Bert Meier <bert@example.org>', 'x@y.de'));
  });

  test('"Name <a@b.de>; word" sends one recipient; a word alone sends none', () => {
    expect(parseAddresses('Name <a@b.de>; word')).toEqual([{ name: 'Name', email: 'a@b.de' }]);
    expect(parseAddresses('word')).toEqual([]);
  });
});

describe('the draft and the rest', () => {
  test('the draft has the fields in order; plain HTML becomes null', () => {
    const draft = buildDraft({
      account: accountId(1),
      to: [{ name: null, email: 'a@b.de' }],
      cc: [],
      bcc: [],
      subject: '  Hallo ',
      text: 'Hallo\n',
      html: '<div>Hallo</div>',
      inReplyTo: null,
      references: [],
      attachments: ['/tmp/a.pdf'],
    });
    expect(Object.keys(draft)).toEqual(['account', 'to', 'cc', 'bcc', 'subject', 'text', 'html', 'in_reply_to', 'references', 'attachments']);
    expect(draft).toMatchObject({ subject: '  Hallo ', html: null, attachments: ['/tmp/a.pdf'] });
    expect(JSON.parse(JSON.stringify(draft))).toEqual(draft);
  });

  test.each([
    ['/home/anna/Angebot März.pdf', 'Angebot März.pdf'],
    ['C:\\Users\\anna\\Bild.png', 'Bild.png'],
    ['mixed/path\\name.txt', 'name.txt'],
    ['plain.txt', 'plain.txt'],
  ])('the chip of %s reads %s', (path, name) => {
    expect(fileName(path)).toBe(name);
  });

  test.each([
    ['answering: the source account', message(1, { account_id: accountId(3) }), accountId(2), [accountId(1)], accountId(3)],
    ['a folder shown: its account', null, accountId(2), [accountId(1), accountId(2)], accountId(2)],
    ['otherwise the first account', null, null, [accountId(1), accountId(2)], accountId(1)],
    ['no account: nobody', null, null, [], null],
  ])('the sender: %s', (_name, source, folderAccount, accounts, expected) => {
    expect(initialSender(source, folderAccount, accounts)).toBe(expected);
  });
});
