import { StrictMode, type ReactNode } from 'react';
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeCommands } from '../native/commands';
import type { ProtectStarted } from '../native/types';
import { FakeNative, settle } from '../testing/fakeNative';
import { useJob } from './useJob';

const request = { inputs: ['/a'], format: 'default' as const, passphrase: null };
const started: ProtectStarted = { job: 7, output: '/a.orxz', passphrase: 'p' };
const progress = { kind: 'progress', bytes: 5, total: 10, fraction: 0.5, filesDone: 0, filesTotal: 1, current: 'a', phase: 'working' };
const done = { kind: 'done', paths: ['/a.orxz'], bytes: 10, files: 1, sha256: 'ff', archiveBytes: 30 };
const cancelled = { kind: 'failed', failure: { kind: 'cancelled', message: 'Cancelled. Nothing was written.' } };

let fake: FakeNative;
beforeEach(() => {
  fake = new FakeNative();
});
afterEach(() => fake.close());

function mountJob() {
  const wrapper = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;
  return renderHook(() => useJob(), { wrapper });
}

// Starts a job whose start answer the test releases later.
function startHeld(hook: ReturnType<typeof mountJob>) {
  const answer = fake.defer('start_protect');
  let result: Promise<ProtectStarted | null> = Promise.resolve(null);
  act(() => {
    result = hook.result.current.run((onEvent) => nativeCommands.startProtect(request, onEvent));
  });
  return { answer, result: () => result };
}

async function release(answer: { resolve: (v: unknown) => void }, value: unknown) {
  await act(async () => answer.resolve(value));
  await settle();
}

describe('useJob', () => {
  it('is running before the answer and applies messages that beat it', async () => {
    const hook = mountJob();
    const { answer, result } = startHeld(hook);
    expect(hook.result.current.state.status).toBe('running');
    await settle();
    await fake.push('start_protect', progress);
    expect(hook.result.current.state).toMatchObject({ status: 'running', bytes: 5, fraction: 0.5 });
    await release(answer, started);
    expect(await result()).toEqual(started);
    act(() => hook.result.current.cancel());
    await settle();
    expect(fake.named('cancel_job').map((c) => c.args)).toEqual([{ job: 7 }]);
    expect(hook.result.current.state.status).toBe('running');
  });

  it('stays finished when done arrives before the start answer', async () => {
    const hook = mountJob();
    const { answer } = startHeld(hook);
    await settle();
    await fake.push('start_protect', done);
    expect(hook.result.current.state.status).toBe('done');
    await release(answer, started);
    expect(hook.result.current.state).toMatchObject({ status: 'done', paths: ['/a.orxz'], sha256: 'ff' });
  });

  it('holds a cancel pressed before the answer and sends it with the job id', async () => {
    const hook = mountJob();
    const { answer } = startHeld(hook);
    await settle();
    act(() => hook.result.current.cancel());
    await settle();
    expect(fake.named('cancel_job')).toHaveLength(0);
    await release(answer, started);
    expect(fake.named('cancel_job').map((c) => c.args)).toEqual([{ job: 7 }]);
    await fake.push('start_protect', cancelled);
    expect(hook.result.current.state).toEqual({ status: 'failed', failure: cancelled.failure });
  });

  it('ignores progress after done and after a reset', async () => {
    const hook = mountJob();
    const { answer } = startHeld(hook);
    await release(answer, started);
    await fake.push('start_protect', done);
    await fake.push('start_protect', progress);
    expect(hook.result.current.state.status).toBe('done');
    act(() => hook.result.current.reset());
    await fake.push('start_protect', progress);
    expect(hook.result.current.state).toEqual({ status: 'idle' });
  });

  it('measures the elapsed time from the start to done', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(1_000_000);
      const hook = mountJob();
      const { answer } = startHeld(hook);
      await release(answer, started);
      vi.setSystemTime(1_002_500);
      await fake.push('start_protect', done);
      expect(hook.result.current.state).toMatchObject({ status: 'done', elapsedMs: 2500 });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['a Failure keeps its kind and sentence', { kind: 'exists', message: 'There is already a file named "a.orxz".' }],
    ['a text becomes other without a message', 'command start_protect not allowed'],
    ['null becomes other without a message', null],
  ])('a rejected start fails at once: %s', async (_, rejection) => {
    const hook = mountJob();
    const { answer, result } = startHeld(hook);
    await settle();
    await act(async () => answer.reject(rejection));
    await settle();
    expect(await result()).toBeNull();
    const failure =
      typeof rejection === 'object' && rejection !== null ? rejection : { kind: 'other', message: '' };
    expect(hook.result.current.state).toEqual({ status: 'failed', failure });
  });
});
