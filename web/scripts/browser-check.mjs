// Loads the built page in a real browser under the served security policy, with a frozen
// base prototype (both from the test server) and a stand-in for the native bridge, and fails
// on any console error, page error or policy violation.
//   node scripts/browser-check.mjs <built folder>
// Exits 77 (skipped) when no chromium is installed.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { GUARD_MS } from '../browser-tests/harness.mjs';
import { serve } from '../browser-tests/server.mjs';

const CHROMIUM = '/usr/bin/chromium';
const root = resolve(process.argv[2] ?? 'dist');
if (!existsSync(CHROMIUM)) {
  console.log(`browser-check: skipped, ${CHROMIUM} is not installed`);
  process.exit(77);
}

const manifest = JSON.parse(readFileSync(new URL('../manifest.json', import.meta.url), 'utf8'));
const server = await serve(root);
const origin = server.origin;

const profile = mkdtempSync(join(tmpdir(), 'brevane-browser-'));
const problems = [];
let context;
try {
  // A fresh profile each run; playwright passes it as --user-data-dir.
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    viewport: { width: 960, height: 720 },
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  // Each wait only guards against a hang: a busy machine may take long.
  context.setDefaultTimeout(GUARD_MS);
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    window.__calls = [];
    const answers = {
      launch: { action: 'open', paths: ['/home/u/a.orxz'], classic: false },
      watch_drag_drop: null,
      hold_passphrase: null,
      inspect_archive: { format: 'ORX1', detail: '', needsPassphrase: true, weakEncryption: false },
    };
    window.webkit = { messageHandlers: { brevane: { postMessage(body) {
      const { command, args } = JSON.parse(body);
      window.__calls.push(command);
      if (command === 'watch_drag_drop')
        setTimeout(() => window.__brevaneChannel(args.onEvent.__channel, args.onEvent.page, '{"kind":"enter"}'), 10);
      return Promise.resolve(JSON.stringify(command in answers
        ? { ok: true, value: answers[command] } : { ok: false, error: `command ${command} not found` }));
    } } } };
  });
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('[data-dropping="true"]');
  await page.waitForFunction(() => window.__calls.includes('inspect_archive'));
  const facts = await page.evaluate(() => ({
    title: document.title,
    // The page the launch answer chose: the one heading of the pages that is shown.
    heading: [...document.querySelectorAll('main h1')].filter((h) => h.getClientRects().length).map((h) => h.textContent),
    archive: [...document.querySelectorAll('ul[aria-label="Archive"] li')].map((li) => li.firstElementChild.textContent),
    hash: location.hash,
    // Each once, in this order, however often strict mode runs the effects.
    mount: window.__calls.filter((c) => c === 'watch_drag_drop' || c === 'launch'),
    violations: window.__violations,
    background: getComputedStyle(document.body).backgroundColor,
  }));
  const expect = (what, actual, wanted) => {
    if (JSON.stringify(actual) !== JSON.stringify(wanted))
      problems.push(`${what}: ${JSON.stringify(actual)}, wanted ${JSON.stringify(wanted)}`);
  };
  expect('title', facts.title, manifest.productName);
  expect('page shown', facts.heading, ['Extract']);
  expect('archive from the launch answer', facts.archive, ['/home/u/a.orxz']);
  expect('route after the launch answer', facts.hash, '#unlock');
  expect('mount commands sent', facts.mount, ['watch_drag_drop', 'launch']);
  expect('policy violations', facts.violations, []);
  expect('stylesheet applied (light background)', facts.background, 'rgb(249, 250, 251)');

  // The policy is really in force: an inline script is refused and reported.
  const before = problems.length;
  const ran = await page.evaluate(async (guardMs) => {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    const reported = window.__violations.length;
    document.body.append(s);
    // An inline script let through has run by now; a refused one is reported a moment later.
    const end = Date.now() + guardMs;
    while (!window.__inlineRan && window.__violations.length === reported && Date.now() < end)
      await new Promise((r) => setTimeout(r, 50));
    return { ran: window.__inlineRan === true, violations: window.__violations };
  }, GUARD_MS);
  problems.splice(before); // the refusal itself logs a console error
  if (ran.ran) problems.push('an inline script ran despite the policy');
  if (!ran.violations.some((v) => v.startsWith('script-src')))
    problems.push(`the inline script raised no script-src violation: ${JSON.stringify(ran.violations)}`);
} finally {
  await context?.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
}

if (problems.length) {
  for (const p of problems) console.error(`browser-check: ${p}`);
  process.exit(1);
}
console.log('browser-check: the page rendered under the policy with no errors');
