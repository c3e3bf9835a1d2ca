// The composer in the real app: writing with suggestions, formatting, a link and attachments
// from the file chooser, replies and forwards of seeded mail, and what is kept when sending fails.
// aiosmtpd receives what is sent; the Sent copy is read back from Dovecot.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useFixture } from './lib/fixture.mjs';
import { launchMailApp, writeSettings } from './lib/mail_session.mjs';
import { answerQuestion, screenshot } from './lib/mail_page.mjs';
import { answerPrompt, chooseFiles } from './lib/native_dialogs.mjs';
import { sleep, waitFor } from './lib/processes.mjs';
import { mailSetup, parseMessage, passwordAccount, seededInbox, seededPeople } from './lib/sent_mail.mjs';
import { startServers } from './lib/servers.mjs';
import { after, before, describe, test } from './lib/steps.mjs';
import { Key } from './lib/webdriver.mjs';

const own = 'anna@beispiel-hoster.test';
const [offer, plan] = seededInbox(own);
const { clara, dirk, eva } = seededPeople;

describe('composer', () => {
  const fixture = useFixture({ windowManager: true });
  let servers, app, page, session, files;

  before(async () => {
    servers = await startServers(mailSetup(own));
    const settings = writeSettings(fixture.profile, servers);
    app = await launchMailApp({ profile: fixture.profile, display: fixture.display, servers, settings });
    ({ page, session } = app);
    files = join(fixture.profile.home, 'files');
    const answer = await session.call('add_account', { input: passwordAccount(servers, own) });
    assert.ok('value' in answer, answer.rejected);
    await session.execute('location.reload()');
    await waitFor('the seeded mail in the list', async () => (await page.texts('.list .row .subject'))?.includes(plan.subject), {
      limit: 60000,
      interval: 250,
    });
  });
  after(async () => {
    await app?.close();
    await servers?.stop();
  });

  // The messages aiosmtpd received since `count`, parsed.
  const receivedSince = async (count) =>
    waitFor('the message at aiosmtpd', async () => {
      const received = await servers.smtpReceived();
      return received.length > count ? received.slice(count).map((mail) => ({ ...mail, ...parseMessage(mail.data) })) : null;
    }, { limit: 60000, interval: 250 });

  async function openComposer(key = 'c') {
    await session.execute('document.activeElement?.blur()');
    await session.press([key]);
    await page.waitFor('.sheet');
  }

  async function sendAndWait() {
    const before = (await servers.smtpReceived()).length;
    await page.click('.sheet .send');
    await page.gone('.sheet');
    await page.waitForText('.toast', 'Gesendet');
    const [mail] = await receivedSince(before);
    return mail;
  }

  async function selectMessage(subject) {
    await page.clickText('.list .row', subject);
    await page.waitFor('.reader iframe');
    await session.execute('document.activeElement?.blur()');
  }

  const field = (name) => page.value(`.row.${name} input`);
  const editorText = () => session.execute('return document.querySelector(".sheet .editor").innerText');

  test('a new message: suggestions, copies, bold, a link and two files; sent with its Sent copy', async () => {
    const twoFiles = join(files, 'two');
    mkdirSync(twoFiles, { recursive: true });
    const chosen = [
      { name: 'Bericht.txt', bytes: Buffer.from('Der Bericht.\n') },
      { name: 'Übersicht Straße.bin', bytes: Buffer.from([0, 1, 2, 250, 255, 13, 10]) },
    ];
    for (const file of chosen) writeFileSync(join(twoFiles, file.name), file.bytes);

    await openComposer();
    assert.equal(await page.focused(), 'compose-to');
    await screenshots('composer-new');

    await page.type('#compose-to', 'Cl');
    await page.waitForText('.row.to .sug', clara.name);
    await screenshots('composer-suggestion');
    await session.press([Key.ArrowDown, Key.ArrowUp, Key.Enter]);
    assert.equal(await field('to'), `${clara.name} <${clara.email}>, `);
    await page.type('#compose-to', 'Dir');
    await page.waitForText('.row.to .sug', dirk.name);
    await session.press([Key.Tab]);
    assert.equal(await field('to'), `${clara.name} <${clara.email}>, ${dirk.name} <${dirk.email}>, `);
    await page.click('.ccbtn');
    await page.type('.row.cc input', eva.email);
    await page.type('.row.bcc input', 'geheim@beispiel.test');
    await page.type('#compose-subject', 'Einladung zum Sommerfest');

    await page.click('.sheet .editor');
    await page.type('.sheet .editor', 'Kommt alle, es wird ');
    await session.press(['b'], [Key.Control]);
    await page.type('.sheet .editor', 'fantastisch');
    await session.press(['b'], [Key.Control]);
    await page.type('.sheet .editor', '. Karte');
    await session.press([Key.ArrowLeft, Key.ArrowLeft, Key.ArrowLeft, Key.ArrowLeft, Key.ArrowLeft], [Key.Shift]);
    await page.click('.tools button[aria-label=Link]');
    assert.equal(await waitFor('the prompt', () => session.alertText().catch(() => null)), 'URL');
    await answerPrompt(fixture.x, 'https://karte.beispiel.test/fest');
    await waitFor('the link', () => session.execute('return document.querySelector(".sheet .editor a") !== null'));

    // A cancelled chooser changes nothing; then two files at once.
    await page.click('.sheet .attach');
    await chooseFiles(fixture.x, null);
    await sleep(300);
    assert.equal(await page.present('.sheet .file'), false);
    await page.click('.sheet .attach');
    await chooseFiles(fixture.x, chosen.map((file) => join(twoFiles, file.name)));
    await page.waitFor('.sheet .file');
    assert.deepEqual((await page.texts('.sheet .file .name')).sort(), chosen.map((file) => file.name).sort());
    await screenshots('composer-written');

    const mail = await sendAndWait();
    assert.deepEqual(mail.rcptTos.sort(), [clara.email, dirk.email, eva.email, 'geheim@beispiel.test'].sort());
    assert.equal(mail.headers.subject, 'Einladung zum Sommerfest');
    assert.equal(mail.headers.bcc, undefined);
    const text = mail.parts.find((part) => part.type === 'text/plain');
    const html = mail.parts.find((part) => part.type === 'text/html');
    assert.match(text.data.toString('utf8'), /Kommt alle, es wird fantastisch\. Karte/);
    assert.match(html.data.toString('utf8'), /<b>fantastisch<\/b>/);
    assert.match(html.data.toString('utf8'), /<a href="https:\/\/karte\.beispiel\.test\/fest">Karte<\/a>/);
    for (const file of chosen) {
      const part = mail.parts.find((candidate) => candidate.filename === file.name);
      assert.ok(part, file.name);
      assert.deepEqual(part.data, file.bytes, file.name);
    }
    const messageId = mail.headers['message-id'];
    await waitFor('the Sent copy', async () => {
      const found = await servers.doveadm('search', '-u', 'alice', 'mailbox', 'Sent', 'header', 'message-id', messageId);
      return found.trim().length > 0;
    }, { limit: 60000, interval: 500 });
  });

  test('a message without formatting goes out as text only', async () => {
    await openComposer();
    await page.type('#compose-to', dirk.email);
    await page.type('#compose-subject', 'Nur Text');
    await page.type('.sheet .editor', 'Zeile eins');
    await session.press([Key.Enter]);
    await page.type('.sheet .editor', 'Zeile zwei');
    const mail = await sendAndWait();
    assert.deepEqual(mail.parts.map((part) => part.type), ['text/plain']);
    assert.match(mail.parts[0].data.toString('utf8'), /Zeile eins\r?\nZeile zwei/);
  });

  test('reply, reply to all and forward are prefilled; the reply is threaded, the forward has no attachment', async () => {
    await selectMessage(offer.subject);
    await openComposer('r');
    assert.equal(await field('to'), `${clara.name} <${clara.email}>`);
    assert.equal(await page.value('#compose-subject'), `Re: ${offer.subject}`);
    await waitFor('the quoted text', async () => (await editorText()).includes('<am Fluss> & mehr'));
    assert.equal(await page.present('.sheet .editor blockquote script, .sheet .editor blockquote am'), false);
    assert.match(await page.focused(), /\beditor\b/);
    await screenshots('composer-reply');
    await page.type('.sheet .editor', 'Gern, wir sind dabei.');
    const reply = await sendAndWait();
    assert.deepEqual(reply.rcptTos, [clara.email]);
    assert.equal(reply.headers['in-reply-to'], `<${offer.id}>`);
    assert.equal(reply.headers.references, [...offer.references, offer.id].map((id) => `<${id}>`).join(' '));
    assert.match(reply.parts.find((part) => part.type === 'text/plain').data.toString('utf8'), /^Gern, wir sind dabei\./);

    // A reply to all leaves the own address out; untouched, Escape closes it at once.
    await openComposer('a');
    assert.equal(await field('to'), `${clara.name} <${clara.email}>`);
    assert.equal(await field('cc'), `${dirk.name} <${dirk.email}>, ${eva.name} <${eva.email}>`);
    await waitFor('the quoted text', async () => (await editorText()).includes('Clara'));
    await session.press([Key.Escape]);
    await page.gone('.sheet');

    await selectMessage(plan.subject);
    await openComposer('f');
    assert.equal(await page.value('#compose-subject'), `Fwd: ${plan.subject}`);
    assert.equal(await field('to'), '');
    assert.equal(await page.present('.sheet .file'), false);
    await waitFor('the forwarded text', async () => (await editorText()).includes('Der Plan liegt bei.'));
    assert.match(await editorText(), new RegExp(`${dirk.name} <${dirk.email}>`));
    await page.type('#compose-to', eva.email);
    const forward = await sendAndWait();
    assert.equal(forward.headers.subject, `Fwd: ${plan.subject}`);
    assert.equal(forward.headers['in-reply-to'], undefined);
    assert.equal(forward.parts.some((part) => part.filename === 'plan.bin'), false);
  });

  test('a failed send keeps every input; discarding asks only when something was typed', async () => {
    const folder = join(files, 'gone');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'Entwurf.txt'), 'bald weg');

    await openComposer();
    await page.type('#compose-to', dirk.email);
    await page.type('#compose-subject', 'Mit verschwundenem Anhang');
    await page.type('.sheet .editor', 'Siehe Anhang.');
    await page.click('.sheet .attach');
    await chooseFiles(fixture.x, [join(folder, 'Entwurf.txt')]);
    await page.waitFor('.sheet .file');
    rmSync(join(folder, 'Entwurf.txt'));
    await page.click('.sheet .send');
    await page.waitFor('.sheet .error');
    assert.match(await page.text('.sheet .error'), /Entwurf\.txt/);
    assert.equal(await field('to'), dirk.email);
    assert.equal(await page.value('#compose-subject'), 'Mit verschwundenem Anhang');
    assert.equal(await editorText(), 'Siehe Anhang.');
    await screenshots('composer-error');
    await page.click('.sheet .file button');
    const mail = await sendAndWait();
    assert.equal(mail.headers.subject, 'Mit verschwundenem Anhang');

    // Untouched: closes at once. Typed into: asks; No keeps it, Yes closes it.
    await openComposer();
    await session.press([Key.Escape]);
    await page.gone('.sheet');
    await openComposer();
    await page.type('#compose-subject', 'Doch nicht');
    await session.press([Key.Escape]);
    await answerQuestion(fixture.x, 'Escape');
    assert.equal(await page.value('#compose-subject'), 'Doch nicht');
    await page.click('.sheet .x');
    await answerQuestion(fixture.x, 'alt+j');
    await page.gone('.sheet');
  });

  async function screenshots(name) {
    for (const theme of ['dark', 'light']) {
      await page.setTheme(theme);
      await sleep(300);
      await screenshot(fixture.x, `${name}-${theme}`);
    }
  }
});
