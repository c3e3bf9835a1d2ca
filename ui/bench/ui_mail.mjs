// ui_mail: the mail screens on a large store, in the release program under its own Xvfb.
//
//   ui_mail [--pages N] [--messages M]
//
// The store is the benchmarks' generated store of 400,000 messages (made once in
// $OMBRELIN_BENCH_DIR, default build/bench/data; --messages makes a smaller one), whose biggest
// inbox holds half of them, 200,000; its accounts point at a closed loopback port, and the
// figures are taken after their first syncs failed.
// Measured inside the page, with its own clock:
//   - scrolling that inbox from the top through N pages (default 300): per page, from the scroll
//     to the end of the list to the first frame painted after the next page was applied, beside
//     the `messages` round trip alone for the same cursors; median, p95 and maximum at pages
//     1-10, 100-110 and 290-300;
//   - reloading 10,000 loaded rows in place, as every coalesced refresh does: its `messages`
//     round trips page by page;
//   - opening a message with a stored body: from the click on its row to the frame's loaded and
//     sized document, beside `open_message` alone;
//   - the web process's proportional set size (PSS) with all rows loaded.
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { Profile, launchWithDriver } from '../../app/e2e/lib/app.mjs';
import { startDisplay } from '../../app/e2e/lib/display.mjs';
import { freePort, run, waitFor } from '../../app/e2e/lib/processes.mjs';

const options = { pages: 300, messages: 400000 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = Number(process.argv[i + 1]);
const storeTool = process.env.OMBRELIN_UI_MAIL_STORE;
const benchData = process.env.OMBRELIN_BENCH_DIR ?? join(dirname(storeTool), '..', 'bench', 'data');

const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))];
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

// In the page: opens the drawn row with the given id by a click and gives the time until its
// document has loaded into the frame and the frame took its height; then open_message alone.
const openRow = `
  const [id, done] = arguments;
  const call = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.ombrelin.postMessage({ cmd, args }));
  const row = document.querySelector('.list .row[data-id="' + id + '"]');
  const start = performance.now();
  row.click();
  const check = () => {
    const frame = document.querySelector('.reader iframe');
    const doc = frame?.contentDocument;
    const shown = document.querySelector('.reader h2')?.textContent === row.querySelector('.subject').textContent;
    if (!shown || !doc || doc.readyState !== 'complete' || !doc.body || frame.style.height === '') return requestAnimationFrame(check);
    setTimeout(async () => {
      const ms = performance.now() - start;
      const alone = performance.now();
      await call('open_message', { id, allowRemoteOnce: false });
      done({ ms, alone: performance.now() - alone });
    });
  };
  requestAnimationFrame(check);`;

const profile = await Profile.create('ombrelin-ui-mail');
const display = await startDisplay();
mkdirSync(profile.dataDir, { recursive: true });
const made = await run(storeTool, [benchData, String(options.messages), join(profile.dataDir, 'ombrelin.db'), String(await freePort())]);
if (made.code !== 0) throw new Error(made.output);
const { big_inbox: inbox } = JSON.parse(made.output.trim().split('\n').at(-1));
const app = await launchWithDriver({ binary: process.env.OMBRELIN_APP, profile, display });
try {
  const { session } = app;
  await waitFor('the first syncs to fail', () =>
    session.execute('return document.querySelectorAll(".acct .error").length === document.querySelectorAll(".acct").length && document.querySelectorAll(".acct").length > 0'),
    { limit: 120000, interval: 250 },
  );
  await session.execute(`
    const row = [...document.querySelectorAll('.acct')][0].querySelector('.frow .sub');
    row.click();`);
  await waitFor('the inbox list', () => session.execute('return document.querySelectorAll(".list .row").length > 0'), { limit: 60000 });

  const scrolls = [];
  let rowsAt10k = null;
  for (let page = 1; page <= options.pages; page++) {
    const result = await session.executeAsync(scrollPage);
    scrolls.push(result.ms);
    if (page === 100) rowsAt10k = result.sub;
  }
  const pss = webProcessPss(display);
  const trips = await session.executeAsync(roundTrips, inbox, options.pages + 1);
  if (trips.failure) throw new Error(trips.failure);
  const reload = trips.slice(0, 100).reduce((sum, ms) => sum + ms, 0);

  // Opening: a few drawn rows whose bodies are stored (others would ask the closed server).
  const candidates = await session.execute(`return [...document.querySelectorAll('.list .row')].map((row) => Number(row.dataset.id));`);
  const opens = [];
  for (const id of candidates) {
    const stored = await session.call('open_message', { id, allowRemoteOnce: false });
    if (!('value' in stored)) continue;
    opens.push(await session.executeAsync(openRow, id));
    if (opens.length === 5) break;
  }

  console.log(`ui_mail: the ${options.messages / 2}-message inbox of a ${options.messages}-message store, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log('  ms per page (scroll to painted rows / messages alone)     median     p95     max');
  for (const [from, to] of [[1, 10], [100, 110], [290, 300]]) {
    if (to > scrolls.length) continue;
    // Page k of the scroll fetches the list's page k + 1.
    console.log(`  pages ${`${from}-${to}`.padEnd(8)} scroll and paint              ${stats(scrolls.slice(from - 1, to))}`);
    console.log(`  pages ${`${from}-${to}`.padEnd(8)} messages round trip           ${stats(trips.slice(from, to + 1))}`);
  }
  const reloaded = Math.min(100, trips.length);
  console.log(`  reload in place of ${reloaded} pages (${rowsAt10k ?? `${reloaded} pages`} loaded): ${reload.toFixed(1)} ms of messages round trips`);
  if (opens.length > 0) {
    console.log(`  opening a stored message, click to sized frame: ${stats(opens.map((o) => o.ms))} (median p95 max, ${opens.length} messages)`);
    console.log(`  open_message alone:                              ${stats(opens.map((o) => o.alone))}`);
  }
  console.log(`  web process PSS after ${options.pages * 100} rows: ${(pss / 1024).toFixed(1)} MiB`);
  console.log('  goals: every page fetch and render under 16 ms; opening under 100 ms');
} finally {
  await app.close();
  await display.stop();
  profile.remove();
}
