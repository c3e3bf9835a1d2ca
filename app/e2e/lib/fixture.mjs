// The shared set-up of a test file's describe block: a private display (with openbox when a
// window manager matters), a profile, and optionally one driven launch of the check build that
// the block's tests share. Everything is torn down after the block, also after a failed start;
// a block's own `after` hooks that must run first are registered before this is called.
import { after, before } from 'node:test';
import { Profile, launchWithDriver } from './app.mjs';
import { startDisplay } from './display.mjs';
import { X11 } from './x11.mjs';

export function useFixture({ windowManager = false, driven = false } = {}) {
  const fixture = {};
  before(async () => {
    fixture.display = await startDisplay({ windowManager });
    fixture.x = new X11(fixture.display);
    fixture.profile = await Profile.create();
    if (driven) {
      fixture.app = await launchWithDriver({ profile: fixture.profile, display: fixture.display });
      await fixture.app.session.waitForCheckPage();
    }
  });
  after(async () => {
    await fixture.app?.close();
    await fixture.display?.stop();
    fixture.profile?.remove();
  });
  return fixture;
}
