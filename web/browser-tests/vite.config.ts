// Builds the test-only pages (every pages/*.html) with the program's own plugins and constants.
// They never enter the program's bundle: the output goes to a folder the test run names.
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import program from '../vite.config.ts';

const pages = fileURLToPath(new URL('./pages/', import.meta.url));
const input = Object.fromEntries(
  readdirSync(pages)
    .filter((n) => n.endsWith('.html'))
    .map((n) => [n.slice(0, -'.html'.length), `${pages}${n}`]),
);

export default defineConfig({
  root: pages,
  plugins: program.plugins,
  define: program.define,
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  build: {
    outDir: process.env.BREVANE_BROWSER_TESTS_OUT ?? fileURLToPath(new URL('../browser-tests-out/site', import.meta.url)),
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: { input },
  },
});
