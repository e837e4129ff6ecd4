// The focus ring on every control of the program that the keyboard reaches: a 2-pixel outline
// in the primary colour, 2 pixels off the control, with the tool glow as a shadow, whatever
// outline or shadow the control has of its own. Every page, the in-app browser, the sidebar and
// the narrow bar, light and dark.
import { programBridge } from '../standin.mjs';

const home = (name, kind, size = null) =>
  ({ path: `/home/u/${name}`, name, kind, size, modified: 1.7e12, parent: '/home/u' });
const bridge = programBridge({ list_folder: [home('docs', 'folder'), home('notes.txt', 'file', 1234), home('photo.jpg', 'file', 99)] });

// What the ring should be in this scheme, read from the tokens through probes.
const wantedRing = (page) =>
  page.evaluate(() => {
    const probe = document.createElement('div');
    probe.style.color = 'hsl(var(--primary))';
    probe.style.boxShadow = 'var(--tool-glow)';
    document.body.append(probe);
    const style = getComputedStyle(probe);
    const ring = { outline: `solid 2px ${style.color}`, offset: '2px', glow: style.boxShadow };
    probe.remove();
    return ring;
  });

// Tabs through the page from its start, once round, and describes each focused control's ring.
async function ringsOnTheWay(page, limit = 80) {
  await page.evaluate(() => {
    document.activeElement?.blur();
    window.getSelection()?.removeAllRanges();
  });
  const seen = [];
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      const style = getComputedStyle(e);
      const box = e.getBoundingClientRect();
      return {
        key: `${e.tagName}#${e.id}|${e.getAttribute('aria-label')}|${e.textContent.trim().slice(0, 30)}|${Math.round(box.x)},${Math.round(box.y)}`,
        name: e.getAttribute('aria-label') ?? e.labels?.[0]?.textContent.trim()
          ?? (e.textContent.trim().slice(0, 30) || e.tagName.toLowerCase()),
        // A radio or check box input is drawn by its box (its own ring, with the component).
        drawnElsewhere: box.width <= 1 && box.height <= 1,
        outline: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
        offset: style.outlineOffset,
        shadow: style.boxShadow,
      };
    });
    if (stop === null) continue;
    if (seen.some((s) => s.key === stop.key)) break;
    seen.push(stop);
  }
  return seen;
}

async function checkRings(h, page, label, atLeast = 8) {
  const wanted = await wantedRing(page);
  const stops = await ringsOnTheWay(page);
  h.check(stops.length >= atLeast, `${label}: only ${stops.length} tab stops found`);
  for (const stop of stops.filter((s) => !s.drawnElsewhere)) {
    const found = { outline: stop.outline, offset: stop.offset, glow: stop.shadow.startsWith(wanted.glow) };
    h.expect(`${label}: ring on "${stop.name}"`, found, { outline: wanted.outline, offset: wanted.offset, glow: true });
  }
  return stops;
}

export default async function (h) {
  for (const colorScheme of ['light', 'dark']) {
    const page = await h.open('program', { init: bridge, hash: '#protect', colorScheme });
    // The Encrypt page with its own passphrase fields and the in-app browser open.
    await page.getByText('Type my own').click();
    await page.getByRole('button', { name: 'Browse files here' }).click();
    await page.getByRole('grid').getByText('notes.txt').waitFor();
    const names = (await checkRings(h, page, `Encrypt ${colorScheme}`)).map((s) => s.name);
    for (const wanted of ['Skip to main content', 'Resize Brevane', 'Choose files', 'Choose folder', 'Browse files here', 'Your passphrase', 'Close browser'])
      h.check(names.includes(wanted), `Encrypt ${colorScheme}: "${wanted}" was not reached by Tab (${names.join(', ')})`);
    await page.getByRole('button', { name: 'Choose files' }).focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await h.screenshot(page, `focus-ring-${colorScheme}`, { fullPage: false });
    await h.axe(page, `Encrypt with the browser open ${colorScheme}`);

    await page.evaluate(() => { location.hash = '#unlock'; });
    await page.getByRole('heading', { level: 1, name: 'Extract' }).waitFor();
    await checkRings(h, page, `Extract ${colorScheme}`);
    await page.evaluate(() => { location.hash = '#notices'; });
    await page.getByRole('heading', { level: 1, name: 'Notices' }).waitFor();
    await checkRings(h, page, `Notices ${colorScheme}`);
  }

  // The narrow bar: its search button and menu button, then the links in the open menu.
  const narrow = await h.open('program', { init: bridge, hash: '#notices', viewport: { width: 480, height: 800 }, colorScheme: 'dark' });
  const bar = (await checkRings(h, narrow, 'narrow dark', 4)).map((s) => s.name);
  await narrow.getByRole('button', { name: 'Brevane menu' }).click();
  const menu = (await checkRings(h, narrow, 'narrow dark, menu open', 4)).map((s) => s.name);
  for (const wanted of ['Search pages and commands', 'Brevane menu'])
    h.check(bar.includes(wanted), `narrow: "${wanted}" was not reached by Tab (${bar.join(', ')})`);
  h.check(menu.includes('Extract'), `narrow: the open menu's links were not reached by Tab (${menu.join(', ')})`);
}
