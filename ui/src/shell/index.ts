// The only module that talks to the window shell: calls go to the script message handler
// `ombrelin` as {cmd, args}; the back end's events arrive as `ombrelin:<name>` DOM events on the
// window. Every failure leaves here as its text, a plain string, exactly as the shell or the back
// end wrote it.
import { failureText } from './failureText';

// The handler answers with the JSON text of the answer.
interface MessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ombrelin?: MessageHandler } };
  }
}

export { failureText };
export type Unlisten = () => void;
export type DialogKind = 'info' | 'warning' | 'error';
export type DialogButtons = 'ok' | 'ok_cancel' | 'yes_no';

export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.ombrelin;
  if (!handler) throw 'The window shell is not available.';
  let answer: string;
  try {
    answer = await handler.postMessage({ cmd: command, args });
  } catch (failure) {
    throw failureText(failure);
  }
  try {
    return JSON.parse(answer) as T;
  } catch {
    throw 'the answer is not valid JSON';
  }
}

// The shell dispatches events on the window; listening needs no call, so the subscription stands
// as soon as the listener is added.
export function listen<T>(event: 'sync', handler: (payload: T) => void): Promise<Unlisten> {
  const name = `ombrelin:${event}`;
  const listener = (e: Event) => handler((e as CustomEvent<T>).detail);
  window.addEventListener(name, listener);
  return Promise.resolve(() => window.removeEventListener(name, listener));
}

export const appWindow = {
  minimize: () => invoke<null>('shell:window.minimize'),
  toggleMaximize: () => invoke<null>('shell:window.toggle_maximize'),
  close: () => invoke<null>('shell:window.close'),
  startDragging: () => invoke<null>('shell:window.start_dragging'),
};

export interface MessageDialogOptions {
  title?: string;
  kind?: DialogKind;
  buttons?: DialogButtons;
}

// The native message box; true for Yes or OK. Texts go as plain strings, never as markup.
export async function messageDialog(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  const args: Record<string, unknown> = { message };
  if (options.title !== undefined) args.title = options.title;
  if (options.kind !== undefined) args.kind = options.kind;
  if (options.buttons !== undefined) args.buttons = options.buttons;
  return (await invoke<boolean>('shell:dialog.message', args)) === true;
}

export function confirmDialog(message: string, title?: string, kind?: DialogKind): Promise<boolean> {
  return messageDialog(message, { title, kind, buttons: 'yes_no' });
}

export interface OpenFileOptions {
  multiple?: boolean;
  title?: string;
}

export function openFileDialog(options: OpenFileOptions = {}): Promise<string | string[] | null> {
  const args: Record<string, unknown> = {};
  if (options.multiple !== undefined) args.multiple = options.multiple;
  if (options.title !== undefined) args.title = options.title;
  return invoke<string | string[] | null>('shell:dialog.open', args);
}

export function openUrl(url: string): Promise<null> {
  return invoke<null>('shell:opener.open_url', { url });
}

export function revealInFolder(path: string): Promise<null> {
  return invoke<null>('shell:opener.reveal', { path });
}
