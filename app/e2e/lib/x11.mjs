// Reading and driving windows the way a user and a window manager see them.
import { run, sleep, waitFor } from './processes.mjs';

export class X11 {
  constructor(display) {
    this.env = { ...process.env, DISPLAY: display.name };
  }

  async tool(command, args) {
    const result = await run(command, args, { env: this.env });
    if (result.code !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.output}`);
    return result.output;
  }

  xdotool(...args) {
    return this.tool('xdotool', args.map(String));
  }

  // The id of the one visible window whose class is `windowClass`.
  async findWindow(windowClass = 'app.ombrelin.desktop') {
    return waitFor(`a window of class ${windowClass}`, async () => {
      const result = await run('xdotool', ['search', '--onlyvisible', '--class', windowClass], { env: this.env });
      return result.output.trim().split('\n').filter(Boolean)[0];
    });
  }

  async findWindowByName(name) {
    return waitFor(`a window named ${name}`, async () => {
      const result = await run('xdotool', ['search', '--onlyvisible', '--name', `^${name}$`], { env: this.env });
      return result.output.trim().split('\n').filter(Boolean)[0];
    });
  }

  // Outer geometry of a managed window: x, y, width, height.
  async geometry(id) {
    const output = await this.tool('xwininfo', ['-id', id]);
    const value = (label) => Number(output.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'), width: value('Width'), height: value('Height') };
  }

  // Asks the window manager to activate the window and waits (within a limit) until it is active.
  async activate(id) {
    await this.xdotool('windowactivate', id);
    await waitFor(`window ${id} to be active`, async () => (await this.xdotool('getactivewindow')).trim() === id);
  }

  async viewable(id) {
    return (await this.tool('xwininfo', ['-id', id])).includes('Map State: IsViewable');
  }

  async property(id, name) {
    return this.tool('xprop', ['-id', id, name]);
  }

  async states(id) {
    return (await this.property(id, '_NET_WM_STATE')).match(/_NET_WM_STATE_[A-Z_]+/g) ?? [];
  }

  // Presses the primary button at (x, y), moves by (dx, dy) in small steps, and releases. The
  // pauses give the app the time a hand gives it: a drag starts asynchronously (the page asks the
  // shell to move the window, or the web view starts its own drag), and only while the button is
  // still down; a loaded machine needs the longer hold.
  async drag(x, y, dx, dy, { pause = 30, hold = 400 } = {}) {
    await this.xdotool('mousemove', x, y);
    await this.xdotool('mousedown', 1);
    const steps = 10;
    for (let i = 1; i <= steps; i++) {
      await sleep(pause);
      await this.xdotool('mousemove', Math.round(x + (dx * i) / steps), Math.round(y + (dy * i) / steps));
    }
    await sleep(hold);
    await this.xdotool('mouseup', 1);
  }
}
