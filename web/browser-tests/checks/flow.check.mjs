// The working pages from start to end in chromium, by keyboard: where focus goes at each step
// of a job and after the saved-passphrase question, an opened archive's passphrase field, Enter
// in a field, what the outcome reads out, and accessibility in every state, light and dark,
// wide and narrow.
import { GUARD_MS, part } from '../harness.mjs';
import { programBridge } from '../standin.mjs';

const ENTRY = { size: null, modified: null, parent: '/home/u' };
const GENERATED = 'maple-orbit-canyon-velvet-harbor-pixel-lantern';

async function open(h, answers, options = {}) {
  const page = await h.open('program', { init: programBridge(answers), ...options });
  return page;
}

const send = (page, command, message) => page.evaluate(([c, m]) => window.__standIn.send(c, m), [command, message]);
const callsOf = (page, command) =>
  page.evaluate((c) => window.__standIn.calls.filter((call) => call.command === c).map((call) => call.args), command);

// What has keyboard focus, as a person would name it: a field's label, else the element's text;
// "body" when focus is nowhere.
const focusName = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return 'body';
    const text = (e.labels?.[0] ?? e).innerText ?? '';
    return (e.getAttribute('aria-label') ?? text).replace(/\s+/g, ' ').trim();
  });

// Focus moves once the change is drawn (a dialog's once it has gone): waits for it, a hang guard
// the only limit.
async function focusOn(page, wanted) {
  for (const end = Date.now() + GUARD_MS; Date.now() < end;) {
    if ((await focusName(page)) === wanted) break;
    await page.waitForTimeout(50);
  }
  return focusName(page);
}

// Every live region of the page shown: how urgently it speaks, what it holds, and whether it
// sits inside another live region.
const liveRegions = (page) =>
  page.evaluate(() => {
    const live = '[aria-live], [role="alert"], [role="status"], [role="log"], output';
    return [...document.querySelectorAll(live)]
      .filter((e) => e.closest('[hidden]') === null)
      .map((e) => ({
        assertive: e.getAttribute('role') === 'alert' || e.getAttribute('aria-live') === 'assertive',
        text: e.innerText.replace(/\s+/g, ' ').trim(),
        nested: e.parentElement.closest(live) !== null,
      }));
  });

async function checkAnnouncements(h, page, label, assertive, polite = []) {
  const regions = await liveRegions(page);
  h.expect(`${label}: live regions inside live regions`, regions.filter((r) => r.nested).map((r) => r.text), []);
  const spoken = regions.filter((r) => r.assertive && r.text !== '').map((r) => r.text);
  h.check(spoken.length === 1 && assertive.test(spoken[0]), `${label}: read out at once ${JSON.stringify(spoken)}, wanted one text like ${assertive}`);
  for (const text of polite)
    h.check(regions.some((r) => !r.assertive && r.text === text), `${label}: "${text}" is not a polite region of its own`);
}

async function axeEverywhere(h, page, label) {
  for (const width of [960, 700]) {
    await page.setViewportSize({ width, height: 720 });
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme });
      await h.settle(page);
      await h.axe(page, `${label} (${colorScheme}, ${width} px)`);
    }
    await h.screenshot(page, `flow-${label.replace(/\W+/g, '-')}-${width}`);
  }
  await page.setViewportSize({ width: 960, height: 720 });
  await page.emulateMedia({ colorScheme: 'light' });
}

const press = async (page, role, name, key = 'Enter') => {
  await page.getByRole(role, { name, exact: true }).focus();
  await page.keyboard.press(key);
};

const toEncrypt = (passphrase) => ({
  launch: { action: 'protect', paths: ['/home/u/report.pdf'], classic: false },
  start_protect: { job: 7, output: '/home/u/report.orxz', passphrase },
  list_folder: [{ ...ENTRY, path: '/home/u/report.pdf', name: 'report.pdf', kind: 'file' }],
});
const toExtract = (launch) => ({
  launch,
  inspect_archive: { format: 'ORX1', detail: '', needsPassphrase: true, weakEncryption: false },
  start_open: { job: 8, into: '/home/u' },
  read_emails: { archive: '/tmp/brevane-mail-1/c.orxz', passphrase: null, sha256: null },
  forget_emails: null,
});
const progress = { kind: 'progress', bytes: 500, total: 1000, fraction: 0.5, filesDone: 0, filesTotal: 1, current: '/home/u/report.pdf', phase: 'working' };
const encrypted = { kind: 'done', paths: ['/home/u/report.orxz'], bytes: 1000, files: 1, sha256: 'ab'.repeat(32), archiveBytes: 1100 };
const extracted = { kind: 'done', paths: ['/home/u/a'], bytes: 10, files: 2, sha256: 'cd'.repeat(32), archiveBytes: null };

export default async function (h) {
  await part(h, 'generated passphrase', async () => {
    const page = await open(h, toEncrypt(GENERATED), { waitFor: 'ul[aria-label="Files and folders"]' });
    await press(page, 'button', 'Encrypt');
    h.expect('focus while encrypting', await focusOn(page, 'Cancel'), 'Cancel');
    await send(page, 'start_protect', progress);
    await axeEverywhere(h, page, 'encrypting');
    await send(page, 'start_protect', encrypted);
    h.expect('focus once encrypted', await focusOn(page, 'Encrypted'), 'Encrypted');
    h.expect('the outcome title is focusable by script only', await page.evaluate(() => document.activeElement.tabIndex), -1);
    await press(page, 'button', 'Email it (2 messages)');
    await page.getByText('Two drafts opened in your mail app.').waitFor();
    await checkAnnouncements(h, page, 'encrypted', /^Encrypted 1 file, 1 kB, in \d+ s$/, ['Two drafts opened in your mail app.']);
    await axeEverywhere(h, page, 'encrypted');

    await press(page, 'button', 'Encrypt more');
    await page.getByRole('dialog', { name: 'Have you saved the passphrase?' }).waitFor();
    h.expect('focus in the question', await focusOn(page, 'Go back'), 'Go back');
    await page.keyboard.press('Enter');
    h.expect('focus after "Go back"', await focusOn(page, 'Encrypt more'), 'Encrypt more');
    await page.keyboard.press('Enter');
    await focusOn(page, 'Go back');
    await page.keyboard.press('Tab');
    h.expect('Tab to the confirmation', await focusName(page), 'I have saved it');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    h.expect('focus after "I have saved it"', await focusOn(page, 'Choose files'), 'Choose files');
  });

  await part(h, 'own passphrase', async () => {
    const page = await open(h, toEncrypt(null), { waitFor: 'ul[aria-label="Files and folders"]' });
    await page.getByText('Type my own', { exact: true }).click();
    await page.fill('#own-passphrase', 'correct horse battery staple');
    await page.fill('#own-passphrase-again', 'correct horse battery stable');
    await page.press('#own-passphrase-again', 'Enter');
    await page.waitForTimeout(200);
    h.expect('Enter while "Encrypt" is disabled', await callsOf(page, 'start_protect'), []);
    await page.fill('#own-passphrase-again', 'correct horse battery staple');
    await page.press('#own-passphrase-again', 'Enter');
    h.expect('focus after Enter in a field', await focusOn(page, 'Cancel'), 'Cancel');
    h.expect('the request Enter sent', (await callsOf(page, 'start_protect')).map((a) => a.request),
      [{ inputs: ['/home/u/report.pdf'], format: 'default', passphrase: 'correct horse battery staple' }]);
    await press(page, 'button', 'Cancel');
    h.expect('cancel sent', await callsOf(page, 'cancel_job'), [{ job: 7 }]);
    await send(page, 'start_protect', { kind: 'failed', failure: { kind: 'cancelled', message: 'Cancelled. Nothing was written.' } });
    const failure = 'Cancelled Nothing was written. Cancelled. Nothing was written.';
    h.expect('focus on the failure', await focusOn(page, failure), failure);
    await checkAnnouncements(h, page, 'failed', /^Cancelled Nothing was written\. Cancelled\. Nothing was written\.$/);
    await axeEverywhere(h, page, 'failed');
  });

  await part(h, 'in-app browser', async () => {
    const page = await open(h, toEncrypt(null), { waitFor: 'ul[aria-label="Files and folders"]' });
    await press(page, 'button', 'Browse files here');
    await page.locator('[role="grid"] [aria-rowindex="2"]').waitFor();
    await page.focus('[role="grid"]');
    await page.keyboard.press('Space');
    // The button takes focus (and so the key) only once the selection has enabled it.
    await page.locator('button:enabled', { hasText: 'Use selection' }).waitFor();
    await press(page, 'button', 'Use selection');
    h.expect('focus after "Use selection"', await focusOn(page, 'Browse files here'), 'Browse files here');
    await page.keyboard.press('Enter');
    await press(page, 'button', 'Close browser');
    h.expect('focus after "Close browser"', await focusOn(page, 'Browse files here'), 'Browse files here');
  });

  await part(h, 'launched archive', async () => {
    const page = await open(h, toExtract({ action: 'open', paths: ['/home/u/a.orxz'], classic: false }), { waitFor: '#open-passphrase' });
    h.expect('focus on opening an archive', await focusOn(page, 'Passphrase'), 'Passphrase');
    await page.keyboard.type('tulip');
    h.expect('typed into the passphrase field', await page.inputValue('#open-passphrase'), 'tulip');
    await page.keyboard.press('Enter');
    h.expect('focus while extracting', await focusOn(page, 'Cancel'), 'Cancel');
    h.expect('the request Enter sent', (await callsOf(page, 'start_open')).map((a) => a.request),
      [{ archive: '/home/u/a.orxz', passphrase: 'tulip', into: null }]);
    await send(page, 'start_open', extracted);
    h.expect('focus once extracted', await focusOn(page, 'Extracted'), 'Extracted');
    await checkAnnouncements(h, page, 'extracted', /^Extracted 2 files, 10 B, in \d+ s$/);
    await axeEverywhere(h, page, 'extracted');
    await press(page, 'button', 'Extract another');
    h.expect('focus after "Extract another"', await focusOn(page, 'Choose archive'), 'Choose archive');
  });

  for (const [what, paths] of [['a dropped archive', ['/home/u/b.orxz']], ['an archive e-mail', ['/home/u/c.eml']]]) {
    await part(h, what, async () => {
      const page = await open(h, toExtract({ action: null, paths: [], classic: false }), { hash: '#protect' });
      await page.getByRole('button', { name: 'Choose files' }).waitFor();
      await send(page, 'watch_drag_drop', { kind: 'drop', paths });
      await page.waitForFunction(() => location.hash === '#unlock');
      h.expect(`focus after ${what}`, await focusOn(page, 'Passphrase'), 'Passphrase');
    });
  }
}
