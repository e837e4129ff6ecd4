// What a browser check gets: pages opened in Debian's chromium under the served policy, every
// page error, console error and policy violation recorded as a problem, axe-core at WCAG 2.2 AA,
// screenshots kept as artefacts, and small assertion helpers.
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './server.mjs';

export const CHROMIUM = '/usr/bin/chromium';
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
const axeSource = createRequire(import.meta.url)('axe-core').source;
// Every wait of a check only guards against a hang: a busy machine may take long, never too long.
// Sized as the native tests' guards are (tests/support/hang_guard.py): a machine running twice as
// many busy processes as it has cores, sanitizer builds among them, is many times slower than a
// quiet one. One hang still ends within the whole run's CTest limit, naming what it awaited.
export const GUARD_MS = 300000;

export async function startHarness({ site, artefacts }) {
  mkdirSync(artefacts, { recursive: true });
  const server = await serve(site);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  let problems = [];
  let contexts = [];

  const h = {
    origin: server.origin,
    problem(text) {
      problems.push(text);
    },
    expect(what, actual, wanted) {
      if (JSON.stringify(actual) !== JSON.stringify(wanted))
        problems.push(`${what}: ${JSON.stringify(actual)}, wanted ${JSON.stringify(wanted)}`);
    },
    check(condition, text) {
      if (!condition) problems.push(text);
    },

    // Opens pages/<name>.html in a fresh browser context. `init` runs in the page before any of
    // its scripts (a function or script text for page.addInitScript, e.g. a stand-in bridge).
    async open(name, {
      colorScheme = 'light', reducedMotion = 'no-preference', viewport = { width: 960, height: 720 },
      hasTouch = false, isMobile = false, init, hash = '', waitFor = '[data-ready]',
    } = {}) {
      const context = await browser.newContext({ colorScheme, reducedMotion, viewport, hasTouch, isMobile });
      context.setDefaultTimeout(GUARD_MS);
      contexts.push(context);
      const page = await context.newPage();
      const where = `${name} (${colorScheme}${reducedMotion === 'reduce' ? ', reduced motion' : ''}${hasTouch ? ', touch' : ''})`;
      page.on('pageerror', (e) => problems.push(`${where}: page error: ${e.message}`));
      page.on('console', (m) => {
        if (m.type() === 'error') problems.push(`${where}: console error: ${m.text()}`);
      });
      await page.exposeFunction('__harnessViolation', (text) => problems.push(`${where}: policy violation: ${text}`));
      await page.exposeFunction('__harnessError', (text) => problems.push(`${where}: error event: ${text}`));
      await page.addInitScript(() => {
        document.addEventListener('securitypolicyviolation', (e) =>
          window.__harnessViolation(`${e.violatedDirective} ${e.blockedURI}`));
        // Errors the engine reports without throwing (a ResizeObserver loop, say) reach the window
        // as error events only; the real window's checks count them, so these do too.
        window.addEventListener('error', (e) => window.__harnessError(e.message));
      });
      if (init) await page.addInitScript(init);
      await page.goto(`${server.origin}/${name}.html${hash}`);
      if (waitFor) await page.waitForSelector(waitFor);
      return page;
    },

    // Runs axe-core on the page (or on `selector`); every violation is a problem.
    async axe(page, label, selector) {
      if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
      const violations = await page.evaluate(
        async ({ tags, selector }) => {
          const result = await window.axe.run(selector ?? document, { runOnly: { type: 'tag', values: tags } });
          return result.violations.map((v) => ({
            id: v.id,
            impact: v.impact,
            nodes: v.nodes.slice(0, 5).map((n) => `${n.target.join(' ')}: ${n.failureSummary?.split('\n').slice(1).join('; ')}`),
          }));
        },
        { tags: AXE_TAGS, selector },
      );
      for (const v of violations) problems.push(`${label}: axe ${v.id} (${v.impact}): ${v.nodes.join(' | ')}`);
      return violations;
    },

    // Keeps a screenshot (of the whole page unless told) as an artefact for a person to look at;
    // never compared.
    async screenshot(page, name, { fullPage = true } = {}) {
      const path = join(artefacts, `${name}.png`);
      await page.screenshot({ path, fullPage, animations: 'disabled' });
      return path;
    },

    // Waits for every finite animation and transition on the page to end (after a frame, so that
    // transitions started by the last change exist).
    async settle(page) {
      await page.evaluate(async () => {
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
        await Promise.all(finite.map((a) => a.finished.catch(() => {})));
      });
    },

    // Animations running on the page now, as "name on element" texts.
    async runningAnimations(page) {
      return page.evaluate(() =>
        document.getAnimations()
          .filter((a) => a.playState === 'running')
          .map((a) => `${a.animationName ?? a.constructor.name} on ${a.effect?.target?.tagName ?? '?'}`));
    },
  };

  return {
    h,
    // Runs one check and returns its problems; the check's pages are closed afterwards.
    async run(check) {
      problems = [];
      try {
        await check(h);
      } catch (e) {
        problems.push(`threw: ${e?.stack ?? e}`);
      }
      for (const c of contexts) await c.close().catch(() => {});
      contexts = [];
      return problems;
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Each part of the check on its own: one that breaks off still lets the others run.
export async function part(h, name, body) {
  try {
    await body();
  } catch (e) {
    h.problem(`${name}: broke off: ${String(e?.message ?? e).split('\n')[0]}`);
  }
}
