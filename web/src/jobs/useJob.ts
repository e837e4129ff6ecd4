// One page's job: start it, follow its messages, cancel it, reset it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { nativeCommands, toFailure } from '../native/commands';
import type { JobEvent } from '../native/types';
import { applyEvent, freshRunning, type JobState } from './progress';

export interface JobControls {
  state: JobState;
  run: <A extends { job: number }>(start: (onEvent: (event: JobEvent) => void) => Promise<A>) => Promise<A | null>;
  cancel: () => void;
  reset: () => void;
}

export function useJob(): JobControls {
  const [state, setState] = useState<JobState>({ status: 'idle' });
  const jobId = useRef<number | null>(null);
  const cancelRequested = useRef(false);
  const startedAt = useRef(0);
  // Each run and reset starts a new generation; messages of an earlier one are dropped.
  const generation = useRef(0);

  const run = useCallback(
    async <A extends { job: number }>(start: (onEvent: (event: JobEvent) => void) => Promise<A>) => {
      const mine = ++generation.current;
      const now = Date.now();
      startedAt.current = now;
      jobId.current = null;
      cancelRequested.current = false;
      // Running before the command goes out: the first messages may beat its answer.
      setState(freshRunning(now));
      const onEvent = (event: JobEvent) => {
        if (generation.current !== mine) return;
        const at = Date.now();
        const started = startedAt.current;
        if (event.kind !== 'progress') jobId.current = null;
        setState((previous) => applyEvent(previous, event, at, started));
      };
      let answer: A;
      try {
        answer = await start(onEvent);
      } catch (rejection) {
        if (generation.current === mine) setState({ status: 'failed', failure: toFailure(rejection) });
        return null;
      }
      if (generation.current === mine) {
        jobId.current = answer.job;
        if (cancelRequested.current) nativeCommands.cancelJob(answer.job).catch(() => {});
      }
      return answer;
    },
    [],
  );

  const cancel = useCallback(() => {
    // The job ends through its own "cancelled" failure; the state does not change here.
    if (jobId.current === null) cancelRequested.current = true;
    else nativeCommands.cancelJob(jobId.current).catch(() => {});
  }, []);

  const reset = useCallback(() => {
    generation.current += 1;
    jobId.current = null;
    cancelRequested.current = false;
    setState({ status: 'idle' });
  }, []);

  return { state, run, cancel, reset };
}

// The page's clock for elapsed time and time left: refreshed every second while active.
export function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}
