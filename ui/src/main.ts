// The page's start: the language is fixed when the text table loads, the theme when the mail
// store is created; then the frame is mounted and the window's shortcuts are attached.
import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { handleGlobalKey } from './keyboard';
import { startupMark } from './lib/startupTiming';

startupMark('script-start');

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
mount(App, { target });
window.addEventListener('keydown', handleGlobalKey);
