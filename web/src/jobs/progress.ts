// The state of one page's job and the pure rules that move it: progress with smoothed speed
// and rate, time left, and the job's end.
import type { Failure, JobEvent, Phase } from '../native/types';

export interface RunningState {
  status: 'running';
  bytes: number;
  total: number | null;
  fraction: number | null;
  filesDone: number | null;
  filesTotal: number | null;
  current: string | null;
  phase: Phase;
  startedAt: number;
  lastAt: number;
  speed: number | null;
  rate: number | null;
}

export interface DoneState {
  status: 'done';
  paths: string[];
  bytes: number;
  files: number;
  elapsedMs: number;
  sha256: string | null;
  archiveBytes: number | null;
}

export type JobState =
  | { status: 'idle' }
  | RunningState
  | DoneState
  | { status: 'failed'; failure: Failure };

export type ProgressEvent = Extract<JobEvent, { kind: 'progress' }>;

// Seconds over which a new speed sample takes most of its weight.
const SMOOTHING_SECONDS = 3;
// No time left is guessed before the job has run this long.
const SETTLING_MS = 3000;

export function freshRunning(now: number): RunningState {
  return {
    status: 'running',
    bytes: 0,
    total: null,
    fraction: null,
    filesDone: null,
    filesTotal: null,
    current: null,
    phase: 'checking',
    startedAt: now,
    lastAt: now,
    speed: null,
    rate: null,
  };
}

export function smoothRate(previous: number | null, sample: number, dt: number): number {
  if (previous === null) return sample;
  return previous + (sample - previous) * (1 - Math.exp(-dt / SMOOTHING_SECONDS));
}

export function applyProgress(state: RunningState, message: ProgressEvent, now: number): RunningState {
  const dt = (now - state.lastAt) / 1000;
  let { speed, rate } = state;
  // A count that goes backwards or a message in the same millisecond says nothing about speed.
  if (dt > 0 && message.bytes >= state.bytes) {
    speed = smoothRate(speed, (message.bytes - state.bytes) / dt, dt);
    if (message.fraction !== null && state.fraction !== null) {
      rate = smoothRate(rate, (message.fraction - state.fraction) / dt, dt);
    }
  }
  return {
    ...state,
    bytes: message.bytes,
    total: message.total,
    fraction: message.fraction,
    filesDone: message.filesDone,
    filesTotal: message.filesTotal,
    current: message.current,
    phase: message.phase,
    lastAt: now,
    speed,
    rate,
  };
}

// Seconds left, or null while there is too little to go on.
export function timeLeft(state: RunningState, now: number): number | null {
  const { fraction, rate } = state;
  if (now - state.startedAt < SETTLING_MS) return null;
  if (fraction === null || rate === null || rate <= 0 || fraction >= 1) return null;
  return (1 - fraction) / rate;
}

// How one job message changes the state; `startedAt` is when the job was started.
export function applyEvent(state: JobState, event: JobEvent, now: number, startedAt: number): JobState {
  switch (event.kind) {
    case 'progress':
      // A late progress message never brings a finished or reset job back.
      return state.status === 'running' ? applyProgress(state, event, now) : state;
    case 'done':
      return {
        status: 'done',
        paths: event.paths,
        bytes: event.bytes,
        files: event.files,
        elapsedMs: now - startedAt,
        sha256: event.sha256,
        archiveBytes: event.archiveBytes,
      };
    default:
      return { status: 'failed', failure: event.failure };
  }
}
