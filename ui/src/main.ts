// The page's start: the language is fixed when the text table loads, the theme when the mail
// store is created; then the frame is mounted, out of sight, and the window's shortcuts are
// attached; the frame is shown once its text face has loaded.
import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { handleGlobalKey } from './keyboard';
import { frameShown, startupMark } from './lib/startupTiming';

startupMark('script-start');

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
// Text laid out while its face is loading is shaped with the fallback fonts, and looking those up
// for every size and weight of the frame costs the web process about 100 ms, even for a frame out
// of sight; the face itself is served from memory in a few. So the frame is mounted hidden before
// the face is asked for, and shown once the Latin face (the one its own texts need) is there, or
// after half a second at most: the fallback fonts remain if it cannot load. Meanwhile the App's
// start-up commands are answered and their data drawn into the hidden frame, which is laid out
// only when shown.
target.hidden = true;
mount(App, { target });
window.addEventListener('keydown', handleGlobalKey);
const faceWait = 500;
await Promise.race([
  document.fonts.load("1em 'Inter Variable'").catch(() => []),
  new Promise((settle) => setTimeout(settle, faceWait)),
]);
target.hidden = false;
frameShown();
