// The page's start: the language is fixed when the text table loads, the theme when the mail
// store is created; then, once the text face is there, the frame is mounted and the window's
// shortcuts are attached.
import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { handleGlobalKey } from './keyboard';
import { startupMark } from './lib/startupTiming';

startupMark('script-start');

// Text laid out before its face has arrived is shaped with the fallback fonts first, and looking
// those up for every size and weight of the frame costs the web process about 100 ms; the face is
// served from memory in a few. So the frame waits for the Latin face (the one its own texts
// need), and at most half a second: the fallback fonts are still there if it cannot load.
const faceWait = 500;
await Promise.race([
  document.fonts.load("1em 'Inter Variable'").catch(() => []),
  new Promise((settle) => setTimeout(settle, faceWait)),
]);

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
mount(App, { target });
window.addEventListener('keydown', handleGlobalKey);
