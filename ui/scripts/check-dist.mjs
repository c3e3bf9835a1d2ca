// Checks the built front end that the window shell embeds: exactly the ten files, and an entry
// page that loads one module script and one style sheet from its own origin with no inline script
// or style. Usage: node scripts/check-dist.mjs [dist folder]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const dist = process.argv[2] ?? new URL('../dist', import.meta.url).pathname;
const hash = '[A-Za-z0-9_-]{8}';
const subsets = ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'greek', 'greek-ext', 'vietnamese'];
const expected = [
  /^index\.html$/,
  new RegExp(`^assets/index-${hash}\\.js$`),
  new RegExp(`^assets/index-${hash}\\.css$`),
  ...subsets.map((subset) => new RegExp(`^assets/inter-${subset}-wght-normal-${hash}\\.woff2$`)),
];

/** @type {string[]} */
const problems = [];
/** @type {string[]} */
const files = [];
(function walk(/** @type {string} */ folder) {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push(relative(dist, path));
  }
})(dist);

for (const pattern of expected) {
  const matching = files.filter((file) => pattern.test(file));
  if (matching.length !== 1) problems.push(`expected one file like ${pattern}, found ${matching.length}`);
}
for (const file of files) {
  if (!expected.some((pattern) => pattern.test(file))) problems.push(`unexpected file ${file}`);
}

const find = (/** @type {RegExp} */ pattern) => files.find((file) => pattern.test(file));
const script = find(expected[1]);
const style = find(expected[2]);
const html = readFileSync(join(dist, 'index.html'), 'utf8');
/** @type {[RegExp, string][]} */
const page = [
  [/<html lang="de">/, 'the document language "de"'],
  [/<meta charset="UTF-8"/i, 'the UTF-8 character set'],
  [/<meta name="viewport" content="width=device-width, initial-scale=1.0"/, 'the viewport'],
  [/<title>Ombrelin<\/title>/, 'the title'],
  [new RegExp(`<script type="module" crossorigin src="/${script}"></script>`), 'the module script'],
  [new RegExp(`<link rel="stylesheet" crossorigin href="/${style}">`), 'the style sheet'],
  [/<body>\s*<div id="app"><\/div>\s*<\/body>/, 'a body with only the empty #app'],
];
for (const [pattern, what] of page) if (!pattern.test(html)) problems.push(`index.html lacks ${what}`);
if ((html.match(/<script/g) ?? []).length !== 1) problems.push('index.html has more than its one script');
if (/<script(?![^>]*\ssrc=)[^>]*>/.test(html)) problems.push('index.html has an inline script');
if (/<style|\sstyle=/.test(html)) problems.push('index.html has an inline style');

if (style) {
  const css = readFileSync(join(dist, style), 'utf8');
  const fonts = [...css.matchAll(/url\(([^)]*)\)/g)].map((match) => match[1].replace(/["']/g, ''));
  const fontFiles = files.filter((file) => file.endsWith('.woff2')).map((file) => `/${file}`);
  if (JSON.stringify([...fonts].sort()) !== JSON.stringify([...fontFiles].sort())) {
    problems.push(`the style sheet refers to ${fonts.join(', ')} instead of the seven font files`);
  }
}

if (problems.length) {
  console.error(`${dist}:\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
console.log(`${dist}: the ten files, and an entry page without inline script or style`);
