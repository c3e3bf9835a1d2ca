// The window as the window manager and the user see it: identity, frame, size, moving, resizing,
// the page's window buttons, drag and drop inside the page, and the refused operations.
import assert from 'node:assert/strict';
import { launchDirect, waitForLog } from './lib/app.mjs';
import { useFixture } from './lib/fixture.mjs';
import { sleep, waitFor } from './lib/processes.mjs';
import { after, before, describe, test } from './lib/steps.mjs';

// The fixture's display: 1920 × 1080.
const screen = { width: 1920, height: 1080 };
const unchanged = (geometry, expected) => assert.deepEqual(geometry, expected);

describe('the window under a window manager', () => {
  const fixture = useFixture({ windowManager: true, driven: true });
  let app, x, profile, id;

  before(async () => {
    ({ app, x, profile } = fixture);
    id = await x.findWindow();
  });

  test('is titled Ombrelin, of class app.ombrelin.desktop, frameless, 1440 × 900 and centred', async () => {
    assert.match(await x.property(id, 'WM_NAME'), /= "Ombrelin"$/m);
    assert.match(await x.property(id, 'WM_CLASS'), /= "app.ombrelin.desktop", "app.ombrelin.desktop"$/m);
    // Motif hints: the decorations field is set, and it is empty.
    assert.match(await x.property(id, '_MOTIF_WM_HINTS'), /= 0x2, 0x0,/);
    assert.match(await x.property(id, '_NET_FRAME_EXTENTS'), /= 0, 0, 0, 0$/m);
    assert.match(await x.property(id, 'WM_NORMAL_HINTS'), /program specified minimum size: 980 by 600/);
    unchanged(await x.geometry(id), { x: 240, y: 90, width: 1440, height: 900 });
  });

  test('dragging the title bar or the brand moves the window; pressing its buttons does not', async () => {
    const start = await x.geometry(id);
    await x.drag(start.x + 700, start.y + 20, 100, 50);
    const moved = await waitFor('the window to move', async () => {
      const now = await x.geometry(id);
      return now.x === start.x + 100 && now.y === start.y + 50 && now;
    });
    await x.drag(moved.x + 22, moved.y + 20, -60, 30);
    const byBrand = await waitFor('the window to move by its brand', async () => {
      const now = await x.geometry(id);
      return now.x === moved.x - 60 && now.y === moved.y + 30 && now;
    });
    // A press on the maximise button, dragged away and released elsewhere, neither moves nor clicks.
    await x.drag(byBrand.x + byBrand.width - 66, byBrand.y + 20, -200, 80);
    await sleep(500);
    unchanged(await x.geometry(id), byBrand);
    assert.deepEqual(await x.states(id), []);
  });

  test('dragging the right edge widens the window', async () => {
    const start = await x.geometry(id);
    await x.drag(start.x + start.width - 2, start.y + 400, 120, 0);
    await waitFor('the window to widen', async () => {
      const now = await x.geometry(id);
      return now.width === start.width + 120 && now.height === start.height && now.x === start.x;
    });
  });

  test('a row dragged onto the drop target reaches the page as a drop', async () => {
    const { session } = app;
    const window = await x.geometry(id);
    const row = await session.elementRect(await session.find('#drag-row'));
    const target = await session.elementRect(await session.find('#drop-target'));
    await x.drag(window.x + row.x + 20, window.y + row.y + 10, target.x - row.x + 20, target.y - row.y, { pause: 100 });
    await waitFor('the drop', () => session.execute('return window.check.drops === 1'));
    assert.equal(await session.execute('return window.check.lastDrop'), 'row-1');
  });

  test('the refused operations answer their error texts and change nothing', async () => {
    const before = await x.geometry(id);
    const refused = [
      ['window.set_title', { title: 'Fremd' }],
      ['window.maximize', {}],
      ['window.unmaximize', {}],
      ['window.show', {}],
      ['window.hide', {}],
      ['window.set_focus', {}],
      ['dialog.save', { title: 'Speichern' }],
      ['opener.open_path', { path: '/etc/passwd' }],
      ['window.fly_away', {}],
    ];
    for (const [operation, args] of refused) {
      assert.deepEqual(await app.session.call(`shell:${operation}`, args), {
        rejected: `shell:${operation} is not allowed in window main`,
      });
    }
    await sleep(500);
    assert.match(await x.property(id, 'WM_NAME'), /= "Ombrelin"$/m);
    assert.deepEqual(await x.states(id), []);
    unchanged(await x.geometry(id), before);
    assert.ok(await x.viewable(id));
    assert.deepEqual(await profile.opened(), []);
  });

  test('a resize below the minimum size ends at 980 × 600', async () => {
    await app.session.setWindowRect({ width: 800, height: 500 });
    await waitFor('the minimum size', async () => {
      const now = await x.geometry(id);
      return now.width === 980 && now.height === 600;
    });
  });
});

describe("the page's window buttons", () => {
  // Registered first, so it runs before the fixture's teardown.
  let app;
  after(async () => {
    await app?.stop();
  });
  const fixture = useFixture({ windowManager: true });

  test('maximise, restore, minimise and close act on the window; closing ends the app with 0', async () => {
    const { x, profile, display } = fixture;
    app = launchDirect({ profile, display });
    const id = await x.findWindow();
    await waitForLog(app, 'first command answered');
    const buttonAt = async (fromRight) => {
      const g = await x.geometry(id);
      return [g.x + g.width - fromRight, g.y + 20];
    };
    const click = async ([bx, by]) => x.xdotool('mousemove', bx, by, 'click', 1);
    const maximised = ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ'];

    const isMaximised = async () => {
      const g = await x.geometry(id);
      const states = await x.states(id);
      return g.width === screen.width && g.height === screen.height && maximised.every((s) => states.includes(s));
    };
    const isRestored = async () => {
      const g = await x.geometry(id);
      return g.width === 1440 && g.height === 900 && (await x.states(id)).length === 0;
    };

    await click(await buttonAt(66));
    await waitFor('maximised by the button', isMaximised);
    await click(await buttonAt(66));
    await waitFor('restored by the button', isRestored);

    // A double click on the title bar toggles too (a pause between the two, so that the second
    // pair of clicks does not count on from the first).
    const doubleClick = async () => {
      const g = await x.geometry(id);
      await x.xdotool('mousemove', g.x + 700, g.y + 20, 'click', '--repeat', 2, '--delay', 80, 1);
    };
    await doubleClick();
    await waitFor('maximised by a double click', isMaximised);
    await sleep(1000);
    await doubleClick();
    await waitFor('restored by a double click', isRestored);

    await click(await buttonAt(110));
    await waitFor('minimised', async () => (await x.property(id, 'WM_STATE')).includes('Iconic'));
    assert.ok((await x.states(id)).includes('_NET_WM_STATE_HIDDEN'));

    await x.activate(id);
    await waitFor('shown again', async () => (await x.property(id, 'WM_STATE')).includes('Normal'));
    await click(await buttonAt(22));
    assert.equal(await app.exitedWithin(), 0);
  });
});
