// Focus across changes of page in chromium, by keyboard: the new page's title takes it (or the
// page's own better place), Tab wraps from the last control to the first and back, and nothing
// behind a modal dialog acts (no palette over the saved-passphrase question, focus stays in it);
// when the page changed behind the question or the palette, focus goes to the new page's title
// as it closes.
import { GUARD_MS, part } from '../harness.mjs';
import { programBridge } from '../standin.mjs';

const GENERATED = 'maple-orbit-canyon-velvet-harbor-pixel-lantern';
const launch = (paths) => ({ action: paths.length ? 'protect' : null, paths, classic: false });

async function open(h, answers, options = {}) {
  const page = await h.open('program', { init: programBridge(answers), hash: '#protect', ...options });
  await page.getByRole('button', { name: 'Choose files' }).waitFor();
  return page;
}

// What has keyboard focus, as a person would name it, with its kind: "h1 Extract",
// "button Encrypt"; "body" when focus is nowhere.
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return 'body';
    const name = e.getAttribute('aria-label') ?? e.labels?.[0]?.innerText ?? e.innerText ?? '';
    return `${e.tagName.toLowerCase()} ${name.replace(/\s+/g, ' ').trim()}`;
  });

// Focus moves once the change is drawn: waits for the wanted place, a hang guard the only limit.
async function focusOn(page, wanted) {
  for (const end = Date.now() + GUARD_MS; Date.now() < end && (await focused(page)) !== wanted;) {
    await page.waitForTimeout(50);
  }
  return focused(page);
}

// Encrypts one file with a generated passphrase and asks to encrypt more: the saved-passphrase
// question comes up, with focus on its "Go back".
async function askSavedQuestion(h) {
  const page = await open(h, {
    launch: launch(['/home/u/report.pdf']),
    start_protect: { job: 7, output: '/home/u/report.orxz', passphrase: GENERATED },
    inspect_archive: { format: 'ORX1', detail: '', needsPassphrase: true, weakEncryption: false },
  });
  await page.getByRole('button', { name: 'Encrypt', exact: true }).click();
  await page.evaluate(() => window.__standIn.send('start_protect', {
    kind: 'done', paths: ['/home/u/report.orxz'], bytes: 1000, files: 1, sha256: 'ab'.repeat(32), archiveBytes: 1100,
  }));
  await page.getByRole('button', { name: 'Encrypt more' }).click();
  const question = page.getByRole('dialog', { name: 'Have you saved the passphrase?' });
  await question.waitFor();
  return { page, question };
}

export default async function (h) {
  await part(h, 'palette', async () => {
    const page = await open(h, { launch: launch([]) });
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await palette.waitFor();
    h.expect('the palette is modal', await palette.getAttribute('aria-modal'), 'true');
    await page.keyboard.type('xtr');
    await page.getByRole('menuitem', { name: 'Extract' }).waitFor();
    await page.keyboard.press('Enter');
    await palette.waitFor({ state: 'detached' });
    h.expect('after running "Extract"', await focusOn(page, 'h1 Extract'), 'h1 Extract');
    h.expect('the title is focusable by script only', await page.evaluate(() => document.activeElement.tabIndex), -1);
    await page.keyboard.press('Tab');
    h.expect('Tab from the title', await focused(page), 'button Choose archive');
  });

  await part(h, 'navigation list', async () => {
    const page = await open(h, { launch: launch([]) });
    await page.getByRole('navigation', { name: 'Brevane' }).getByRole('link', { name: 'Notices' }).focus();
    await page.keyboard.press('Enter');
    h.expect('after the Notices link', await focusOn(page, 'h1 Notices'), 'h1 Notices');
    // Nothing on this page takes focus after its title: Tab goes round to the first control.
    await page.keyboard.press('Tab');
    h.expect('Tab after the last stop', await focused(page), 'a Skip to main content');
  });

  await part(h, 'Tab round the page', async () => {
    const page = await open(h, { launch: launch(['/home/u/report.pdf']) });
    const encrypt = page.getByRole('button', { name: 'Encrypt', exact: true });
    await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Encrypt' && !b.disabled));
    await encrypt.focus();
    const seen = [];
    for (const key of ['Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      seen.push(await focused(page));
    }
    h.expect('Tab past the last control, then back', seen, ['a Skip to main content', 'button Encrypt']);
  });

  await part(h, 'a modal dialog', async () => {
    const { page, question } = await askSavedQuestion(h);
    h.expect('focus in the question', await focusOn(page, 'button Go back'), 'button Go back');
    await page.keyboard.press('Control+k');
    await page.waitForTimeout(300);
    h.expect('Ctrl+K over the question', await page.getByRole('dialog', { name: 'Command palette' }).count(), 0);
    h.expect('focus after Ctrl+K', await focused(page), 'button Go back');
    await page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    h.expect('focus after Escape', await focusOn(page, 'button Encrypt more'), 'button Encrypt more');
  });

  await part(h, 'a page changed behind a modal dialog', async () => {
    const { page, question } = await askSavedQuestion(h);
    await focusOn(page, 'button Go back');
    await page.evaluate(() => window.__standIn.send('watch_drag_drop', { kind: 'drop', paths: ['/home/u/b.orxz'] }));
    await page.getByRole('heading', { level: 1, name: 'Extract' }).waitFor();
    h.expect('focus with the page changed behind the question', await focused(page), 'button Go back');
    await page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    h.expect('focus after Escape', await focusOn(page, 'h1 Extract'), 'h1 Extract');
  });

  await part(h, 'a page changed behind the palette', async () => {
    const page = await open(h, {
      launch: launch(['/home/u/report.pdf']),
      inspect_archive: { format: 'ORX1', detail: '', needsPassphrase: true, weakEncryption: false },
    });
    await page.getByRole('button', { name: 'Choose files' }).focus();
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await palette.waitFor();
    await page.evaluate(() => window.__standIn.send('watch_drag_drop', { kind: 'drop', paths: ['/home/u/b.orxz'] }));
    await page.getByRole('heading', { level: 1, name: 'Extract' }).waitFor();
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    h.expect('focus after Escape', await focusOn(page, 'h1 Extract'), 'h1 Extract');
  });
}
