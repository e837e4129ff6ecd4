// Layers over the program's page: the command palette under reduced motion and in a web view
// that draws no frames, and the narrow menu, which locks the page's scrolling as a dialog does.
import { programBridge } from '../standin.mjs';

const open = (h, options = {}) => h.open('program', { init: programBridge(), hash: '#protect', ...options });
const palette = (page) => page.getByRole('dialog', { name: 'Command palette' });

export default async function (h) {
  // --- reduced motion: no layer animates, entering or leaving ---
  const still = await open(h, { reducedMotion: 'reduce' });
  h.expect('preset animations under reduced motion', await still.evaluate(() => {
    const probe = document.createElement('div');
    document.body.append(probe);
    const found = {};
    for (const preset of ['scrim', 'overlay', 'sheet']) {
      for (const exiting of [false, true]) {
        probe.dataset.motionPreset = preset;
        probe.toggleAttribute('data-exiting', exiting);
        found[`${preset}${exiting ? ' exiting' : ''}`] = getComputedStyle(probe).animationName;
      }
    }
    probe.remove();
    return found;
  }), { scrim: 'none', 'scrim exiting': 'none', overlay: 'none', 'overlay exiting': 'none', sheet: 'none', 'sheet exiting': 'none' });
  await still.keyboard.press('Control+k');
  await palette(still).waitFor();
  h.expect('running animations with the palette open under reduced motion', await h.runningAnimations(still), []);
  await still.keyboard.press('Escape');
  h.expect('palettes left right after Escape under reduced motion', await palette(still).count(), 0);

  // --- a web view that draws no frames: animations stand still, yet the palette goes ---
  const frozen = await open(h);
  const devtools = await frozen.context().newCDPSession(frozen);
  await devtools.send('Animation.enable');
  await devtools.send('Animation.setPlaybackRate', { playbackRate: 0 });
  await frozen.keyboard.press('Control+k');
  await palette(frozen).waitFor();
  await frozen.keyboard.press('Escape');
  const gone = await palette(frozen).waitFor({ state: 'detached' }).then(() => true, () => false);
  h.check(gone, 'the palette stayed over the page after Escape while no animation advanced');
  h.expect('marked exiting after that', await frozen.locator('[data-exiting]').count(), 0);
  await devtools.send('Animation.setPlaybackRate', { playbackRate: 1 });

  // With motion, the palette still leaves through its exit animation.
  const moving = await open(h);
  await moving.keyboard.press('Control+k');
  await palette(moving).waitFor();
  await h.settle(moving);
  // Read as the marks appear: on a busy machine the exit can be over before a later look.
  await moving.evaluate(() => {
    window.__exitAnimations = [];
    new MutationObserver((records) => {
      for (const r of records)
        if (r.attributeName === 'data-exiting' && r.target.hasAttribute('data-exiting'))
          window.__exitAnimations.push(getComputedStyle(r.target).animationName);
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-exiting'] });
  });
  await moving.keyboard.press('Escape');
  await palette(moving).waitFor({ state: 'detached' });
  h.expect('exit animations with normal motion', (await moving.evaluate(() => window.__exitAnimations)).sort(),
    ['orx-overlay-out', 'orx-scrim-out']);

  // --- the narrow menu: Escape layer and scroll lock ---
  const narrowWindows = [[{ width: 700, height: 720 }, 'light'], [{ width: 960, height: 480 }, 'dark']];
  for (const [viewport, colorScheme] of narrowWindows) {
    const label = `${viewport.width} × ${viewport.height}`;
    const narrow = await open(h, { viewport, colorScheme });
    const menu = narrow.getByRole('button', { name: 'Brevane menu' });
    await menu.click();
    h.expect(`${label}: page overflow with the menu open`, await narrow.evaluate(() => getComputedStyle(document.body).overflow), 'hidden');
    await h.axe(narrow, `narrow menu open ${label} ${colorScheme}`);
    await narrow.keyboard.press('Escape');
    h.expect(`${label}: after Escape`, await narrow.evaluate(() => ({
      overflow: document.body.style.overflow,
      focus: document.activeElement.getAttribute('aria-label'),
      expanded: document.activeElement.getAttribute('aria-expanded'),
    })), { overflow: '', focus: 'Brevane menu', expanded: 'false' });
    // The menu is closed by a change to the wide layout as well, and the page is free again.
    await menu.click();
    await narrow.setViewportSize({ width: 1024, height: 768 });
    await narrow.getByRole('separator', { name: 'Resize Brevane' }).waitFor();
    h.expect(`${label}: page overflow after widening with the menu open`, await narrow.evaluate(() => document.body.style.overflow), '');
  }
}
