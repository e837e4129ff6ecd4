// The design system's gallery page: the light set, then the dark set chosen by the desktop's
// preference without a reload.
const COLOURS = {
  light: { background: 'rgb(249, 250, 251)', primary: 'rgb(29, 79, 215)' },
  dark: { background: 'rgb(13, 15, 20)', primary: 'rgb(85, 147, 247)' },
};

export default async function (h) {
  const page = await h.open('ds');
  h.expect('Object.prototype frozen', await page.evaluate(() => Object.isFrozen(Object.prototype)), true);
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    const colours = await page.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      primary: getComputedStyle(document.querySelector('[data-role="primary"]')).backgroundColor,
    }));
    h.expect(`${colorScheme} colours`, colours, COLOURS[colorScheme]);
    await h.axe(page, `ds ${colorScheme}`);
    await h.screenshot(page, `ds-${colorScheme}`);
  }
}
