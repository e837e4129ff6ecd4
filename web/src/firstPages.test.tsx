// The documents the window starts on carry the first page's markup, and the script takes it
// over without a change: a mismatch would show one thing and then another as the page starts,
// or leave the wrong page on screen.
import { act } from '@testing-library/react';
import { hydrateRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative, settle } from './testing/fakeNative';
import { firstPages, page } from './firstPages';
import { renderFirstPage } from './prerender';

vi.setConfig({ testTimeout: 30_000 });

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
  vi.restoreAllMocks();
});

// The level-1 headings of the page that is not hidden, the product name's aside.
function shownPages(container: HTMLElement): string[] {
  return [...container.querySelectorAll('h1')]
    .filter((h) => !h.closest('[hidden]') && h.textContent !== 'Brevane')
    .map((h) => h.textContent ?? '');
}

describe.each(firstPages.map((p) => ({ ...p, shows: p.hash === '#unlock' ? 'Extract' : 'Encrypt' })))(
  'the first page of $document',
  ({ hash, shows }) => {
    it(`is ${shows} in the built markup, and the script takes it over unchanged`, async () => {
      window.location.hash = hash;
      const markup = renderFirstPage();
      const container = document.createElement('div');
      container.innerHTML = markup;
      document.body.append(container);
      expect(shownPages(container)).toEqual([shows]);
      const text = container.textContent;

      const problems: unknown[] = [];
      vi.spyOn(console, 'error').mockImplementation((...args) => problems.push(args));
      act(() => {
        root = hydrateRoot(container, page(), { onRecoverableError: (error) => problems.push(error) });
      });
      await settle();
      expect(problems).toEqual([]);
      // Effects may still add attributes no one sees; the text and the page shown stay.
      expect(container.textContent).toBe(text);
      expect(shownPages(container)).toEqual([shows]);
    });
  },
);
