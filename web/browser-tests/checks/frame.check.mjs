// The application frame and the file browser in chromium: a folder of 10,000 entries, keyboard
// use of the grid, the command palette from a passphrase field, the narrow layouts, the skip
// link, the product-name link, and accessibility with the palette open and a folder shown.

// A stand-in for the native side: a home folder holding a folder of 10,000 files.
function bridge() {
  const entry = (path, kind, size = null, modified = null) => ({
    path, name: path.slice(path.lastIndexOf('/') + 1), kind, size, modified, parent: path.slice(0, path.lastIndexOf('/')) || '/',
  });
  const folders = {
    '/home/u': [entry('/home/u/docs', 'folder'), entry('/home/u/big', 'folder'), entry('/home/u/notes.txt', 'file', 1234, 1.7e12)],
    '/home/u/big': Array.from({ length: 10000 }, (_, i) => entry(`/home/u/big/file${i}`, 'file', i * 37, 1.7e12 + i * 1000)),
  };
  const answers = {
    launch: { action: null, paths: [], classic: false },
    list_roots: [{ ...entry('/home/u', 'folder'), name: 'Home', parent: null }, { ...entry('/', 'folder'), name: '/', parent: null }],
  };
  // The answers are written once, as the native side writes its text outside the page's time.
  const listings = Object.fromEntries(Object.entries(folders).map(([path, list]) => [path, JSON.stringify({ ok: true, value: list })]));
  window.webkit = { messageHandlers: { brevane: { postMessage(body) {
    const { command, args } = JSON.parse(body);
    if (command === 'list_folder') return Promise.resolve(listings[args.path] ?? '{"ok":true,"value":[]}');
    const value = answers[command];
    return Promise.resolve(JSON.stringify(value === undefined
      ? { ok: false, error: `command ${command} not found` } : { ok: true, value }));
  } } } };
}

const open = (h, options = {}) => h.open('frame', { init: bridge, hash: '#protect', waitFor: '[role="grid"] [role="row"][aria-rowindex="2"]', ...options });
// The active row, once the grid has drawn it (scrolling to a row draws it a frame later).
const activeRow = async (page) => {
  await page.waitForFunction(() => {
    const grid = document.querySelector('[role="grid"]');
    return document.getElementById(grid.getAttribute('aria-activedescendant'));
  }).catch(() => {});
  return page.evaluate(() => {
    const grid = document.querySelector('[role="grid"]');
    const row = document.getElementById(grid.getAttribute('aria-activedescendant'));
    return row && { index: Number(row.getAttribute('aria-rowindex')), name: row.querySelector('[role="gridcell"]').textContent };
  });
};

// Whether the active row lies wholly in the grid's view, below its header; scrolling to a row
// may take a frame or two.
const activeRowInView = (page) =>
  page.waitForFunction(() => {
    const grid = document.querySelector('[role="grid"]');
    const row = document.getElementById(grid.getAttribute('aria-activedescendant'));
    if (!row) return false;
    const view = grid.getBoundingClientRect();
    const header = grid.querySelector('[role="row"]').getBoundingClientRect();
    const box = row.getBoundingClientRect();
    return box.top >= header.bottom - 1 && box.bottom <= view.bottom + 1;
  }).then(() => true, () => false);

export default async function (h) {
  // --- a big folder ---
  // What keeps it quick, however busy the machine: only the rows in view and a few beyond each
  // edge are in the document, whatever the folder holds.
  const page = await open(h);
  await page.focus('[role="grid"]');
  h.expect('the row before opening', (await activeRow(page))?.name, 'big');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('[role="grid"] [aria-rowindex="2"]')?.textContent.startsWith('file0'));
  h.expect('status line', await page.textContent('output'), '10000 items');
  h.expect('row count', await page.getAttribute('[role="grid"]', 'aria-rowcount'), '10001');
  const rowsInPage = () => page.$$eval('[role="grid"] [role="row"]', (rows) => rows.length - 1);
  const visible = await page.evaluate(() => {
    const grid = document.querySelector('[role="grid"]');
    const header = grid.querySelector('[role="row"]');
    return Math.ceil((grid.clientHeight - header.offsetHeight) / header.offsetHeight);
  });
  h.check((await rowsInPage()) <= visible + 12 + 1, `${await rowsInPage()} rows in the page at the top, ${visible} visible`);

  await page.keyboard.press('End');
  h.expect('End', await activeRow(page), { index: 10001, name: 'file9999' });
  h.check((await rowsInPage()) <= visible + 24 + 1, `${await rowsInPage()} rows in the page at the end, ${visible} visible`);
  const page1 = await page.evaluate(() => {
    const grid = document.querySelector('[role="grid"]');
    const row = grid.querySelector('[role="row"]').offsetHeight;
    return Math.max(1, Math.floor(grid.clientHeight / row) - 2);
  });
  await page.keyboard.press('PageUp');
  h.expect('PageUp', (await activeRow(page))?.index, 10001 - page1);
  await page.keyboard.type('file5', { delay: 50 });
  h.expect('type-ahead "file5"', (await activeRow(page))?.name, 'file5');
  await page.waitForTimeout(900);
  // Keys sent in one go: the row the grid names as active exists at once, before any scrolling.
  h.expect('type-ahead after a pause, named at once', await page.evaluate(async () => {
    const grid = document.querySelector('[role="grid"]');
    for (const key of 'file42') grid.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    await Promise.resolve(); // React commits the keys' changes in a microtask
    return document.getElementById(grid.getAttribute('aria-activedescendant'))?.querySelector('[role="gridcell"]').textContent;
  }), 'file42');
  h.check(await page.isVisible('[role="grid"] [aria-rowindex="44"]'), 'the active row is scrolled into view');

  // A new sort makes the first row active, far above the rows shown: the grid follows it.
  await page.waitForTimeout(900);
  await page.keyboard.type('file5000');
  h.expect('type-ahead "file5000"', (await activeRow(page))?.name, 'file5000');
  await page.getByRole('columnheader', { name: 'Size' }).getByRole('button').click();
  h.expect('sorted by size', await activeRow(page), { index: 2, name: 'file0' });
  h.check(await activeRowInView(page), 'after a sort the active row is not scrolled into view');
  await page.focus('[role="grid"]');

  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await h.axe(page, `file browser ${colorScheme}`);
    await h.screenshot(page, `frame-browser-${colorScheme}`);
  }

  // --- the command palette from inside a passphrase field ---
  await page.emulateMedia({ colorScheme: 'light' });
  await page.click('input[type="password"]');
  await page.keyboard.type('secret');
  await page.keyboard.press('Control+k');
  const dialog = page.getByRole('dialog', { name: 'Command palette' });
  await dialog.waitFor();
  h.expect('focus in the palette', await page.evaluate(() => document.activeElement.getAttribute('aria-label')
    ?? document.activeElement.closest('[aria-label]')?.getAttribute('aria-label')), 'Search commands');
  h.expect('passphrase untouched', await page.inputValue('input[type="password"]'), 'secret');
  await page.getByRole('menuitem', { name: 'Notices' }).waitFor();
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await h.axe(page, `palette ${colorScheme}`);
    await h.screenshot(page, `frame-palette-${colorScheme}`);
  }
  await page.keyboard.press('Control+k');
  await dialog.waitFor({ state: 'detached' });
  await page.keyboard.press('Control+k');
  await page.keyboard.type('ext');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
  h.expect('running Extract', await page.evaluate(() => location.hash), '#unlock');

  // --- the product-name link changes the hash and keeps the page ---
  await page.fill('input[type="text"]', 'kept');
  await page.evaluate(() => { window.__samePage = true; });
  await page.getByRole('navigation', { name: 'Brevane' }).getByRole('link', { name: 'Brevane' }).click();
  await page.waitForFunction(() => location.hash === '#protect');
  h.expect('page state after the product-name link', await page.evaluate(() => ({
    same: window.__samePage === true,
    note: document.querySelector('input[type="text"]').value,
    passphrase: document.querySelector('input[type="password"]').value,
  })), { same: true, note: 'kept', passphrase: 'secret' });

  // --- the skip link ---
  const fresh = await open(h, { hash: '#notices' });
  await fresh.keyboard.press('Tab');
  h.expect('first focus', await fresh.evaluate(() => document.activeElement.textContent), 'Skip to main content');
  h.check(await fresh.isVisible('text=Skip to main content'), 'the focused skip link is shown');
  await fresh.keyboard.press('Enter');
  h.expect('after the skip link', await fresh.evaluate(() => ({ focus: document.activeElement.id, hash: location.hash })),
    { focus: 'main-content', hash: '#notices' });

  // --- dragging and keys on the sidebar's resize handle ---
  const handle = fresh.getByRole('separator', { name: 'Resize Brevane' });
  const at = await handle.boundingBox();
  await fresh.mouse.move(at.x + at.width / 2, at.y + 200);
  await fresh.mouse.down();
  await fresh.mouse.move(320, at.y + 200, { steps: 4 });
  await fresh.mouse.up();
  h.expect('dragged to 320 px', await handle.getAttribute('aria-valuenow'), '320');
  await fresh.mouse.move(330, at.y + 200);
  await fresh.mouse.down();
  await fresh.mouse.move(120, at.y + 200, { steps: 4 });
  await fresh.mouse.up();
  h.expect('dragged below 200 px', await handle.getAttribute('aria-valuenow'), '0');
  h.check(!(await fresh.isVisible('input[type="search"]')), 'a collapsed sidebar shows no masthead');
  await handle.focus();
  await fresh.keyboard.press('End');
  await h.settle(fresh); // the width's transition
  h.expect('End', {
    value: await handle.getAttribute('aria-valuenow'),
    width: Math.round((await fresh.getByRole('navigation', { name: 'Brevane' }).boundingBox()).width),
  }, { value: '480', width: 480 });

  // --- narrow layouts ---
  for (const viewport of [{ width: 700, height: 720 }, { width: 960, height: 480 }]) {
    const narrow = await open(h, { viewport });
    const label = `${viewport.width} × ${viewport.height}`;
    const menu = narrow.getByRole('button', { name: 'Brevane menu' });
    h.check(await menu.isVisible(), `${label}: the menu button is shown`);
    h.check(!(await narrow.isVisible('[role="separator"]')), `${label}: no sidebar`);
    const box = await menu.boundingBox();
    h.check(box && box.width >= 44 && box.height >= 44, `${label}: the menu button is at least 44 × 44`);
    await menu.click();
    const panel = narrow.locator(`#${await menu.getAttribute('aria-controls')}`.replace(/:/g, '\\:'));
    h.check(await panel.getByRole('link', { name: 'Extract' }).isVisible(), `${label}: the menu shows the pages`);
    await h.screenshot(narrow, `frame-narrow-${viewport.width}x${viewport.height}`);
    await h.axe(narrow, `narrow ${label}`);
    await narrow.keyboard.press('Escape');
    h.expect(`${label}: after Escape`, await narrow.evaluate(() => ({
      expanded: document.activeElement.getAttribute('aria-expanded'), name: document.activeElement.getAttribute('aria-label'),
    })), { expanded: 'false', name: 'Brevane menu' });
  }
}
