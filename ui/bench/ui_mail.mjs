// ui_mail: the mail screens on a large store, in the release program under its own Xvfb.
//
//   ui_mail [--pages N] [--messages M] [--opens K]
//   (--pages 0: only the openings; --opens 0: only the scrolling)
//
// The store is the benchmarks' generated store of 400,000 messages (made once in
// $OMBRELIN_BENCH_DIR, default build/bench/data; --messages makes a smaller one), whose biggest
// inbox holds half of them, 200,000; its accounts point at a closed loopback port, and the
// figures are taken after their first syncs failed.
// Measured inside the page, with its own clock (whole milliseconds):
//   - scrolling that inbox from the top through N pages (default 300): per page, from the scroll
//     to the end of the list to the first frame painted after the next page was applied, beside
//     the `messages` round trip alone for the same cursors; median, p95 and maximum at pages
//     1-10, 100-110 and 290-300; and, for comparison, the frame after a jump of 5,000 px (new
//     rows, nothing fetched), after a scroll of one pixel (nothing new to draw, only the list to
//     paint again) and a frame with nothing changed;
//   - one coalesced refresh with 10,000 rows loaded (as a sync event starts it): from the start
//     of the refresh, after its 250 ms wait, to the frame after its last page;
//   - the web process's proportional set size (PSS) with all rows loaded.
// Then, with the test build of the program against a loopback Dovecot (its own servers, display
// and profile): opening a plain-text message and HTML messages of 100 KB and 2 MB, from the click
// on the row to the frame's loaded and sized document: the first time (the body fetched from
// Dovecot) and again with the body stored, beside `open_message` alone; K of each (default 5).
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { Profile, launchTestBuild, launchWithDriver } from '../../app/e2e/lib/app.mjs';
import { startDisplay } from '../../app/e2e/lib/display.mjs';
import { message } from '../../app/e2e/lib/mail.mjs';
import { shownFrame } from '../../app/e2e/lib/mail_page.mjs';
import { freePort, run, waitFor } from '../../app/e2e/lib/processes.mjs';
import { startServers } from '../../app/e2e/lib/servers.mjs';

const options = { pages: 300, messages: 400000, opens: 5 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = Number(process.argv[i + 1]);
const storeTool = process.env.OMBRELIN_UI_MAIL_STORE;
const benchData = process.env.OMBRELIN_BENCH_DIR ?? join(dirname(storeTool), '..', 'bench', 'data');

const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))];
const loadAverage = () => loadavg().map((l) => l.toFixed(2)).join(' ');
const stats = (values) => `${quantile(values, 0.5).toFixed(1).padStart(7)} ${quantile(values, 0.95).toFixed(1).padStart(7)} ${Math.max(...values).toFixed(1).padStart(7)}`;

// The web processes started for this display: their PSS in kB, summed.
function webProcessPss(display) {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!environment.includes(`DISPLAY=${display.name}`)) continue;
      total += Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1]);
    } catch {
      // A process that ended or is not ours.
    }
  }
  return total;
}

// In the page: scrolls the list to its end and gives the time until the first frame painted after
// the list's count changed (the next page applied), and the number of rows then.
const scrollPage = `
  const done = arguments[arguments.length - 1];
  const rows = document.querySelector('.list .rows');
  const count = () => document.querySelector('.list .sub').textContent;
  const before = count();
  const start = performance.now();
  rows.scrollTop = rows.scrollHeight;
  rows.dispatchEvent(new Event('scroll'));
  const check = () => {
    if (count() === before) return requestAnimationFrame(check);
    // The frame this callback precedes shows the new rows; the task after it runs once it is painted.
    setTimeout(() => done({ ms: performance.now() - start, sub: count() }));
  };
  requestAnimationFrame(check);`;

// In the page: the round trips of \`messages\` for the first N pages, each continuing at the last
// date of the one before, as the list pages on.
const roundTrips = `
  const [folder, pages, done] = arguments;
  const call = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.ombrelin.postMessage({ cmd, args }));
  (async () => {
    const times = [];
    let before = null;
    for (let i = 0; i < pages; i++) {
      const start = performance.now();
      const page = await call('messages', { scope: { kind: 'folder', folder }, filter: 'all', before });
      times.push(performance.now() - start);
      if (page.length === 0) break;
      before = page[page.length - 1].date;
    }
    done(times);
  })().catch((failure) => done({ failure: String(failure.message ?? failure) }));`;

// In the page, for comparison with a page's scroll: a jump of 5,000 px up and back (new rows to
// draw, nothing to fetch), a scroll of one pixel (the same rows, painted again), and a frame with
// nothing changed; each from the change to the task after the frame.
const paintOnly = `
  const done = arguments[arguments.length - 1];
  const rows = document.querySelector('.list .rows');
  const times = {};
  const frame = (name, change) => new Promise((resolve) => {
    const start = performance.now();
    change();
    requestAnimationFrame(() => setTimeout(() => { times[name] = performance.now() - start; resolve(); }));
  });
  const scrollBy = (pixels) => { rows.scrollTop += pixels; rows.dispatchEvent(new Event('scroll')); };
  (async () => {
    await frame('jump', () => scrollBy(-5000));
    await frame('back', () => scrollBy(5000));
    await frame('pixel', () => scrollBy(rows.scrollTop > 0 ? -1 : 1));
    await frame('idle', () => {});
    done(times);
  })();`;

// In the page: the coalesced refresh a sync event starts (sidebar and tags, then the loaded rows
// again, page by page), from its start after the 250 ms wait to the frame after its last page.
// The calls are seen through the message handler; the refresh has ended when no call has been
// open for half a second.
const refresh = `
  const done = arguments[arguments.length - 1];
  const handler = window.webkit.messageHandlers.ombrelin;
  const post = handler.postMessage;
  const seen = { first: null, last: null, pages: 0, open: 0 };
  handler.postMessage = function (message) {
    seen.first ??= performance.now();
    seen.open++;
    if (message.cmd === 'messages') seen.pages++;
    return post.call(this, message).finally(() => {
      seen.open--;
      seen.last = performance.now();
    });
  };
  window.dispatchEvent(new CustomEvent('ombrelin:sync', { detail: { type: 'queue_changed' } }));
  const settled = () => {
    if (seen.first === null || seen.open > 0 || performance.now() - seen.last < 500) return setTimeout(settled, 50);
    handler.postMessage = post;
    seen.ended = true;
    done({ ms: seen.lastFrame - seen.first, pages: seen.pages });
  };
  // Watches every frame while the refresh runs (and no longer: a pending frame callback keeps
  // the page drawing).
  const frames = () => {
    if (seen.ended) return;
    if (seen.last !== null && seen.open === 0 && seen.lastFrame === undefined) {
      requestAnimationFrame(() => setTimeout(() => { seen.lastFrame = performance.now(); }));
    }
    if (seen.open > 0) seen.lastFrame = undefined;
    requestAnimationFrame(frames);
  };
  requestAnimationFrame(frames);
  settled();`;

// In the page: opens the drawn row with the given id by a click and gives the time until a new
// document has loaded into the shown frame and the frame took its height (the frame after the load);
// then \`open_message\` alone. The click comes after two quiet frames, so that the work of
// scrolling the row into view is not counted.
const openRow = `
  const [id, shownFrame, done] = arguments;
  const call = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.ombrelin.postMessage({ cmd, args }));
  const frames = (n) => new Promise((resolve) => (n === 0 ? resolve() : requestAnimationFrame(() => frames(n - 1).then(resolve))));
  let before = null;
  let start = 0;
  const check = () => {
    const frame = document.querySelector(shownFrame);
    const doc = frame?.contentDocument;
    if (!doc || doc === before || doc.readyState !== 'complete' || !doc.body) return requestAnimationFrame(check);
    requestAnimationFrame(() => setTimeout(async () => {
      const ms = performance.now() - start;
      const alone = performance.now();
      await call('open_message', { id, allowRemoteOnce: false });
      done({ ms, alone: performance.now() - alone });
    }));
  };
  frames(2).then(() => {
    const row = document.querySelector('.list .row[data-id="' + id + '"]');
    before = document.querySelector(shownFrame)?.contentDocument ?? null;
    start = performance.now();
    row.click();
    requestAnimationFrame(check);
  });`;

// The three messages of the opening figures: their subjects and bodies. The HTML is a newsletter
// of repeated sections (heading, text, a link, a small table) up to the size.
function newsletter(bytes) {
  const sections = [];
  let size = 0;
  for (let n = 0; size < bytes; n++) {
    const section =
      `<table width="600" cellpadding="8" style="border:1px solid #ddd;margin:12px auto"><tr><td>` +
      `<h2 style="font:600 18px sans-serif;color:#333">Abschnitt ${n}: Neuigkeiten aus dem Verein</h2>` +
      `<p style="font:14px/1.5 sans-serif">Liebe Mitglieder, hier lesen Sie, was sich in den letzten Wochen getan hat. ` +
      `Die Versammlung findet wie geplant statt; Anmeldungen nehmen wir bis Freitag entgegen. Nummer ${n}.</p>` +
      `<p><a href="https://example.org/news/${n}">Weiterlesen</a></p>` +
      `<table><tr><td>Termin</td><td>${(n % 28) + 1}. Mai</td></tr><tr><td>Ort</td><td>Vereinsheim</td></tr></table>` +
      `</td></tr></table>\n`;
    sections.push(section);
    size += Buffer.byteLength(section);
  }
  return `<html><body>${sections.join('')}</body></html>`;
}

const openedKinds = [
  { label: 'plain text', subject: 'Klartext', fields: { text: 'Hallo Anna,\n\n' + 'ein ganz normaler Absatz einer Nachricht.\n'.repeat(40) } },
  { label: 'HTML 100 KB', subject: 'Rundbrief 100 KB', fields: { html: newsletter(100 * 1024) } },
  { label: 'HTML 2 MB', subject: 'Rundbrief 2 MB', fields: { html: newsletter(2 * 1024 * 1024) } },
];

// Opening figures against a loopback Dovecot, in their own launch of the test build: each
// message opened first with its body fetched from the server, then (after another one was
// opened) again with its body stored. `rounds` openings of each.
async function openingFigures(rounds) {
  const now = Date.now();
  const person = { name: 'Anna Bench', email: 'anna@example.org' };
  const sender = { name: 'Verein', email: 'info@verein.example.org' };
  const messages = openedKinds.flatMap((kind, k) =>
    Array.from({ length: rounds }, (_, round) => {
      const date = new Date(now - (k * rounds + round + 1) * 60_000);
      return {
        text: message({ id: `open-${k}-${round}@example.org`, from: sender, to: [person], subject: `${kind.subject} ${round}`, date, ...kind.fields }),
        flags: 'S',
        internal_date: Math.floor(date.getTime() / 1000),
      };
    }),
  ).reverse();
  const servers = await startServers({ users: [{ name: 'anna', password: 'anna-pw' }], mail: [{ user: 'anna', folder: 'INBOX', messages }], keyring: true });
  const display = await startDisplay();
  const profile = await Profile.create('ombrelin-ui-mail-open');
  const settings = join(profile.home, 'settings.json');
  writeFileSync(settings, JSON.stringify({ ca_file: servers.ca_file }));
  const launch = () => launchTestBuild({ profile, display, settings, dbusAddress: servers.dbus_address });
  let app = await launch();
  try {
    const server = { host: '127.0.0.1', port: servers.imap_tls_port, security: 'tls' };
    const added = await app.session.call('add_account', {
      input: { name: person.name, email: person.email, username: 'anna', password: 'anna-pw', provider: 'custom', imap: server, smtp: server, color: null },
    });
    if (!('value' in added)) throw new Error(`add_account: ${added.rejected}`);
    await waitFor('the first sync', async () => {
      const answer = await app.session.call('sidebar');
      return answer.value?.accounts[0]?.folders.find((folder) => folder.role === 'inbox')?.total === messages.length;
    }, { limit: 120000, interval: 250 });
    // The page opened the set-up dialog at start, with no account: a new start shows the mail.
    await app.close();
    app = await launch();
    const { session } = app;
    await waitFor('the account in the sidebar', () => session.execute(`return document.querySelector('.acct .frow .sub') !== null`), { limit: 60000 });
    await session.execute(`document.querySelector('.acct .frow .sub').click();`);
    await waitFor('the inbox list', () => session.execute(`return document.querySelectorAll('.list .row').length > 0`), { limit: 60000 });
    // The row with the subject, drawn and in the middle of the list, before the clock starts.
    const drawnRow = (subject) =>
      waitFor(`a row "${subject}"`, () =>
        session.execute(
          `const [subject] = arguments;
           const rows = document.querySelector('.list .rows');
           const row = [...rows.querySelectorAll('.row')].find((r) => r.querySelector('.subject').textContent === subject);
           if (row) { row.scrollIntoView({ block: 'center' }); return Number(row.dataset.id); }
           rows.scrollTop = rows.scrollTop + rows.clientHeight >= rows.scrollHeight ? 0 : rows.scrollTop + rows.clientHeight;
           rows.dispatchEvent(new Event('scroll'));
           return null;`,
          subject,
        ), { limit: 60000 });
    const figures = openedKinds.map((kind) => ({ label: kind.label, fetched: [], stored: [], alone: [] }));
    for (let round = 0; round < rounds; round++) {
      for (const [k, kind] of openedKinds.entries()) {
        const fetched = await session.executeAsync(openRow, await drawnRow(`${kind.subject} ${round}`), shownFrame);
        figures[k].fetched.push(fetched.ms);
      }
      for (const [k, kind] of openedKinds.entries()) {
        const stored = await session.executeAsync(openRow, await drawnRow(`${kind.subject} ${round}`), shownFrame);
        figures[k].stored.push(stored.ms);
        figures[k].alone.push(stored.alone);
      }
    }
    return figures;
  } finally {
    await app.close();
    await display.stop();
    await servers.stop();
    profile.remove();
  }
}

// The large store's part; --pages 0 leaves it out (only the openings).
async function scrollingFigures() {
  const profile = await Profile.create('ombrelin-ui-mail');
  const display = await startDisplay();
  mkdirSync(profile.dataDir, { recursive: true });
  const made = await run(storeTool, [benchData, String(options.messages), join(profile.dataDir, 'ombrelin.db'), String(await freePort())]);
  if (made.code !== 0) throw new Error(made.output);
  const { big_inbox: inbox } = JSON.parse(made.output.trim().split('\n').at(-1));
  const app = await launchWithDriver({ binary: process.env.OMBRELIN_APP, profile, display });
  try {
    const { session } = app;
    // A cycle that fails before the page listens for sync events leaves no mark on the accounts,
    // and the next one starts two minutes later: one more cycle is asked for once the page is up.
    await waitFor('the account blocks', () => session.execute('return document.querySelectorAll(".acct").length > 0'), { limit: 60000 });
    const asked = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.ombrelin.postMessage({ cmd: 'sync_now', args: { account: null } }).then(() => done(null), (failure) => done(String(failure)));`);
    if (asked !== null) throw new Error(`sync_now: ${asked}`);
    await waitFor('the first syncs to fail', () =>
      session.execute('return document.querySelectorAll(".acct .error").length === document.querySelectorAll(".acct").length && document.querySelectorAll(".acct").length > 0'),
      { limit: 120000, interval: 250 },
    );
    await session.execute(`
      const row = [...document.querySelectorAll('.acct')][0].querySelector('.frow .sub');
      row.click();`);
    await waitFor('the inbox list', () => session.execute('return document.querySelectorAll(".list .row").length > 0'), { limit: 60000 });

    const scrolls = [];
    let reload = null;
    for (let page = 1; page <= options.pages; page++) {
      const result = await session.executeAsync(scrollPage);
      scrolls.push(result.ms);
      if (page === Math.min(100, options.pages)) reload = { ...(await session.executeAsync(refresh)), load: loadAverage() };
    }
    const pss = webProcessPss(display);
    const painting = [];
    for (let i = 0; i < 30; i++) painting.push(await session.executeAsync(paintOnly));
    const trips = await session.executeAsync(roundTrips, inbox, options.pages + 1);
    if (trips.failure) throw new Error(trips.failure);

    console.log(`ui_mail: the ${options.messages / 2}-message inbox of a ${options.messages}-message store, load average ${loadAverage()}`);
    console.log('  ms per page (scroll to painted rows / messages alone)     median     p95     max');
    for (const [from, to] of [[1, 10], [100, 110], [290, 300]]) {
      if (to > scrolls.length) continue;
      // Page k of the scroll fetches the list's page k + 1.
      console.log(`  pages ${`${from}-${to}`.padEnd(8)} scroll and paint              ${stats(scrolls.slice(from - 1, to))}`);
      console.log(`  pages ${`${from}-${to}`.padEnd(8)} messages round trip           ${stats(trips.slice(from, to + 1))}`);
    }
    console.log(`  all pages      scroll and paint              ${stats(scrolls)}`);
    console.log(`  all pages      messages round trip           ${stats(trips)}`);
    console.log(`  jump of 5,000 px, new rows, nothing fetched  ${stats(painting.flatMap((p) => [p.jump, p.back]))}`);
    console.log(`  1 px scroll, nothing new to draw             ${stats(painting.map((p) => p.pixel))}`);
    console.log(`  a frame with nothing changed                 ${stats(painting.map((p) => p.idle))}`);
    console.log(`  coalesced refresh, the loaded messages read again in ${reload.pages} pages: ${reload.ms.toFixed(1)} ms (load average ${reload.load})`);
    console.log(`  web process PSS after ${options.pages * 100} rows: ${(pss / 1024).toFixed(1)} MiB`);
  } finally {
    await app.close();
    await display.stop();
    profile.remove();
  }
}

if (options.pages > 0) await scrollingFigures();

if (options.opens > 0) {
  const opened = await openingFigures(options.opens);
  console.log(`ui_mail: opening messages from a loopback Dovecot, ${options.opens} of each kind, load average ${loadAverage()}`);
  console.log('  ms, click to loaded and sized frame                 median     p95     max');
  for (const figure of opened) {
    console.log(`  ${figure.label.padEnd(12)} body fetched from Dovecot       ${stats(figure.fetched)}`);
    console.log(`  ${figure.label.padEnd(12)} body stored                     ${stats(figure.stored)}`);
    console.log(`  ${figure.label.padEnd(12)} open_message alone (stored)     ${stats(figure.alone)}`);
  }
}
console.log('  goals: every page fetch and render under 16 ms; opening under 100 ms');
