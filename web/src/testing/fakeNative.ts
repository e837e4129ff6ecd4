// A stand-in for the native side in component tests: records every call, answers from a
// script, and lets a test hold an answer back or push messages on a channel the page made.
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import { setTransport } from '../native/bridge';

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

interface ChannelRef {
  __channel: number;
  page: string;
}

type Reply = { value: unknown } | { error: unknown } | { deferred: Deferred };

export interface Deferred {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export class FakeNative {
  calls: Call[] = [];
  private replies = new Map<string, Reply[]>();
  private fallback = new Map<string, Reply>();

  constructor() {
    setTransport((body) => this.receive(body));
  }

  // Every call of the command gets this answer, unless a one-off reply is queued.
  answer(command: string, value: unknown): this {
    this.fallback.set(command, { value });
    return this;
  }

  // The next call of the command gets this answer.
  answerOnce(command: string, value: unknown): this {
    return this.queue(command, { value });
  }

  rejectOnce(command: string, error: unknown): this {
    return this.queue(command, { error });
  }

  // The next call waits until the test settles the returned handle.
  defer(command: string): Deferred {
    const handle: Deferred = { resolve: () => {}, reject: () => {} };
    this.queue(command, { deferred: handle });
    return handle;
  }

  named(command: string): Call[] {
    return this.calls.filter((call) => call.command === command);
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  // Sends a message on the channel passed in the last call of `command`.
  async push(command: string, message: unknown, key = 'onEvent'): Promise<void> {
    const calls = this.named(command);
    if (calls.length === 0) throw new Error(`no call of ${command}`);
    const channel = calls[calls.length - 1].args[key] as ChannelRef;
    await act(async () => {
      window.__brevaneChannel!(channel.__channel, channel.page, JSON.stringify(message));
    });
  }

  close(): void {
    setTransport(null);
  }

  private queue(command: string, reply: Reply): this {
    const list = this.replies.get(command) ?? [];
    list.push(reply);
    this.replies.set(command, list);
    return this;
  }

  private receive(body: string): Promise<string> {
    const call = JSON.parse(body) as Call;
    this.calls.push(call);
    const reply = this.replies.get(call.command)?.shift() ??
      this.fallback.get(call.command) ?? { value: null };
    const envelope = (result: Promise<unknown>) =>
      result.then(
        (value) => JSON.stringify({ ok: true, value }),
        (error) => JSON.stringify({ ok: false, error }),
      );
    if ('deferred' in reply) {
      return envelope(
        new Promise((resolve, reject) => {
          reply.deferred.resolve = resolve;
          reply.deferred.reject = reject;
        }),
      );
    }
    if ('error' in reply) return envelope(Promise.reject(reply.error));
    return envelope(Promise.resolve(reply.value));
  }
}

// Lets pending answers and the renders they cause run. Under fake timers the clock stays where
// it is: only what is due now runs.
export async function settle(): Promise<void> {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    else await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

// Under fake timers: moves the clock on by `ms`, running what falls due and the renders it causes.
export async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
