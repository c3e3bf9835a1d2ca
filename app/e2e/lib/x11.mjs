// Reading and driving windows the way a user and a window manager see them.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { encodePng } from '../../icons/png.mjs';
import { cropXwd } from './png.mjs';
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
    return waitFor(`a window of class ${windowClass}`, () => this.searchWindow(['--class', windowClass]));
  }

  async findWindowByName(name) {
    return waitFor(`a window named ${name}`, () => this.searchWindow(['--name', `^${name}$`]));
  }

  // The first window id a search prints.
  async searchWindow(criteria) {
    return (await this.windowIds(criteria))[0];
  }

  // The ids of the visible windows a search finds. Only a number is an id: a window that goes away
  // while the search looks at it makes xdotool print an X error among its lines, and that text
  // given to xwininfo as an id makes it wait for a click on a window instead.
  async windowIds(criteria) {
    const result = await run('xdotool', ['search', '--onlyvisible', ...criteria], { env: this.env });
    return result.output.split('\n').map((line) => line.trim()).filter((line) => /^\d+$/.test(line));
  }

  // Outer geometry of a managed window (of the whole screen for null): x, y, width, height.
  async geometry(id) {
    const output = await this.tool('xwininfo', id === null ? ['-root'] : ['-id', id]);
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
    // A drag that started late has seen none of the motion: a hand still trembles at the end.
    for (let i = 0; i < 3; i++) {
      await sleep(hold / 3);
      await this.xdotool('mousemove', x + dx + 1, y + dy);
      await this.xdotool('mousemove', x + dx, y + dy);
    }
    await this.xdotool('mouseup', 1);
  }

  // Saves a PNG of a window as the user sees it: the X server's picture of the screen (with the
  // dialogs and notices above the page), cut to the window's outer geometry.
  async screenshot(id, file) {
    X11.save(await this.capture(id), file);
  }

  // The X server's picture of the screen and the geometry of a window (of the whole screen for
  // null) to cut out of it: cheap to take, and only cut and encoded by `save` when it is wanted.
  async capture(id) {
    const [geometry, dump] = await Promise.all([
      this.geometry(id),
      new Promise((resolve, reject) => {
        const xwd = spawn('xwd', ['-root', '-silent'], { env: this.env, stdio: ['ignore', 'pipe', 'inherit'] });
        const chunks = [];
        xwd.stdout.on('data', (chunk) => chunks.push(chunk));
        xwd.on('error', reject);
        xwd.on('close', (code) => (code === 0 ? resolve(Buffer.concat(chunks)) : reject(new Error(`xwd ended with ${code}`))));
      }),
    ]);
    return { dump, geometry };
  }

  static save({ dump, geometry }, file) {
    const picture = cropXwd(dump, geometry);
    writeFileSync(file, encodePng(picture.width, picture.height, picture.pixels));
  }
}
