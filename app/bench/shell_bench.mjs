// shell_bench: the window's start, memory and bridge, measured on the test build of the program.
//
//   shell_bench [--launches N] [--idle SECONDS]
//
// Start: N launches, each under its own Xvfb, from spawning the process to the log marks "page
// loaded" and "first command answered" (the check page calls `tags` once loaded: the window
// shows data). The launches of a configuration share one profile, as a returning user's do; the
// first start (empty profile: the store is created and migrated) is reported on its own. Memory: PSS of the app and every process below it (the WebKit web and network
// processes), from the kernel's smaps_rollup, once loaded and after the idle time, for the
// shipped settings and for the web engine's own defaults side by side. Bridge: 1,000 sequential
// round trips of `tags` and 1,000 pushed events in one driven launch. The page's clock ticks in
// whole milliseconds, so round trips are timed in groups of ten and events per burst of fifty.
import { readFileSync, readdirSync } from 'node:fs';
import { Profile, launchDirect, launchWithDriver, waitForLog } from '../e2e/lib/app.mjs';
import { startDisplay } from '../e2e/lib/display.mjs';
import { sleep } from '../e2e/lib/processes.mjs';

const options = { launches: 10, idle: 10 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = Number(process.argv[i + 1]);

const configurations = [
  { name: 'shipped (acceleration never, document-viewer cache)', args: [] },
  { name: 'engine default acceleration', args: ['--acceleration=default'] },
  { name: 'engine default cache model', args: ['--cache-model=default'] },
];

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
const median = (values) => percentile(values, 50);
const fixed = (value, digits = 1) => value.toFixed(digits);

// The milliseconds since the shell was made that the first line holding `mark` reports.
function markElapsed(log, mark) {
  return Number(log.split('\n').find((text) => text.includes(mark)).match(/ ms=(\d+)/)[1]);
}

// The time stamp of the first log line holding `mark`, in epoch milliseconds.
function markTime(log, mark) {
  const line = log.split('\n').find((text) => text.includes(mark));
  const [, stamp, micros] = line.match(/^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.(\d{6})Z/);
  return Date.parse(`${stamp}Z`) + Number(micros) / 1000;
}

function descendants(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // The process ended meanwhile.
    }
  }
  const found = [root];
  for (let i = 0; i < found.length; i++) {
    for (const [pid, parent] of parents) if (parent === found[i]) found.push(pid);
  }
  return found;
}

// PSS in MiB of the process and everything below it, by process name, and the anonymous part
// (the shared libraries' part depends on what else on the machine maps them).
function pss(root) {
  const byName = {};
  let total = 0;
  let anonymous = 0;
  for (const pid of descendants(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kib = Number(rollup.match(/^Pss:\s+(\d+) kB/m)[1]);
      anonymous += Number(rollup.match(/^Pss_Anon:\s+(\d+) kB/m)?.[1] ?? 0) / 1024;
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      byName[name] = (byName[name] ?? 0) + kib / 1024;
      total += kib / 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return { total, anonymous, byName };
}

async function launch(profile, args, idle) {
  const display = await startDisplay();
  const spawned = performance.timeOrigin + performance.now();
  const app = launchDirect({ profile, display, args });
  try {
    await waitForLog(app, 'page loaded');
    await waitForLog(app, 'first command answered');
    const log = app.log();
    const result = {
      loaded: markTime(log, 'page loaded') - spawned,
      answered: markTime(log, 'first command answered') - spawned,
      shellSetUp: markElapsed(log, 'set-up done'),
      shellLoaded: markElapsed(log, 'page loaded'),
      shellAnswered: markElapsed(log, 'first command answered'),
      memoryLoaded: pss(app.process.pid),
    };
    if (idle) {
      await sleep(idle * 1000);
      result.memoryIdle = pss(app.process.pid);
    }
    return result;
  } finally {
    await app.stop();
    await display.stop();
  }
}

async function bridgeFigures() {
  const display = await startDisplay();
  const profile = await Profile.create('ombrelin-bench');
  const app = await launchWithDriver({ profile, display });
  try {
    await app.session.waitForCheckPage();
    const roundTrips = await app.session.executeAsync(`
      const done = arguments[0];
      (async () => {
        const perCall = [];
        for (let group = 0; group < 100; group++) {
          const start = performance.now();
          for (let i = 0; i < 10; i++) await window.check.call('tags');
          perCall.push((performance.now() - start) / 10);
        }
        return perCall;
      })().then(done, (failure) => done(String(failure)));`);
    const events = await app.session.executeAsync(`
      const done = arguments[0];
      (async () => {
        const perEvent = [];
        const firstEvent = [];
        for (let burst = 0; burst < 20; burst++) {
          const arrivals = [];
          const all = new Promise((resolve) => {
            const listener = () => {
              arrivals.push(performance.now());
              if (arrivals.length === 50) {
                window.removeEventListener('ombrelin:sync', listener);
                resolve();
              }
            };
            window.addEventListener('ombrelin:sync', listener);
          });
          const start = performance.now();
          await window.check.call('sync_pim', { account: '0f8fad5b-d9cb-469f-a165-70867728950e' });
          await all;
          firstEvent.push(arrivals[0] - start);
          perEvent.push((arrivals[49] - start) / 50);
        }
        return { perEvent, firstEvent };
      })().then(done, (failure) => done(String(failure)));`);
    return { roundTrips, events };
  } finally {
    await app.close();
    await display.stop();
    profile.remove();
  }
}

function loadAverage() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}

console.log(`shell_bench: ${options.launches} launches per configuration, ${options.idle} s idle; load average ${loadAverage()}`);
for (const [index, configuration] of configurations.entries()) {
  const profile = await Profile.create('ombrelin-bench');
  const runs = [];
  let first;
  try {
    first = await launch(profile, configuration.args, 0);
    for (let i = 0; i < options.launches; i++) runs.push(await launch(profile, configuration.args, options.idle));
  } finally {
    profile.remove();
  }
  console.log(`\n${configuration.name}`);
  if (index === 0) {
    console.log(`  first start, empty profile: page loaded ${fixed(first.loaded, 0)} ms, first answer ${fixed(first.answered, 0)} ms`);
    console.log(`  launch to page loaded:           median ${fixed(median(runs.map((r) => r.loaded)), 0)} ms, ` +
      `p90 ${fixed(percentile(runs.map((r) => r.loaded), 90), 0)} ms`);
    console.log(`  launch to first command answered: median ${fixed(median(runs.map((r) => r.answered)), 0)} ms, ` +
      `p90 ${fixed(percentile(runs.map((r) => r.answered), 90), 0)} ms   (goal: under 500 ms)`);
    console.log(`  the same from the shell's start (after loading the program): set-up done ` +
      `${fixed(median(runs.map((r) => r.shellSetUp)), 0)} ms, page loaded ${fixed(median(runs.map((r) => r.shellLoaded)), 0)} ms, ` +
      `first answer ${fixed(median(runs.map((r) => r.shellAnswered)), 0)} ms`);
  }
  for (const [key, label] of [['memoryLoaded', 'after load'], ['memoryIdle', `after ${options.idle} s idle`]]) {
    const totals = runs.map((r) => r[key].total);
    const names = Object.keys(runs[0][key].byName);
    const parts = names.map((name) => `${name} ${fixed(median(runs.map((r) => r[key].byName[name] ?? 0)), 0)}`).join(', ');
    const anonymous = fixed(median(runs.map((r) => r[key].anonymous)), 0);
    console.log(`  PSS ${label}: median ${fixed(median(totals), 0)} MiB (${parts}; anonymous ${anonymous})`);
  }
  console.log(`  load average ${loadAverage()}`);
}

const bridge = await bridgeFigures();
console.log('\nbridge (shipped settings, driven launch)');
console.log(`  tags round trip:  median ${fixed(median(bridge.roundTrips), 2)} ms, p90 ${fixed(percentile(bridge.roundTrips, 90), 2)} ms` +
  '   (goal: under 0.5 ms median)');
console.log(`  pushed event:     median ${fixed(median(bridge.events.perEvent), 3)} ms, p90 ${fixed(percentile(bridge.events.perEvent, 90), 3)} ms per event` +
  ` (bursts of 50); call to first event median ${fixed(median(bridge.events.firstEvent), 1)} ms`);
console.log(`  load average ${loadAverage()}`);
