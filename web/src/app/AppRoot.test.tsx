import { StrictMode } from 'react';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LaunchRequest } from '../native/types';
import { FakeNative, settle } from '../testing/fakeNative';
import { AppRoot } from './AppRoot';

// Whole pages under a shared machine: give each test room.
vi.setConfig({ testTimeout: 30_000 });

let fake: FakeNative;
beforeEach(() => {
  window.location.hash = '';
  fake = new FakeNative().answer('inspect_archive', {
    format: 'ORX1',
    detail: '',
    needsPassphrase: true,
    weakEncryption: false,
  });
});
afterEach(() => fake.close());

async function mount(launch: LaunchRequest = { action: null, paths: [], classic: false }) {
  fake.answer('launch', launch);
  const view = render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  await settle();
  return view;
}

// The page a route shows: the one whose block is not hidden.
const shownPage = () =>
  screen.getAllByRole('heading', { level: 1 }).map((h) => h.textContent).filter((t) => t !== 'Brevane');

const listed = (name: string) => {
  const list = screen.queryByRole('list', { name });
  return list ? within(list).getAllByRole('listitem').map((item) => item.firstChild!.textContent) : [];
};

describe('AppRoot', () => {
  it('registers the drop channel, then asks for the launch request, once each under strict mode', async () => {
    await mount();
    expect(fake.commands().filter((c) => c === 'watch_drag_drop' || c === 'launch')).toEqual([
      'watch_drag_drop',
      'launch',
    ]);
    expect(fake.named('watch_drag_drop')[0].args).toEqual({
      onEvent: { __channel: expect.any(Number), page: expect.any(String) },
    });
  });

  it('names each navigation item by its label beside a picture of its own', async () => {
    await mount();
    const items = (['Encrypt', 'Extract', 'Notices'] as const).map((label) => {
      const links = screen.getAllByRole('link', { name: label });
      expect(links.length, label).toBeGreaterThan(0);
      return links.map((link) => {
        // The picture adds nothing to the name: assistive technology reads the label alone.
        const glyph = link.querySelector('svg')!;
        expect(glyph, label).not.toBeNull();
        expect(glyph.getAttribute('aria-hidden'), label).toBe('true');
        expect(glyph.querySelectorAll('path, rect').length, label).toBeGreaterThan(0);
        return { href: link.getAttribute('href'), glyph: glyph.innerHTML };
      });
    });
    expect(items.map((links) => [...new Set(links.map((l) => l.href))])).toEqual([['#protect'], ['#unlock'], ['#notices']]);
    expect(new Set(items.map((links) => links[0].glyph)).size).toBe(3);
  });

  it('shows the product name from the manifest', async () => {
    await mount();
    expect(screen.getAllByText('Brevane').length).toBeGreaterThan(0);
  });

  it.each([
    ['', ['Encrypt']],
    ['#unlock', ['Extract']],
    ['#notices', ['Notices']],
    ['#elsewhere', ['Encrypt']],
  ])('shows the page of the route %j', async (hash, pages) => {
    window.location.hash = hash;
    await mount();
    expect(shownPage()).toEqual(pages);
  });

  it('opens the first archive of an "open" launch on the Extract page', async () => {
    window.location.hash = '#notices';
    await mount({ action: 'open', paths: ['/a.orxz', '/b.zip', '/c.zip'], classic: false });
    expect(window.location.hash).toBe('#unlock');
    expect(shownPage()).toEqual(['Extract']);
    expect(listed('Archive')).toEqual(['/a.orxz']);
    expect(fake.named('inspect_archive').map((c) => c.args)).toEqual([{ archive: '/a.orxz' }]);
  });

  it('takes a "protect" launch with the compatible format to the Encrypt page', async () => {
    window.location.hash = '#unlock';
    await mount({ action: 'protect', paths: ['/docs', '/x.txt'], classic: true });
    expect(window.location.hash).toBe('#protect');
    expect(listed('Files and folders')).toEqual(['/docs', '/x.txt']);
    expect((screen.getByRole('radio', { name: '.zip' }) as HTMLInputElement).checked).toBe(true);
  });

  it('leaves the route and the pages alone when the launch names no action', async () => {
    const answer = fake.defer('launch');
    window.location.hash = '#notices';
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    await settle();
    await userEvent.setup().click(screen.getByRole('link', { name: /Encrypt/ }));
    await settle();
    await userEvent.setup().click(screen.getByRole('radio', { name: '.zip' }));
    await act(async () => answer.resolve({ action: null, paths: [], classic: false }));
    await settle();
    expect(window.location.hash).toBe('#protect');
    expect((screen.getByRole('radio', { name: '.zip' }) as HTMLInputElement).checked).toBe(true);
  });

  it('marks the drop zone while files are dragged over the window and delivers the drop', async () => {
    await mount();
    const zone = document.querySelector('[data-dropping]')!;
    expect(zone.getAttribute('data-dropping')).toBe('false');
    await fake.push('watch_drag_drop', { kind: 'enter' });
    expect(zone.getAttribute('data-dropping')).toBe('true');
    expect(screen.getByText('Drop files or folders to encrypt them, or an archive to extract it.')).toBeTruthy();
    await fake.push('watch_drag_drop', { kind: 'drop', paths: ['/x.zip', '/y.orxz'] });
    expect(zone.getAttribute('data-dropping')).toBe('false');
    expect(shownPage()).toEqual(['Extract']);
    expect(listed('Archive')).toEqual(['/x.zip']);
    expect(screen.getByText('Extracting the first archive only. Not extracted: /y.orxz. Extract them one at a time.')).toBeTruthy();
  });
});

describe('AppRoot focus', () => {
  // jsdom has no CSS.escape, which react-aria's overlays call.
  globalThis.CSS ??= { escape: (text: string) => text.replace(/[^\w-]/g, (c) => `\\${c}`) } as typeof CSS;

  const title = (name: string) => screen.getByRole('heading', { level: 1, name });
  const noArchive: LaunchRequest = { action: null, paths: [], classic: false };
  const opening = (path: string): LaunchRequest => ({ action: 'open', paths: [path], classic: false });
  const inspection = (needsPassphrase: boolean) => ({ format: 'ZIP', detail: '', needsPassphrase, weakEncryption: false });

  it.each([
    ['the palette', noArchive, true, async (user: ReturnType<typeof userEvent.setup>) => {
      await user.keyboard('{Control>}k{/Control}');
      await screen.findByRole('menuitem', { name: 'Extract' });
      await user.keyboard('xtr{Enter}');
    }],
    ['the navigation list', noArchive, true, async (user: ReturnType<typeof userEvent.setup>) => {
      await user.click(screen.getByRole('link', { name: 'Extract' }));
    }],
    ['a start-up verb, archive without passphrase', opening('/a.zip'), false, null],
    ['a start-up verb, archive with a passphrase', opening('/a.orxz'), true, null],
  ])('a change of page by %s puts focus on the new page', async (_how, launch, needsPassphrase, change) => {
    fake.answer('inspect_archive', inspection(needsPassphrase));
    await mount(launch);
    if (change) await change(userEvent.setup());
    await settle();
    expect(window.location.hash).toBe('#unlock');
    // The passphrase field of an archive that needs one is the better place; else the page's title.
    const wanted = launch.action === 'open' && needsPassphrase ? document.getElementById('open-passphrase') : title('Extract');
    expect(document.activeElement).toBe(wanted);
    // Tab never stops at the title.
    expect(title('Extract').tabIndex).toBe(-1);
  });

  // At start-up nothing has focus, so the first Tab reaches the skip link, the window's first stop;
  // only the Extract page, started with an archive that needs a passphrase, puts focus in its field.
  // The window opens the Extract document (its hash) to open an archive.
  it.each<[string, string, LaunchRequest, boolean, string | null]>([
    ['Encrypt with nothing given', '', noArchive, true, null],
    ['Encrypt with files given', '', { action: 'protect', paths: ['/docs'], classic: false }, true, null],
    ['Extract with an archive that needs a passphrase', '#unlock', opening('/a.orxz'), true, 'open-passphrase'],
    ['Extract with an archive that needs none', '#unlock', opening('/a.zip'), false, null],
  ])('at start-up on %s, focus is where it belongs', async (_how, hash, launch, needsPassphrase, field) => {
    fake.answer('inspect_archive', inspection(needsPassphrase));
    window.location.hash = hash;
    await mount(launch);
    await settle();
    expect(shownPage()).toEqual([hash === '#unlock' ? 'Extract' : 'Encrypt']);
    if (field !== null) {
      expect(document.activeElement).toBe(document.getElementById(field));
      return;
    }
    expect(document.activeElement).toBe(document.body);
    await userEvent.setup().tab();
    expect(document.activeElement).toBe(screen.getByRole('link', { name: 'Skip to main content' }));
  });

  type User = ReturnType<typeof userEvent.setup>;
  // Encrypts /docs with a generated passphrase, then asks to encrypt more: the saved-passphrase
  // question comes up, with focus on its "Go back".
  async function askSavedQuestion(user: User) {
    fake.answer('start_protect', { job: 3, output: '/docs.orxz', passphrase: 'tide-ember-quartz' });
    await user.click(screen.getByRole('button', { name: 'Encrypt' }));
    await settle();
    await fake.push('start_protect', {
      kind: 'done', paths: ['/docs.orxz'], bytes: 1, files: 1, sha256: 'ab'.repeat(32), archiveBytes: 2,
    });
    await user.click(screen.getByRole('button', { name: 'Encrypt more' }));
    return screen.getByRole('dialog', { name: 'Have you saved the passphrase?' });
  }

  it('keeps the saved-passphrase question in charge: no palette, no page takes focus behind it', async () => {
    const user = userEvent.setup();
    await mount({ action: 'protect', paths: ['/docs'], classic: false });
    const question = await askSavedQuestion(user);
    const goBack = within(question).getByRole('button', { name: 'Go back' });
    expect(document.activeElement).toBe(goBack);

    await user.keyboard('{Control>}k{/Control}');
    await settle();
    expect(screen.queryByRole('dialog', { name: 'Command palette' })).toBeNull();
    expect(document.activeElement).toBe(goBack);

    // An archive dropped meanwhile changes the page behind the question, which keeps focus.
    await fake.push('watch_drag_drop', { kind: 'drop', paths: ['/b.orxz'] });
    await settle();
    expect(window.location.hash).toBe('#unlock');
    expect(document.activeElement).toBe(goBack);
  });

  const savedQuestion = 'Have you saved the passphrase?';
  const paletteName = 'Command palette';
  // Opens the dialog from a control of the Encrypt page, which another page then hides or replaces.
  const openFromPage: Record<string, (user: User) => Promise<void>> = {
    [savedQuestion]: async (user) => void (await askSavedQuestion(user)),
    [paletteName]: async (user) => {
      screen.getByRole('button', { name: 'Choose files' }).focus();
      await user.keyboard('{Control>}k{/Control}');
      await screen.findByRole('menuitem', { name: 'Extract' });
    },
  };
  // One frame after another: the palette gives focus back a frame after it has gone.
  const frames = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

  // `close`: the button pressed or the key typed to close the dialog; null where it goes with the
  // page that is made afresh.
  it.each([
    { dialog: savedQuestion, how: 'an archive dropped, then "Go back"', change: 'drop', close: 'Go back', page: 'Extract' },
    { dialog: savedQuestion, how: 'an archive dropped, then "I have saved it"', change: 'drop', close: 'I have saved it', page: 'Extract' },
    { dialog: savedQuestion, how: 'a start-up verb that makes the Encrypt page afresh', change: 'launch', close: null, page: 'Encrypt' },
    { dialog: paletteName, how: 'an archive dropped, then Escape', change: 'drop', close: '{Escape}', page: 'Extract' },
  ])('$dialog over a page changed behind it ($how): focus goes to the title as it closes', async ({ dialog, change, close, page }) => {
    const user = userEvent.setup();
    const launch = fake.defer('launch');
    fake.answer('pick_inputs', ['/docs']);
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    await settle();
    await user.click(screen.getByRole('button', { name: 'Choose files' }));
    await settle();
    await openFromPage[dialog](user);
    const box = screen.getByRole('dialog', { name: dialog });
    const inside = document.activeElement;
    expect(box.contains(inside)).toBe(true);
    if (change === 'drop') await fake.push('watch_drag_drop', { kind: 'drop', paths: ['/b.orxz'] });
    else await act(async () => launch.resolve({ action: 'protect', paths: ['/x.txt'], classic: false }));
    await settle();
    if (close !== null) {
      expect(document.activeElement).toBe(inside);
      if (close.startsWith('{')) await user.keyboard(close);
      else await user.click(within(box).getByRole('button', { name: close }));
      await settle();
      await frames();
    }
    expect(screen.queryByRole('dialog', { name: dialog })).toBeNull();
    expect(shownPage()).toEqual([page]);
    expect(document.activeElement).toBe(title(page));
  });
});
