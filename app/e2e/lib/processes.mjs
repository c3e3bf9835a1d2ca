// Child processes, free ports and waiting for conditions, for the end-to-end tests.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export { sleep };

// Polls `probe` until it returns something other than undefined, null or false; fails with `what`
// after `limit` ms. A limit, not a measurement: nothing asserts how long it took.
export async function waitFor(what, probe, { limit = 20000, interval = 50 } = {}) {
  const deadline = Date.now() + limit;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== null && value !== false) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`gave up waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

// A TCP port on 127.0.0.1 that was free a moment ago.
export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// A folder under the system's temporary folder, removed by `remove`.
export function tempFolder(prefix) {
  const path = mkdtempSync(join(tmpdir(), `${prefix}-`));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

// A running child with its collected output and exit status.
export class Child {
  constructor(command, args, options = {}) {
    this.output = '';
    this.process = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    this.process.stdout?.on('data', (chunk) => { this.output += chunk; });
    this.process.stderr?.on('data', (chunk) => { this.output += chunk; });
    this.exited = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => resolve(code ?? 128 + (signal === 'SIGKILL' ? 9 : 15)));
      this.process.on('error', () => resolve(-1));
    });
  }

  // The exit status, waiting at most `limit` ms for it.
  async exitedWithin(limit = 20000) {
    const status = await Promise.race([this.exited, sleep(limit).then(() => undefined)]);
    if (status === undefined) throw new Error(`${this.process.spawnfile} did not end within ${limit} ms`);
    return status;
  }

  get running() {
    return this.process.exitCode === null && this.process.signalCode === null;
  }

  // SIGTERM, then SIGKILL when the child does not end within `grace` ms.
  async stop(grace = 3000) {
    if (!this.running) return this.exited;
    this.process.kill('SIGTERM');
    const ended = await Promise.race([this.exited, sleep(grace).then(() => undefined)]);
    if (ended !== undefined) return ended;
    this.process.kill('SIGKILL');
    return this.exited;
  }
}

// Runs a tool to completion: its exit status and output.
export async function run(command, args, options = {}) {
  const child = new Child(command, args, options);
  const code = await child.exited;
  return { code, output: child.output };
}
