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
