// A stand-in for the window shell with the shell module's interface, for the unit tests only:
// scripted answers per command, every call recorded, answers held back to be released in any
// order, and "sync" events emitted by hand.
import type * as Shell from '../../src/shell';
import { failureText } from '../../src/shell/failureText';

type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

interface HeldCall extends Call {
  resolve(value: unknown): void;
  reject(text: string): void;
}

export class ShellStandIn {
  calls: Call[] = [];
  #handlers = new Map<string, Handler>();
  #held = new Set<string>();
  #waiting: HeldCall[] = [];
  #listeners = new Set<(payload: unknown) => void>();
  listenFails: string | null = null;

  // Answers every later call of the command with this value, or with what the function returns
  // (a thrown string fails the call with that text).
  answer(command: string, value: unknown): this {
    this.#handlers.set(command, typeof value === 'function' ? (value as Handler) : () => structuredClone(value));
    return this;
  }

  fail(command: string, text: string): this {
    this.#handlers.set(command, () => {
      throw text;
    });
    return this;
  }

  // Later calls of the command wait until released by `release` or `refuse`.
  hold(command: string): this {
    this.#held.add(command);
    return this;
  }

  waiting(command?: string): HeldCall[] {
    return this.#waiting.filter((call) => command === undefined || call.command === command);
  }

  release(call: HeldCall, value: unknown): void {
    this.#waiting = this.#waiting.filter((other) => other !== call);
    call.resolve(value);
  }

  refuse(call: HeldCall, text: string): void {
    this.#waiting = this.#waiting.filter((other) => other !== call);
    call.reject(text);
  }

  emit(payload: unknown): void {
    for (const listener of this.#listeners) listener(payload);
  }

  callsOf(command: string): Call[] {
    return this.calls.filter((call) => call.command === command);
  }

  // The names of the calls made so far, in order.
  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  readonly module: typeof Shell = {
    failureText,
    invoke: <T>(command: string, args: Record<string, unknown> = {}) => this.#invoke(command, args) as Promise<T>,
    listen: async <T>(_event: 'sync', handler: (payload: T) => void) => {
      if (this.listenFails !== null) throw this.listenFails;
      const listener = handler as (payload: unknown) => void;
      this.#listeners.add(listener);
      return () => void this.#listeners.delete(listener);
    },
    appWindow: {
      minimize: () => this.#invoke('shell:window.minimize', {}) as Promise<null>,
      toggleMaximize: () => this.#invoke('shell:window.toggle_maximize', {}) as Promise<null>,
      close: () => this.#invoke('shell:window.close', {}) as Promise<null>,
      startDragging: () => this.#invoke('shell:window.start_dragging', {}) as Promise<null>,
    },
    messageDialog: async (message, options = {}) =>
      (await this.#invoke('shell:dialog.message', { message, ...options })) === true,
    confirmDialog: async (message, title, kind) =>
      (await this.#invoke('shell:dialog.message', { message, title, kind, buttons: 'yes_no' })) === true,
    openFileDialog: (options = {}) => this.#invoke('shell:dialog.open', { ...options }) as Promise<string | null>,
    openUrl: (url) => this.#invoke('shell:opener.open_url', { url }) as Promise<null>,
    revealInFolder: (path) => this.#invoke('shell:opener.reveal', { path }) as Promise<null>,
  };

  #invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args: structuredClone(args) });
    if (this.#held.has(command)) {
      return new Promise((resolve, reject) => {
        this.#waiting.push({ command, args, resolve, reject });
      });
    }
    const handler = this.#handlers.get(command);
    if (!handler) return Promise.reject(`Command ${command} has no handler`);
    try {
      return Promise.resolve(handler(args));
    } catch (failure) {
      return Promise.reject(failureText(failure));
    }
  }
}

// The mocked shell module talks to the current stand-in; `freshShell` starts a new one.
let current = new ShellStandIn();

export function freshShell(): ShellStandIn {
  current = new ShellStandIn();
  return current;
}

// For vi.mock of the shell module:
//   vi.mock('../src/shell', async () => (await import('./support/shellStandIn')).mockedShell);
export const mockedShell: typeof Shell = {
  failureText,
  invoke: (command, args) => current.module.invoke(command, args),
  listen: (event, handler) => current.module.listen(event, handler),
  appWindow: {
    minimize: () => current.module.appWindow.minimize(),
    toggleMaximize: () => current.module.appWindow.toggleMaximize(),
    close: () => current.module.appWindow.close(),
    startDragging: () => current.module.appWindow.startDragging(),
  },
  messageDialog: (message, options) => current.module.messageDialog(message, options),
  confirmDialog: (message, title, kind) => current.module.confirmDialog(message, title, kind),
  openFileDialog: (options) => current.module.openFileDialog(options),
  openUrl: (url) => current.module.openUrl(url),
  revealInFolder: (path) => current.module.revealInFolder(path),
};
