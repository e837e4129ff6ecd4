// Builds the test-only pages and runs every checks/*.check.mjs against them in chromium.
//   node browser-tests/run.mjs <output folder> [part of a check's name ...]
// Writes <output>/site (the built pages) and <output>/screenshots; exits 1 on any problem and
// 77 (skipped) when chromium is not installed.
import { existsSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { CHROMIUM, startHarness } from './harness.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const out = resolve(process.argv[2] ?? join(here, '..', 'browser-tests-out'));
const filters = process.argv.slice(3);

if (!existsSync(CHROMIUM)) {
  console.log(`browser-tests: skipped, ${CHROMIUM} is not installed`);
  process.exit(77);
}

const site = join(out, 'site');
process.env.BREVANE_BROWSER_TESTS_OUT = site;
await build({ configFile: join(here, 'vite.config.ts') });

const checks = readdirSync(join(here, 'checks'))
  .filter((n) => n.endsWith('.check.mjs'))
  .filter((n) => filters.length === 0 || filters.some((f) => n.includes(f)))
  .sort();
if (checks.length === 0) {
  console.error('browser-tests: no check matched');
  process.exit(1);
}

const { run, close } = await startHarness({ site, artefacts: join(out, 'screenshots') });
let failed = 0;
try {
  for (const name of checks) {
    const module = await import(pathToFileURL(join(here, 'checks', name)).href);
    const started = Date.now();
    const problems = await run(module.default);
    const took = `${((Date.now() - started) / 1000).toFixed(1)} s`;
    if (problems.length === 0) {
      console.log(`ok   ${name} (${took})`);
    } else {
      failed += 1;
      console.log(`FAIL ${name} (${took})`);
      for (const p of problems) console.log(`     ${p}`);
    }
  }
} finally {
  await close();
}
console.log(`browser-tests: ${checks.length - failed} of ${checks.length} checks passed; screenshots in ${join(out, 'screenshots')}`);
process.exit(failed ? 1 : 0);
