// One build for the page: exactly index.html, one script and one stylesheet, with the
// product name taken from the manifest that the native build reads as well.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

const manifest = JSON.parse(
  readFileSync(fileURLToPath(new URL('./manifest.json', import.meta.url)), 'utf8'),
) as { productName: string };
const productName = manifest.productName;

// Who builds this copy, for the Notices page: the native build hands its settings
// BREVANE_BUILDER and BREVANE_BUILDER_COUNTRY over as environment variables. Both or neither:
// half a statement about a company would be a made-up one.
function builderSetting(): { name: string; country: string } | null {
  const name = process.env.BREVANE_BUILDER?.trim() ?? '';
  const country = process.env.BREVANE_BUILDER_COUNTRY?.trim() ?? '';
  if (name === '' && country === '') return null;
  if (name === '' || country === '') {
    throw new Error('BREVANE_BUILDER and BREVANE_BUILDER_COUNTRY must be set together, or neither');
  }
  return { name, country };
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// The document title is the product name as well; the placeholder keeps index.html free of a copy.
function productTitle(): Plugin {
  return {
    name: 'brevane-product-title',
    transformIndexHtml: (html) => html.replaceAll('%PRODUCT_NAME%', escapeHtml(productName)),
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), productTitle()],
  base: '/',
  publicDir: false,
  define: {
    __PRODUCT_NAME__: JSON.stringify(productName),
    __BREVANE_BUILDER__: JSON.stringify(builderSetting()),
  },
  build: {
    // The native build passes its own folder so that two build trees never share one output.
    outDir: process.env.BREVANE_WEB_OUT ?? 'dist',
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: { output: { codeSplitting: false } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test-setup.ts'],
    // Only a guard against a test that hangs: keyboard-driven component tests are slow when the
    // whole suite runs beside other builds, and a busy machine must never fail one.
    testTimeout: 300_000,
  },
});
