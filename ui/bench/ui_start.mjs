// ui_start: how fast the front end shows its first frame with data, and how big it is.
//
//   ui_start [--launches N]
//
// Launches the release program N times (default 10), each under its own Xvfb, on a store of ten
// accounts with 20 folders each (servers on a closed loopback port), and measures from the window
// being shown (the shell's log mark "set-up done", right before it shows the window) to the first
// frame painted after the sidebar answer was applied (the page's user-timing mark
// "ombrelin:first-paint"; the page keeps its frame hidden until its text face has loaded, and the
// mark waits for the frame to be shown, so it is the first frame that shows the sidebar), split
// into the page's request (the shell may load the page before it shows the window: then it is
// negative), its load up to its script's start, the script up to its first command, the sidebar,
// tags and messages round trips, and rendering (from the sidebar's data in the page to that frame,
// a wait for the text face included); the rendering again in its parts: when the frame was shown
// (its text face loaded), the sidebar's answer drawn into the tree, and the first frame's style,
// layout and paint (from the later of the two). Then the Brotli sizes (quality 11, window 22, as
// the shell embeds them) of the script and the style sheet.
import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { Profile, binaries, launchWithDriver } from '../../app/e2e/lib/app.mjs';
import { startDisplay } from '../../app/e2e/lib/display.mjs';
import { freePort, run, waitFor } from '../../app/e2e/lib/processes.mjs';

const options = { launches: 10 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = Number(process.argv[i + 1]);
const dist = new URL('../dist/assets/', import.meta.url).pathname;

function markTime(log, mark) {
  const line = log.split('\n').find((text) => text.includes(mark));
  if (!line) throw new Error(`no "${mark}" in the log`);
  const [, stamp, micros] = line.match(/^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.(\d{6})Z/);
  return Date.parse(`${stamp}Z`) + Number(micros) / 1000;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const highest = (values) => Math.max(...values);

async function seed() {
  const profile = await Profile.create('ombrelin-ui-start');
  const seeded = await run(binaries.tool, [
    'seed-store',
    join(profile.dataDir, 'ombrelin.db'),
    '10',
    '20',
    '100',
    String(await freePort()),
  ]);
  if (seeded.code !== 0) throw new Error(seeded.output);
  return profile;
}

async function measure(profile) {
  const display = await startDisplay();
  const app = await launchWithDriver({ binary: binaries.app, profile, display });
  try {
    const timing = await waitFor(
      'the first frame after the sidebar',
      () =>
        app.session.execute(`
          const marks = Object.fromEntries(performance.getEntriesByType('mark')
            .filter((m) => m.name.startsWith('ombrelin:')).map((m) => [m.name.slice(9), m.startTime]));
          const done = marks['first-paint'] !== undefined && marks['messages:end'] !== undefined;
          return done ? { origin: performance.timeOrigin, marks } : null;`),
      { limit: 60000 },
    );
    const shown = markTime(app.log(), 'set-up done');
    const at = (name) => timing.origin + timing.marks[name];
    const span = (from, to) => timing.marks[to] - timing.marks[from];
    return {
      total: at('first-paint') - shown,
      'page requested (from the window shown)': timing.origin - shown,
      'page load to script start': timing.marks['script-start'],
      'script to first command': span('script-start', 'sidebar:start'),
      'sidebar round trip': span('sidebar:start', 'sidebar:end'),
      'tags round trip': span('tags:start', 'tags:end'),
      'messages round trip': span('messages:start', 'messages:end'),
      'rendering after the sidebar': span('sidebar-applied', 'first-paint'),
      // Where the page's own time goes: its frame waits hidden for the text face; the sidebar's
      // answer is drawn into the tree; then the first frame is styled, laid out and painted.
      'frame shown (from the window shown)': at('frame-shown') - shown,
      'sidebar answer drawn into the tree': span('sidebar:end', 'sidebar-applied'),
      'first frame styled, laid out, painted': timing.marks['first-paint'] - Math.max(timing.marks['sidebar-applied'], timing.marks['frame-shown']),
    };
  } finally {
    await app.close();
    await display.stop();
  }
}

const profile = await seed();
const runs = [];
try {
  for (let i = 0; i < options.launches; i++) runs.push(await measure(profile));
} finally {
  profile.remove();
}

console.log(`ui_start: ${runs.length} launches, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
console.log('  ms from the window shown                 median    highest');
for (const name of Object.keys(runs[0])) {
  const values = runs.map((r) => r[name]);
  console.log(`  ${name.padEnd(38)} ${median(values).toFixed(1).padStart(8)} ${highest(values).toFixed(1).padStart(10)}`);
}
console.log('  goal: first paint under 300 ms after the window shows');

let compressed = 0;
for (const file of readdirSync(dist).filter((name) => /^index-.*\.(js|css)$/.test(name))) {
  const bytes = readFileSync(join(dist, file));
  const brotli = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;
  compressed += brotli;
  console.log(`  ${file}: ${bytes.length} bytes, ${brotli} with Brotli`);
}
console.log(`  script and style sheet: ${(compressed / 1000).toFixed(1)} KB with Brotli (goal: under 70 KB)`);
