import { StrictMode } from 'react';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeNative, settle } from '../testing/fakeNative';
import { failureText } from '../text/failureText';
import { uiText } from '../text/uiText';
import { JobOutcome } from './JobViews';
import { freshRunning, type JobState, type RunningState } from './progress';
import { progressFacts } from './progressFacts';

let fake: FakeNative;
beforeEach(() => {
  fake = new FakeNative();
});
afterEach(() => fake.close());

// The page's own done content is a status of its own, as the Encrypt page's e-mail status is.
const outcome = (state: JobState, placeRef?: (element: HTMLElement | null) => void) => (
  <StrictMode>
    <JobOutcome
      state={state}
      progressLabel="Encrypt progress"
      cancelLabel="Cancel"
      doneTitle="Encrypted"
      phases={uiText.protect.phase}
      fingerprintHint="hint"
      onCancel={() => {}}
      placeRef={placeRef}
    >
      <output>extra</output>
    </JobOutcome>
  </StrictMode>
);
const show = (state: JobState, placeRef?: (element: HTMLElement | null) => void) => render(outcome(state, placeRef));

const LIVE = '[aria-live], [role="alert"], [role="status"], output';
// The live regions shown: whether each reads out at once, its texts, and whether it sits inside another.
const liveRegions = () =>
  [...document.querySelectorAll(LIVE)].map((region) => ({
    assertive: region.getAttribute('role') === 'alert' || region.getAttribute('aria-live') === 'assertive',
    texts: [...region.children].map((child) => child.textContent),
    nested: region.parentElement!.closest(LIVE) !== null,
  }));

const running = (change: Partial<RunningState>): RunningState => ({ ...freshRunning(0), ...change });

describe('progressFacts', () => {
  it.each<[string, Partial<RunningState>, number, string]>([
    [
      'everything known after 3 s',
      { bytes: 1500, total: 3000, fraction: 0.5, filesDone: 1, filesTotal: 1234, speed: 500, rate: 0.1, phase: 'working' },
      4000,
      '50% · 1.5 kB of 3 kB · 1 of 1,234 files · 500 B/s · 5 s left · 4 s elapsed',
    ],
    [
      'in the first 3 s',
      { bytes: 1500, total: 3000, fraction: 0.5, filesDone: 1, filesTotal: 2, speed: 500, rate: 0.1 },
      2999,
      '50% · 1.5 kB of 3 kB · 1 of 2 files · 500 B/s · Time left: working it out · 3 s elapsed',
    ],
    [
      'no total, no files, no speed yet',
      { bytes: 2000000, total: null, fraction: null, filesDone: 3, filesTotal: null },
      65000,
      '2 MB so far · Time left: working it out · 1 min 05 s elapsed',
    ],
    [
      'a finished fraction',
      { bytes: 10, total: 10, fraction: 1, speed: 0, rate: 0.2 },
      10000,
      '100% · 10 B of 10 B · 0 B/s · Time left: working it out · 10 s elapsed',
    ],
  ])('%s', (_, change, now, line) => {
    expect(progressFacts(running(change), now).line).toBe(line);
  });
});

describe('JobOutcome', () => {
  it('shows a running job with its phase, bar, facts and current file', () => {
    show(running({ bytes: 5, total: 10, fraction: 0.5, current: '/a/b.txt', phase: 'working', startedAt: Date.now() }));
    expect(screen.getByText('Encrypting files')).toBeTruthy();
    const bar = screen.getByRole('progressbar', { name: 'Encrypt progress' });
    expect(bar.getAttribute('aria-valuenow')).toBe('50');
    expect(bar.getAttribute('aria-valuetext')).toBe('50%, 5 B of 10 B');
    expect(document.querySelector('[data-progress-facts]')!.textContent).toMatch(/^50% · 5 B of 10 B · /);
    expect(screen.getByText('Now: /a/b.txt').getAttribute('title')).toBe('/a/b.txt');
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
  });

  it('shows an indeterminate bar while the share is unknown', () => {
    show(running({ bytes: 5, total: null, fraction: null, startedAt: Date.now() }));
    const bar = screen.getByRole('progressbar', { name: 'Encrypt progress' });
    expect(bar.hasAttribute('aria-valuenow')).toBe(false);
    expect(bar.getAttribute('aria-valuetext')).toBe('5 B so far');
  });

  it.each([
    [1, null, '1 file, 5 B, in 3 s', null, 0],
    [1234, 'ab'.repeat(32), '1,234 files, 5 B, in 3 s', 'Archive 7 B, unpacked 5 B', 1],
  ])('shows a done job with %s file(s)', (files, sha256, summary, sizes, fingerprints) => {
    show({ status: 'done', paths: ['/out/r.orxz'], bytes: 5, files, elapsedMs: 2600, sha256, archiveBytes: sizes ? 7 : null });
    expect(screen.getByText(summary)).toBeTruthy();
    expect(document.querySelector('[data-sizes]')?.textContent ?? null).toBe(sizes);
    expect(document.querySelectorAll('[data-fingerprint]')).toHaveLength(fingerprints);
    expect(screen.getByText('/out/r.orxz')).toBeTruthy();
    expect(screen.getByText('extra')).toBeTruthy();
  });

  it('leaves out the fingerprint block for an empty fingerprint', () => {
    show({ status: 'done', paths: [], bytes: 0, files: 0, elapsedMs: 0, sha256: '', archiveBytes: null });
    expect(screen.queryByText('Fingerprint (SHA-256)')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Show in folder' })).toBeNull();
  });

  it.each([
    [{ kind: 'wrongFile', message: 'The SHA-256 differs.' }, 'This is not the file that was sent'],
    [{ kind: 'other', message: '' }, 'Could not finish'],
  ] as const)('shows a failure with its title, next step and message: %j', (failure, title) => {
    show({ status: 'failed', failure });
    const next = failureText[failure.kind].next;
    const bar = document.querySelector('[data-message-bar]')!;
    // Nothing but the three texts, the message only when there is one.
    expect(bar.textContent).toBe(title + next + failure.message);
  });

  it('reads out only the title and summary of a done job; its status texts are polite regions of their own', async () => {
    show({ status: 'done', paths: ['/out/r.orxz'], bytes: 5, files: 1, elapsedMs: 0, sha256: 'ab'.repeat(32), archiveBytes: 7 });
    const regions = liveRegions();
    expect(regions.filter((r) => r.nested)).toEqual([]);
    expect(regions.filter((r) => r.assertive).map((r) => r.texts)).toEqual([['Encrypted', '1 file, 5 B, in 0 s']]);
    expect(regions.filter((r) => !r.assertive)).toHaveLength(2); // the page's own status, the show-in-folder error
  });

  it('reads out a failure once, from its own bar', () => {
    show({ status: 'failed', failure: { kind: 'cancelled', message: '' } });
    const regions = liveRegions();
    expect(regions.filter((r) => r.nested)).toEqual([]);
    expect(regions.filter((r) => r.assertive)).toHaveLength(1);
  });

  it('names where the user goes on: Cancel, the title, the failure', () => {
    const places: (HTMLElement | null)[] = [];
    const placeRef = (element: HTMLElement | null) => places.push(element);
    const view = show(running({ startedAt: Date.now() }), placeRef);
    const at = () => places[places.length - 1];
    expect(at()?.textContent).toBe('Cancel');
    view.rerender(outcome({ status: 'done', paths: [], bytes: 0, files: 0, elapsedMs: 0, sha256: null, archiveBytes: null }, placeRef));
    expect(at()?.textContent).toBe('Encrypted');
    expect(at()?.tabIndex).toBe(-1);
    view.rerender(outcome({ status: 'failed', failure: { kind: 'other', message: '' } }, placeRef));
    expect(at()?.textContent).toBe(failureText.other.title + failureText.other.next);
    expect(at()?.tabIndex).toBe(-1);
  });

  it('shows why "Show in folder" failed until the next press', async () => {
    const user = userEvent.setup();
    show({ status: 'done', paths: ['/out/r.orxz', '/out/x'], bytes: 5, files: 1, elapsedMs: 0, sha256: null, archiveBytes: null });
    fake.rejectOnce('show_in_folder', { kind: 'other', message: 'No file manager.' });
    await user.click(screen.getByRole('button', { name: 'Show in folder' }));
    await settle();
    expect(fake.named('show_in_folder').map((c) => c.args)).toEqual([{ path: '/out/r.orxz' }]);
    expect(screen.getByText('No file manager.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Show in folder' }));
    await settle();
    expect(screen.queryByText('No file manager.')).toBeNull();
  });
});
