// ui_calendar: switching weeks in a full calendar, in the app under its own Xvfb.
//
//   ui_calendar [--switches N]
//
// The Google fake serves one calendar of 5,000 events over the refresh window (overlapping
// clusters, all-day and multi-day events, occurrences of series; about 75 a week) and one dense
// week of 400 more; the app refreshes them into its store once, and every switch stays inside the
// range it remembers, so the fake sees no request while the figures are taken (checked).
// Measured inside the page, with its own clock: from the ArrowRight (or ArrowLeft) key event to the
// second animation frame after the new period's events are on screen, N switches (default 100),
// half forward and half back; p50 and p95. Side by side in the same run: the same switches in an
// empty calendar (the floor: store, bridge and bare grid), the `events` round trip alone for the
// same weeks, and the week's layout alone (`layoutWeek`, as the week view computes it); the dense
// week and month switches as extra figures.
//
// The app is the test build (it takes the fakes' addresses from a settings file); otherwise it is
// the shipped program.
process.env.TZ = 'Europe/Berlin';

import { build } from 'esbuild';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { dateText, googleTimed, owners, weekStart } from '../../app/e2e/lib/pim.mjs';
import { startPimApp } from '../../app/e2e/lib/pim_app.mjs';
import { waitFor } from '../../app/e2e/lib/processes.mjs';

const options = { switches: 100 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = Number(process.argv[i + 1]);

const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const total = 5000;
// The weeks the regular events fill (relative to this week), inside the refresh window of 60
// days back and 400 ahead; the dense week lies before the weeks the switches visit.
const firstWeek = -7;
const weeks = 65;
const denseWeek = -4;

// The data of both fakes: the full Google calendar (empty for the floor) and an empty Graph one.
function benchData({ full }) {
  const monday = weekStart();
  const t = (days, hours, minutes = 0) => new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + days, hours, minutes);
  const day = (days) => dateText(t(days, 0));
  const events = [];
  if (full) {
    // Series: one daily and four weekly ones over all the weeks, 715 occurrences.
    const first = firstWeek * 7;
    events.push(googleTimed('s-daily', 'Tägliche Abstimmung', t(first, 8, 30), t(first, 8, 45), { recurrence: [`RRULE:FREQ=DAILY;COUNT=${weeks * 7}`] }));
    for (const [k, weekday, hour] of [[1, 0, 9], [2, 1, 14], [3, 2, 11], [4, 4, 15]]) {
      events.push(googleTimed(`s-weekly-${k}`, `Serie ${k}`, t(first + weekday, hour), t(first + weekday, hour + 1), { recurrence: [`RRULE:FREQ=WEEKLY;COUNT=${weeks}`] }));
    }
    let count = weeks * 7 + 4 * weeks;
    let n = 0;
    const add = (event) => {
      if (count >= total) return;
      events.push(event);
      count += 1;
    };
    const timed = (start, end, extra) => add(googleTimed(`e${++n}`, `Termin ${n}`, start, end, extra));
    const allDay = (from, to) => add({ id: `e${++n}`, summary: `Ganztags ${n}`, start: { date: day(from) }, end: { date: day(to) } });
    for (let week = firstWeek; count < total; week++) {
      const d = week * 7;
      for (let weekday = 0; weekday < 5; weekday++) {
        // Two clusters of three, one of four, two events alone.
        for (const [hour, size] of [[10, 3], [13, 3], [16, 4]]) {
          for (let i = 0; i < size; i++) timed(t(d + weekday, hour, i * 20), t(d + weekday, hour + 1, i * 10), i === 0 ? { location: 'Raum 2' } : {});
        }
        timed(t(d + weekday, 7), t(d + weekday, 7, 30));
        timed(t(d + weekday, 19), t(d + weekday, 20, 30));
      }
      allDay(d, d + 1);
      allDay(d + 2, d + 3);
      allDay(d + 4, d + 5);
      // Thursday to Saturday, and a weekend away from Friday evening to Sunday noon.
      allDay(d + 3, d + 6);
      timed(t(d + 4, 18), t(d + 6, 12));
      timed(t(d + 5, 11), t(d + 5, 12));
    }
    // The dense week: 57 overlapping events a day and one all-day event.
    const dense = denseWeek * 7;
    for (let weekday = 0; weekday < 7; weekday++) {
      for (let i = 0; i < 57; i++) {
        const start = t(dense + weekday, 8, (i * 13) % 720);
        events.push(googleTimed(`d${weekday}-${i}`, `Dicht ${i}`, start, new Date(start.getTime() + (30 + (i % 4) * 30) * 60_000)));
      }
    }
    events.push({ id: 'd-allday', summary: 'Dichte Woche', start: { date: day(dense) }, end: { date: day(dense + 7) } });
  }
  return {
    google: {
      owner: owners.google,
      calendars: [{ id: 'primary', summary: 'Privat', accessRole: 'owner', primary: true, backgroundColor: '#2f6fde' }],
      events: { primary: events },
      contacts: [],
    },
    graph: {
      owner: owners.graph,
      calendars: [{ id: 'cal-m', name: 'Kalender', canEdit: true, isDefaultCalendar: true, hexColor: '#c2410c' }],
      events: { 'cal-m': [] },
      contacts: [],
    },
  };
}

// In the page: the key event, then the time until the second animation frame after the new
// period's events are on screen (its title changed and its events applied, the load mark gone).
// Also where that time went: until the events are in the page's tree (script: the key's handling,
// the round trip, the rendering into the tree), the style and layout of that tree (forced at once,
// which the frame would otherwise do; no work is added), and from there to the second frame
// (painting, and the wait for the frames).
const switchPeriod = `
  const [key, done] = arguments;
  const view = document.querySelector('.calendar');
  const title = () => view.querySelector('h2').textContent;
  const before = title();
  const settled = () => title() !== before && view.querySelector('.spin') === null;
  const start = performance.now();
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  const finish = (inTree, laidOut) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const end = performance.now();
        done({ total: end - start, script: inTree - start, layout: laidOut - inTree, frames: end - laidOut });
      }),
    );
  const observer = new MutationObserver(() => {
    if (!settled()) return;
    observer.disconnect();
    const inTree = performance.now();
    void document.body.offsetHeight;
    finish(inTree, performance.now());
  });
  observer.observe(view, { childList: true, subtree: true, characterData: true });`;

// In the page: the \`events\` round trips alone for the given ranges, and the week layout alone for
// each answer (repeated, as the page's clock counts whole milliseconds).
const alone = `
  const [ranges, done] = arguments;
  const call = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.ombrelin.postMessage({ cmd, args }));
  (async () => {
    const trips = [];
    const layouts = [];
    for (const [start, end] of ranges) {
      const began = performance.now();
      const events = await call('events', { start, end });
      trips.push(performance.now() - began);
      const first = new Date(start);
      const days = Array.from({ length: 7 }, (_, i) => new Date(first.getFullYear(), first.getMonth(), first.getDate() + i));
      const repeats = 20;
      const laid = performance.now();
      for (let i = 0; i < repeats; i++) window.benchLayout.layoutWeek(events, days);
      layouts.push((performance.now() - laid) / repeats);
    }
    done({ trips, layouts });
  })().catch((failure) => done({ failure: String(failure.message ?? failure) }));`;

const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))];
const figures = (values) => `p50 ${quantile(values, 0.5).toFixed(1).padStart(6)}  p95 ${quantile(values, 0.95).toFixed(1).padStart(6)} ms`;

// The week layout as the page's own code, for the page.
async function layoutBundle() {
  const bundle = await build({
    stdin: { contents: "export { layoutWeek } from './src/calendar/viewRules';", resolveDir: uiDir, loader: 'ts' },
    bundle: true,
    format: 'iife',
    globalName: 'benchLayout',
    write: false,
    logLevel: 'silent',
  });
  return `${bundle.outputFiles[0].text}\nwindow.benchLayout = benchLayout;`;
}

// The local week ranges a switch from this week visits, as the \`events\` command is asked.
function weekRanges(n) {
  const monday = weekStart();
  return Array.from({ length: n }, (_, i) => {
    const start = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 7 * (i + 1));
    const end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 7);
    return [start.toISOString(), end.toISOString()];
  });
}

async function measure({ full, layout }) {
  const fixture = {};
  try {
    await startPimApp(fixture, { pim: benchData({ full }) });
    const app = await fixture.launch();
    const page = (script, ...args) => app.session.execute(script, ...args);
    const key = (name) => app.session.executeAsync(switchPeriod, name);
    await fixture.syncPim();
    await page(`[...document.querySelectorAll('.views button')].find((b) => b.textContent.includes('Kalender')).click()`);
    await waitFor('the calendar', () => page('return document.querySelector(".calendar h2") !== null'), { limit: 60000 });
    // Week mode on the next week and back: this week, loaded.
    await page(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'w', bubbles: true }))`);
    await key('ArrowRight');
    await key('ArrowLeft');
    const shown = await page('return document.querySelectorAll(".week .ev").length');
    const requests = async () => (await fixture.requests('google')).length + (await fixture.requests('graph')).length;
    const quiet = await requests();

    const half = options.switches / 2;
    const switches = [];
    for (let i = 0; i < half; i++) switches.push(await key('ArrowRight'));
    for (let i = 0; i < half; i++) switches.push(await key('ArrowLeft'));

    // Into the dense week from the one before it, and out again.
    const dense = [];
    if (full) {
      for (let i = 0; i < -denseWeek - 1; i++) await key('ArrowLeft');
      for (let i = 0; i < 10; i++) {
        dense.push(await key('ArrowLeft'));
        await key('ArrowRight');
      }
      await page(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 't', bubbles: true }))`);
      await waitFor('this week', () => page('return document.querySelector(".calendar .spin") === null'));
    }
    // Months: forward and back inside the window.
    await page(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'm', bubbles: true }))`);
    await waitFor('the month view', () => page('return document.querySelector(".month") !== null && document.querySelector(".calendar .spin") === null'));
    const months = [];
    for (let i = 0; i < 10; i++) months.push(await key('ArrowRight'));
    for (let i = 0; i < 10; i++) months.push(await key('ArrowLeft'));

    if (layout) await page(layout);
    const measured = await app.session.executeAsync(alone, weekRanges(half));
    if (measured.failure) throw new Error(measured.failure);
    const asked = (await requests()) - quiet;
    const totals = (list) => list.map((one) => one.total);
    return { switches: totals(switches), parts: switches, dense: totals(dense), months: totals(months), ...measured, shown, asked };
  } finally {
    await fixture.stop?.();
  }
}

const layout = await layoutBundle();
const empty = await measure({ full: false, layout });
const full = await measure({ full: true, layout });

console.log(`ui_calendar: week switches, ${options.switches} (half forward, half back), load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
console.log(`  ${total} events in one calendar (${full.shown} on screen in this week), plus a dense week of 400:`);
console.log(`    key to second frame, 5,000 events           ${figures(full.switches)}`);
console.log(`    key to second frame, empty calendar (floor)  ${figures(empty.switches)}`);
const parts = (run) => ['script', 'layout', 'frames'].map((part) => quantile(run.parts.map((one) => one[part]), 0.5).toFixed(1)).join(' / ');
console.log(`      of which p50 until in the tree / style and layout / to the second frame: ${parts(full)} ms (5,000 events), ${parts(empty)} ms (empty)`);
console.log(`    events round trip alone, 5,000 events       ${figures(full.trips)}`);
console.log(`    events round trip alone, empty calendar     ${figures(empty.trips)}`);
console.log(`    layoutWeek alone for that week              ${figures(full.layouts)}`);
console.log(`    into the dense week (10 switches)           ${figures(full.dense)}`);
console.log(`    month switches (20), 5,000 events           ${figures(full.months)}`);
console.log(`    month switches (20), empty calendar         ${figures(empty.months)}`);
console.log(`  requests to the fakes while measuring: ${full.asked} (full), ${empty.asked} (empty); 0 means every switch stayed in the remembered range`);
const p50 = quantile(full.switches, 0.5);
const floor = quantile(empty.switches, 0.5);
console.log(`  goal: p50 under 50 ms and within 1.5 times the floor: ${p50.toFixed(1)} ms, ${(p50 / floor).toFixed(2)} times the floor`);
