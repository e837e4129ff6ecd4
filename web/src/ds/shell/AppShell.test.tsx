import { StrictMode } from 'react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppShell } from './AppShell';

// How often the command palette's frame (its overlay, and the dialog in it) is rendered, and how
// often one of its list's items is built (rendered for the menu's collection).
const paletteFrame = vi.hoisted(() => ({ renders: 0 }));
const paletteItems = vi.hoisted(() => ({ builds: 0 }));
vi.mock('react-aria-components', async (importOriginal) => {
  const aria = await importOriginal<typeof import('react-aria-components')>();
  const { createElement } = await import('react');
  function ModalOverlay(props: Parameters<typeof aria.ModalOverlay>[0]) {
    paletteFrame.renders += 1;
    return createElement(aria.ModalOverlay, props);
  }
  function MenuItem(props: Parameters<typeof aria.MenuItem>[0]) {
    paletteItems.builds += 1;
    return createElement(aria.MenuItem, props);
  }
  return { ...aria, ModalOverlay, MenuItem };
});

// jsdom has no CSS.escape, which react-aria's overlays call.
globalThis.CSS ??= { escape: (text: string) => text.replace(/[^\w-]/g, (c) => `\\${c}`) } as typeof CSS;

// jsdom has no media queries: a stand-in whose answer a test can change.
let narrow = false;
const mediaListeners = new Set<() => void>();
function setNarrow(value: boolean) {
  narrow = value;
  act(() => mediaListeners.forEach((l) => l()));
}
beforeEach(() => {
  narrow = false;
  window.matchMedia = ((query: string) => ({
    get matches() {
      return query.includes('max-height') ? narrow : narrow && query.includes('767');
    },
    media: query,
    addEventListener: (_: string, l: () => void) => mediaListeners.add(l),
    removeEventListener: (_: string, l: () => void) => mediaListeners.delete(l),
  })) as unknown as typeof window.matchMedia;
  history.replaceState(null, '', '#protect');
});
afterEach(() => mediaListeners.clear());

const items = [
  { href: '#protect', label: 'Encrypt' },
  { href: '#unlock', label: 'Extract' },
  { href: '#notices', label: 'Notices' },
];

function show() {
  return render(
    <StrictMode>
      <AppShell name="Brevane" sections={[{ items }]}>
        <label>
          Passphrase
          <input type="password" />
        </label>
      </AppShell>
    </StrictMode>,
  );
}

const palette = () => screen.queryByRole('dialog', { name: 'Command palette' });
const listed = () =>
  within(screen.getByRole('menu', { name: 'Command palette' }))
    .queryAllByRole('group')
    .map((g) => [
      g.getAttribute('aria-label') ?? within(g).queryByRole('presentation')?.textContent ?? null,
      within(g).getAllByRole('menuitem').map((i) => i.textContent),
    ]);
const highlighted = () =>
  [...screen.getByRole('menu', { name: 'Command palette' }).querySelectorAll('.font-semibold')].map((h) => h.textContent);

describe('AppShell', () => {
  it('shows the sidebar with the name linking to the Encrypt page and no item marked current', () => {
    show();
    const nav = screen.getByRole('navigation', { name: 'Brevane' });
    expect(within(nav).getByRole('link', { name: 'Brevane' }).getAttribute('href')).toBe('#protect');
    expect(within(nav).getAllByRole('link').filter((l) => l.hasAttribute('aria-current'))).toHaveLength(0);
    expect(screen.getByRole('searchbox', { name: 'Search pages and commands' }).getAttribute('aria-keyshortcuts')).toBe(
      'Control+k',
    );
    expect(document.querySelector('main#main-content')).not.toBeNull();
  });

  it('Ctrl+K toggles the palette, also from inside a passphrase field', async () => {
    const user = userEvent.setup();
    show();
    await user.click(screen.getByLabelText('Passphrase'));
    await user.keyboard('{Control>}k{/Control}');
    expect(palette()).not.toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('searchbox', { name: 'Search commands' }));
    await user.keyboard('{Control>}k{/Control}');
    expect(palette()).toBeNull();
  });

  it('the palette is a modal dialog that keeps Tab inside it', async () => {
    const user = userEvent.setup();
    show();
    await user.keyboard('{Control>}k{/Control}');
    await screen.findByRole('menuitem', { name: 'Extract' });
    expect(palette()!.getAttribute('aria-modal')).toBe('true');
    for (const key of ['{Tab}', '{Tab}', '{Shift>}{Tab}{/Shift}', '{Shift>}{Tab}{/Shift}', '{Shift>}{Tab}{/Shift}']) {
      await user.keyboard(key);
      expect(palette()!.contains(document.activeElement)).toBe(true);
    }
  });

  it.each([
    ['as a browser names them', 'Tab', 'Tab'],
    ['as the desktop window names Shift+Tab', 'Tab', 'Unidentified'],
  ])('Tab wraps round the page, keys %s', (_how, forward, backward) => {
    // jsdom lays nothing out: count an element as visible unless it sits in a hidden part.
    HTMLElement.prototype.checkVisibility = function (this: HTMLElement) {
      return this.closest('[hidden]') === null;
    };
    try {
      show();
      const skip = screen.getByRole('link', { name: 'Skip to main content' });
      const last = screen.getByLabelText('Passphrase');
      last.focus();
      expect(fireEvent.keyDown(last, { key: forward, code: 'Tab' })).toBe(false);
      expect(document.activeElement).toBe(skip);
      fireEvent.keyDown(skip, { key: backward, code: 'Tab', shiftKey: true });
      expect(document.activeElement).toBe(last);
      // Between the ends the browser moves focus itself.
      const main = document.getElementById('main-content')!;
      main.focus();
      expect(fireEvent.keyDown(main, { key: forward, code: 'Tab' })).toBe(true);
      expect(document.activeElement).toBe(main);
    } finally {
      delete (HTMLElement.prototype as { checkVisibility?: unknown }).checkVisibility;
    }
  });

  it('a letter typed in the search box becomes the query; running a page goes to it by its hash', async () => {
    const user = userEvent.setup();
    show();
    await user.click(screen.getByRole('searchbox', { name: 'Search pages and commands' }));
    await user.keyboard('{Escape}');
    screen.getByRole('searchbox', { name: 'Search pages and commands' }).focus();
    await user.keyboard('x');
    const field = await screen.findByRole('searchbox', { name: 'Search commands' });
    expect((field as HTMLInputElement).value).toBe('x');
    await screen.findByRole('menuitem', { name: 'Extract' });
    expect(listed()).toEqual([['Pages', ['Extract']]]);
    await user.keyboard('{ArrowDown}{Enter}');
    expect(palette()).toBeNull();
    expect(window.location.hash).toBe('#unlock');
  });

  it('a key typed into the palette\u2019s search renders the field and the list, not the dialog around them', async () => {
    const user = userEvent.setup();
    show();
    await user.keyboard('{Control>}k{/Control}');
    await screen.findByRole('menuitem', { name: 'Extract' });
    await user.keyboard('ex');
    expect(listed()).toEqual([['Pages', ['Extract']]]);
    const opened = paletteFrame.renders;
    expect(opened).toBeGreaterThan(0);
    await user.keyboard('tz');
    expect((screen.getByRole('searchbox', { name: 'Search commands' }) as HTMLInputElement).value).toBe('extz');
    expect(screen.getByText('No commands match. Try a different word.')).toBeTruthy();
    expect(paletteFrame.renders).toBe(opened);
  });

  it('a key typed into the palette\u2019s search filters the list built when it opened; Enter runs what it shows', async () => {
    const user = userEvent.setup();
    show();
    await user.keyboard('{Control>}k{/Control}');
    await screen.findByRole('menuitem', { name: 'Extract' });
    const built = paletteItems.builds;
    expect(built).toBeGreaterThan(0);
    await user.keyboard('n');
    expect(listed()).toEqual([['Pages', ['Encrypt', 'Notices']]]);
    expect(highlighted()).toEqual(['n', 'N']);
    await user.keyboard('o');
    expect(listed()).toEqual([['Pages', ['Notices']]]);
    expect(highlighted()).toEqual(['No']);
    expect(paletteItems.builds).toBe(built);
    // The first command of this query, not of the one before ("Encrypt").
    await user.keyboard('{Enter}');
    expect(palette()).toBeNull();
    expect(window.location.hash).toBe('#notices');
  });

  it('a command run lately is listed first under Recent and not again below', async () => {
    const user = userEvent.setup();
    show();
    await user.keyboard('{Control>}k{/Control}');
    await user.click(await screen.findByRole('menuitem', { name: 'Notices' }));
    expect(window.location.hash).toBe('#notices');
    await user.keyboard('{Control>}k{/Control}');
    await screen.findByRole('menuitem', { name: 'Encrypt' });
    expect(listed()).toEqual([
      ['Recent', ['Notices']],
      ['Pages', ['Encrypt', 'Extract']],
    ]);
    // A query lists it in its own group; an empty field again under Recent.
    await user.keyboard('o');
    expect(listed()).toEqual([['Pages', ['Notices']]]);
    await user.keyboard('{Backspace}');
    expect(listed()).toEqual([
      ['Recent', ['Notices']],
      ['Pages', ['Encrypt', 'Extract']],
    ]);
    await user.keyboard('zzz');
    expect(screen.getByText('No commands match. Try a different word.')).toBeTruthy();
    // Escape closes at once, also with a query typed.
    await user.keyboard('{Escape}');
    expect(palette()).toBeNull();
  });

  it('the skip link moves the focus to the main area and leaves the hash alone', async () => {
    const user = userEvent.setup();
    show();
    await user.tab();
    const skip = screen.getByRole('link', { name: 'Skip to main content' });
    expect(document.activeElement).toBe(skip);
    Element.prototype.scrollIntoView = () => {};
    await user.click(skip);
    expect(document.activeElement).toBe(document.getElementById('main-content'));
    expect(window.location.hash).toBe('#protect');
  });

  it('the resize handle follows its keys, and collapsing hides the masthead', async () => {
    const user = userEvent.setup();
    show();
    const handle = screen.getByRole('separator', { name: 'Resize Brevane' });
    handle.focus();
    await user.keyboard('{End}');
    expect(handle.getAttribute('aria-valuenow')).toBe(handle.getAttribute('aria-valuemax'));
    await user.keyboard('{Home}');
    expect(handle.getAttribute('aria-valuenow')).toBe('200');
    await user.keyboard('{ArrowLeft}');
    expect(handle.getAttribute('aria-valuenow')).toBe('0');
    expect(screen.queryByRole('searchbox', { name: 'Search pages and commands' })).toBeNull();
    const toggle = screen.getByRole('button', { name: 'Brevane sidebar' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    await user.click(toggle);
    expect(handle.getAttribute('aria-valuenow')).toBe('200');
  });

  it('in a narrow window a menu holds the list; Escape closes it and returns the focus', async () => {
    const user = userEvent.setup();
    show();
    setNarrow(true);
    const button = screen.getByRole('button', { name: 'Brevane menu' });
    expect(button.getAttribute('aria-expanded')).toBe('false');
    await user.click(button);
    expect(button.getAttribute('aria-expanded')).toBe('true');
    const panel = document.getElementById(button.getAttribute('aria-controls')!)!;
    expect(within(panel).getAllByRole('link').map((l) => l.textContent)).toEqual(['Encrypt', 'Extract', 'Notices']);
    within(panel).getByRole('link', { name: 'Notices' }).focus();
    await user.tab();
    expect(document.activeElement).toBe(button);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(within(panel).getByRole('link', { name: 'Notices' }));
    await user.keyboard('{Escape}');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(button);
    await user.click(button);
    setNarrow(false);
    setNarrow(true);
    expect(screen.getByRole('button', { name: 'Brevane menu' }).getAttribute('aria-expanded')).toBe('false');
  });
});
