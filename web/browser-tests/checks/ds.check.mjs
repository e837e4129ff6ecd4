// The design system's gallery page: the light set, then the dark set chosen by the desktop's
// preference without a reload; a narrow layout; targets on a coarse pointer.
const COLOURS = {
  light: { background: 'rgb(249, 250, 251)', primary: 'rgb(29, 79, 215)' },
  dark: { background: 'rgb(13, 15, 20)', primary: 'rgb(85, 147, 247)' },
};

// Everything a finger may need to hit: buttons, links, check boxes and radio targets.
const TARGETS = 'button, a[href], [role="link"], label:has(input[type="checkbox"]), span:has(> [data-circle])';

async function smallTargets(page) {
  return page.evaluate((selector) => [...document.querySelectorAll(selector)]
    .map((e) => ({ e, r: e.getBoundingClientRect() }))
    .filter(({ r }) => r.width > 0 && (r.height < 44 || r.width < 44))
    .map(({ e, r }) => `${e.tagName.toLowerCase()} "${e.textContent.trim().slice(0, 20)}" ${Math.round(r.width)}×${Math.round(r.height)}`),
  TARGETS);
}

export default async function (h) {
  const page = await h.open('ds');
  h.expect('Object.prototype frozen', await page.evaluate(() => Object.isFrozen(Object.prototype)), true);
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await h.settle(page);
    const colours = await page.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      primary: getComputedStyle(document.querySelector('[data-role="primary"]')).backgroundColor,
    }));
    h.expect(`${colorScheme} colours`, colours, COLOURS[colorScheme]);
    await h.axe(page, `ds ${colorScheme}`);
    await h.screenshot(page, `ds-${colorScheme}`);
  }
  // data-theme forces a set whatever the desktop prefers (the page itself never sets it).
  for (const [preferred, forced] of [['dark', 'light'], ['light', 'dark']]) {
    await page.emulateMedia({ colorScheme: preferred });
    await page.evaluate((theme) => { document.documentElement.dataset.theme = theme; }, forced);
    await h.settle(page);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    h.expect(`data-theme ${forced} under a ${preferred} desktop`, background, COLOURS[forced].background);
  }
  await page.evaluate(() => { delete document.documentElement.dataset.theme; });

  h.check((await h.runningAnimations(page)).length > 0, 'spinners and pulses move with normal motion');
  const still = await h.open('ds', { reducedMotion: 'reduce' });
  h.expect('running animations under reduced motion', await h.runningAnimations(still), []);

  const fine = await smallTargets(page);
  h.check(fine.length > 0, 'with a fine pointer some targets are under 44 px (the coarse check below would prove nothing)');

  const narrow = await h.open('ds', { viewport: { width: 480, height: 720 } });
  h.check(await narrow.evaluate(() => document.documentElement.scrollWidth <= 480), 'the narrow layout scrolls sideways');
  await h.screenshot(narrow, 'ds-narrow');

  const touch = await h.open('ds', { hasTouch: true, isMobile: true, viewport: { width: 480, height: 900 } });
  h.check(await touch.evaluate(() => matchMedia('(pointer: coarse)').matches), 'touch emulation gives a coarse pointer');
  h.expect('targets under 44 px on a coarse pointer', await smallTargets(touch), []);
}
