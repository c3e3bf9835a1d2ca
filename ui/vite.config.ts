import { fileURLToPath } from 'node:url';
import { readFileSync } from 'node:fs';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

// The unit tests' dates are Berlin's, with its changes to and from summer time.
process.env.TZ = 'Europe/Berlin';

// The icon set's licence notice heads the script: the minifier drops a comment together with the
// statement it precedes, and the icons' statements are folded into others.
const iconLicence = readFileSync(new URL('./src/components/icons.ts', import.meta.url), 'utf8').match(/^\/\*![\s\S]*?\*\//)?.[0];
if (!iconLicence) throw new Error('src/components/icons.ts must start with its licence notice');

// One page, one script module, one style sheet and the seven Inter files: the window shell embeds
// exactly what lands in dist/, so nothing may be split, inlined as data or copied from public/.
export default defineConfig(({ mode }) => ({
  base: '/',
  publicDir: false,
  plugins: [svelte()],
  resolve: {
    // The unit tests mount components in happy-dom: Svelte's browser build, not its server one.
    conditions: mode === 'test' ? ['browser'] : undefined,
    alias: {
      '@inter': fileURLToPath(new URL('./node_modules/@fontsource-variable/inter/files', import.meta.url)),
    },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // WebKitGTK 2.40 and newer: classes with private fields stay as written.
    target: 'es2022',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    sourcemap: mode === 'development',
    // Terser: about a tenth less script than the default minifier, before and after compression.
    minify: mode === 'development' ? false : 'terser',
    terserOptions: { ecma: 2020, module: true, compress: { passes: 2 }, format: { comments: /^!/ } },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        banner: iconLicence,
        // The style sheet is named after the entry, like the script.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    restoreMocks: true,
  },
}));
