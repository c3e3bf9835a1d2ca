// What a failing step leaves behind so that a failure on CI can be read afterwards: a picture of
// the app's window and a copy of its log, for every launch the step saw, in the artefact folder
// (OMBRELIN_E2E_ARTIFACTS), named after the test file and the step.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { X11 } from './x11.mjs';

export function artifactsFolder() {
  const folder = process.env.OMBRELIN_E2E_ARTIFACTS ?? join(process.cwd(), 'e2e-artifacts');
  mkdirSync(folder, { recursive: true });
  return folder;
}

// The launches of this test file that a step may still ask about: those running, and those closed
// since the oldest step still running began.
const launches = new Set();
const runningSteps = [];

// Follows one launch of the app on `display`, writing `logFile`. The launch calls `closing` just
// before it ends the app, which keeps the window's last picture: a step whose body closes its app
// (in a `finally`) fails only after that.
export function trackLaunch({ display, logFile }) {
  const launch = { display, logFile, closedAt: null, picture: null };
  launches.add(launch);
  return {
    async closing() {
      if (launch.closedAt !== null) return;
      launch.picture = await capture(launch).catch(() => null);
      launch.closedAt = performance.now();
    },
    closed() {
      launch.closedAt ??= performance.now();
    },
  };
}

// A step's start, given to `stepEnded` and `keepEvidence`.
export function stepStarted() {
  const start = performance.now();
  runningSteps.push(start);
  return start;
}

export function stepEnded(start) {
  runningSteps.splice(runningSteps.indexOf(start), 1);
  const oldest = Math.min(...runningSteps);
  for (const launch of launches) if (launch.closedAt !== null && launch.closedAt < oldest) launches.delete(launch);
}

// Saves the pictures and logs of the launches the failing step `name` (started at `start`) saw.
// Never fails: what cannot be saved is said on standard error, and the step's own failure is what
// gets reported.
export async function keepEvidence(name, start) {
  try {
    const seen = [...launches].filter((launch) => launch.closedAt === null || launch.closedAt >= start);
    const folder = artifactsFolder();
    const stem = `${basename(process.argv[1] ?? 'e2e', '.test.mjs')}--${fileName(name)}`;
    const saved = [];
    for (const [i, launch] of seen.entries()) {
      const base = join(folder, seen.length > 1 ? `${stem}--${i + 1}` : stem);
      saved.push(...(await savePicture(launch, `${base}.png`)), ...saveLog(launch, `${base}.log`));
    }
    if (saved.length > 0) console.error(`the failing step's artefacts:\n  ${saved.join('\n  ')}`);
  } catch (error) {
    console.error(`the failing step's artefacts could not be saved: ${error.message}`);
  }
}

// A step's name as part of a file name: letters and digits, the rest as single dashes.
function fileName(name) {
  return String(name).replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '').slice(0, 100).toLowerCase() || 'step';
}

// The app's window on its display (the whole screen when it has none), within a limit: a display
// that no longer answers must not hold the test.
async function capture({ display }) {
  const x = new X11(display);
  const taken = (async () => {
    const [id] = await x.windowIds(['--class', 'app.ombrelin.desktop']);
    return x.capture(id ?? null);
  })();
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('no picture within 10 s')), 10000);
  });
  taken.catch(() => {});
  try {
    return await Promise.race([taken, late]);
  } finally {
    clearTimeout(timer);
  }
}

async function savePicture(launch, file) {
  try {
    const picture = launch.closedAt === null ? await capture(launch) : launch.picture;
    if (!picture) return [];
    X11.save(picture, file);
    return [file];
  } catch (error) {
    console.error(`no picture of the app for ${file}: ${error.message}`);
    return [];
  }
}

function saveLog(launch, file) {
  try {
    if (!existsSync(launch.logFile)) return [];
    copyFileSync(launch.logFile, file);
    return [file];
  } catch (error) {
    console.error(`no copy of the app's log for ${file}: ${error.message}`);
    return [];
  }
}
