// A small WebDriver client over Node's built-in fetch, speaking to WebKitWebDriver.
import { Child, freePort, sleep, waitFor } from './processes.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// An element id from `find` as a script argument (the page receives the element itself).
export const elementArgument = (element) => ({ [ELEMENT]: element });

// WebDriver's values of the special keys.
export const Key = {
  Control: '\uE009',
  Shift: '\uE008',
  Escape: '\uE00C',
  Enter: '\uE007',
  Backspace: '\uE003',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  Delete: '\uE017',
  Tab: '\uE004',
  ArrowLeft: '\uE012',
};

class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status}: ${value?.error ?? ''} ${value?.message ?? ''}`.trim());
    this.value = value;
  }
}

export class Session {
  constructor(base, id) {
    this.base = `${base}/session/${id}`;
  }

  async command(method, path, body, signal = undefined) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal,
    });
    const answer = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, answer.value);
    return answer.value;
  }

  // Runs a function body in the page (driver scripts are not bound by the page's policy).
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Runs a body whose last argument is the callback that ends it.
  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
  }

  // Calls a command over the bridge the way the page's client does: { value } with the answer,
  // or { rejected } with the failure's text.
  call(cmd, args = {}) {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.webkit.messageHandlers.ombrelin.postMessage({ cmd, args })
         .then((answer) => done({ value: JSON.parse(answer) }), (failure) => done({ rejected: failure.message }));`,
      cmd,
      args,
    );
  }

  url() {
    return this.command('GET', '/url');
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.command('POST', '/window/rect', rect);
  }

  async find(css) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT];
  }

  async findAll(css) {
    const found = await this.command('POST', '/elements', { using: 'css selector', value: css });
    return found.map((entry) => entry[ELEMENT]);
  }

  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  // Types into an element (special keys as `Key` values).
  sendKeys(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  clear(element) {
    return this.command('POST', `/element/${element}/clear`, {});
  }

  // The text of the page's open alert, confirm or prompt (the shell answers them in its own
  // dialogs).
  alertText() {
    return this.command('GET', '/alert/text');
  }

  // Presses each key in turn on whatever has the focus, with `modifiers` held throughout.
  async press(keys, modifiers = []) {
    const down = (value) => ({ type: 'keyDown', value });
    const up = (value) => ({ type: 'keyUp', value });
    const actions = [
      ...modifiers.map(down),
      ...[...keys].flatMap((key) => [down(key), up(key)]),
      ...modifiers.reverse().map(up),
    ];
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.command('DELETE', '/actions');
  }

  // A click on the middle of an element with the given button (0 primary, 2 secondary) while the
  // modifier keys are held.
  async pointerClick(element, { button = 0, modifiers = [] } = {}) {
    const pause = { type: 'pause', duration: 0 };
    const keys = [...modifiers.map((value) => ({ type: 'keyDown', value })), pause, pause, pause, ...modifiers.map((value) => ({ type: 'keyUp', value }))];
    const pointer = [
      ...modifiers.map(() => pause),
      { type: 'pointerMove', origin: { [ELEMENT]: element }, x: 0, y: 0 },
      { type: 'pointerDown', button },
      { type: 'pointerUp', button },
    ];
    await this.command('POST', '/actions', {
      actions: [
        { type: 'key', id: 'keyboard', actions: keys },
        { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer },
      ],
    });
    await this.command('DELETE', '/actions');
  }

  elementRect(element) {
    return this.command('GET', `/element/${element}/rect`);
  }

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  // Waits until the check page has run its probes and answered its first call.
  waitForCheckPage() {
    return waitFor('the check page', () =>
      this.execute('return Boolean(window.check && window.check.done && ("tags" in window.check || "tagsError" in window.check))'),
    );
  }

  // The driver answers once the app has closed; an app that never does would otherwise hold the
  // test until the fetch's own five-minute limit, with nothing said. The caller stops the driver.
  async end() {
    await this.command('DELETE', '', undefined, AbortSignal.timeout(15000));
  }
}

export class WebDriver {
  static async start(env) {
    for (let attempt = 0; ; attempt++) {
      const port = await freePort();
      const driver = new Child('WebKitWebDriver', [`--port=${port}`, '--host=local'], { env });
      const base = `http://127.0.0.1:${port}`;
      try {
        await waitFor('WebKitWebDriver', async () => {
          if (!driver.running) throw new Error(driver.output);
          return (await (await fetch(`${base}/status`)).json()).value.ready;
        }, { limit: 10000 });
        return new WebDriver(driver, base);
      } catch (error) {
        await driver.stop();
        if (attempt >= 2) throw error;
      }
    }
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
  }

  async session(binary, args) {
    const response = await fetch(`${this.base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      }),
    });
    const answer = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, answer.value);
    return new Session(this.base, answer.value.sessionId);
  }

  async stop() {
    await this.child.stop();
    await sleep(0);
  }
}
