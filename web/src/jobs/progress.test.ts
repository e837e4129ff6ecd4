import { describe, expect, it } from 'vitest';
import {
  applyEvent,
  applyProgress,
  freshRunning,
  smoothRate,
  timeLeft,
  type ProgressEvent,
  type RunningState,
} from './progress';

const progress = (bytes: number, fraction: number | null, extra: Partial<ProgressEvent> = {}): ProgressEvent => ({
  kind: 'progress',
  bytes,
  total: 1000,
  fraction,
  filesDone: 0,
  filesTotal: 2,
  current: 'a',
  phase: 'working',
  ...extra,
});

describe('smoothRate', () => {
  it('takes the first sample as it is', () => {
    expect(smoothRate(null, 42, 0.1)).toBe(42);
  });

  it('moves towards a new sample by 1 - e^(-dt/3)', () => {
    expect(smoothRate(100, 200, 3)).toBeCloseTo(100 + 100 * (1 - Math.exp(-1)), 10);
    expect(smoothRate(100, 200, 0)).toBe(100);
  });
});

describe('applyProgress', () => {
  it('sets speed 0 from a first 0-byte message and the rate only from the second fraction', () => {
    const first = applyProgress(freshRunning(0), progress(0, 0), 100);
    expect(first).toMatchObject({ speed: 0, rate: null, bytes: 0, lastAt: 100, phase: 'working' });
    const second = applyProgress(first, progress(500, 0.5), 600);
    expect(second.speed).toBeCloseTo(smoothRate(0, 1000, 0.5), 10);
    expect(second.rate).toBe(1);
    expect(second).toMatchObject({ bytes: 500, fraction: 0.5, filesDone: 0, filesTotal: 2, current: 'a' });
  });

  it.each([
    ['fewer bytes than before', progress(100, 0.6), 2000],
    ['the same millisecond', progress(900, 0.9), 1000],
  ])('keeps speed and rate for %s but takes the figures', (_, message, now) => {
    const state: RunningState = { ...freshRunning(0), bytes: 500, fraction: 0.5, lastAt: 1000, speed: 7, rate: 0.2 };
    const next = applyProgress(state, message, now);
    expect(next).toMatchObject({ speed: 7, rate: 0.2, bytes: message.bytes, fraction: message.fraction, lastAt: now });
  });

  it('leaves the rate alone while either fraction is unknown', () => {
    const state: RunningState = { ...freshRunning(0), bytes: 0, fraction: null, lastAt: 0 };
    expect(applyProgress(state, progress(100, 0.1), 1000).rate).toBeNull();
    expect(applyProgress({ ...state, fraction: 0.1 }, progress(100, null), 1000).rate).toBeNull();
  });
});

describe('timeLeft', () => {
  const running = (fraction: number | null, rate: number | null): RunningState => ({
    ...freshRunning(0),
    fraction,
    rate,
  });

  it.each<[string, RunningState, number, number | null]>([
    ['in the first 3 s', running(0.5, 0.1), 2999, null],
    ['at 3 s', running(0.5, 0.1), 3000, 5],
    ['without a fraction', running(null, 0.1), 5000, null],
    ['without a rate', running(0.5, null), 5000, null],
    ['with a rate of 0', running(0.5, 0), 5000, null],
    ['with a negative rate', running(0.5, -0.1), 5000, null],
    ['at fraction 1', running(1, 0.1), 5000, null],
  ])('%s', (_, state, now, left) => {
    const result = timeLeft(state, now);
    if (left === null) expect(result).toBeNull();
    else expect(result).toBeCloseTo(left, 10);
  });
});

describe('applyEvent', () => {
  const done = {
    kind: 'done' as const,
    paths: ['/out.orxz'],
    bytes: 10,
    files: 1,
    sha256: 'ab',
    archiveBytes: 20,
  };

  it.each([
    ['idle', { status: 'idle' as const }],
    ['done', { status: 'done' as const, paths: [], bytes: 0, files: 0, elapsedMs: 0, sha256: null, archiveBytes: null }],
    ['failed', { status: 'failed' as const, failure: { kind: 'other' as const, message: '' } }],
  ])('ignores progress when %s', (_, state) => {
    expect(applyEvent(state, progress(5, 0.5), 10, 0)).toBe(state);
  });

  it('ends with done, timing from the start', () => {
    expect(applyEvent(freshRunning(1000), done, 4500, 1000)).toEqual({
      status: 'done',
      paths: ['/out.orxz'],
      bytes: 10,
      files: 1,
      elapsedMs: 3500,
      sha256: 'ab',
      archiveBytes: 20,
    });
  });

  it('ends with the failure unchanged', () => {
    const failure = { kind: 'cancelled' as const, message: 'Cancelled. Nothing was written.' };
    expect(applyEvent(freshRunning(0), { kind: 'failed', failure }, 1, 0)).toEqual({ status: 'failed', failure });
  });
});
