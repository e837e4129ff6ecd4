// An encryption with a generated passphrase in the whole program: the progress bar draws the
// share it reports from its first value on, and the passphrase shown once is whole in view at
// every window width.
import { GUARD_MS } from '../harness.mjs';
import { programBridge } from '../standin.mjs';

// Seven of the list's longest words: the longest passphrase the generator makes.
const LONG = 'unscathed-absorbing-clustered-hazelnuts-mousiness-unwelcome-watchable';

const progress = (fraction) => ({
  kind: 'progress', bytes: Math.round(fraction * 1e9), total: 1e9, fraction,
  filesDone: 1, filesTotal: 10, current: '/home/u/docs/a.txt', phase: fraction === 0 ? 'checking' : 'working',
});

async function startJob(h, options = {}) {
  const page = await h.open('program', {
    init: programBridge({ start_protect: { job: 1, output: '/home/u/docs.orxz', passphrase: LONG } }),
    hash: '#protect',
    ...options,
  });
  await page.getByRole('button', { name: 'Choose files' }).click();
  await page.getByRole('list', { name: 'Files and folders' }).getByText('/home/u/docs').waitFor();
  await page.getByRole('button', { name: 'Encrypt', exact: true }).click();
  await page.getByRole('textbox', { name: 'Passphrase, shown once' }).waitFor();
  return page;
}

// The share of the track that the fill covers in each frame after sending `fraction`, from the
// frame that shows the value on (the page takes the message a moment later) to the one in which
// the fill's width transition has ended: judged by what is drawn, however slowly the frames come.
const drawnUntilSettled = (page, fraction) =>
  page.evaluate(async ({ message, value, guardMs }) => {
    window.__standIn.send('start_protect', message);
    const shares = [];
    const end = performance.now() + guardMs; // only a guard against a transition that never ends
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      const bar = document.querySelector(`[role="progressbar"][aria-valuenow="${value}"]`);
      const fill = bar?.querySelector('[data-fill]');
      if (fill) {
        shares.push(fill.getBoundingClientRect().width / bar.getBoundingClientRect().width);
        if (fill.getAnimations().length === 0) break;
      }
      if (performance.now() > end) throw new Error(`${value}% still not drawn with its transition ended`);
    }
    const bar = document.querySelector('[role="progressbar"]').getBoundingClientRect();
    return { shares, track: bar.width, height: bar.height };
  }, { message: progress(fraction), value: Math.round(fraction * 100), guardMs: GUARD_MS });

// Whether the whole passphrase is in view in its box: no hidden lines, nothing to scroll.
const passphraseBox = (page) =>
  page.evaluate(() => {
    const box = document.querySelector('textarea[readonly]');
    return {
      value: box.value,
      hiddenLines: box.scrollHeight > box.clientHeight,
      hiddenColumns: box.scrollWidth > box.clientWidth,
      inWindow: box.getBoundingClientRect().right <= document.documentElement.clientWidth,
    };
  });

export default async function (h) {
  // --- the progress bar, from the unknown share to the first known one ---
  const page = await startJob(h);
  h.check((await page.locator('[role="progressbar"]').getAttribute('aria-valuenow')) === null,
    'the bar is indeterminate before the first share is known');
  const first = await drawnUntilSettled(page, 0.02);
  // A sliver as wide as the track is high may stand for a small share.
  const allowed = Math.max(0.02, first.height / first.track) + 1 / first.track;
  const widest = Math.max(...first.shares);
  h.check(first.shares.length > 0 && widest <= allowed,
    `2% drawn as up to ${(widest * 100).toFixed(1)}% of the track (frames: ${first.shares.map((s) => (s * 100).toFixed(1)).join(' ')})`);
  for (const fraction of [0.5, 1]) {
    const after = await drawnUntilSettled(page, fraction);
    const last = after.shares[after.shares.length - 1];
    h.check(Math.abs(last - fraction) * after.track <= 1, `${fraction * 100}% drawn as ${(last * 100).toFixed(1)}%`);
  }
  h.expect('value of the bar', await page.locator('[role="progressbar"]').getAttribute('aria-valuenow'), '100');
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await h.settle(page);
    await h.axe(page, `encryption running ${colorScheme}`);
  }

  // --- the passphrase shown once, whole at every width ---
  for (const width of [330, 480, 800, 960, 1280]) {
    const at = width === 960 ? page : await startJob(h, { viewport: { width, height: 720 }, colorScheme: width < 768 ? 'dark' : 'light' });
    const box = await passphraseBox(at);
    h.expect(`${width} px: the passphrase box`, box, { value: LONG, hiddenLines: false, hiddenColumns: false, inWindow: true });
    if (width === 330) await h.axe(at, 'passphrase shown once at 330 px, dark');
    await h.screenshot(at, `passphrase-${width}`);
  }
  // The box follows the window as it narrows and widens.
  for (const width of [330, 960]) {
    await page.setViewportSize({ width, height: 720 });
    await page.waitForFunction(() => {
      const box = document.querySelector('textarea[readonly]');
      return box.scrollHeight <= box.clientHeight;
    }).catch(() => {});
    h.expect(`after resizing to ${width} px: the passphrase box`, await passphraseBox(page),
      { value: LONG, hiddenLines: false, hiddenColumns: false, inWindow: true });
  }
}
