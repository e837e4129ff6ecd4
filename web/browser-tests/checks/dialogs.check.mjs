// The dialogs in a real engine: focus in, trapped and back; Escape; the page locked beneath;
// the exit delay; no animation under reduced motion; no accessibility violation in either scheme.
import { GUARD_MS } from '../harness.mjs';

const focusedName = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e.getAttribute('role') === 'dialog'
      ? 'the dialog'
      : (e.getAttribute('aria-label') ?? e.labels?.[0]?.textContent.trim() ?? e.textContent.trim());
  });

// Focus moves in an effect after the dialog is drawn: waits for it, a hang guard the only limit.
async function settledFocus(page, wanted) {
  for (const end = Date.now() + GUARD_MS; Date.now() < end;) {
    const name = await focusedName(page);
    if (name === wanted) return name;
    await page.waitForTimeout(50);
  }
  return focusedName(page);
}

// The animations the scrim and the box are given (the same whether or not they have ended).
const entrance = (page) =>
  page.evaluate(() => {
    const box = document.querySelector('[role="dialog"]');
    return [box.parentElement, box].map((e) => getComputedStyle(e).animationName);
  });

export default async function (h) {
  const page = await h.open('dialogs');
  const opener = page.getByRole('button', { name: 'Open dialog' });
  await opener.focus();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Passphrase' });
  await dialog.waitFor();
  h.expect('focus on opening', await settledFocus(page, 'the dialog'), 'the dialog');
  h.expect('page overflow while open', await page.evaluate(() => getComputedStyle(document.body).overflow), 'hidden');
  h.expect('entrance animations with normal motion', await entrance(page), ['orx-scrim-in', 'orx-overlay-in']);

  // Tab order inside: close, the checked radio only, the field, Cancel, Use it, then round again.
  const order = [];
  for (let i = 0; i < 6; i += 1) {
    await page.keyboard.press('Tab');
    order.push(await focusedName(page));
  }
  h.expect('Tab order inside the dialog', order, ['Close dialog', 'Generate one', 'Own passphrase', 'Cancel', 'Use it', 'Close dialog']);
  await page.keyboard.press('Shift+Tab');
  h.expect('Shift+Tab from the first control', await focusedName(page), 'Use it');

  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await h.settle(page);
    await h.axe(page, `open dialog ${colorScheme}`);
    await h.screenshot(page, `dialog-${colorScheme}`, { fullPage: false });
  }

  await page.evaluate(() => {
    const seen = document.createElement('meta'); // a mark, as the base prototype is frozen
    new MutationObserver(() => {
      if (document.querySelector('[role="dialog"][data-exiting]')) seen.dataset.exiting = 'seen';
    }).observe(document.body, { subtree: true, attributes: true, childList: true });
    seen.id = 'exit-seen';
    document.head.append(seen);
  });
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  h.expect('the closing dialog stayed shown for its exit', await page.getAttribute('#exit-seen', 'data-exiting'), 'seen');
  h.expect('focus back on the opener', await settledFocus(page, 'Open dialog'), 'Open dialog');
  h.expect('page overflow after closing', await page.evaluate(() => document.body.style.overflow), '');

  // The confirmation: Cancel first, the confirm button waits for the word and the tick.
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  const confirmation = page.getByRole('dialog', { name: 'Delete the saved passphrase?' });
  await confirmation.waitFor();
  h.expect('confirmation starts on', await settledFocus(page, 'Cancel'), 'Cancel');
  const confirmButton = confirmation.getByRole('button', { name: 'Delete', exact: true });
  h.check(await confirmButton.isDisabled(), 'confirm enabled before the word is typed');
  await confirmation.getByLabel('Type delete to confirm').fill('delete');
  await confirmation.getByText('I have written it down').click();
  await h.settle(page); // the confirm button's opacity transition
  await h.axe(page, 'confirmation ready');
  await h.screenshot(page, 'confirmation', { fullPage: false });
  await confirmButton.click();
  await page.keyboard.press('Escape');
  h.check(await confirmation.isVisible(), 'Escape closed the confirmation while it was busy');
  await page.evaluate(() => window.dispatchEvent(new Event('finish-confirm')));
  await confirmation.waitFor({ state: 'detached' });
  h.expect('confirmed once', await page.getByText('Confirmed 1 times').count(), 1);

  // Reduced motion: nothing moves once a dialog is open, and closing is immediate.
  const still = await h.open('dialogs', { reducedMotion: 'reduce' });
  await still.getByRole('button', { name: 'Open dialog' }).click();
  await still.getByRole('dialog').waitFor();
  h.expect('entrance animations under reduced motion', await entrance(still), ['none', 'none']);
  h.expect('running animations under reduced motion', await h.runningAnimations(still), []);
  await still.keyboard.press('Escape');
  h.expect('dialogs left right after Escape under reduced motion', await still.getByRole('dialog').count(), 0);
}
