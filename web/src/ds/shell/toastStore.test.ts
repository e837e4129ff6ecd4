import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type ToastInput, createToastStore } from './toastStore';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const titles = (store: ReturnType<typeof createToastStore>) =>
  store.get().map((t) => `${t.title}${t.closing ? ' (closing)' : ''}`);

describe('toast store', () => {
  it.each([
    ['an ordinary toast closes after 6 s and goes 200 ms later', {}, 6000, ['a (closing)'], 200, []],
    ['a loading toast stays', { loading: true }, 60000, ['a'], 200, ['a']],
    ['a toast with an action and no duration stays', { action: { label: 'Undo', onAction: () => {} } }, 60000, ['a'], 0, ['a']],
    ['a toast with an action and a duration closes after it', { action: { label: 'Undo', onAction: () => {} }, duration: 1000 }, 1000, ['a (closing)'], 200, []],
  ] as [string, Partial<ToastInput>, number, string[], number, string[]][])(
    '%s',
    (_, extra, wait, afterWait, exit, afterExit) => {
      const store = createToastStore();
      store.add({ title: 'a', ...extra });
      vi.advanceTimersByTime(wait - 1);
      expect(titles(store)).toEqual(['a']);
      vi.advanceTimersByTime(1);
      expect(titles(store)).toEqual(afterWait);
      vi.advanceTimersByTime(exit);
      expect(titles(store)).toEqual(afterExit);
    },
  );

  it('keeps at most five open toasts, closing the oldest', () => {
    const store = createToastStore();
    for (const title of ['1', '2', '3', '4', '5', '6']) store.add({ title, loading: true });
    expect(titles(store)).toEqual(['1 (closing)', '2', '3', '4', '5', '6']);
    vi.advanceTimersByTime(200);
    expect(titles(store)).toEqual(['2', '3', '4', '5', '6']);
  });

  it('a held toast does not close; released, it gets its full time again', () => {
    const store = createToastStore();
    const id = store.add({ title: 'a' });
    vi.advanceTimersByTime(5000);
    store.hold(id, true);
    vi.advanceTimersByTime(20000);
    expect(titles(store)).toEqual(['a']);
    store.hold(id, false);
    vi.advanceTimersByTime(5999);
    expect(titles(store)).toEqual(['a']);
    vi.advanceTimersByTime(1);
    expect(titles(store)).toEqual(['a (closing)']);
  });

  it('a loading toast that finishes starts its time', () => {
    const store = createToastStore();
    const id = store.add({ title: 'a', loading: true });
    vi.advanceTimersByTime(10000);
    store.update(id, { loading: false });
    vi.advanceTimersByTime(6000);
    expect(titles(store)).toEqual(['a (closing)']);
  });
});
