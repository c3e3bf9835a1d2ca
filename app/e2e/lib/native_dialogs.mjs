// The shell's native dialogs answered as a user does, with the keyboard of the real X server:
// GTK's file chooser and the page's text prompt. Each waits until the dialog has the focus and
// until it has gone again.
import { dirname } from 'node:path';
import { sleep, waitFor } from './processes.mjs';

async function inDialog(x, keys) {
  const main = await x.findWindow();
  await waitFor('the dialog to have the focus', async () => (await x.xdotool('getactivewindow')).trim() !== main);
  await keys();
  await waitFor('the dialog to close', async () => (await x.xdotool('getactivewindow')).trim() === main, { limit: 20000 });
}

// Picks files in the file chooser, `null` cancels it. One file is typed into the location field;
// several must be all the files of one folder, which is opened there and selected whole (typing
// a folder that holds one file would complete its name).
export function chooseFiles(x, files) {
  // The chooser reads its folders after it is shown and takes keys only then; the pauses are a
  // hand's.
  return inDialog(x, async () => {
    await sleep(700);
    if (files === null) {
      await x.xdotool('key', 'Escape');
      return;
    }
    await x.xdotool('key', 'ctrl+l');
    if (files.length === 1) {
      await x.xdotool('type', '--delay', '20', files[0]);
      await sleep(500);
      await x.xdotool('key', 'Return');
      return;
    }
    await x.xdotool('type', '--delay', '20', `${dirname(files[0])}/`);
    await sleep(500);
    await x.xdotool('key', 'Return');
    await sleep(800);
    await x.xdotool('key', 'ctrl+a');
    await sleep(500);
    await x.xdotool('key', 'Return');
  });
}

// Types `text` into the page's text prompt (its entry has the focus) and confirms it.
export function answerPrompt(x, text) {
  return inDialog(x, async () => {
    await sleep(300);
    await x.xdotool('type', '--delay', '20', text);
    await x.xdotool('key', 'Return');
  });
}
