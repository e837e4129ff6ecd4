import { StrictMode } from 'react';
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdLive, launchApplied, restartPageLife } from '../native/live';
import type { LaunchRequest } from '../native/types';
import { FakeNative, settle } from '../testing/fakeNative';
import { AppRoot } from './AppRoot';

vi.setConfig({ testTimeout: 30_000 });

// The window's handler: records each "live" with where focus was when the page said it.
let said: string[] = [];
let fake: FakeNative;
const focused = () => document.activeElement?.id || document.activeElement?.tagName || 'none';

beforeEach(() => {
  restartPageLife();
  said = [];
  window.location.hash = '';
  Object.defineProperty(window, 'webkit', {
    configurable: true,
    value: { messageHandlers: { brevaneLive: { postMessage: () => said.push(focused()) } } },
  });
  fake = new FakeNative();
});
afterEach(() => {
  fake.close();
  delete (window as { webkit?: unknown }).webkit;
});

describe('the page says it is live', () => {
  it('once, after the launch request and every hold, and never again', async () => {
    const first = holdLive();
    launchApplied();
    await Promise.resolve();
    expect(said).toEqual([]);
    const second = holdLive();
    first();
    first(); // a hold counts once
    await Promise.resolve();
    expect(said).toEqual([]);
    second();
    await Promise.resolve();
    expect(said).toHaveLength(1);
    holdLive()();
    launchApplied();
    await Promise.resolve();
    expect(said).toHaveLength(1);
  });

  const opening = (path: string): LaunchRequest => ({ action: 'open', paths: [path], classic: false });
  it.each([
    ['an archive that needs a passphrase: once focus is in its field', opening('/a.orxz'), true, 'open-passphrase'],
    // Its page is shown by a change of route, which puts focus on its title.
    ['an archive without one: once its inspection has answered', opening('/a.zip'), false, 'H1'],
    ['no action: once the answer has come', { action: null, paths: [], classic: false }, true, 'BODY'],
    ['files to encrypt: once the answer has come', { action: 'protect', paths: ['/docs'], classic: false }, true,
      'BODY'],
  ] as const)('launched with %s', async (_what, launch, needsPassphrase, focus) => {
    const launchAnswer = fake.defer('launch');
    const inspection = fake.defer('inspect_archive');
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    await settle();
    expect(said).toEqual([]);
    await act(async () => launchAnswer.resolve(launch));
    await settle();
    if (launch.action === 'open') {
      // The page would still move focus: not live yet.
      expect(said).toEqual([]);
      await act(async () =>
        inspection.resolve({ format: 'ORX1', detail: '', needsPassphrase, weakEncryption: false }),
      );
      await settle();
    }
    expect(said).toEqual([focus]);
  });

  it('without the launch request, when it is refused', async () => {
    fake.rejectOnce('launch', 'refused');
    render(<AppRoot />);
    await settle();
    expect(said).toHaveLength(1);
  });

  // The window keeps a drop made before the page is live and hands it on once it is: the page
  // must be watching for drops by then.
  it('only once it has asked for its drop channel', async () => {
    const watching: number[] = [];
    Object.defineProperty(window, 'webkit', {
      configurable: true,
      value: { messageHandlers: { brevaneLive: { postMessage: () => watching.push(fake.named('watch_drag_drop').length) } } },
    });
    fake.answer('launch', { action: null, paths: [], classic: false });
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    await settle();
    expect(watching).toEqual([1]);
  });
});
