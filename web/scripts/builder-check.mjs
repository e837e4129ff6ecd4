// The Notices page's builder sentence in chromium, in both of its forms: the page as this build
// made it (with the build's own BREVANE_BUILDER and BREVANE_BUILDER_COUNTRY, from the
// environment), and a second build of the page with the other form.
//   node scripts/builder-check.mjs <built folder> <scratch folder>
// Exits 77 (skipped) when no chromium is installed.
import { existsSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { GUARD_MS } from '../browser-tests/harness.mjs';
import { serve } from '../browser-tests/server.mjs';
import { programBridge } from '../browser-tests/standin.mjs';

const CHROMIUM = '/usr/bin/chromium';
const here = fileURLToPath(new URL('..', import.meta.url));
const configured = resolve(process.argv[2] ?? 'dist');
const scratch = resolve(process.argv[3] ?? join(here, 'builder-check-out'));
if (!existsSync(CHROMIUM)) {
  console.log(`builder-check: skipped, ${CHROMIUM} is not installed`);
  process.exit(77);
}

const NONE = 'Brevane is built by its open-source contributors; no company stands behind this build.';
const EXAMPLE = { name: 'Example Systems Ltd', country: 'Ireland' };
const sentence = (builder) =>
  builder ? `Brevane is built by ${builder.name}, a company established in ${builder.country}.` : NONE;
const fromEnvironment = () => {
  const name = process.env.BREVANE_BUILDER?.trim() ?? '';
  const country = process.env.BREVANE_BUILDER_COUNTRY?.trim() ?? '';
  return name === '' && country === '' ? null : { name, country };
};

// The page with the other form, built as the native build builds it, but into the scratch folder.
async function buildWith(builder, out) {
  const saved = { ...process.env };
  process.env.BREVANE_BUILDER = builder?.name ?? '';
  process.env.BREVANE_BUILDER_COUNTRY = builder?.country ?? '';
  try {
    await build({ configFile: join(here, 'vite.config.ts'), root: here, logLevel: 'error', build: { outDir: out, emptyOutDir: true } });
  } finally {
    process.env = saved;
  }
}

// The paragraphs of the Notices page's encryption section, read in chromium under the policy.
async function noticesOf(browser, folder) {
  const server = await serve(folder);
  const context = await browser.newContext({ viewport: { width: 960, height: 720 } });
  context.setDefaultTimeout(GUARD_MS); // waits are hang guards only
  const errors = [];
  try {
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
    page.on('console', (m) => m.type() === 'error' && errors.push(`console error: ${m.text()}`));
    await page.addInitScript(programBridge());
    await page.goto(`${server.origin}/index.html#notices`);
    const section = page.getByRole('region', { name: 'Encryption' });
    await section.waitFor();
    return { paragraphs: await section.locator('p').allTextContents(), errors };
  } finally {
    await context.close();
    await server.close();
  }
}

const problems = [];
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const own = fromEnvironment();
  const other = own === null ? EXAMPLE : null;
  const rebuilt = join(scratch, 'dist');
  await buildWith(other, rebuilt);
  for (const [label, folder, builder] of [['this build', configured, own], ['the other form', rebuilt, other]]) {
    const { paragraphs, errors } = await noticesOf(browser, folder);
    problems.push(...errors.map((e) => `${label}: ${e}`));
    // The third of the four encryption notices, between the .zip notice and the FIPS one.
    if (paragraphs[2] !== sentence(builder))
      problems.push(`${label}: builder notice ${JSON.stringify(paragraphs[2])}, wanted ${JSON.stringify(sentence(builder))}`);
    else console.log(`builder-check: ${label}: ${paragraphs[2]}`);
  }
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}

if (problems.length) {
  for (const p of problems) console.error(`builder-check: ${p}`);
  process.exit(1);
}
