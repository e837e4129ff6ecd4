// The documents the window starts on carry the first page's markup, and the script takes it
// over without a change: a mismatch would show one thing and then another as the page starts,
// or leave the wrong page on screen.
import { act } from '@testing-library/react';
import { hydrateRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative, settle } from './testing/fakeNative';
import { firstPages, page } from './firstPages';
import { firstPageRoot, renderFirstPage } from './prerender';
import { uiText } from './text/uiText';

vi.setConfig({ testTimeout: 30_000 });

const windowAsBuilt = (['innerWidth', 'innerHeight', 'matchMedia'] as const).map(
  (key) => [key, Object.getOwnPropertyDescriptor(window, key)] as const,
);

let fake: FakeNative;
let root: Root | null = null;
beforeEach(() => {
  fake = new FakeNative().answer('launch', { action: null, paths: [], classic: false });
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
  fake.close();
  document.documentElement.removeAttribute('data-awaiting-launch');
  vi.restoreAllMocks();
  for (const [key, held] of windowAsBuilt) {
    if (held) Object.defineProperty(window, key, held);
    else delete (window as Partial<Window>)[key];
  }
});

// The level-1 headings of the page that is not hidden, the product name's aside.
function shownPages(container: HTMLElement): string[] {
  return [...container.querySelectorAll('h1')]
    .filter((h) => !h.closest('[hidden]') && h.textContent !== 'Brevane')
    .map((h) => h.textContent ?? '');
}

// The built markup in the document, as the served page holds it.
function mount(markup: string) {
  const container = document.createElement('div');
  container.innerHTML = markup;
  document.body.append(container);
  return container;
}

// The script takes the markup over; what React reported as not matching it.
async function takeOver(container: HTMLElement) {
  const problems: unknown[] = [];
  vi.spyOn(console, 'error').mockImplementation((...args) => problems.push(args));
  act(() => {
    root = hydrateRoot(container, page(), { onRecoverableError: (error) => problems.push(error) });
  });
  await settle();
  return problems;
}

describe.each(firstPages.map((p) => ({ ...p, shows: p.hash === '#unlock' ? 'Extract' : 'Encrypt' })))(
  'the first page of $document',
  ({ hash, shows }) => {
    it(`is ${shows} in the built markup, and the script takes it over unchanged`, async () => {
      window.location.hash = hash;
      const markup = renderFirstPage();
      const container = mount(markup);
      expect(shownPages(container)).toEqual([shows]);
      const text = container.textContent;

      expect(await takeOver(container)).toEqual([]);
      // Effects may still add attributes no one sees; the text and the page shown stay.
      expect(container.textContent).toBe(text);
      expect(shownPages(container)).toEqual([shows]);
    });
  },
);

// The window the script starts in is seldom the one the markup was built in: a window manager
// sizes it, and a desktop's font scale zooms the page (1.5 makes the 960-pixel window 640 CSS
// pixels wide). The markup is built as scripts/prerender.mjs does (a 960 by 720 window that
// answers no media query); the script takes it over in the real window, and then the page is
// the one that window gives.
function useWindow(width: number, height: number) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true, writable: true });
  Object.defineProperty(window, 'innerHeight', { value: height, configurable: true, writable: true });
}
function answerMediaQueries(width: number, height: number) {
  const matches = (query: string) =>
    query.split(',').some((part) => {
      const [, feature, limit] = /\(max-(width|height):\s*(\d+)px\)/.exec(part) ?? [];
      return feature !== undefined && (feature === 'width' ? width : height) <= Number(limit);
    });
  window.matchMedia = ((query: string) => ({
    matches: matches(query),
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

describe.each([
  { what: 'zoomed narrow by the font scale', width: 640, height: 480, sidebar: null },
  { what: 'sized narrower by the window manager', width: 700, height: 700, sidebar: null },
  { what: 'narrower than built, still with the sidebar', width: 850, height: 700, sidebar: '425' },
])('the first page taken over in a window $what', ({ width, height, sidebar }) => {
  it('is taken over without a mismatch, then follows the window', async () => {
    window.location.hash = '';
    useWindow(960, 720);
    (window as { matchMedia?: unknown }).matchMedia = undefined;
    const markup = renderFirstPage();
    const container = mount(markup);

    useWindow(width, height);
    answerMediaQueries(width, height);
    expect(await takeOver(container)).toEqual([]);
    expect(shownPages(container)).toEqual(['Encrypt']);
    // The sidebar's resize handle tells how wide the sidebar may grow: half the window at most.
    expect(container.querySelector('[role="separator"]')?.getAttribute('aria-valuemax') ?? null).toBe(sidebar);
  });
});

// A window started with files or an archive (the file manager's verbs) is served its document
// with the root element marked as awaiting that launch. Its built markup was made before anyone
// chose anything: whatever in it says nothing is chosen is held back while the mark stands,
// and the page lifts the mark in the very change that shows the launch's inputs. The screen
// itself is judged by the desktop checks under Xvfb; here, which parts are held back and when
// the mark goes.
const folder = '/home/user/Tax papers';
const archive = '/home/user/Downloads/papers.orxz';
const shown = (container: HTMLElement, selector: string) =>
  [...container.querySelectorAll<HTMLElement>(selector)].filter((e) => !e.closest('[hidden]'));
// The parts of the shown page that contradict a launch: the empty list's text, and on Encrypt
// the disabled action (nothing to encrypt) and the format choice (the verb may choose it).
const emptyText = (text: string) => (container: HTMLElement) =>
  shown(container, 'p').filter((e) => e.textContent === text);
const encryptParts = (container: HTMLElement) => [
  ...emptyText(uiText.protect.noFiles)(container),
  ...shown(container, 'form button[type="submit"]:disabled'),
  ...shown(container, '[role="radiogroup"]').filter((e) => e.textContent?.startsWith(uiText.protect.format)),
];
describe.each([
  {
    how: 'encrypt <folder>',
    hash: '',
    launch: { action: 'protect', paths: [folder], classic: false },
    says: uiText.protect.noFiles,
    shows: folder,
    parts: encryptParts,
    count: 3,
  },
  {
    how: 'encrypt-zip <folder>',
    hash: '',
    launch: { action: 'protect', paths: [folder], classic: true },
    says: uiText.protect.noFiles,
    shows: folder,
    parts: encryptParts,
    count: 3,
  },
  {
    how: 'extract <archive>',
    hash: '#unlock',
    launch: { action: 'open', paths: [archive], classic: false },
    says: uiText.unlock.noArchive,
    shows: archive,
    parts: emptyText(uiText.unlock.noArchive),
    count: 1,
  },
])('a window started with $how', ({ hash, launch, says, shows, parts, count }) => {
  it('holds back, in the built markup, each part that would say nothing was chosen', () => {
    window.location.hash = hash;
    const container = mount(renderFirstPage());
    const found = parts(container);
    expect(found).toHaveLength(count);
    for (const element of found) expect(element.closest('[data-launch-dependent]'), element.outerHTML).not.toBeNull();
    // Held back is only what the launch decides: the page's title and its choosers stay.
    expect(shown(container, 'h1, button:not([type="submit"])').filter((e) => e.closest('[data-launch-dependent]')))
      .toEqual([]);
  });

  it('keeps the mark through the take-over and lifts it only as the inputs show', async () => {
    window.location.hash = hash;
    document.documentElement.setAttribute('data-awaiting-launch', '');
    const container = mount(renderFirstPage());
    const answer = fake.defer('launch');
    expect(await takeOver(container)).toEqual([]);
    expect(document.documentElement.hasAttribute('data-awaiting-launch')).toBe(true);

    // What the page showed at the moment the mark went.
    const atLift: string[] = [];
    const observer = new MutationObserver(() => {
      if (!document.documentElement.hasAttribute('data-awaiting-launch')) atLift.push(container.textContent ?? '');
    });
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-awaiting-launch'] });
    await act(async () => answer.resolve(launch));
    await settle();
    observer.disconnect();
    expect(document.documentElement.hasAttribute('data-awaiting-launch')).toBe(false);
    expect(atLift).toHaveLength(1);
    expect(atLift[0]).toContain(shows);
    expect(atLift[0]).not.toContain(says);
  });

  it('lifts the mark when the launch cannot be asked for: the page shows what it has', async () => {
    window.location.hash = hash;
    document.documentElement.setAttribute('data-awaiting-launch', '');
    const container = mount(renderFirstPage());
    fake.rejectOnce('launch', 'launch not allowed on window main');
    expect(await takeOver(container)).toEqual([]);
    await settle();
    expect(document.documentElement.hasAttribute('data-awaiting-launch')).toBe(false);
    expect(container.textContent).toContain(says);
  });
});

// An assistive technology reaches the built markup itself, past the window's hold on keys and
// clicks: the built page is hidden from it until the page has applied the launch request, and
// never given to it when the script does not take the page over.
describe('the built page and assistive technologies', () => {
  it('is hidden from them through the take-over, and given to them once the launch is applied', async () => {
    window.location.hash = '#unlock';
    document.body.insertAdjacentHTML('beforeend', `${firstPageRoot}${renderFirstPage()}</div>`);
    const container = document.getElementById('root')!;
    expect(container.getAttribute('aria-hidden')).toBe('true');
    const answer = fake.defer('launch');
    expect(await takeOver(container)).toEqual([]);
    expect(container.getAttribute('aria-hidden')).toBe('true');
    await act(async () => answer.resolve({ action: 'open', paths: [archive], classic: false }));
    await settle();
    expect(container.hasAttribute('aria-hidden')).toBe(false);
  });
});
