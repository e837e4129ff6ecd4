import { StrictMode } from 'react';
import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../native/bridge';
import type { LaunchRequest } from '../native/types';
import { AppRoot } from './AppRoot';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

let calls: Call[];

function fakeNative(launch: LaunchRequest) {
  setTransport(async (body) => {
    const call = JSON.parse(body) as Call;
    calls.push(call);
    const value = call.command === 'launch' ? launch : null;
    return JSON.stringify({ ok: true, value });
  });
}

function mount() {
  return render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}

beforeEach(() => {
  calls = [];
  window.location.hash = '';
});
afterEach(() => setTransport(null));

describe('AppRoot', () => {
  it('registers the drop channel, then asks for the launch request, once each under strict mode', async () => {
    fakeNative({ action: null, paths: [], classic: false });
    mount();
    await waitFor(() => expect(calls.map((c) => c.command)).toEqual(['watch_drag_drop', 'launch']));
    await act(async () => {});
    expect(calls.map((c) => c.command)).toEqual(['watch_drag_drop', 'launch']);
    expect(calls[0].args).toEqual({ onEvent: { __channel: expect.any(Number), page: expect.any(String) } });
    expect(calls[1].args).toEqual({});
  });

  it('shows the product name from the manifest', () => {
    fakeNative({ action: null, paths: [], classic: false });
    mount();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Brevane');
  });

  it.each([
    ['open', { action: 'open', paths: ['/a.orxz', '/b.zip', '/c.zip'], classic: false }, '#notices', '#unlock'],
    ['protect', { action: 'protect', paths: ['/a'], classic: true }, '#unlock', '#protect'],
    ['no action', { action: null, paths: [], classic: false }, '#notices', '#notices'],
  ] as const)('a launch answer with %s sets the route', async (_, launch, before, after) => {
    window.location.hash = before;
    fakeNative({ ...launch, paths: [...launch.paths] });
    mount();
    await waitFor(() => expect(calls.some((c) => c.command === 'launch')).toBe(true));
    await act(async () => {});
    expect(window.location.hash).toBe(after);
  });

  it('follows drags over the window from the drop channel', async () => {
    fakeNative({ action: null, paths: [], classic: false });
    const { container } = mount();
    await waitFor(() => expect(calls).toHaveLength(2));
    const { __channel: id, page } = calls[0].args.onEvent as { __channel: number; page: string };
    const root = container.firstElementChild!;
    expect(root.getAttribute('data-dropping')).toBe('false');
    act(() => window.__brevaneChannel!(id, page, '{"kind":"enter"}'));
    expect(root.getAttribute('data-dropping')).toBe('true');
    act(() => window.__brevaneChannel!(id, page, '{"kind":"leave"}'));
    expect(root.getAttribute('data-dropping')).toBe('false');
    act(() => window.__brevaneChannel!(id, page, '{"kind":"enter"}'));
    act(() => window.__brevaneChannel!(id, page, '{"kind":"drop","paths":["/x"]}'));
    expect(root.getAttribute('data-dropping')).toBe('false');
  });
});
