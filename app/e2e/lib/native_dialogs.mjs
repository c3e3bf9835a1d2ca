// Answering the shell's native dialogs as a user does, with the keyboard of the real X server:
// the question box and GTK's file chooser. Each waits until the dialog has the focus and until
// it has gone again.
import { waitFor } from './processes.mjs';

async function inDialog(x, keys) {
  const main = await x.findWindow();
  await waitFor('the dialog to have the focus', async () => (await x.xdotool('getactivewindow')).trim() !== main);
  await keys();
  await waitFor('the dialog to close', async () => (await x.xdotool('getactivewindow')).trim() === main, { limit: 20000 });
}

// Answers the question box: "alt+j" is Yes ("Ja" on the tests' German desktop), "Escape" is No.
export function answerQuestion(x, key) {
  return inDialog(x, () => x.xdotool('key', key));
}

// Picks files in the file chooser: all files of `folder` (which must hold only those), through
// the location field and the chooser's select-all; `null` cancels the chooser.
export function chooseFiles(x, folder) {
  return inDialog(x, async () => {
    if (folder === null) {
      await x.xdotool('key', 'Escape');
      return;
    }
    await x.xdotool('key', 'ctrl+l');
    await x.xdotool('type', '--delay', '20', `${folder}/`);
    await x.xdotool('key', 'Return');
    await x.xdotool('sleep', '0.5', 'key', 'ctrl+a');
    await x.xdotool('sleep', '0.3', 'key', 'Return');
  });
}
