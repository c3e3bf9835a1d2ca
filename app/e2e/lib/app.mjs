// Launching the app for a test: a private home with its own XDG folders inside a recording fake
// desktop, a log file, and either a WebDriver session or a plain child process.
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { trackLaunch } from './artifacts.mjs';
import { Child, run, tempFolder, waitFor } from './processes.mjs';
import { WebDriver } from './webdriver.mjs';

export const binaries = {
  check: process.env.OMBRELIN_SHELL_CHECK,
  app: process.env.OMBRELIN_APP,
  // The app with the test build's options (--settings=FILE for loopback servers).
  appTest: process.env.OMBRELIN_APP_TEST,
  tool: process.env.OMBRELIN_SHELL_TEST_TOOL,
  servers: process.env.OMBRELIN_E2E_SERVERS,
};

// Variables of the test's own environment that must not reach the app.
const dropped = /^(DBUS_|XDG_|HOME$|LANG$|LANGUAGE$|LC_|DISPLAY$|WAYLAND_|GTK_|SPDLOG_LEVEL$|NO_COLOR$)/;

// A home folder (also the fake desktop) that may outlive one launch: storage tests launch twice.
export class Profile {
  static async create(prefix = 'ombrelin-e2e') {
    const folder = tempFolder(prefix);
    const result = await run(binaries.tool, ['fake-desktop', folder.path]);
    if (result.code !== 0) throw new Error(`fake desktop: ${result.output}`);
    const desktop = Object.fromEntries(
      result.output.trim().split('\n').map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]),
    );
    return new Profile(folder, desktop);
  }

  constructor(folder, desktop) {
    this.folder = folder;
    this.home = folder.path;
    this.desktop = desktop;
    this.runtime = join(this.home, 'runtime');
    mkdirSync(this.runtime, { mode: 0o700 });
    this.launches = 0;
  }

  get dataDir() {
    return join(this.desktop.XDG_DATA_HOME, 'app.ombrelin.desktop');
  }

  environment(display, extra = {}) {
    const kept = Object.fromEntries(Object.entries(process.env).filter(([name]) => !dropped.test(name)));
    return {
      ...kept,
      ...this.desktop,
      XDG_RUNTIME_DIR: this.runtime,
      DISPLAY: display.name,
      LANG: 'C.UTF-8',
      NO_AT_BRIDGE: '1',
      ...extra,
    };
  }

  nextLogFile() {
    this.launches += 1;
    return join(this.home, `app-${this.launches}.log`);
  }

  // What the fake desktop's handlers were asked to open, in order.
  async opened() {
    const result = await run(binaries.tool, ['opened', this.home]);
    return result.output.trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  remove() {
    this.folder.remove();
  }
}

// Ending the session asks the app to quit but does not wait for it: on a busy machine it may still
// hold its data folder when the next launch on the same profile starts, which then fails with
// "the store is in use by another running Ombrelin".
async function dataFolderReleased(profile) {
  const lock = join(profile.dataDir, 'ombrelin.lock');
  if (!existsSync(lock)) return;
  await waitFor('the app to release its data folder', async () => (await run('flock', ['-n', lock, 'true'])).code === 0);
}

// The app under a WebDriver session: `session` drives it; `close` ends session and driver.
export async function launchWithDriver({ binary = binaries.check, profile, display, env = {}, args = [] }) {
  const logFile = profile.nextLogFile();
  const driver = await WebDriver.start(profile.environment(display, env));
  const tracked = trackLaunch({ display, logFile });
  try {
    const session = await driver.session(binary, ['--automation', `--log-file=${logFile}`, ...args]);
    return {
      session,
      driver,
      logFile,
      log: () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : ''),
      async close() {
        await tracked.closing();
        await session.end().catch((error) => {
          if (['TimeoutError', 'AbortError'].includes(error.name)) console.error(`the WebDriver session did not end within 15 s; the app's log:\n${this.log().slice(-4000)}`);
        });
        await driver.stop();
        await dataFolderReleased(profile);
      },
    };
  } catch (error) {
    tracked.closed();
    await driver.stop();
    throw new Error(`${error.message}\n${driver.child.output}`);
  }
}

// The app's test build driven against a test's loopback servers: the settings file that points it
// at them, the servers' session bus (their keyring) and German texts. Waits until the page has
// mounted.
export async function launchTestBuild({ profile, display, settings, dbusAddress, env = {} }) {
  const app = await launchWithDriver({
    binary: binaries.appTest,
    profile,
    display,
    env: { DBUS_SESSION_BUS_ADDRESS: dbusAddress, LANGUAGE: 'de_DE', ...env },
    args: [`--settings=${settings}`],
  });
  try {
    await waitFor('the page to mount', () => app.session.execute('return document.querySelector("#app:not([hidden]) > .app") !== null'));
  } catch (error) {
    await app.close();
    throw error;
  }
  return app;
}

// The app as a plain child process (no automation).
export function launchDirect({ binary = binaries.check, profile, display, env = {}, args = [] }) {
  const logFile = profile.nextLogFile();
  const child = new Child(binary, [`--log-file=${logFile}`, ...args], { env: profile.environment(display, env) });
  const tracked = trackLaunch({ display, logFile });
  child.exited.then(() => tracked.closed());
  child.logFile = logFile;
  child.log = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');
  return child;
}

// Waits until a line containing `text` is in the app's log.
export function waitForLog(app, text) {
  return waitFor(`"${text}" in the app's log`, () => app.log().includes(text));
}
