// The page under its policy, with a loopback server as the only remote host: what the page's own
// scripts could and could not do, and that the page never leaves the app's origin.
import assert from 'node:assert/strict';
import { launchWithDriver } from './lib/app.mjs';
import { useFixture } from './lib/fixture.mjs';
import { startProbeServer } from './lib/probe_server.mjs';
import { sleep } from './lib/processes.mjs';
import { after, before, describe, test } from './lib/steps.mjs';

describe('the page and its policy', () => {
  // Registered first, so it runs before the fixture's teardown.
  let profile, app, server, page;
  after(async () => {
    await app?.close();
    await server?.stop();
  });
  const fixture = useFixture();

  before(async () => {
    profile = fixture.profile;
    server = await startProbeServer();
    app = await launchWithDriver({ profile, display: fixture.display });
    page = `app://main/index.html?server=${encodeURIComponent(server.origin)}`;
    await app.session.navigate(page);
    await app.session.waitForCheckPage();
  });

  test('the page and its assets come from the app scheme', async () => {
    assert.equal(await app.session.url(), page);
    const loaded = await app.session.execute(`return {
      scripts: [...document.scripts].map((script) => script.src).filter((src) => src.startsWith('app:')),
      styles: [...document.styleSheets].map((sheet) => sheet.href),
      styled: getComputedStyle(document.body).display,
      ran: typeof window.check === 'object',
    }`);
    // Both ran or applied, so both were served.
    assert.deepEqual(loaded, { scripts: ['app://main/check.js'], styles: ['app://main/check.css'], styled: 'grid', ran: true });
  });

  test("the page's own scripts saw the policy hold", async () => {
    const results = await app.session.execute('return window.check.results');
    const expected = {
      inline_script_ran: true,
      inserted_script_blocked: true,
      eval_blocked: true,
      remote_script_blocked: true,
      remote_frame_blocked: true,
      fetch_own_origin_blocked: true,
      fetch_server_blocked: true,
      websocket_blocked: true,
      remote_image_loads: true,
      inline_style_applies: true,
    };
    assert.deepEqual(results, expected);
    // Of everything the page tried, only the image reached the server.
    assert.deepEqual(server.requests, ['/image.png']);
  });

  test('every permission the page asks for is denied', async () => {
    const answers = await app.session.executeAsync(`
      const done = arguments[0];
      const location = new Promise((resolve) =>
        navigator.geolocation.getCurrentPosition(() => resolve('granted'), (error) => resolve(error.code)));
      Promise.all([Notification.requestPermission(), location]).then(done, (failure) => done(String(failure)));`);
    assert.deepEqual(answers, ['denied', 1]);
  });

  test('the page cannot leave: neither a location change nor a plain link goes anywhere', async () => {
    await app.session.execute('window.check.leaveByLocation()');
    await app.session.click(await app.session.find('#plain-link'));
    await sleep(1000);
    assert.equal(await app.session.url(), page);
    assert.equal(await app.session.execute('return window.check.done'), true);
    assert.deepEqual(server.requests, ['/image.png']);
    assert.deepEqual(await profile.opened(), []);
  });
});
