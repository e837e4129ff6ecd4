// Writes the first pages into the built documents: renders them with React's server renderer
// from the same components the script uses (an SSR build of src/prerender.tsx) and puts the
// markup into the root element of a copy of the built index.html for each starting document.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { JSDOM } from 'jsdom';
import { build } from 'vite';

const out = resolve(process.env.BREVANE_WEB_OUT ?? 'dist');
const slot = '<div id="root"></div>';

// Some components read the window while they render (its width, the root font size) and the
// route is its location hash: the render runs in a stand-in of the window the page starts in,
// the desktop window at its start size with the document not yet styled.
const startWidth = 960;
const startHeight = 720;
const dom = new JSDOM('<!doctype html><html><head></head><body></body></html>', { url: 'https://app.invalid/' });
Object.defineProperty(dom.window, 'innerWidth', { value: startWidth });
Object.defineProperty(dom.window, 'innerHeight', { value: startHeight });
for (const key of ['window', 'document', 'navigator', 'getComputedStyle', 'HTMLElement', 'Element', 'Node']) {
  Object.defineProperty(globalThis, key, { value: key === 'window' ? dom.window : dom.window[key], configurable: true });
}

const renderer = mkdtempSync(join(tmpdir(), 'brevane-prerender-'));
try {
  await build({
    logLevel: 'warn',
    // Everything bundled in: the module runs from a temporary folder, away from node_modules.
    ssr: { noExternal: true },
    build: { ssr: 'src/prerender.tsx', outDir: renderer, emptyOutDir: true, copyPublicDir: false },
  });
  const [module] = readdirSync(renderer).filter((name) => /\.m?js$/.test(name));
  const { firstPages, renderFirstPage, firstPageRoot } = await import(pathToFileURL(join(renderer, module)).href);
  const template = readFileSync(join(out, 'index.html'), 'utf8');
  if (template.split(slot).length !== 2) throw new Error(`index.html must hold exactly one ${slot}`);
  for (const { document, hash } of firstPages) {
    dom.window.location.hash = hash;
    const markup = renderFirstPage();
    if (!markup) throw new Error(`${document}: the first page rendered nothing`);
    writeFileSync(join(out, document), template.replace(slot, () => `${firstPageRoot}${markup}</div>`));
  }
} finally {
  rmSync(renderer, { recursive: true, force: true });
}
