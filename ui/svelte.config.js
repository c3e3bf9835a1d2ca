import { createHash } from 'node:crypto';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// Each component's scoping class, short: it stands on every styled element and in every scoped
// selector. Derived from the file's path under src/, so a build gives the same classes every time;
// "s-" marks them (tests that compare class lists leave them out).
const scopeClasses = new Map();
/** @param {string | undefined} filename */
function scopeClass(filename) {
  const file = (filename ?? '').replace(/^.*\/src\//, '');
  const name = `s-${createHash('sha256').update(file).digest('hex').slice(0, 5)}`;
  const other = scopeClasses.get(name);
  if (other !== undefined && other !== file) throw new Error(`${file} and ${other} would share the class ${name}`);
  scopeClasses.set(name, file);
  return name;
}

export default {
  preprocess: vitePreprocess(),
  // No version marker on the window object: nothing reads it.
  compilerOptions: { runes: true, discloseVersion: false, cssHash: ({ filename }) => scopeClass(filename) },
};
