// The toasts behind the toast host: at most five at once, each closing by itself after a while
// unless it is still loading, waits for its action, or is being looked at (hovered or focused);
// a closed toast stays 200 ms for its exit before it is removed.
export const MAX_TOASTS = 5;
export const TOAST_DURATION_MS = 6000;
export const TOAST_EXIT_MS = 200;

export interface ToastInput {
  title: string;
  description?: string;
  destructive?: boolean;
  loading?: boolean;
  action?: { label: string; onAction: () => void };
  duration?: number;
}

export interface Toast extends ToastInput {
  id: number;
  closing: boolean;
}

export interface ToastStore {
  get(): readonly Toast[];
  subscribe(listener: () => void): () => void;
  add(toast: ToastInput): number;
  update(id: number, change: Partial<ToastInput>): void;
  close(id: number): void;
  // While a toast is hovered or focused its time stands still; it starts again in full.
  hold(id: number, held: boolean): void;
}

export function createToastStore(): ToastStore {
  let toasts: readonly Toast[] = [];
  let nextId = 1;
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  const held = new Set<number>();
  const listeners = new Set<() => void>();
  const publish = (next: readonly Toast[]) => {
    toasts = next;
    for (const listener of listeners) listener();
  };
  const stopTimer = (id: number) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
  };
  const closesByItself = (t: Toast) => !t.closing && !t.loading && !(t.action && t.duration === undefined);
  const startTimer = (t: Toast) => {
    stopTimer(t.id);
    if (!closesByItself(t) || held.has(t.id)) return;
    timers.set(t.id, setTimeout(() => close(t.id), t.duration ?? TOAST_DURATION_MS));
  };
  function close(id: number) {
    const toast = toasts.find((t) => t.id === id);
    if (!toast || toast.closing) return;
    stopTimer(id);
    held.delete(id);
    publish(toasts.map((t) => (t.id === id ? { ...t, closing: true } : t)));
    setTimeout(() => publish(toasts.filter((t) => t.id !== id)), TOAST_EXIT_MS);
  }
  return {
    get: () => toasts,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    add(input) {
      const toast: Toast = { ...input, id: nextId++, closing: false };
      const open = toasts.filter((t) => !t.closing);
      // The oldest open toast makes room.
      if (open.length >= MAX_TOASTS) close(open[0].id);
      publish([...toasts, toast]);
      startTimer(toast);
      return toast.id;
    },
    update(id, change) {
      const next = toasts.map((t) => (t.id === id ? { ...t, ...change } : t));
      publish(next);
      const toast = next.find((t) => t.id === id);
      if (toast) startTimer(toast);
    },
    close,
    hold(id, isHeld) {
      if (isHeld) {
        held.add(id);
        stopTimer(id);
      } else {
        held.delete(id);
        const toast = toasts.find((t) => t.id === id);
        if (toast) startTimer(toast);
      }
    },
  };
}

// The page's one store, which the toast host shows.
export const toasts = createToastStore();
